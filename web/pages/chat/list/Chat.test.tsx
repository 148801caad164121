import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { Provider } from 'react-redux';
import { ToastProvider } from '../../../components';
import type { ChatListItem, FriendItem } from '../../../core/records';
import { addChatWindowUser, createAppStore, setCurrentChatId, type AppStore } from '../../../core/store';
import { drained, installFakeHost, type FakeHost, type FakeHttpReply } from '../../../test/fakeHost';
import { ok, refused, serveRoutes, type FakeServer } from '../../../test/server';
import { chatListItem } from '../../../test/records';
import { giveListsAView, scrollListTo } from '../../../test/layout';
import { emptyChatCards } from '../../../test/chatCards';

// The pane stands in as the record it was given.
vi.mock('../ChatContent', () => ({
  ChatContent: ({ userInfo, reselected }: { userInfo: ChatListItem; reselected?: number }) => (
    <div className="pane" data-from={userInfo.fromId} data-name={userInfo.name} data-reselected={reselected ?? 0} />
  ),
}));

const { default: Chat, badgeText } = await import('./Chat');
const { chatCards } = await import('./cards');
const { WsClient } = await import('../../../core/ws');

const chat = (fromId: string, extra: Partial<ChatListItem> = {}): ChatListItem =>
  chatListItem(fromId, { lastMsgContent: { type: 'text', content: 'hi ' + fromId }, ...extra });
const friend = (friendId: string, extra: Partial<FriendItem> = {}): FriendItem => ({
  friendId,
  name: 'n' + friendId,
  remark: '',
  portrait: '',
  account: 'a' + friendId,
  ...extra,
});
const READ = '/v1/api/chat-list/read/*';

let host: FakeHost;
let store: AppStore;
let server: FakeServer;
let lists: { tops: ChatListItem[]; others: ChatListItem[] };
let windowState: { focused: boolean; maximized: boolean };

beforeEach(() => {
  // 600 px of list: eight cards and their labels, and the margin drawn beyond them.
  giveListsAView('.chat-list-items', { height: 600, rowHeight: 70 });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  emptyChatCards();
  host = installFakeHost({ label: 'home', windows: ['home'], session: { user_id: '7', username: 'a', token: 't', portrait: '' } });
  windowState = { focused: true, maximized: true };
  host.on('window|is_focused', () => windowState.focused);
  host.on('window|is_maximized', () => windowState.maximized);
  lists = { tops: [chat('1', { isTop: true })], others: [chat('2', { unreadNum: 3 }), chat('3')] };
  server = serveRoutes(host, {
    [READ]: () => ok(),
    '/v1/api/chat-list/list': () => ok(structuredClone(lists)),
    '/v1/api/chat-list/top': () => ok(),
    '/v1/api/chat-list/delete': () => ok(),
    '/v1/api/chat-list/create': (r) => ok(chat(r.json.userId, { name: 'created' })),
    '/v1/api/chat-list/detail/2': () => ok(chat('2', { name: 'full record' })),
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
const LIST = '/v1/api/chat-list/list';
const EVENTS = ['host://focus', 'refresh-chat', 'on-receive-msg', 'on-hang-up', 'chat-destroyed', 'chat-new', 'ws-connected'];
const paths = () => server.paths();
const loads = () => paths().filter((p) => p === LIST).length;
const reads = () => paths().filter((p) => p.startsWith('/v1/api/chat-list/read/'));
const emitted = (event: string) => host.callsOf('event|emit').filter((c) => c.args.event === event).map((c) => c.args.payload);

/** Shows the list once the page listens for its events and, unless told otherwise, the first list
 * is answered. `kept`: the window has loaded a list before (the page comes back); otherwise the
 * page is the window's first, with no list come yet. */
async function mount(setup?: (s: AppStore) => void, { loaded = true, kept = false } = {}) {
  if (!kept) vi.spyOn(chatCards, 'loaded', 'get').mockReturnValueOnce(false);
  store = createAppStore();
  setup?.(store);
  const view = render(
    <Provider store={store}>
      <ToastProvider>
        <Chat />
      </ToastProvider>
    </Provider>,
  );
  await waitFor(() => {
    for (const e of EVENTS) expect(host.listeners(e)).toHaveLength(1);
    if (loaded) expect(server.answered(LIST)).toBe(1);
  });
  return view;
}

const card = (fromId: string) => document.querySelector(`.chat-card[data-from-id="${fromId}"]`) as HTMLElement;
const selectedCards = () => [...document.querySelectorAll('.chat-card.selected')].map((c) => (c as HTMLElement).dataset.fromId);
const paneOf = () => (document.querySelector('.pane') as HTMLElement | null)?.dataset ?? null;

function press(fromId: string, button = 0) {
  fireEvent.mouseDown(card(fromId), { button });
}

/** Presses a card and waits for its read to be answered: the read's work is done before the next step. */
async function pressRead(fromId: string) {
  const answered = server.answered('/v1/api/chat-list/read/' + fromId);
  press(fromId);
  await waitFor(() => expect(server.answered('/v1/api/chat-list/read/' + fromId)).toBe(answered + 1));
}

function emit(event: string, payload: unknown = null, label?: string) {
  act(() => host.emit(event, payload, label));
}

function menu(fromId: string, label: string) {
  fireEvent.contextMenu(card(fromId), { clientX: 10, clientY: 10 });
  const options = [...document.querySelectorAll('.right-click-content .option')];
  const names = options.map((o) => o.textContent);
  const option = options.find((o) => o.textContent === label);
  if (option) fireEvent.mouseDown(option, { button: 0 });
  return names;
}

test.each([
  [0, ''],
  [1, '1'],
  [98, '98'],
  [99, '99+'],
  [250, '99+'],
  [-1, ''],
])('the badge of %s unread shows "%s"', (n, text) => {
  expect(badgeText(n)).toBe(text);
});

describe('the list', () => {
  test('pinned then others under their labels, each card with its name or remark, time, preview and badge; the load is broadcast', async () => {
    lists = {
      tops: [chat('1', { isTop: true, remark: '老王', name: 'Wang', unreadNum: 250 })],
      others: [chat('2', { unreadNum: 98, lastMsgContent: { type: 'file', content: JSON.stringify({ name: 'a.txt', size: 1 }) } }), chat('3', { lastMsgContent: undefined as never })],
    };
    const view = await mount();
    await waitFor(() =>
      expect([...view.container.querySelectorAll('.chat-list-row > *')].map((e) => e.textContent)).toEqual([
        '置顶',
        '老王' + '' + 'hi 1' + '99+',
        '全部',
        'n2' + '[文件] a.txt' + '98',
        'n3',
      ]),
    );
    await waitFor(() => expect(emitted('chat-list').at(-1)).toEqual([...lists.tops, ...lists.others]));
  });

  test('a loaded list goes to the other windows after the frame that shows its cards (loads before it as one), or after 100 ms without frames', async () => {
    await mount();
    await waitFor(() => expect(emitted('chat-list')).toHaveLength(1));
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // The list is told from the timer itself.
    const later = (ms: number) => act(() => vi.advanceTimersByTime(ms));
    try {
      act(() => chatCards.load([], [chat('8')]));
      act(() => chatCards.load([], [chat('9'), chat('8')]));
      // Drawn, and not yet told: the host and the other windows would hold up this frame.
      expect(card('9')).not.toBeNull();
      expect(emitted('chat-list')).toHaveLength(1);
      frames.splice(0).forEach((run) => run(0));
      later(0);
      expect(emitted('chat-list').slice(1)).toEqual([[chat('9'), chat('8')]]);

      // A hidden window draws no frame.
      act(() => chatCards.load([], [chat('7')]));
      later(99);
      await settle();
      expect(emitted('chat-list')).toHaveLength(2);
      later(1);
      expect(emitted('chat-list').slice(2)).toEqual([[chat('7')]]);
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  test.each([
    ['open: the cards are drawn as pushes left them, and no list is asked for', true, ['1', '3', '2'], 1],
    ['closed: the list is asked for, as the cards may be stale', false, ['1', '2', '3'], 2],
  ])('coming back, the push connection %s', async (_name, connected, shown, lists) => {
    const cards = () => [...document.querySelectorAll('.chat-card')].map((c) => (c as HTMLElement).dataset.fromId);
    (await mount()).unmount();
    // A message while the user is on another page: the home window changes its one card.
    act(() => chatCards.place({ ...chat('3'), unreadNum: 5, updateTime: '2030-01-01 08:00:00', lastMsgContent: { type: 'text', content: '走开时' } }));
    vi.spyOn(WsClient, 'connected', 'get').mockReturnValue(connected);
    await mount(undefined, { loaded: false, kept: true });
    await waitFor(() => expect(server.answered(LIST)).toBe(lists));
    await settle();
    expect(loads()).toBe(lists);
    expect(cards()).toEqual(shown);
  });

  test('no conversation shows the placeholder text; only others show "全部" without "置顶"', async () => {
    lists = { tops: [], others: [] };
    const view = await mount();
    await waitFor(() => expect(view.container.querySelector('.chat-list-items')!.textContent).toBe('暂时没有新消息~'));
    expect(view.container.querySelector('.chat-placeholder img')!.getAttribute('src')).toBe('/bg.png');
    view.unmount();
    lists = { tops: [], others: [chat('2')] };
    const again = await mount();
    await waitFor(() => expect([...again.container.querySelectorAll('.chat-list-items-label')].map((e) => e.textContent)).toEqual(['全部']));
  });

  test('a conversation with a draft shows [草稿] and the draft, as text, kept up to date from every window; not the one in the pane', async () => {
    localStorage.clear();
    const draft = (peerId: string, text: string) =>
      localStorage.setItem(`user7-draft-${peerId}`, JSON.stringify({ ops: [{ insert: text }], preview: text }));
    draft('3', '<b>没写完</b>');
    draft('2', '给二');
    const preview = (fromId: string) => card(fromId).querySelector('.chat-card-preview')!.textContent;
    await mount((s) => s.dispatch(setCurrentChatId('2', chat('2'))));
    await waitFor(() => expect(preview('3')).toBe('[草稿]<b>没写完</b>'));
    expect(card('3').querySelector('.chat-card-draft')!.textContent).toBe('[草稿]');
    expect(card('3').querySelector('b')).toBeNull();
    expect(preview('2')).toBe('hi 2');
    // Written by another window (a chat window): a storage event here.
    act(() => {
      localStorage.removeItem('user7-draft-3');
      window.dispatchEvent(new StorageEvent('storage', { key: 'user7-draft-3' }));
      draft('1', '一');
      window.dispatchEvent(new StorageEvent('storage', { key: 'user7-draft-1' }));
    });
    await waitFor(() => expect(preview('3')).toBe('hi 3'));
    await waitFor(() => expect(preview('1')).toBe('[草稿]一'));
    // Another account's drafts are not this one's.
    act(() => {
      localStorage.setItem('user70-draft-3', JSON.stringify({ ops: [{ insert: 'x' }], preview: 'x' }));
      window.dispatchEvent(new StorageEvent('storage', { key: 'user70-draft-3' }));
    });
    await settle();
    expect(preview('3')).toBe('hi 3');
  });

  test('server text renders as text', async () => {
    lists = { tops: [], others: [chat('2', { name: '<img src=x onerror=alert(1)>', lastMsgContent: { type: 'text', content: '<b>x</b>' } })] };
    const view = await mount();
    await waitFor(() => expect(card('2').textContent).toContain('<img src=x onerror=alert(1)>'));
    expect(view.container.querySelector('.chat-list-items img:not(.chat-card-portrait)')).toBeNull();
    expect(view.container.querySelector('.chat-list-items b')).toBeNull();
    expect(card('2').textContent).toContain('<img src=x onerror=alert(1)>');
  });

  test('a card that changes (the home window\'s cards) redraws in place; moved to the top it is the one node inserted', async () => {
    lists = { tops: [], others: Array.from({ length: 20 }, (_, i) => chat(String(i + 1), { updateTime: `2026-01-01 10:${String(59 - i).padStart(2, '0')}:00` })) };
    const view = await mount();
    const area = view.container.querySelector('.chat-list-rows')!;
    await waitFor(() => expect(card('1')).not.toBeNull());
    const before = new Map([...area.querySelectorAll('.chat-card')].map((c) => [(c as HTMLElement).dataset.fromId!, c]));
    const changes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(area, { childList: true });
    act(() => chatCards.place({ ...lists.others[4], unreadNum: 4, updateTime: '2026-01-01 11:00:00', lastMsgContent: { type: 'text', content: '新消息' } }));
    const order = () => [...area.querySelectorAll('.chat-card')].map((c) => (c as HTMLElement).dataset.fromId);
    await waitFor(() => expect(order().slice(0, 3)).toEqual(['5', '1', '2']));
    observer.disconnect();
    expect(card('5').textContent).toContain('新消息');
    expect(card('5').querySelector('.chat-card-badge')!.textContent).toBe('4');
    const added = changes.flatMap((r) => [...r.addedNodes]);
    const removed = changes.flatMap((r) => [...r.removedNodes]);
    expect([added.length, removed.length]).toEqual([1, 1]);
    expect(added[0]).toBe(card('5').parentElement);
    expect(removed[0]).toBe(before.get('5')!.parentElement);
    // Every other card is the node it was.
    for (const [fromId, node] of before) if (fromId !== '5') expect(card(fromId)).toBe(node);
  });

  test('10,000 conversations: only the cards in view and a margin are drawn, each at its place in the full height; scrolling draws the others; portraits load lazily', { timeout: 60_000 }, async () => {
    lists = { tops: [chat('p', { isTop: true })], others: Array.from({ length: 10000 }, (_, i) => chat(String(i + 1))) };
    const view = await mount();
    const area = view.container.querySelector('.chat-list-items') as HTMLElement;
    const drawn = () => [...area.querySelectorAll('.chat-card')].map((c) => (c as HTMLElement).dataset.fromId);
    await waitFor(() => expect(drawn().slice(0, 3)).toEqual(['p', '1', '2']));
    expect(drawn().length).toBeLessThan(30);
    expect((area.querySelector('.chat-list-rows') as HTMLElement).style.height).toBe(`${70 * 10003}px`);
    expect(area.querySelector('.chat-card-portrait')!.getAttribute('loading')).toBe('lazy');
    act(() => {
      area.scrollTop = 70 * 10003 - 600;
      fireEvent.scroll(area);
    });
    await waitFor(() => expect(drawn()).toContain('10000'));
    expect(drawn()).not.toContain('1');
    expect(drawn().length).toBeLessThan(30);
    // Each row where the full list would have it.
    const last = card('10000').parentElement as HTMLElement;
    expect(last.style.transform).toBe(`translateY(${70 * 10002}px)`);
  });

  test('reloads asked for during a load wait behind it, folded into one; the last reply is shown', async () => {
    await mount();
    const held: ((r: FakeHttpReply) => void)[] = [];
    server.routes['/v1/api/chat-list/list'] = () => new Promise((resolve) => held.push(resolve));
    // The user asks three times (pinning and unpinning), each time once the last was answered.
    for (const [i, [fromId, label]] of [['2', '置顶'], ['1', '取消置顶'], ['3', '置顶']].entries()) {
      menu(fromId, label);
      await waitFor(() => expect(server.answered('/v1/api/chat-list/top')).toBe(i + 1));
    }
    await settle();
    expect(held).toHaveLength(1);
    held[0](ok({ tops: [], others: [chat('8')] }));
    await waitFor(() => expect(card('8')).not.toBeNull());
    await waitFor(() => expect(held).toHaveLength(2));
    held[1](ok({ tops: [], others: [chat('9')] }));
    await waitFor(() => expect(card('9')).not.toBeNull());
    expect(card('8')).toBeNull();
    await settle();
    expect(held).toHaveLength(2);
  });
});

describe('a list that failed to load', () => {
  const failure = (view: { container: HTMLElement }) => view.container.querySelector('.chat-list-items .load-failed')?.textContent ?? null;
  test.each([
    ['the server away', (): FakeHttpReply => { throw 'error sending request for url (http://127.0.0.1:9200/v1/api/chat-list/list)'; }],
    ['HTTP 502', (): FakeHttpReply => ({ status: 502, body: 'bad gateway' })],
    ['a refusal', (): FakeHttpReply => ({ body: { code: 500, msg: '系统繁忙', data: null } })],
    ['an unreadable reply', (): FakeHttpReply => ok('not a list')],
  ])('%s: says so instead of the empty text; the reconnected push connection loads it', async (_name, fail) => {
    server.routes['/v1/api/chat-list/list'] = fail;
    const view = await mount(undefined, { loaded: false });
    await waitFor(() => expect(failure(view)).toBe('加载失败重新加载'));
    expect(view.container.textContent).not.toContain('暂时没有新消息~');
    server.routes['/v1/api/chat-list/list'] = () => ok(structuredClone(lists));
    emit('ws-connected', {});
    await waitFor(() => expect(card('2')).not.toBeNull());
    expect(failure(view)).toBeNull();
    // Loaded: the next connection loads nothing.
    const before = loads();
    emit('ws-connected', {});
    await settle();
    expect(loads()).toBe(before);
  });

  test('a failed reload keeps the cards and says so; 重新加载 loads again', async () => {
    const view = await mount();
    server.routes['/v1/api/chat-list/list'] = () => ({ status: 500, body: 'x' });
    menu('2', '置顶'); // the user asks for the list again
    await waitFor(() => expect(failure(view)).toBe('加载失败重新加载'));
    expect(card('2')).not.toBeNull();
    lists = { tops: [], others: [chat('5')] };
    server.routes['/v1/api/chat-list/list'] = () => ok(structuredClone(lists));
    fireEvent.click(view.container.querySelector('.load-failed-reload')!);
    await waitFor(() => expect(card('5')).not.toBeNull());
    expect(failure(view)).toBeNull();
    expect(card('2')).toBeNull();
  });

  test('a call record written by the call window loads its one card', async () => {
    localStorage.clear();
    await mount();
    server.routes['/v1/api/chat-list/detail/2'] = () => ok(chat('2', { unreadNum: 3, lastMsgContent: { type: 'call', content: JSON.stringify({ time: 0, type: 'audio' }) } }));
    const before = loads();
    emit('on-hang-up', { toUserId: '2', data: { id: 'm9' } });
    await waitFor(() => expect(card('2').querySelector('.chat-card-preview')!.textContent).toBe('[通话] 未接通'));
    await settle();
    expect(loads()).toBe(before);
  });
});

describe('selection and reading', () => {
  test('pressing a card (any button) shows it, stores it and marks it read; the selected card has no badge', async () => {
    await mount();
    press('2', 2);
    await waitFor(() => expect(paneOf()).toMatchObject({ from: '2' }));
    expect(store.getState().chatData.currentChatId).toBe('2');
    expect(selectedCards()).toEqual(['2']);
    expect(card('2').querySelector('.chat-card-badge')).toBeNull();
    // The read call's completion clears the one card, for every window; no list is fetched.
    await waitFor(() => expect(emitted('chat-card')).toEqual([{ ...lists.others[0], unreadNum: 0 }]));
    expect(emitted('on-unread-info')).toEqual([{}]);
    await settle();
    expect(reads()).toEqual(['/v1/api/chat-list/read/2']);
    expect(paths().at(-1)).toBe('/v1/api/chat-list/read/2');
    // Pressed again, the same pane is told (it loads a failed history again).
    press('2');
    await waitFor(() => expect(paneOf()).toMatchObject({ from: '2', reselected: '1' }));
  });

  test('a card is in the Tab order; Enter or Space on it presses it as the mouse does', async () => {
    await mount();
    expect([card('2').getAttribute('role'), card('2').tabIndex]).toEqual(['button', 0]);
    for (const [fromId, key] of [['2', 'Enter'], ['3', ' ']]) {
      fireEvent.keyDown(card(fromId), { key });
      await waitFor(() => expect(paneOf()).toMatchObject({ from: fromId }));
      expect(selectedCards()).toEqual([fromId]);
    }
  });

  test('a read answered with an error still clears the card and announces the counts', async () => {
    await mount();
    server.routes[READ] = () => refused(500, 'no');
    const before = paths().length;
    emit('refresh-chat', { id: '2' }, 'home');
    await waitFor(() => expect(emitted('chat-card')).toEqual([{ ...lists.others[0], unreadNum: 0 }]));
    expect(emitted('on-unread-info')).toEqual([{}]);
    await settle();
    expect(paths().slice(before)).toEqual(['/v1/api/chat-list/read/2']);
  });

  test('the stored conversation is shown, selected and marked read at mount, and the home window focus marks it again', async () => {
    await mount((s) => s.dispatch(setCurrentChatId('3', chat('3'))));
    await waitFor(() => expect(selectedCards()).toEqual(['3']));
    expect(paneOf()).toMatchObject({ from: '3' });
    await waitFor(() => expect(server.answered('/v1/api/chat-list/read/3')).toBe(1));
    expect(reads()).toEqual(['/v1/api/chat-list/read/3']);
    emit('host://focus', null, 'home');
    await waitFor(() => expect(reads()).toEqual(['/v1/api/chat-list/read/3', '/v1/api/chat-list/read/3']));
  });

  test.each([
    ['the selected peer, focused and maximised', '2', true, true, true],
    ['the selected peer, focused but not maximised', '2', true, false, false],
    ['the selected peer, not focused', '2', false, true, false],
    ['another peer', '3', true, true, false],
  ])('a message from %s: read %s', async (_name, from, focused, maximized, read) => {
    await mount();
    await pressRead('2');
    windowState = { focused, maximized };
    const before = paths().length;
    emit('on-receive-msg', { id: 'm', fromId: from, msgContent: { type: 'text', content: 'x' } });
    // The card itself is the home window's (its own listener): the page fetches no list.
    const check = () => expect(paths().slice(before)).toEqual(read ? ['/v1/api/chat-list/read/2'] : []);
    if (read) await waitFor(check);
    else await settle();
    check();
  });
});

describe('bursts', () => {
  test('marking read asked for during a read waits behind it, folded into one per conversation', async () => {
    await mount();
    const held: (() => void)[] = [];
    server.routes[READ] = async () => {
      await new Promise<void>((resolve) => held.push(resolve));
      return ok();
    };
    act(() => {
      for (let i = 0; i < 100; i++) host.emit('refresh-chat', { id: '3' }, 'home');
      host.emit('refresh-chat', { id: '1' }, 'home');
    });
    await waitFor(() => expect(held).toHaveLength(2));
    await settle();
    expect(reads()).toEqual(['/v1/api/chat-list/read/3', '/v1/api/chat-list/read/1']);
    held.splice(0).forEach((r) => r());
    // The one begun after the last ask.
    await waitFor(() => expect(held).toHaveLength(1));
    expect(reads()).toEqual(['/v1/api/chat-list/read/3', '/v1/api/chat-list/read/1', '/v1/api/chat-list/read/3']);
    held.splice(0).forEach((r) => r());
    await waitFor(() => expect(emitted('on-unread-info')).toHaveLength(3));
    await settle();
    expect(reads()).toHaveLength(3);
  });

  test('100 messages of the open conversation: a few window queries and reads, the last after the last message', async () => {
    await mount();
    await pressRead('2');
    const queries = host.callsOf('window|is_focused').length;
    const before = reads().length;
    await act(async () => {
      for (let i = 0; i < 100; i++) host.emit('on-receive-msg', { id: 'm' + i, fromId: '2', msgContent: { type: 'text', content: 'x' } });
      await new Promise((resolve) => setTimeout(resolve, 150)); // queries are spaced
    });
    // The first message is asked about at once, the 99 behind it with one query.
    await waitFor(() => expect(reads().slice(before)).toEqual(['/v1/api/chat-list/read/2', '/v1/api/chat-list/read/2']));
    await settle();
    expect(host.callsOf('window|is_focused').length - queries).toBe(2);
  });
});

describe('search', () => {
  test('only the reply for the latest text counts; no hits shows the empty text; clearing shows the lists', async () => {
    const view = await mount();
    const held: Record<string, (r: FakeHttpReply) => void> = {};
    server.routes['/v1/api/friend/search'] = (r) => new Promise((resolve) => (held[r.json.friendInfo] = resolve));
    const input = view.container.querySelector('.custom-search-input input') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'a' } });
    fireEvent.change(input, { target: { value: 'ab' } });
    await waitFor(() => expect(Object.keys(held).sort()).toEqual(['a', 'ab']));
    expect(view.container.querySelector('.chat-list-items')!.textContent).toBe('搜索结果为空~');
    const hits = () => [...view.container.querySelectorAll('.friend-search-card')].map((c) => c.textContent);
    held.ab(ok([friend('5', { remark: '老王', name: 'Wang' })]));
    await waitFor(() => expect(hits()).toEqual(['老王（Wang)账号：a5']));
    held.a(ok([friend('6')]));
    await waitFor(() => expect(server.answered('/v1/api/friend/search')).toBe(2));
    await settle();
    expect(hits()).toEqual(['老王（Wang)账号：a5']);
    fireEvent.change(input, { target: { value: '' } });
    await waitFor(() => expect(card('1')).not.toBeNull());
    // The earlier hits show again until the next reply.
    fireEvent.change(input, { target: { value: 'x' } });
    await waitFor(() => expect(hits()).toEqual(['老王（Wang)账号：a5']));
  });

  test('5,000 hits: only those in view are drawn; far down, the hit drawn there opens its conversation', { timeout: 30_000 }, async () => {
    const view = await mount();
    server.routes['/v1/api/friend/search'] = () => ok(Array.from({ length: 5000 }, (_, i) => friend(String(i + 1))));
    fireEvent.change(view.container.querySelector('.custom-search-input input')!, { target: { value: 'n' } });
    const drawn = () => [...view.container.querySelectorAll('.friend-search-card')];
    await waitFor(() => expect(drawn().length).toBeGreaterThanOrEqual(8));
    expect(drawn().length).toBeLessThan(30);
    await scrollListTo(view.container.querySelector<HTMLElement>('.chat-list-items')!, 4000 * 70);
    await waitFor(() => expect(Number(/账号：a(\d+)$/.exec(drawn()[3]?.textContent ?? '')?.[1])).toBeGreaterThan(3500));
    expect(drawn().length).toBeLessThan(30);
    const far = drawn()[3];
    const id = /账号：a(\d+)$/.exec(far.textContent ?? '')![1];
    expect(Number(id)).toBeGreaterThan(3500);
    fireEvent.click(far);
    await waitFor(() => expect(server.sent('/v1/api/chat-list/create')).toEqual([{ userId: id }]));
  });

  test('choosing a hit empties the search and opens its conversation, whose card joins the list', async () => {
    const view = await mount();
    server.routes['/v1/api/friend/search'] = () => ok([friend('5')]);
    const input = view.container.querySelector('.custom-search-input input') as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'n5' } });
    const hit = () => view.container.querySelector('.friend-search-card');
    await waitFor(() => expect(hit()).not.toBeNull());
    fireEvent.click(hit()!);
    await waitFor(() => expect(paneOf()).toMatchObject({ from: '5', name: 'created' }));
    expect(input.value).toBe('');
    expect(server.sent('/v1/api/chat-list/create')[0]).toEqual({ userId: '5' });
    expect(store.getState().chatData.currentChatId).toBe('5');
    await waitFor(() => expect(paths()).toContain('/v1/api/chat-list/read/5'));
    expect(card('5').textContent).toContain('created');
    expect(loads()).toBe(1);
  });
});

describe('context menu and own windows', () => {
  test('pinned cards offer 取消置顶, others 置顶; each calls the server and reloads', async () => {
    await mount();
    expect(menu('1', '取消置顶')).toEqual(['取消置顶', '打开独立窗口', '从聊天列表中移除']);
    await waitFor(() => expect(loads()).toBe(2));
    expect(menu('2', '置顶')).toEqual(['置顶', '打开独立窗口', '从聊天列表中移除']);
    await waitFor(() => expect(loads()).toBe(3));
    expect(server.sent('/v1/api/chat-list/top')).toEqual([
      { chatListId: 'c1', isTop: false },
      { chatListId: 'c2', isTop: true },
    ]);
    expect(paths().at(-1)).toBe('/v1/api/chat-list/list');
  });

  test('removing the selected conversation empties the pane and clears the selection, in the page and the store', async () => {
    await mount();
    await pressRead('2');
    lists.others = [chat('3')];
    menu('2', '从聊天列表中移除');
    await waitFor(() => expect(card('2')).toBeNull());
    expect(server.sent('/v1/api/chat-list/delete')[0]).toEqual({ chatListId: 'c2' });
    expect(paneOf()).toBeNull();
    expect(selectedCards()).toEqual([]);
    expect(store.getState().chatData).toMatchObject({ currentChatId: '', currentChatUserInfo: null });
  });

  test('removing another conversation keeps the pane', async () => {
    await mount();
    await pressRead('2');
    menu('3', '从聊天列表中移除');
    await waitFor(() => expect(loads()).toBe(2)); // reloaded after the removal
    await settle();
    expect(paneOf()).toMatchObject({ from: '2' });
    expect(selectedCards()).toEqual(['2']);
  });

  test('own window: the pane empties, the card stays selected, a press brings the window forward, its closing brings back the full record', async () => {
    await mount();
    await pressRead('2');
    menu('2', '打开独立窗口');
    await waitFor(() => expect(emitted('chat-new')).toEqual([expect.objectContaining({ fromId: '2', id: 'c2' })]));
    // The home window records it (its own listener).
    act(() => void store.dispatch(addChatWindowUser(chat('2'))));
    host.windows.push('chat-2');
    expect(paneOf()).toBeNull();
    expect(selectedCards()).toEqual(['2']);

    press('2');
    await waitFor(() =>
      expect(host.calls.filter((c) => c.cmd.startsWith('window|') && c.args.label === 'chat-2').map((c) => c.cmd)).toEqual([
        'window|show',
        'window|unminimize',
        'window|set_focus',
      ]),
    );
    expect(paneOf()).toBeNull();

    // The home window's listener may drop the record before this page hears the event.
    act(() => void store.dispatch({ type: 'Delete_Chat_Window_User', userId: '2' }));
    emit('chat-destroyed', { fromId: '2' });
    await waitFor(() => expect(paneOf()).toMatchObject({ from: '2', name: 'full record' }));
    expect(store.getState().chatData.chatWindowUsers).toEqual({});
  });

  test('a window opened from elsewhere for the selected conversation empties the pane; closing one of another leaves it', async () => {
    await mount();
    await pressRead('2');
    emit('chat-new', { fromId: '2', remark: '', name: 'n2' });
    await waitFor(() => expect(paneOf()).toBeNull());
    await pressRead('3');
    emit('chat-destroyed', { fromId: '2' });
    await settle();
    expect(paneOf()).toMatchObject({ from: '3' });
  });

  test('unmounting removes every listener', async () => {
    const view = await mount();
    for (const e of EVENTS) expect(host.listeners(e)).toHaveLength(1);
    view.unmount();
    await waitFor(() => expect(host.listeners().filter((l) => EVENTS.includes(l.event))).toEqual([]));
  });
});
