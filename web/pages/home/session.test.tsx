// A session the server no longer accepts ends once, however many refusals arrive together: the
// home window's start-up calls, the chat list, the WebSocket and other windows all refuse it.
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { Root, routes as pageRoutes } from '../../App';
import { SESSION_EXPIRED_KEY } from '../../core/session';
import { createAppStore } from '../../core/store';
import { drained, installFakeHost, type FakeHost } from '../../test/fakeHost';
import { ok, refused, serveRoutes } from '../../test/server';

const SIGNED_IN = ['home', 'tray_menu', 'massage-box', 'command', 'chat-2'];

let host: FakeHost;
let refuse: boolean;

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('user1', JSON.stringify({ account: 'alice', 'user-local-sets': { sendMsgDivHeight: 300 } }));
  // What the user typed and kept in other keys of this origin.
  localStorage.setItem('user1-draft-2', JSON.stringify({ ops: [{ insert: '没写完的话' }] }));
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  host = installFakeHost({ label: 'home', windows: [...SIGNED_IN], session: { user_id: '1', username: '爱丽丝', token: 'tok-1', portrait: '' } });
  host.on('tray|get_by_id', () => 4);
  refuse = true;
  serveRoutes(host, {}, {
    otherwise: (r) => {
      if (!refuse) return ok();
      // Both forms of refusal: the server's envelope and a bare HTTP status.
      return r.path === '/v1/api/user/unread' ? { status: 401, body: '' } : refused(401, '请先登录');
    },
  });
  // The WebSocket opens and is closed at once for the token.
  host.on('websocket|connect', (a) => {
    setTimeout(() => host.post(a.onMessage, { type: 'Close', data: { code: 4001, reason: 'invalid token' } }), 0);
    return 3;
  });
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

beforeAll(async () => {
  const home = pageRoutes.find((r) => r.path === '/home')!.component;
  if ('load' in home) await home.load();
}, 60_000);

const loginsCreated = () => host.callsOf('webview|create_webview_window').filter((c) => c.args.options.label === 'login');
const closed = () => host.callsOf('window|close').map((c) => c.args.label);

/** Another window's refusal, heard. */
function refusedElsewhere(token: string) {
  act(() => host.emit('session-refused', { token }));
}

/** The home page started with a session the server accepts, its WebSocket left open. */
async function startedAccepted() {
  refuse = false;
  host.on('websocket|connect', () => 3);
  window.history.replaceState(null, '', '/home/chat');
  render(<Root store={createAppStore()} />);
  // Started: the chat pane is drawn and the list it asked for answered.
  await waitFor(() => expect(screen.getByText('聊天列表')).toBeTruthy());
  await waitFor(() => expect(host.answered('http|fetch_read_body')).toBeGreaterThan(0));
}

const storedEntries = () => Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]));

test('several refusals at once: one login window with the account, every signed-in window closed once', async () => {
  const before = storedEntries();
  window.history.replaceState(null, '', '/home/chat');
  render(<Root store={createAppStore()} />);
  // Other windows' refusals of the same session arrive meanwhile.
  refusedElsewhere('tok-1');
  refusedElsewhere('tok-1');
  await waitFor(() => expect(host.windows).toEqual(['login']));
  await act(drained);

  expect(loginsCreated()).toHaveLength(1);
  expect(loginsCreated()[0].args.options.url).toBe('/login');
  expect(closed().sort()).toEqual([...SIGNED_IN].sort());
  expect(JSON.parse(localStorage.getItem(SESSION_EXPIRED_KEY)!)).toEqual({ account: 'alice' });
  // Whatever the user kept is left as it was: only the hand-over is added.
  expect(storedEntries()).toEqual({ ...before, [SESSION_EXPIRED_KEY]: JSON.stringify({ account: 'alice' }) });

  // Refusals still on their way change nothing more.
  refusedElsewhere('tok-1');
  act(() => host.emit('on-receive-msg', { id: 'm', fromId: '3', msgContent: { type: 'text', content: 'x' } }));
  await act(drained);
  expect(loginsCreated()).toHaveLength(1);
  expect(host.callsOf('websocket|connect')).toHaveLength(1);
});

test('the same refusal heard twice at once (from home and a chat window) opens one login window', async () => {
  await startedAccepted();
  // Both before the first has opened anything.
  act(() => {
    host.emit('session-refused', { token: 'tok-1' });
    host.emit('session-refused', { token: 'tok-1' });
  });
  await waitFor(() => expect(host.windows).toEqual(['login']));
  await act(drained);
  expect(loginsCreated()).toHaveLength(1);
});

test('a refusal heard before the session record arrives ends the session once it does, and nothing is started', async () => {
  refuse = false;
  host.hold('get_user_info');
  window.history.replaceState(null, '', '/home/friend');
  render(<Root store={createAppStore()} />);
  refusedElsewhere('tok-1');
  host.on('get_user_info', () => ({ ...host.session }));
  for (const call of host.callsOf('get_user_info')) call.resolve({ ...host.session });
  await waitFor(() => expect(host.windows).toEqual(['login']));
  expect(loginsCreated()).toHaveLength(1);
  expect(host.callsOf('websocket|connect')).toHaveLength(0);
});

test('a refusal of an earlier session ends nothing', async () => {
  await startedAccepted();
  refusedElsewhere('tok-0');
  refusedElsewhere('');
  await act(drained);
  expect(loginsCreated()).toHaveLength(0);
  expect(host.windows).toEqual(SIGNED_IN);
});
