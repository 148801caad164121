import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { Root, routes as pageRoutes } from '../../App';
import { createAppStore, setCurrentChatId, setCurrentOption, type AppStore } from '../../core/store';
import { WsClient } from '../../core/ws';
import { getStorage, setStorage } from '../../core/storage';
import { ok, serveRoutes, type FakeServer, type Route } from '../../test/server';
import { drained, installFakeHost, waitOnFakedTimers, type FakeHost, type FakeHttpReply } from '../../test/fakeHost';
import { chatListItem as item } from '../../test/records';
import type { ChatListItem } from '../../core/records';
import { chatCards } from '../chat/list/cards';
import { emptyChatCards } from '../../test/chatCards';
import { installPaints, paint } from '../../test/paints';
import { SAVE_FAILED } from './Profile';
import { HIDDEN_WINDOWS_LATEST_MS } from './startup';

// The chat list has its own listeners, requests and tests; here it stands in as the bare pane of
// the store's conversation, so that only the shell's own requests are counted.
vi.mock('../chat/list/Chat', async () => {
  const { ChatContent } = await import('../chat/ChatContent');
  const { useChatData } = await import('../../core/store');
  return {
    default: function ChatStandIn() {
      const { currentChatId, currentChatUserInfo } = useChatData();
      return currentChatId !== '' && currentChatUserInfo ? <ChatContent userInfo={currentChatUserInfo} /> : null;
    },
  };
});

const SESSION = { user_id: '7', username: '爱丽丝', token: 'tok-7', portrait: 'http://p/7.png' };
const SETS = {
  sendMsgShortcut: 'Enter',
  bootstrap: false,
  friendMsgNotify: true,
  msgTone: true,
  audioVideoTone: true,
  screenshot: 'Ctrl + Alt + A',
  openUnreadMsg: 'Ctrl + Alt + Q',
  hideOrShowHome: 'Ctrl + Alt + W',
  closeMsgWindow: 'Ctrl + Alt + E',
  command: 'Ctrl + Alt + C',
};
const PROFILE = {
  id: '7',
  name: '爱丽丝',
  account: 'alice',
  portrait: 'http://p/7.png',
  sex: '女',
  signature: '你好',
  birthday: '2000-03-05',
};

let host: FakeHost;
let store: AppStore;
let server: FakeServer;
let unread: Record<string, number>;
let trayRid: number | null;
let trayShown: boolean;

beforeEach(() => {
  localStorage.clear();
  window.history.replaceState(null, '', '/home');
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(WsClient, 'connect').mockImplementation(() => {});
  emptyChatCards();
  host = installFakeHost({ label: 'home', windows: ['home'], session: SESSION });
  unread = { chat: 3, notify: 0 };
  trayRid = 4;
  host.on('tray|get_by_id', () => trayRid);
  trayShown = true;
  host.on('tray|is_shown', () => trayShown);
  host.on('window|is_visible', () => true);
  host.on('window|is_minimized', () => false);
  host.on('window|is_focused', () => true);
  server = serveRoutes(host, {
    '/v1/api/user/unread': () => ok({ ...unread }),
    '/v1/api/user-set': () => ok({ sets: SETS }),
    '/v1/api/chat-list/list': () => ok({ tops: [item('1')], others: [item('2'), item('3')] }),
    '/v1/api/user/info': () => ok({ ...PROFILE }),
    '/v1/api/user/update': () => ok(),
    '/v1/api/user/upload/portrait': () => ok('http://p/new-' + server.seen.length + '.png'),
  });
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

/** The page's work on what the test did, chained on answers of the fake host, has all run: for a
 * check that something did not happen. */
const settle = () => act(drained);
const UNREAD = '/v1/api/user/unread';
const EVENTS = [
  'hideOrShowHome',
  'screenshot',
  'command',
  'on-receive-msg',
  'chat-destroyed',
  'chat-new',
  'on-unread-info',
  'on-receive-notify',
  'on-receive-video',
  'chat-list-jump',
];

// The home page is a script of its own: fetched once here, so that each mount renders at once.
beforeAll(async () => {
  const home = pageRoutes.find((r) => r.path === '/home')!.component;
  if ('load' in home) await home.load();
}, 60_000);

/** Shows the home page; signed in, once it listens and its first counts are answered. */
async function mount() {
  store = createAppStore();
  const view = render(<Root store={store} />);
  if (host.session.token) {
    await waitFor(() => {
      for (const e of EVENTS) expect(host.listeners(e)).toHaveLength(1);
      expect(server.answered(UNREAD)).toBe(1);
    });
  }
  return view;
}

const paths = () => server.paths();
const count = (path: string) => paths().filter((p) => p === path).length;
const created = () => host.callsOf('webview|create_webview_window').map((c) => c.args.options.label);
const emitted = (event: string) => host.callsOf('event|emit').filter((c) => c.args.event === event).map((c) => c.args.payload);
const windowOps = () => host.calls.filter((c) => c.cmd.startsWith('window|')).map((c) => [c.cmd, c.args.label]);
const badge = (key: string) => document.querySelector(`[data-nav="${key}"] .home-nav-option-tip`)?.textContent ?? null;
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => [t.textContent, t.classList.contains('error')]);
const storedSets = () => JSON.parse(localStorage.getItem('user7') ?? '{}')['user-sets'];

function emit(event: string, payload?: unknown) {
  act(() => host.emit(event, payload));
}

/** Waits for a check that holds once the step is done, or, where the step is to do nothing, has
 * it hold once all its work has run. */
async function after(happens: boolean, check: () => void) {
  if (happens) return waitFor(check);
  await settle();
  check();
}

describe('start-up', () => {
  test('with a token: listeners first, then WebSocket, hidden windows, counts, settings and shortcuts', async () => {
    await mount();
    expect(window.location.pathname).toBe('/home/chat');
    const listens = host.callsOf('event|listen').map((c) => c.args.event);
    expect(listens.filter((e) => EVENTS.includes(e))).toEqual(EVENTS);
    // Started one after the other without waiting; they finish in any order.
    await waitFor(() => expect(created().sort()).toEqual(['command', 'massage-box', 'tray_menu']));
    await waitFor(() => expect(storedSets()).toEqual(SETS));
    await waitFor(() => expect(badge('chat')).toBe('3'));
    // Every reaction is registered before anything of the signed-in session starts.
    const firstWindow = host.calls.findIndex((c) => c.cmd === 'webview|create_webview_window');
    const lastListen = host.calls.map((c) => c.cmd + ' ' + c.args?.event).lastIndexOf('event|listen chat-list-jump');
    expect(lastListen).toBeLessThan(firstWindow);
    expect(WsClient.connect).toHaveBeenCalledWith('tok-7');
    await waitFor(() =>
      expect(host.callsOf('global-shortcut|register').map((c) => c.args.shortcuts)).toEqual([
        ['Ctrl + Alt + C'],
        ['Ctrl + Alt + A'],
        ['Ctrl + Alt + W'],
        ['Ctrl + Alt + Q'],
        ['Ctrl + Alt + E'],
      ]),
    );
    await settle();
    expect(paths()).toEqual(['/v1/api/user/unread', '/v1/api/user-set']);
    expect(store.getState().homeData).toMatchObject({ userId: '7', username: '爱丽丝', portrait: 'http://p/7.png' });
    expect(store.getState().homeData.account).toBeUndefined();
    expect(badge('notify')).toBeNull();
  });

  test('the WebSocket waits for the first paint, the hidden windows for the first chat list drawn too; counts and settings for neither', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    installPaints();
    const drawn: (() => void)[] = [];
    const othersMade = vi.spyOn(chatCards, 'othersMade');
    vi.spyOn(chatCards, 'whenShown').mockImplementation((run, latestMs) => {
      expect(latestMs).toBe(HIDDEN_WINDOWS_LATEST_MS);
      drawn.push(run);
      return () => {};
    });
    try {
      store = createAppStore();
      render(<Root store={store} />);
      await waitOnFakedTimers(() => expect(paths()).toEqual(['/v1/api/user/unread', '/v1/api/user-set']));
      await settle();
      expect(WsClient.connect).not.toHaveBeenCalled();
      expect(created()).toEqual([]);
      act(() => paint());
      await waitOnFakedTimers(() => expect(WsClient.connect).toHaveBeenCalledWith('tok-7'));
      await settle();
      expect(created()).toEqual([]);
      expect(othersMade).not.toHaveBeenCalled();
      act(() => drawn.forEach((run) => run()));
      // Lists loaded from now on are told to them.
      expect(othersMade).toHaveBeenCalled();
      await waitOnFakedTimers(() => expect(created().sort()).toEqual(['command', 'massage-box', 'tray_menu']));
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  test('a shortcut press raises its own event name', async () => {
    await mount();
    const register = await waitFor(() => {
      const call = host.callsOf('global-shortcut|register').find((c) => c.args.shortcuts[0] === 'Ctrl + Alt + W');
      expect(call).toBeDefined();
      return call!;
    });
    host.post(register.args.handler, { shortcut: 'Ctrl + Alt + W', id: 1, state: 'Pressed' });
    await waitFor(() => expect(host.callsOf('event|emit').map((c) => c.args.event)).toContain('hideOrShowHome'));
    // The page's own reaction hid the visible home window.
    expect(windowOps()).toContainEqual(['window|hide', 'home']);
  });

  test('an empty token starts nothing but the shell shows', async () => {
    host.session = { user_id: '', username: '', token: '', portrait: '' };
    const view = await mount();
    await settle();
    expect(WsClient.connect).not.toHaveBeenCalled();
    expect(created()).toEqual([]);
    expect(server.seen).toEqual([]);
    expect(host.callsOf('global-shortcut|register')).toEqual([]);
    expect(view.container.querySelectorAll('.home-nav-option')).toHaveLength(5);
    expect(view.container.querySelector('[data-pane="chat"]')).not.toBeNull();
  });

  test.each([
    ['refused', ok(null), false],
    ['refused by code', { body: { code: 1, msg: 'x', data: null } }, false],
    ['HTTP 500', { status: 500 }, false],
    ['no sets in the reply', ok({}), false],
    ['empty and missing accelerators', ok({ sets: { ...SETS, screenshot: '', openUnreadMsg: undefined } }), true],
  ] as [string, FakeHttpReply, boolean][])('settings %s', async (name, reply, stored) => {
    server.routes['/v1/api/user-set'] = () => reply;
    await mount();
    await waitFor(() => expect(server.answered('/v1/api/user-set')).toBe(1));
    await settle(); // what the reply started (shortcuts, the stored copy) has run, or nothing did
    const bound = host.callsOf('global-shortcut|register').map((c) => c.args.shortcuts[0]);
    if (name === 'empty and missing accelerators') {
      expect(bound).toEqual(['Ctrl + Alt + C', 'Ctrl + Alt + W', 'Ctrl + Alt + E']);
    } else {
      expect(bound).toEqual([]);
    }
    expect(storedSets() !== undefined).toBe(stored);
    // The counts are loaded all the same.
    expect(badge('chat')).toBe('3');
  });
});

test('a setting saved while the server\'s copy is on its way keeps its new value when the copy arrives', async () => {
  // The copy of the last session; the server's answer is held back until after the save.
  localStorage.setItem('user7', JSON.stringify({ 'user-sets': SETS }));
  let answer: (reply: FakeHttpReply) => void = () => {};
  server.routes['/v1/api/user-set'] = () => new Promise((resolve) => (answer = resolve));
  server.routes['/v1/api/user-set/update'] = () => ok();
  window.history.replaceState(null, '', '/home/set/message-notify');
  await mount();
  const tone = () => document.querySelector<HTMLInputElement>('[data-option="消息提示音"] input[type=checkbox]');
  await waitFor(() => expect(tone()).not.toBeNull(), { timeout: 10000 });
  // The page shows the stored copy before the user changes it.
  await waitFor(() => expect(tone()!.checked).toBe(true));
  fireEvent.click(tone()!);
  await waitFor(() => expect(storedSets().msgTone).toBe(false));
  // Left the server before the save reached it; another key changed elsewhere meanwhile.
  answer(ok({ sets: { ...SETS, audioVideoTone: false } }));
  await waitFor(() => expect(storedSets()).toEqual({ ...SETS, msgTone: false, audioVideoTone: false }));
  expect(tone()!.checked).toBe(false);
});

describe('shortcuts the start-up does not bind', () => {
  test('bare keys are skipped, one another program holds is refused; one toast names each and where to change it', async () => {
    server.routes['/v1/api/user-set'] = () => ok({ sets: { ...SETS, screenshot: 'A', command: 'Space', hideOrShowHome: 'Enter', closeMsgWindow: 'F9' } });
    host.on('global-shortcut|register', ({ shortcuts }) => {
      if (shortcuts[0] === 'Ctrl + Alt + Q') throw 'HotKey already registerd: Ctrl + Alt + Q';
    });
    await mount();
    await waitFor(() =>
      expect(toasts()).toEqual([
        [
          '命令行模式的快捷键 Space 无效；截图的快捷键 A 无效；隐藏/显示主面板的快捷键 Enter 无效；打开未读会话的快捷键 Ctrl + Alt + Q 已被其他程序占用，未启用。可在“系统设置 - 快捷键”中修改',
          true,
        ],
      ]),
    );
    expect(host.callsOf('global-shortcut|register').map((c) => c.args.shortcuts[0])).toEqual(['Ctrl + Alt + Q', 'F9']);
    // The settings are kept as the server has them: the page shows what to change.
    expect(storedSets().screenshot).toBe('A');
  });

  test('two settings with one combination: the second is named as used by the first', async () => {
    server.routes['/v1/api/user-set'] = () => ok({ sets: { ...SETS, screenshot: 'Alt + Ctrl + C' } });
    await mount();
    await waitFor(() => expect(toasts()).toEqual([['截图的快捷键 Alt + Ctrl + C 已用于“命令行模式”，未启用。可在“系统设置 - 快捷键”中修改', true]]));
    expect(host.callsOf('global-shortcut|register').map((c) => c.args.shortcuts[0])).toEqual(['Ctrl + Alt + C', 'Ctrl + Alt + W', 'Ctrl + Alt + Q', 'Ctrl + Alt + E']);
  });
});

describe('unread badges', () => {
  test.each([
    [{ chat: 3, notify: 0 }, { chat: '3', notify: null, friend: null }],
    [{ chat: 150, friend: 2 }, { chat: '150', notify: null, friend: '2' }],
    [{}, { chat: null, notify: null, friend: null }],
  ])('%j', async (counts, expected) => {
    unread = counts as Record<string, number>;
    await mount();
    await after(Object.values(expected).some((v) => v !== null), () =>
      expect({ chat: badge('chat'), notify: badge('notify'), friend: badge('friend') }).toEqual(expected),
    );
  });

  test('a failed reload keeps the previous counts; a later one replaces them whole', async () => {
    await mount();
    await waitFor(() => expect(badge('chat')).toBe('3'));
    server.routes['/v1/api/user/unread'] = () => ({ status: 502 });
    emit('on-unread-info');
    await waitFor(() => expect(server.answered(UNREAD)).toBe(2));
    await settle();
    expect(count('/v1/api/user/unread')).toBe(2);
    expect(badge('chat')).toBe('3');
    server.routes['/v1/api/user/unread'] = () => ok({ notify: 4 });
    emit('on-unread-info');
    await waitFor(() => expect([badge('chat'), badge('notify')]).toEqual([null, '4']));
  });

  test('reloads asked for while one loads wait as one, which starts after it; its answer stays', async () => {
    await mount();
    const held: ((r: FakeHttpReply) => void)[] = [];
    server.routes['/v1/api/user/unread'] = () => new Promise((resolve) => held.push(resolve));
    emit('on-unread-info');
    await waitFor(() => expect(held).toHaveLength(1));
    emit('on-unread-info');
    emit('on-unread-info');
    await settle();
    expect(held).toHaveLength(1);
    held[0](ok({ chat: 1 }));
    await waitFor(() => expect(badge('chat')).toBe('1'));
    await waitFor(() => expect(held).toHaveLength(2));
    held[1](ok({ chat: 9 }));
    await waitFor(() => expect(badge('chat')).toBe('9'));
    await settle();
    expect(held).toHaveLength(2);
  });
});

describe('a burst of messages', () => {
  const message = (n: number, fromId = '1') => ({ id: 'm' + n, fromId, msgContent: { type: 'text', content: 'x' + n }, updateTime: `2026-01-01 10:00:${String(n).padStart(2, '0')}` });
  const cards = () => emitted('chat-card') as ChatListItem[];

  test('fetches no chat list: an unknown card is asked for alone, a few times; it ends on what the server holds, the counts too', async () => {
    await mount();
    let received = 0;
    const heldCards: (() => void)[] = [];
    const heldCounts: (() => void)[] = [];
    // Each answer is what the server holds when the request arrives; answers are held back
    // until the test lets them go.
    server.routes['/v1/api/chat-list/detail/1'] = () => {
      const card = item('1', { unreadNum: received, lastMsgContent: { type: 'text', content: 'x' + received } });
      return new Promise((resolve) => heldCards.push(() => resolve(ok(card))));
    };
    server.routes['/v1/api/user/unread'] = () => {
      const chat = received;
      return new Promise((resolve) => heldCounts.push(() => resolve(ok({ chat }))));
    };
    const before = count('/v1/api/user/unread');
    // Pushes come from the socket each in a task of its own.
    const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
    for (let n = 1; n <= 30; n++) {
      received = n;
      await act(async () => {
        host.emit('on-receive-msg', message(n));
        await nextTask();
      });
      // Now and then an answer comes back in the middle of the burst.
      if (n % 10 === 0) {
        await act(async () => {
          heldCards.splice(0).forEach((go) => go());
          heldCounts.splice(0).forEach((go) => go());
          await nextTask();
        });
      }
    }
    // Answered until the page asks for nothing more.
    while (heldCards.length || heldCounts.length) {
      heldCards.splice(0).forEach((go) => go());
      heldCounts.splice(0).forEach((go) => go());
      await settle();
    }
    await waitFor(() => expect(badge('chat')).toBe('30'));
    expect(cards().at(-1)).toMatchObject({ fromId: '1', unreadNum: 30, lastMsgContent: { type: 'text', content: 'x30' } });
    expect(count('/v1/api/chat-list/list')).toBe(0);
    expect(count('/v1/api/chat-list/detail/1')).toBeLessThanOrEqual(7);
    expect(count('/v1/api/user/unread') - before).toBeLessThanOrEqual(7);
  });

  test('the user\'s own message sent elsewhere names no peer: the whole list is loaded and told', async () => {
    await mount();
    emit('on-receive-msg', message(1, '7'));
    await waitFor(() => expect(emitted('chat-list')).toEqual([[item('1'), item('2'), item('3')]]));
    await settle();
    expect(count('/v1/api/chat-list/list')).toBe(1);
    expect(paths().filter((p) => p.startsWith('/v1/api/chat-list/detail'))).toEqual([]);
  });

  test('the push connection opened again (not the first time): the whole list is loaded and told', async () => {
    await mount();
    await waitFor(() => expect(host.listeners('ws-connected')).not.toHaveLength(0));
    emit('ws-connected', {});
    await settle();
    expect(count('/v1/api/chat-list/list')).toBe(0);
    emit('ws-connected', {});
    await waitFor(() => expect(emitted('chat-list')).toEqual([[item('1'), item('2'), item('3')]]));
    expect(count('/v1/api/chat-list/list')).toBe(1);
  });

  test('a known card changes from what the message carries: on top of its section, one more unread; a send or a read changes it too; a retraction asks for it', async () => {
    await mount();
    chatCards.load([item('1', { isTop: true, updateTime: '2026-01-01 09:00:00' })], [item('2', { updateTime: '2026-01-01 09:30:00' }), item('3', { unreadNum: 2, updateTime: '2026-01-01 09:00:00' })]);
    const requests = paths().length;
    const others = () => chatCards.get().others.map((c) => [c.fromId, c.unreadNum, c.lastMsgContent.content]);
    emit('on-receive-msg', message(5, '3'));
    await waitFor(() => expect(others()).toEqual([['3', 3, 'x5'], ['2', 0, 'hi']]));
    expect(chatCards.get().tops.map((c) => c.fromId)).toEqual(['1']);
    emit('on-send-msg', { toUserId: '2', message: { ...message(6, '7'), msgContent: { type: 'text', content: 'mine' } } });
    await waitFor(() => expect(others()).toEqual([['2', 0, 'mine'], ['3', 3, 'x5']]));
    emit('chat-read', { fromId: '3' });
    await waitFor(() => expect(cards().map((c) => [c.fromId, c.unreadNum])).toEqual([['3', 3], ['2', 0], ['3', 0]]));
    await settle();
    expect(paths().slice(requests).filter((p) => p.startsWith('/v1/api/chat-list'))).toEqual([]);
    server.routes['/v1/api/chat-list/detail/3'] = () => ok(item('3', { lastMsgContent: { type: 'retraction', content: '' }, updateTime: '2026-01-01 10:00:05' }));
    emit('on-receive-msg', { ...message(5, '3'), msgContent: { type: 'retraction', content: '' } });
    await waitFor(() => expect(chatCards.get().others.find((c) => c.fromId === '3')!.lastMsgContent.type).toBe('retraction'));
    expect(paths().slice(requests)).toContain('/v1/api/chat-list/detail/3');
    // 忽略全部 in the message box: every badge goes, with no list asked for.
    emit('on-receive-msg', message(7, '2'));
    await waitFor(() => expect(chatCards.get().others.find((c) => c.fromId === '2')!.unreadNum).toBe(1));
    const beforeAll = paths().length;
    emit('chat-read-all');
    await waitFor(() => expect([...chatCards.get().tops, ...chatCards.get().others].map((c) => Number(c.unreadNum))).toEqual([0, 0, 0]));
    await settle();
    expect(paths().slice(beforeAll)).toEqual([]);
  });
});

describe('reactions read the store as it is when the event arrives', () => {
  // The nav entry and the open conversation change after the listeners were registered.
  const select = (option: string, chatId: string) =>
    act(() => {
      store.dispatch(setCurrentOption(option));
      store.dispatch(setCurrentChatId(chatId, chatId ? (item(chatId) as never) : null));
    });

  test.each([
    ['chat', '5', '5', false],
    ['chat', '5', '6', true],
    ['chat', '', '5', true],
    ['friend', '5', '5', true],
  ])('on-receive-msg, nav %s, open %s, from %s: reload %s', async (option, open, from, reloads) => {
    await mount();
    select(option, open);
    emit('on-receive-msg', { id: 'm1', fromId: from, msgContent: { type: 'text', content: 'x' } });
    await after(reloads, () => expect(count('/v1/api/user/unread')).toBe(reloads ? 2 : 1));
  });

  test('a failed card load broadcasts nothing', async () => {
    server.routes['/v1/api/chat-list/detail/5'] = () => ({ body: { code: 401, msg: '请先登录', data: null } });
    await mount();
    emit('on-receive-msg', { id: 'm', fromId: '5', msgContent: { type: 'text', content: 'x' } });
    await waitFor(() => expect(server.answered('/v1/api/chat-list/detail/5')).toBe(1));
    await settle();
    expect(count('/v1/api/chat-list/detail/5')).toBe(1);
    expect(emitted('chat-card')).toEqual([]);
  });

  test.each([
    ['notify', 0],
    ['chat', 1],
    ['set', 1],
  ])('on-receive-notify on nav %s', async (option, expected) => {
    await mount();
    select(option, '');
    emit('on-receive-notify', { id: 'n' });
    await after(expected > 0, () => {
      expect(emitted('chat-list')).toHaveLength(expected);
      expect(count('/v1/api/user/unread')).toBe(1 + expected);
    });
  });

  // With a conversation open in the pane, the pane takes the capture for its window ("home").
  test.each([
    ['chat', '', ''],
    ['chat', '5', 'home'],
    ['friend', '5', ''],
  ])('screenshot on nav %s with open conversation "%s" goes to "%s"', async (option, open, receiver) => {
    const view = await mount();
    fireEvent.click(view.container.querySelector(`[data-nav="${option}"]`)!);
    select(option, open);
    emit('screenshot');
    await waitFor(() => expect(created().filter((l) => l === 'screenshot')).toEqual(['screenshot']));
    expect(JSON.parse(localStorage.getItem('user7')!).screenshot).toEqual({ toUserWindowLabel: receiver });
  });

  test('chat-list-jump brings the window back on the conversation', async () => {
    const view = await mount();
    fireEvent.click(view.container.querySelector('[data-nav="friend"]')!);
    expect(window.location.pathname).toBe('/home/friend');
    emit('chat-list-jump', item('5'));
    await waitFor(() =>
      expect(windowOps().slice(-3)).toEqual([
        ['window|show', 'home'],
        ['window|unminimize', 'home'],
        ['window|set_focus', 'home'],
      ]),
    );
    expect(store.getState().chatData.currentChatId).toBe('5');
    expect(store.getState().homeData.currentOption).toBe('chat');
    expect(window.location.pathname).toBe('/home/chat');
    expect(view.container.querySelector('[data-nav="chat"]')!.classList.contains('selected')).toBe(true);
  });
});

describe('other reactions', () => {
  test.each([
    ['shown and active: hidden', { visible: true, minimized: false, focused: true }, 'hide'],
    ['hidden: shown', { visible: false, minimized: false, focused: false }, 'show'],
    ['minimised: shown with the first press', { visible: true, minimized: true, focused: false }, 'show'],
    ['minimised while Qt still calls it active: shown', { visible: true, minimized: true, focused: true }, 'show'],
    ['shown behind another window: brought forward', { visible: true, minimized: false, focused: false }, 'show'],
  ])('hideOrShowHome, %s', async (_n, state, expected) => {
    host.on('window|is_visible', () => state.visible);
    host.on('window|is_minimized', () => state.minimized);
    host.on('window|is_focused', () => state.focused);
    await mount();
    const before = windowOps().filter(([op]) => !op.startsWith('window|is_')).length;
    emit('hideOrShowHome');
    const ops = () => windowOps().filter(([op]) => !op.startsWith('window|is_')).slice(before);
    await waitFor(() =>
      expect(ops()).toEqual(
        expected === 'hide'
          ? [['window|hide', 'home']]
          : [
              ['window|show', 'home'],
              ['window|unminimize', 'home'],
              ['window|set_focus', 'home'],
            ],
      ),
    );
  });

  test('a window that asks for the unread cards gets the list\'s unread cards, and no list is asked of the server', async () => {
    await mount();
    chatCards.load([item('1', { isTop: true, unreadNum: 3 })], [item('2'), item('3', { unreadNum: 1 })]);
    await emit('chat-unread-ask', { label: 'massage-box' });
    const answers = host.callsOf('event|emit_to').filter((c) => c.args.event === 'chat-unread').map((c) => [c.args.target, c.args.payload]);
    expect(answers).toEqual([['massage-box', [item('1', { isTop: true, unreadNum: 3 }), item('3', { unreadNum: 1 })]]]);
    expect(count('/v1/api/chat-list/list')).toBe(0);
  });

  test('a command window its shortcut opened before the first list was drawn is not shown again when the hidden windows are made', async () => {
    const drawn: (() => void)[] = [];
    vi.spyOn(chatCards, 'whenShown').mockImplementation((run) => {
      drawn.push(run);
      return () => {};
    });
    await mount();
    await emit('command');
    await waitFor(() => expect(created()).toEqual(['command']));
    const shows = () => windowOps().filter(([op, label]) => op === 'window|show' && label === 'command').length;
    const before = shows();
    await act(async () => {
      drawn.forEach((run) => run());
      await drained();
    });
    await waitFor(() => expect(created().sort()).toEqual(['command', 'massage-box', 'tray_menu']));
    await settle();
    expect(shows()).toBe(before);
  });

  test('command shows the command window made at start-up', async () => {
    await mount();
    emit('command');
    await waitFor(() => expect(windowOps()).toContainEqual(['window|show', 'command']));
    expect(created().filter((l) => l === 'command')).toHaveLength(1);
  });

  test.each([
    ['remark first', { remark: '老鲍', name: '鲍勃' }, '老鲍'],
    ['else the name', { remark: '', name: '鲍勃' }, '鲍勃'],
    ['else tovek', { remark: '', name: '' }, 'tovek'],
  ])('chat-new records the conversation and opens its window: %s', async (_n, names, title) => {
    await mount();
    emit('chat-new', { fromId: '5', ...names });
    await waitFor(() => expect(created()).toContain('chat-5'));
    const create = host.last('webview|create_webview_window')!.args.options;
    expect([create.label, create.title]).toEqual(['chat-5', title]);
    expect(store.getState().chatData.chatWindowUsers['5']).toMatchObject({ fromId: '5', ...names });
    // A second request shows the existing window instead.
    emit('chat-new', { fromId: '5', ...names });
    await waitFor(() => expect(windowOps()).toContainEqual(['window|show', 'chat-5']));
    expect(created().filter((l) => l === 'chat-5')).toHaveLength(1);
    emit('chat-destroyed', { fromId: '5' });
    await waitFor(() => expect(store.getState().chatData.chatWindowUsers).toEqual({}));
  });

  test.each([null, {}, { fromId: '' }, 'text'])('chat-new with a bad payload (%j) opens nothing', async (payload) => {
    await mount();
    emit('chat-new', payload);
    await settle();
    expect(created().filter((l) => l.startsWith('chat-'))).toEqual([]);
    expect(store.getState().chatData.chatWindowUsers).toEqual({});
  });

  test.each([
    [{ type: 'invite', fromId: '5', isOnlyAudio: true }, { userId: '5', isSender: false, isOnlyAudio: true }],
    [{ type: 'invite', fromId: '5' }, { userId: '5', isSender: false, isOnlyAudio: false }],
    [{ type: 'offer', fromId: '5' }, null],
    [null, null],
  ])('on-receive-video %j', async (signal, handOver) => {
    host.on('window|is_visible', () => false);
    await mount();
    emit('on-receive-video', signal);
    await after(handOver !== null, () => expect(created().includes('video-chat')).toBe(handOver !== null));
    if (handOver) expect(JSON.parse(localStorage.getItem('user7')!)['video-chat']).toEqual(handOver);
  });

  test.each([
    ['a third user', '5', true],
    ['the peer of the running call', '9', false],
  ])('an invitation from %s (%s) while a call runs: the call and its record stay; busy answered: %s', async (_n, fromId, busy) => {
    server.routes['/v1/api/message/send/to/user'] = (r) => ok({ id: 'm1', fromId: '7', msgContent: r.json.msgContent });
    server.routes['/v1/api/video/hangup'] = () => ok();
    await mount();
    const running = { userId: '9', isSender: true, isOnlyAudio: false };
    setStorage('user7', { ...getStorage<object>('user7'), 'video-chat': running });
    host.windows.push('video-chat');
    emit('on-receive-video', { type: 'invite', fromId, isOnlyAudio: true });
    if (busy) await waitFor(() => expect(server.answered('/v1/api/video/hangup')).toBe(1));
    await settle();
    expect(created()).not.toContain('video-chat');
    expect(getStorage<Record<string, unknown>>('user7')!['video-chat']).toEqual(running);
    const sentTo = (path: string) => server.sent(path);
    expect(sentTo('/v1/api/message/send/to/user')).toEqual(busy ? [{ toUserId: fromId, msgContent: { type: 'call', content: '{"time":0,"type":"audio"}' } }] : []);
    expect(sentTo('/v1/api/video/hangup')).toEqual(busy ? [{ userId: fromId, busy: true }] : []);
  });

  test.each([
    ['a tray shows the icon: hidden', 4, true, 'window|hide'],
    ['an icon no tray shows (yet): minimised', 4, false, 'window|minimize'],
    ['no tray icon: minimised', null, false, 'window|minimize'],
  ])('Escape and the close button, %s', async (_n, rid, shown, op) => {
    trayRid = rid;
    trayShown = shown;
    const view = await mount();
    const done = () => windowOps().filter((o) => o[0] === op && o[1] === 'home');
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(done()).toHaveLength(1));
    expect(windowOps().at(-1)).toEqual([op, 'home']);
    fireEvent.keyDown(document, { key: 'Esc', keyCode: 27 });
    await waitFor(() => expect(done()).toHaveLength(2));
    const buttons = view.container.querySelectorAll('.window-operation [role="button"]');
    fireEvent.click(buttons[buttons.length - 1]);
    await waitFor(() => expect(done()).toHaveLength(3));
    await settle();
    expect(host.callsOf('window|close')).toEqual([]);
  });

  test('unmounting removes every listener', async () => {
    const view = await mount();
    expect(host.listeners('on-receive-msg')).toHaveLength(1);
    view.unmount();
    await waitFor(() => {
      for (const e of ['on-receive-msg', 'chat-new', 'hideOrShowHome', 'chat-list-jump']) expect(host.listeners(e)).toEqual([]);
    });
  });
});

describe('navigation', () => {
  test('a click highlights the entry, stores it and opens its pane', async () => {
    const view = await mount();
    const entry = (k: string) => view.container.querySelector(`[data-nav="${k}"]`)!;
    const picture = (k: string) => entry(k).querySelector('img')!.getAttribute('src');
    expect(picture('chat')).toBe('/icon/chat.png');
    expect(picture('friend')).toBe('/icon/user-empty.png');
    for (const [key, icon] of [
      ['friend', 'user'],
      ['talk', 'talk'],
      ['notify', 'notify'],
      ['set', 'set'],
      ['chat', 'chat'],
    ]) {
      fireEvent.click(entry(key));
      // Panes other than the chat arrive as scripts of their own.
      await waitFor(() => expect(view.container.querySelector(`[data-pane="${key}"]`)).not.toBeNull());
      // A pane may lead on to its first page (/home/set to /home/set/general).
      expect(window.location.pathname).toMatch(new RegExp(`^/home/${key}(/|$)`));
      expect(store.getState().homeData.currentOption).toBe(key);
      expect(view.container.querySelectorAll('.home-nav-option.selected')).toHaveLength(1);
      expect(picture(key)).toBe(`/icon/${icon}.png`);
      expect(view.container.querySelector(`[data-pane="${key}"]`)).not.toBeNull();
    }
  });

  test('another page choosing an entry moves the highlight', async () => {
    const view = await mount();
    act(() => void store.dispatch(setCurrentOption('notify')));
    expect(view.container.querySelector('.home-nav-option.selected')!.getAttribute('data-nav')).toBe('notify');
  });

  test('an unknown path under /home opens the chat pane', async () => {
    window.history.replaceState(null, '', '/home/elsewhere');
    await mount();
    await waitFor(() => expect(window.location.pathname).toBe('/home/chat'));
  });
});

describe('own profile', () => {
  const popup = () => document.querySelector('.user-info');
  /** A press on the avatar; unless the profile is refused, once it shows. */
  async function openPopup({ opens = true } = {}) {
    const view = await mount();
    fireEvent.click(view.container.querySelector('.home-nav-my')!, { clientX: 40, clientY: 600 });
    if (opens) await waitFor(() => expect(popup()).not.toBeNull());
    return view;
  }
  const button = (text: string) =>
    [...document.querySelectorAll('.custom-button')].find((b) => b.textContent === text) as HTMLElement;
  const field = (label: string) =>
    [...document.querySelectorAll('.custom-input')].find((f) => f.querySelector('.pre')?.textContent === label)!.querySelector('input')!;
  const sessionSaves = () => host.callsOf('save_user_info').map((c) => c.args);
  const posted = (path: string) => server.sent(path);

  async function openEditor() {
    const view = await openPopup();
    fireEvent.click(button('编辑信息'));
    await waitFor(() => expect(document.querySelector('.edit-info')).not.toBeNull());
    return view;
  }

  /** Picks a picture, once its upload is answered. */
  async function pick(file: File) {
    const input = document.querySelector('.portrait-drop input') as HTMLInputElement;
    const answered = server.answered('/v1/api/user/upload/portrait');
    fireEvent.change(input, { target: { files: [file] } });
    await waitFor(() => expect(server.answered('/v1/api/user/upload/portrait')).toBe(answered + 1));
  }
  const png = (bytes = 'PNGDATA') => new File([bytes], 'me.png', { type: 'image/png' });

  test('the portrait opens in the viewer by its file name, a query left out', async () => {
    server.routes['/v1/api/user/info'] = () => ok({ ...PROFILE, portrait: 'http://p/a/7.png?v=3' });
    await openPopup();
    fireEvent.click(document.querySelector('.user-info-portrait')!);
    await waitFor(() => expect(JSON.parse(localStorage.getItem('user7')!)['image-viewer-url']).toEqual({ fileName: '7.png', url: 'http://p/a/7.png?v=3' }));
  });

  test.each([
    ['me.jpg', 'image/jpeg', true],
    ['me.gif', 'image/gif', true],
    ['me.png', '', true],
    ['notes.txt', 'text/plain', false],
  ])('a portrait picked as %s (%s) is uploaded: %s', async (name, type, uploaded) => {
    await openEditor();
    const input = document.querySelector('.portrait-drop input') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(['DATA'], name, { type })] } });
    await after(uploaded, () => expect(count('/v1/api/user/upload/portrait')).toBe(uploaded ? 1 : 0));
  });

  test('the avatar opens the profile; a refused load opens nothing', async () => {
    await openPopup();
    expect(popup()!.textContent).toContain('爱丽丝');
    expect(popup()!.textContent).toContain('alice');
    cleanup();
    server.routes['/v1/api/user/info'] = () => ({ body: { code: 401, msg: '请先登录', data: null } });
    await openPopup({ opens: false });
    await waitFor(() => expect(server.answered('/v1/api/user/info')).toBe(2));
    await settle();
    expect(popup()).toBeNull();
  });

  test('save: the server gets the edits; session, avatar and other windows follow without the token', async () => {
    await openEditor();
    expect(popup()).toBeNull();
    fireEvent.change(field('昵称'), { target: { value: '小爱' } });
    fireEvent.change(field('签名'), { target: { value: '新签名' } });
    fireEvent.change(field('生日'), { target: { value: '1999-12-31' } });
    fireEvent.click(document.querySelector('.sex-info:not(.nv)')!);
    fireEvent.click(button('保存'));
    await waitFor(() => expect(toasts()).toEqual([['信息修改成功~', false]]));
    expect(posted('/v1/api/user/update')).toEqual([
      { ...PROFILE, name: '小爱', signature: '新签名', birthday: '1999-12-31', sex: '男' },
    ]);
    expect(document.querySelector('.edit-info')).toBeNull();
    expect(sessionSaves()).toEqual([{ userid: '7', username: '小爱', token: 'tok-7', portrait: 'http://p/7.png' }]);
    expect(emitted('user-info-reload')).toEqual([{ userid: '7', username: '小爱', portrait: 'http://p/7.png' }]);
    expect(store.getState().homeData).toMatchObject({ userId: '7', username: '小爱', account: 'alice' });
  });

  test.each([
    ['refused', () => ({ body: { code: 500, msg: '失败', data: null } })],
    ['HTTP 502', () => ({ status: 502 })],
  ] as [string, Route][])('a %s save keeps the editor open with its values and shows an error', async (_n, reply) => {
    server.routes['/v1/api/user/update'] = reply;
    await openEditor();
    fireEvent.change(field('昵称'), { target: { value: '小爱' } });
    fireEvent.click(button('保存'));
    await waitFor(() => expect(toasts()).toEqual([[SAVE_FAILED, true]]));
    expect(document.querySelector('.edit-info')).not.toBeNull();
    expect(field('昵称').value).toBe('小爱');
    expect(sessionSaves()).toEqual([]);
    expect(emitted('user-info-reload')).toEqual([]);
    // A second try goes out with the same values.
    server.routes['/v1/api/user/update'] = () => ok();
    fireEvent.click(button('保存'));
    await waitFor(() => expect(posted('/v1/api/user/update').map((p) => p.name)).toEqual(['小爱', '小爱']));
    expect(sessionSaves().map((s) => s.username)).toEqual(['小爱']);
  });

  test('a portrait upload keeps the saved name in the session; uploads and saves pass the same id and token', async () => {
    await openEditor();
    fireEvent.change(field('昵称'), { target: { value: '未保存' } });
    await pick(png());
    await waitFor(() => expect(toasts()).toEqual([['头像修改成功~', false]]));
    const upload = server.seen.find((s) => s.path === '/v1/api/user/upload/portrait')!;
    expect(upload.body).toBe('PNGDATA');
    const first = sessionSaves()[0];
    expect(first).toEqual({ userid: '7', username: '爱丽丝', token: 'tok-7', portrait: first.portrait });
    expect(first.portrait).toMatch(/^http:\/\/p\/new-/);
    expect(document.querySelector('.home-nav-my')!.getAttribute('src')).toBe(first.portrait);
    expect(document.querySelector('.portrait-info img')!.getAttribute('src')).toBe(first.portrait);
    expect(emitted('user-info-reload').at(-1)).toEqual({ userid: '7', username: '爱丽丝', portrait: first.portrait });

    await pick(png('MORE'));
    await waitFor(() => expect(sessionSaves()).toHaveLength(2));
    fireEvent.click(button('保存'));
    await waitFor(() => expect(sessionSaves()).toHaveLength(3));
    const saves = sessionSaves();
    for (const s of saves) expect([s.userid, s.token]).toEqual(['7', 'tok-7']);
    expect(saves[2].username).toBe('未保存');
    expect(saves[2].portrait).toBe(saves[1].portrait);
    expect(posted('/v1/api/user/update')[0].portrait).toBe(saves[1].portrait);
  });

  test('an empty or refused picture changes nothing', async () => {
    await openEditor();
    const input = document.querySelector('.portrait-drop input') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File([], 'empty.png', { type: 'image/png' })] } });
    fireEvent.change(input, { target: { files: [new File(['x'], 'a.txt', { type: 'text/plain' })] } });
    await settle();
    expect(count('/v1/api/user/upload/portrait')).toBe(0);
    server.routes['/v1/api/user/upload/portrait'] = () => ({ body: { code: 413, msg: 'too big', data: null } });
    await pick(png());
    await settle();
    expect(sessionSaves()).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  test('"我的说说" opens the own talks with the talk entry highlighted', async () => {
    const view = await openPopup();
    fireEvent.click(button('我的说说'));
    expect(window.location.pathname).toBe('/home/talk/reload');
    await waitFor(() => expect(window.location.pathname).toBe('/home/talk/all'));
    expect(window.history.state?.state).toEqual({ targetId: '7' });
    expect(view.container.querySelector('.home-nav-option.selected')!.getAttribute('data-nav')).toBe('talk');
    expect(popup()).toBeNull();
  });

  test('"切换用户" opens the login window, which closes the others', async () => {
    await openPopup();
    fireEvent.click(button('切换用户'));
    await waitFor(() => expect(created().at(-1)).toBe('login'));
    expect(host.windows).toEqual(['login']);
    // The home page closes itself last: calls still to be sent would be lost with it.
    expect(host.callsOf('window|close').map((c) => c.args.label).at(-1)).toBe('home');
    expect(host.callsOf('window|close')).toHaveLength(4);
    // The session record is left for the next sign-in to overwrite.
    expect(sessionSaves()).toEqual([]);
  });
});
