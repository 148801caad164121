import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import { drained, installFakeHost, type FakeHost } from '../../test/fakeHost';
import Login from './index';
import { ENCRYPT_FAILED, loadRsa } from './signin';
import { BAD_BODY_TEXT } from '../../core/http';
import { decrypt, serveChat } from '../../test/chatServer';

let host: FakeHost;
let server: ReturnType<typeof serveChat>;

// The page fetches the RSA library when idle after its first paint; here it is in place first.
beforeAll(async () => void (await loadRsa()), 60_000);

beforeEach(() => {
  localStorage.clear();
  // A previous user's session is still in the native record (switch of user).
  host = installFakeHost({ label: 'login', windows: ['login'], session: { user_id: '3', token: 'tok-old' } });
  server = serveChat(host);
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

function renderLogin() {
  const view = render(
    <ToastProvider>
      <Login />
    </ToastProvider>,
  );
  const q = <T extends Element = HTMLElement>(selector: string) => view.container.querySelector(selector) as T | null;
  const accountField = () => q<HTMLInputElement>('.custom-username-input input')!;
  const passwordField = () => q<HTMLInputElement>('.custom-pwd-input input')!;
  return {
    ...view,
    q,
    accountField,
    passwordField,
    type(account: string, password: string) {
      fireEvent.change(accountField(), { target: { value: account } });
      fireEvent.change(passwordField(), { target: { value: password } });
    },
    enter: () => fireEvent.keyDown(passwordField(), { key: 'Enter' }),
    button: () => q('.login-button')!,
    settingsGlyph: () => view.container.querySelectorAll('.login-operate .button-icon-container')[1] as HTMLElement,
  };
}

/** Shown toasts as [text, error]. */
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => [t.textContent, t.classList.contains('error')]);

const homeOpened = () => host.callsOf('webview|create_webview_window').some((c) => c.args.options.label === 'home');

describe('checks before anything is sent', () => {
  test.each([
    ['Enter, both empty', '', '', 'enter', [['用户名不能为空~', true]]],
    ['Enter, account empty', '', 'pw', 'enter', [['用户名不能为空~', true]]],
    ['Enter, password empty', 'alice', '', 'enter', [['密码不能为空~', true]]],
    ['click, account empty', '', 'pw', 'click', []],
    ['click, password empty', 'alice', '', 'click', []],
  ])('%s', async (_name, account, password, how, expected) => {
    const page = renderLogin();
    page.type(account, password);
    expect(page.button().classList.contains('disabled')).toBe(true);
    if (how === 'enter') page.enter();
    else fireEvent.click(page.button());
    if (expected.length) await waitFor(() => expect(toasts()).toEqual(expected));
    await act(drained);
    expect(toasts()).toEqual(expected);
    expect(server.seen).toEqual([]);
  });

  test('the button is active once both fields hold text', () => {
    const page = renderLogin();
    page.type('alice', 'x');
    expect(page.button().classList.contains('disabled')).toBe(false);
  });
});

describe('a successful sign-in', () => {
  test('encrypts for the server, hands the session over, opens home and closes login', async () => {
    server.accounts.set('bob', 'pä密码 1');
    const page = renderLogin();
    page.type('bob', 'pä密码 1');
    fireEvent.click(page.button());
    await waitFor(() => expect(host.windows).toEqual(['home']));

    expect(server.paths()).toEqual(['/v1/api/login/public-key', '/v1/api/login']);
    const login = server.seen[1];
    expect(login.json.account).toBe('bob');
    expect(decrypt(login.json.password)).toBe('pä密码 1');
    // The previous user's token goes nowhere: the address may be a new server.
    for (const r of server.seen) expect(server.header(r, 'x-token')).toBeUndefined();

    expect(host.callsOf('save_user_info').map((c) => c.args)).toEqual([
      { userid: '7', username: '爱丽丝', token: 'tok-new', portrait: 'http://p/7.png' },
    ]);
    const order = host.calls.map((c) => c.cmd).filter((c) => ['save_user_info', 'webview|create_webview_window', 'window|close'].includes(c));
    expect(order).toEqual(['save_user_info', 'webview|create_webview_window', 'window|close']);
    expect(host.last('window|close')!.args.label).toBe('login');
    // The field keeps what was typed; the ciphertext is nowhere in the page.
    expect(page.passwordField().value).toBe('pä密码 1');
    expect(JSON.stringify(localStorage)).not.toContain(login.json.password);
  });

  test.each([
    ['nothing stored', null, 'carol', ['carol']],
    ['a new account goes at the end', ['alice', 'bob'], 'carol', ['alice', 'bob', 'carol']],
    ['a known account keeps its place', ['alice', 'carol', 'bob'], 'carol', ['alice', 'carol', 'bob']],
    ['an unreadable list counts as none', 'not-a-list', 'carol', ['carol']],
  ])('reagents: %s', async (_name, stored, account, expected) => {
    if (stored !== null) localStorage.setItem('reagents', JSON.stringify(stored));
    server.accounts.set('carol', 'c1');
    const page = renderLogin();
    page.type(account, 'c1');
    page.enter();
    await waitFor(() => expect(homeOpened()).toBe(true));
    expect(JSON.parse(localStorage.getItem('reagents')!)).toEqual(expected);
  });
});

describe('after a session the server refused', () => {
  test('the account is filled in, the password field has the focus, one toast says why', async () => {
    localStorage.setItem('session-expired', JSON.stringify({ account: 'alice' }));
    const page = renderLogin();
    await waitFor(() => expect(page.accountField().value).toBe('alice'));
    expect(document.activeElement).toBe(page.passwordField());
    expect(toasts()).toEqual([['登录已失效，请重新登录', true]]);
    // Said once: the next login window (a switch of user) starts plain.
    page.unmount();
    const next = renderLogin();
    await act(drained);
    expect(next.accountField().value).toBe('');
    expect(document.activeElement).not.toBe(next.passwordField());
    expect(toasts()).toEqual([]);
  });

  test('a sign-in keeps its account with the user, for the login window to fill in after a refusal', async () => {
    localStorage.setItem('user7', JSON.stringify({ 'user-sets': { msgTone: true } }));
    const page = renderLogin();
    page.type('alice', 'alice123');
    page.enter();
    await waitFor(() => expect(homeOpened()).toBe(true));
    expect(JSON.parse(localStorage.getItem('user7')!)).toEqual({ 'user-sets': { msgTone: true }, account: 'alice' });
  });
});

describe('a login reply the host would not take as it is', () => {
  const long = 'W'.repeat(8191) + '😀' + 'tail';
  test.each([
    [
      'a name longer than the host keeps is cut at the limit (not inside a surrogate pair), an overlong portrait dropped',
      { username: long, portrait: 'http://p/' + 'x'.repeat(9000) },
      { username: 'W'.repeat(8191), portrait: '' },
    ],
    ['a null portrait: the default portrait', { username: '爱丽丝', portrait: null }, { username: '爱丽丝', portrait: '' }],
    ['no portrait: the default portrait', { username: '爱丽丝' }, { username: '爱丽丝', portrait: '' }],
  ])('%s; the sign-in goes on', async (_name, fields, saved) => {
    server = serveChat(host, {
      '/v1/api/login': () => ({ body: { code: 0, msg: '', data: { userId: '7', token: 'tok-new', ...fields } } }),
    } as never);
    server.accounts.set('bob', 'b1');
    const page = renderLogin();
    page.type('bob', 'b1');
    page.enter();
    await waitFor(() => expect(homeOpened()).toBe(true));
    expect(host.callsOf('save_user_info').map((c) => c.args)).toEqual([{ userid: '7', token: 'tok-new', ...saved }]);
    expect(toasts()).toEqual([]);
  });
});

describe('failures keep the user on the login page with a toast', () => {
  const unreachable = 'error sending request for url (http://127.0.0.1:9200/v1/api/login/public-key)';
  test.each([
    ['server down at the key fetch', { '/v1/api/login/public-key': () => { throw unreachable; } }, '网络错误: ' + unreachable, ['/v1/api/login/public-key']],
    ['key fetch answered 502', { '/v1/api/login/public-key': () => ({ status: 502 }) }, 'Request failed with status code 502', ['/v1/api/login/public-key']],
    ['key refused by the server', { '/v1/api/login/public-key': () => ({ body: { code: 500, msg: '密钥不可用', data: null } }) }, '密钥不可用', ['/v1/api/login/public-key']],
    ['no key in the reply', { '/v1/api/login/public-key': () => ({ body: { code: 0, msg: '', data: null } }) }, ENCRYPT_FAILED, ['/v1/api/login/public-key']],
    ['an unusable key', { '/v1/api/login/public-key': () => ({ body: { code: 0, msg: '', data: 'not a key' } }) }, ENCRYPT_FAILED, ['/v1/api/login/public-key']],
    ['wrong password', {}, '账号或密码错误', ['/v1/api/login/public-key', '/v1/api/login']],
    ['login answered 500', { '/v1/api/login': () => ({ status: 500 }) }, 'Request failed with status code 500', ['/v1/api/login/public-key', '/v1/api/login']],
    ['a reply that is no envelope', { '/v1/api/login': () => ({ body: 'null' }) }, '网络错误: ' + BAD_BODY_TEXT, ['/v1/api/login/public-key', '/v1/api/login']],
    ['a sign-in without its session record', { '/v1/api/login': () => ({ body: { code: 0, msg: '', data: { userId: {}, token: 't' } } }) }, '网络错误: ' + BAD_BODY_TEXT, ['/v1/api/login/public-key', '/v1/api/login']],
    // Only code 0 signs in: a negative code is a refusal even when data comes with it.
    ['a negative code with data', { '/v1/api/login': () => ({ body: { code: -1, msg: '系统繁忙', data: { userId: '1', username: 'alice', token: 'tok-refused', portrait: '' } } }) }, '系统繁忙', ['/v1/api/login/public-key', '/v1/api/login']],
  ] as [string, Record<string, () => unknown>, string, string[]][])('%s', async (_name, routes, message, paths) => {
    server = serveChat(host, routes as never);
    const page = renderLogin();
    page.type('alice', 'wrong');
    page.enter();
    await waitFor(() => expect(toasts()).toEqual([[message, true]]));
    await act(drained);
    expect(server.paths()).toEqual(paths);
    expect(host.callsOf('save_user_info')).toEqual([]);
    expect(homeOpened()).toBe(false);
    expect(host.windows).toEqual(['login']);
  });

  test('a password too long for the key is not sent', async () => {
    const page = renderLogin();
    page.type('alice', 'x'.repeat(200)); // a 1024-bit key takes at most 117 bytes
    page.enter();
    await waitFor(() => expect(toasts()).toEqual([[ENCRYPT_FAILED, true]]));
    expect(server.paths()).toEqual(['/v1/api/login/public-key']);
  });

  test('a session the host refuses opens no home window; the account is remembered', async () => {
    host.on('save_user_info', () => {
      throw 'invalid args `portrait` for command `save_user_info`: invalid type: null, expected a string';
    });
    const page = renderLogin();
    page.type('alice', 'alice123');
    page.enter();
    await waitFor(() => expect(toasts()).toHaveLength(1));
    expect(toasts()[0][1]).toBe(true);
    expect(homeOpened()).toBe(false);
    expect(JSON.parse(localStorage.getItem('reagents')!)).toEqual(['alice']);
  });
});

describe('one sign-in at a time', () => {
  test('Enter pressed twice while the first attempt runs: one sign-in, one home window', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    server = serveChat(host, {
      '/v1/api/login/public-key': async () => {
        await gate;
        return { body: { code: 0, msg: '', data: (await import('../../test/chatServer')).PUBLIC_KEY_PEM } };
      },
    });
    const page = renderLogin();
    page.type('alice', 'alice123');
    page.enter();
    page.enter();
    fireEvent.click(page.button());
    // The first attempt waits for the key; the other presses came while it did.
    await waitFor(() => expect(server.paths()).toEqual(['/v1/api/login/public-key']));
    await act(drained);
    expect(server.paths()).toEqual(['/v1/api/login/public-key']);
    release();
    await waitFor(() => expect(host.windows).toEqual(['home']));
    await act(drained);
    expect(server.paths()).toEqual(['/v1/api/login/public-key', '/v1/api/login']);
    expect(host.callsOf('save_user_info')).toHaveLength(1);
    expect(host.callsOf('webview|create_webview_window')).toHaveLength(1);
  });

  test('after a failed attempt the next one runs', async () => {
    const page = renderLogin();
    page.type('alice', 'wrong');
    page.enter();
    await waitFor(() => expect(toasts()).toEqual([['账号或密码错误', true]]));
    page.type('alice', 'alice123');
    page.enter();
    await waitFor(() => expect(host.windows).toEqual(['home']));
    expect(server.paths()).toEqual(['/v1/api/login/public-key', '/v1/api/login', '/v1/api/login/public-key', '/v1/api/login']);
  });
});

describe('server address settings', () => {
  const panelInputs = (page: ReturnType<typeof renderLogin>) =>
    [...page.container.querySelectorAll('.login-setting input')] as HTMLInputElement[];

  test('shows the defaults; 确定 stores the texts and the next request uses them', async () => {
    const page = renderLogin();
    fireEvent.click(page.settingsGlyph());
    expect(page.getByText('设置服务器')).toBeTruthy();
    expect(panelInputs(page).map((i) => i.value)).toEqual(['http://127.0.0.1:9200', 'ws://127.0.0.1:9100']);
    fireEvent.change(panelInputs(page)[0], { target: { value: 'http://10.0.0.5:8080' } });
    fireEvent.change(panelInputs(page)[1], { target: { value: 'ws://10.0.0.5:8081' } });
    fireEvent.click(page.getByText('确定'));
    expect(toasts()).toEqual([['设置成功~', false]]);
    expect(localStorage.getItem('serverIp')).toBe('"http://10.0.0.5:8080"');
    expect(localStorage.getItem('serverWs')).toBe('"ws://10.0.0.5:8081"');
    expect(page.q('.login-form')).not.toBeNull();

    page.type('alice', 'alice123');
    page.enter();
    await waitFor(() => expect(server.seen.length).toBeGreaterThan(0));
    expect(server.seen[0].url).toBe('http://10.0.0.5:8080/v1/api/login/public-key');
  });

  test('取消 stores nothing; the edited text shows again when the panel reopens', () => {
    localStorage.setItem('serverIp', JSON.stringify('http://old:1'));
    const page = renderLogin();
    fireEvent.click(page.settingsGlyph());
    expect(panelInputs(page)[0].value).toBe('http://old:1');
    fireEvent.change(panelInputs(page)[0], { target: { value: 'http://edited:2' } });
    fireEvent.click(page.getByText('取消'));
    expect(localStorage.getItem('serverIp')).toBe('"http://old:1"');
    fireEvent.click(page.settingsGlyph());
    expect(panelInputs(page)[0].value).toBe('http://edited:2');
    // The glyph closes it again, keeping the text too.
    fireEvent.click(page.settingsGlyph());
    expect(page.q('.login-setting')).toBeNull();
    expect(toasts()).toEqual([]);
  });

  test('确定 with both fields empty: the defaults apply and show again next time', async () => {
    localStorage.setItem('serverIp', JSON.stringify('http://old:1'));
    localStorage.setItem('serverWs', JSON.stringify('ws://old:2'));
    const page = renderLogin();
    fireEvent.click(page.settingsGlyph());
    for (const input of panelInputs(page)) fireEvent.change(input, { target: { value: '' } });
    fireEvent.click(page.getByText('确定'));
    expect(localStorage.getItem('serverIp')).toBe('""');
    expect(localStorage.getItem('serverWs')).toBe('""');
    page.type('alice', 'alice123');
    page.enter();
    await waitFor(() => expect(server.seen.length).toBeGreaterThan(0));
    expect(server.seen[0].url).toBe('http://127.0.0.1:9200/v1/api/login/public-key');

    cleanup();
    const again = renderLogin();
    fireEvent.click(again.settingsGlyph());
    expect(panelInputs(again).map((i) => i.value)).toEqual(['http://127.0.0.1:9200', 'ws://127.0.0.1:9100']);
  });

  test('the form keeps the typed account and password while the panel is open', () => {
    const page = renderLogin();
    page.type('alice', 'secret');
    fireEvent.click(page.settingsGlyph());
    fireEvent.click(page.getByText('取消'));
    expect(page.accountField().value).toBe('alice');
    expect(page.passwordField().value).toBe('secret');
  });
});

describe('recently used accounts', () => {
  const items = (page: ReturnType<typeof renderLogin>) =>
    [...page.container.querySelectorAll('.custom-user-input-down-item')].map((i) => i.textContent);

  test('the arrow opens the list; an entry fills the field and closes it', () => {
    localStorage.setItem('reagents', JSON.stringify(['alice', 'bob']));
    const page = renderLogin();
    expect(items(page)).toEqual([]);
    fireEvent.click(page.q('.custom-username-input .arrow')!);
    expect(items(page)).toEqual(['alice', 'bob']);
    fireEvent.click(page.getByText('bob'));
    expect(page.accountField().value).toBe('bob');
    expect(items(page)).toEqual([]);
    // The page has the account too: the button is enabled once a password is typed.
    fireEvent.change(page.passwordField(), { target: { value: 'x' } });
    expect(page.button().classList.contains('disabled')).toBe(false);
  });

  test('the cross removes an account from the list and storage without choosing it', () => {
    localStorage.setItem('reagents', JSON.stringify(['alice', 'bob', 'carol']));
    const page = renderLogin();
    fireEvent.click(page.q('.custom-username-input .arrow')!);
    const bob = [...page.container.querySelectorAll('.custom-user-input-down-item')][1];
    fireEvent.click(bob.querySelector('.delete')!);
    expect(items(page)).toEqual(['alice', 'carol']);
    expect(JSON.parse(localStorage.getItem('reagents')!)).toEqual(['alice', 'carol']);
    expect(page.accountField().value).toBe('');
  });

  test('the arrow closes an open list; a press on the glyphs emits no drag-click', () => {
    localStorage.setItem('reagents', JSON.stringify(['alice']));
    const page = renderLogin();
    const arrow = page.q('.custom-username-input .arrow')!;
    fireEvent.mouseDown(arrow);
    fireEvent.click(arrow);
    expect(items(page)).toEqual(['alice']);
    fireEvent.mouseDown(arrow);
    fireEvent.click(arrow);
    expect(items(page)).toEqual([]);
    expect(host.callsOf('event|emit').filter((c) => c.args.event === 'drag-click')).toEqual([]);
  });

  test('drag-click from any window closes the list', async () => {
    localStorage.setItem('reagents', JSON.stringify(['alice']));
    const page = renderLogin();
    await waitFor(() => expect(host.listeners('drag-click')).not.toHaveLength(0));
    fireEvent.click(page.q('.custom-username-input .arrow')!);
    expect(items(page)).toEqual(['alice']);
    act(() => host.emit('drag-click', {}));
    expect(items(page)).toEqual([]);
  });

  test('the clear glyph empties the account field', () => {
    const page = renderLogin();
    fireEvent.change(page.accountField(), { target: { value: 'alice' } });
    fireEvent.click(page.q('.custom-username-input .clear')!);
    expect(page.accountField().value).toBe('');
    expect(page.button().classList.contains('disabled')).toBe(true);
  });
});

describe('top bar and link', () => {
  test('close ends the program with 0; about and 注册账号 open their windows', async () => {
    const page = renderLogin();
    const [about, , close] = [...page.container.querySelectorAll('.login-operate .button-icon-container')] as HTMLElement[];
    fireEvent.click(about);
    fireEvent.click(page.getByText('注册账号'));
    fireEvent.click(close);
    await waitFor(() => expect(host.callsOf('process|exit').map((c) => c.args)).toEqual([{ code: 0 }]));
    const created = host.callsOf('webview|create_webview_window').map((c) => [c.args.options.label, c.args.options.url]);
    expect(created).toEqual([
      ['about', '/about'],
      ['register', '/register'],
    ]);
  });
});
