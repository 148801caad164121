import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import { drained, installFakeHost, type FakeHost } from '../../test/fakeHost';
import { ENCRYPT_FAILED, loadRsa } from '../login/signin';
import { decrypt, serveChat } from '../../test/chatServer';
import Register from './index';

let host: FakeHost;
let server: ReturnType<typeof serveChat>;

// The RSA library arrives as a script of its own; here it is in place first.
beforeAll(async () => void (await loadRsa()), 60_000);

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost({ label: 'register', windows: ['login', 'register'], session: { user_id: '3', token: 'tok-old' } });
  server = serveChat(host);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

function renderRegister() {
  const view = render(
    <ToastProvider>
      <Register />
    </ToastProvider>,
  );
  const fields = () => [...view.container.querySelectorAll('.register input')] as HTMLInputElement[];
  return {
    ...view,
    fields,
    fill(username: string, account: string, password: string) {
      [username, account, password].forEach((v, i) => fireEvent.change(fields()[i], { target: { value: v } }));
    },
    submit: () => fireEvent.click(view.getByText('立即注册')),
    requiredMsgs: () => [...view.container.querySelectorAll('.required-msg')].map((m) => m.textContent),
  };
}

const toasts = () => [...document.querySelectorAll('.toast')].map((t) => [t.textContent, t.classList.contains('error')]);

test('the form: title, three fields with their placeholders, limits and types', () => {
  const page = renderRegister();
  expect(page.getByText('欢迎注册')).toBeTruthy();
  expect(page.fields().map((f) => [f.placeholder, f.type])).toEqual([
    ['用户名', 'text'],
    ['账号', 'text'],
    ['密码', 'password'],
  ]);
  expect([...page.container.querySelectorAll('.character-count')].map((c) => c.textContent)).toEqual(['0/30', '0/30', '0/16']);
});

test.each([
  ['all empty', '', '', ''],
  ['no user name', '', 'acc', 'pw'],
  ['no account', 'Name', '', 'pw'],
  ['no password', 'Name', 'acc', ''],
])('%s: "注册信息有误，请检查~" and nothing sent', async (_name, username, account, password) => {
  const page = renderRegister();
  page.fill(username, account, password);
  page.submit();
  await waitFor(() => expect(toasts()).toEqual([['注册信息有误，请检查~', true]]));
  await act(drained);
  expect(server.seen).toEqual([]);
});

test('a password of 16 characters refuses a 17th', () => {
  const page = renderRegister();
  const pw = page.fields()[2];
  fireEvent.change(pw, { target: { value: 'a'.repeat(16) } });
  fireEvent.change(pw, { target: { value: 'a'.repeat(17) } });
  expect(pw.value).toBe('a'.repeat(16));
  expect(page.container.querySelectorAll('.character-count')[2].textContent).toBe('16/16');
});

describe('registering', () => {
  test('success: encrypted password, no token, "注册成功~", the form emptied without red messages', async () => {
    const page = renderRegister();
    page.fill('新用户', 'newbie', '密码pw');
    page.submit();
    await waitFor(() => expect(toasts()).toEqual([['注册成功~', false]]));
    expect(server.paths()).toEqual(['/v1/api/login/public-key', '/v1/api/user/register']);
    const reg = server.seen[1];
    expect(reg.json.username).toBe('新用户');
    expect(reg.json.account).toBe('newbie');
    expect(decrypt(reg.json.password)).toBe('密码pw');
    for (const r of server.seen) expect(server.header(r, 'x-token')).toBeUndefined();
    expect(page.fields().map((f) => f.value)).toEqual(['', '', '']);
    expect(page.requiredMsgs()).toEqual(['', '', '']);
    expect(host.windows).toContain('register');
    expect(localStorage.length).toBe(0);
  });

  test('the first field has the focus on opening; Enter in a field registers (not while composing); the fresh form has the focus again', async () => {
    const page = renderRegister();
    expect(document.activeElement).toBe(page.fields()[0]);
    page.fill('新用户', 'newbie', '密码pw');
    fireEvent.keyDown(page.fields()[1], { key: 'Enter', isComposing: true });
    await act(drained);
    expect(server.seen).toEqual([]);
    fireEvent.keyDown(page.fields()[2], { key: 'Enter' });
    await waitFor(() => expect(toasts()).toEqual([['注册成功~', false]]));
    expect(server.paths()).toEqual(['/v1/api/login/public-key', '/v1/api/user/register']);
    expect(document.activeElement).toBe(page.fields()[0]);
  });

  test('a refusal shows the server\'s msg and keeps the form; the next click encrypts afresh', async () => {
    const page = renderRegister();
    page.fill('Alice', 'alice', 'pw-1');
    page.submit();
    await waitFor(() => expect(toasts()).toEqual([['账号已存在', true]]));
    expect(page.fields().map((f) => f.value)).toEqual(['Alice', 'alice', 'pw-1']);
    page.submit();
    await waitFor(() => expect(server.paths()).toHaveLength(4));
    const [first, second] = [server.seen[1].json.password, server.seen[3].json.password];
    expect(first).not.toBe(second);
    expect([decrypt(first), decrypt(second)]).toEqual(['pw-1', 'pw-1']);
  });

  const unreachable = 'error sending request for url (http://127.0.0.1:9200/v1/api/login/public-key)';
  test.each([
    ['server down', { '/v1/api/login/public-key': () => { throw unreachable; } }, '网络错误: ' + unreachable, 1],
    ['no usable key', { '/v1/api/login/public-key': () => ({ body: { code: 0, msg: '', data: '' } }) }, ENCRYPT_FAILED, 1],
    ['registration answered 500', { '/v1/api/user/register': () => ({ status: 500 }) }, 'Request failed with status code 500', 2],
  ] as [string, Record<string, () => unknown>, string, number][])('%s: an error toast, the form kept', async (_name, routes, message, requests) => {
    server = serveChat(host, routes as never);
    const page = renderRegister();
    page.fill('N', 'n', 'p');
    page.submit();
    await waitFor(() => expect(toasts()).toEqual([[message, true]]));
    await act(drained);
    expect(server.seen).toHaveLength(requests);
    expect(page.fields().map((f) => f.value)).toEqual(['N', 'n', 'p']);
  });

  test('a double click registers once', async () => {
    const page = renderRegister();
    page.fill('N', 'double', 'p');
    page.submit();
    page.submit();
    await waitFor(() => expect(toasts()).toEqual([['注册成功~', false]]));
    await act(drained);
    expect(server.paths()).toEqual(['/v1/api/login/public-key', '/v1/api/user/register']);
  });
});

test('window buttons: minimise and close only; close destroys the window', async () => {
  const page = renderRegister();
  const glyphs = [...page.container.querySelectorAll('.window-operation i')].map((i) => i.className);
  expect(glyphs).toEqual(['iconfont icon-zuixiaohua', 'iconfont icon-guanbi']);
  fireEvent.click(page.container.querySelectorAll('.window-operation .button-icon-container')[1]);
  await waitFor(() => expect(host.callsOf('window|close').map((c) => c.args.label)).toEqual(['register']));
});
