import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createMemoryHistory, type MemoryHistory } from 'history';
import { Provider } from 'react-redux';
import { Router } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import { createAppStore, type AppStore } from '../../core/store';
import { drained, installFakeHost, type FakeHost, type FakeHttpReply } from '../../test/fakeHost';
import { ok, refused, serveRoutes, type FakeServer } from '../../test/server';
import { giveListsAView } from '../../test/layout';
import Friend from '.';
import { keptGroups } from './useFriendPage';
import { chatCards, findCard } from '../chat/list/cards';
import { chatListItem } from '../../test/records';

const SESSION = { user_id: '7', username: '爱丽丝', token: 'tok-7', portrait: '' };
const friend = (id: string, extra: Record<string, unknown> = {}) => ({
  friendId: id,
  name: 'n' + id,
  remark: '',
  portrait: `http://p/${id}.png`,
  account: 'acc' + id,
  ...extra,
});
const details = (id: string, extra: Record<string, unknown> = {}) => ({
  ...friend(id),
  sex: '女',
  birthday: '2000-03-05',
  signature: 'sig' + id,
  isConcern: false,
  groupName: '我的好友',
  ...extra,
});
const GROUPS = [
  { groupId: 'g1', name: '我的好友', isCustom: false, friends: [friend('1'), friend('2', { remark: '老二' })] },
  { groupId: 'g2', name: '同学', isCustom: true, friends: [] },
];
const OPTIONS = [
  { label: '我的好友', value: 'g1' },
  { label: '同学', value: 'g2' },
];

const refusal = refused(403, 'no');
/** Any friend's details. */
const DETAILS = '/v1/api/friend/details/*';

let host: FakeHost;
let store: AppStore;
let history: MemoryHistory;
let server: FakeServer;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  giveListsAView('.friend-list-items');
  keptGroups.value = []; // what an earlier test's window kept
  host = installFakeHost({ label: 'home', windows: ['home'], session: SESSION });
  server = serveRoutes(
    host,
    {
      '/v1/api/friend/list': () => ok(GROUPS),
      '/v1/api/group/list': () => ok(OPTIONS),
      [DETAILS]: (r) => ok(details(r.path.split('/').pop()!)),
    },
    { otherwise: () => ok() },
  );
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

/** The page's work on what the test did, chained on answers of the fake host, has all run: for a
 * check that something did not happen. */
const settle = () => act(drained);
const LIST = '/v1/api/friend/list';

/** Opens every closed group (a closed group draws none of its friends). */
async function openGroups() {
  act(() => {
    for (const t of $$('.accordion-title:not(.open)')) fireEvent.click(t);
  });
  await waitFor(() => expect($$('.accordion-title:not(.open)')).toEqual([]));
}

/** Shows the page; unless told otherwise, once the first list is answered, with its groups open. */
async function mount({ open = true, loaded = true } = {}) {
  store = createAppStore();
  history = createMemoryHistory({ initialEntries: ['/home/friend'] });
  const view = render(
    <Provider store={store}>
      <ToastProvider>
        <Router history={history}>
          <Friend />
        </Router>
      </ToastProvider>
    </Provider>,
  );
  if (loaded) await waitFor(() => expect(server.answered(LIST)).toBe(1));
  if (open) await openGroups();
  return view;
}

const $ = (sel: string) => document.querySelector(sel) as HTMLElement | null;
const $$ = (sel: string) => [...document.querySelectorAll(sel)] as HTMLElement[];
const cardName = () => $('.friend-content .info-name')?.textContent ?? null;

async function click(el: Element | null) {
  if (!el) throw new Error('nothing to click');
  // As a hand does it: the press, and the drag-click it announces, have come back before the
  // release (the fake host delivers an event before it answers its announcement).
  fireEvent.mouseDown(el);
  await waitFor(() => expect(host.callsOf('event|emit').filter((c) => !c.settled)).toEqual([]));
  fireEvent.click(el);
}

async function pickFriend(id: string) {
  await click($(`.friend-card[data-friend-id="${id}"]`));
}

/** Friend `id`'s details on show. */
async function pickShown(id: string, name = 'n' + id) {
  await pickFriend(id);
  await waitFor(() => expect(cardName()).toBe(name));
}

const byText = (sel: string, text: string) => $$(sel).find((e) => e.textContent === text) ?? null;

function type(input: Element | null, value: string) {
  if (!input) throw new Error('no field');
  fireEvent.change(input, { target: { value } });
}

function answer(i: number, reply: FakeHttpReply) {
  server.held[i].answer(reply);
}

/** A held request answered and all that followed it done: for a check that it changed nothing. */
async function answeredAndSettled(i: number) {
  await waitFor(() => expect(server.held[i].request.answered).toBe(true));
  await settle();
}

async function friendMenu(key: string) {
  await click($('.friend-content .button-icon-minor'));
  await click(byText('.right-click-content .option', key));
}

describe('friend list and groups', () => {
  test('groups, counts, names, the empty list and the group menu by kind of group', async () => {
    await mount();
    expect($$('.accordion-title').map((t) => t.textContent)).toEqual(['我的好友（2）', '同学（0）']);
    expect($$('.friend-card-name').map((n) => n.textContent)).toEqual(['n1', '老二（n2）']);
    expect($('.friend-empty img')?.getAttribute('src')).toBe('/bg.png');

    for (const [title, items] of [
      ['我的好友', ['添加分组']],
      ['同学', ['添加分组', '重命名分组', '删除分组']],
    ] as const) {
      fireEvent.contextMenu(byText('.accordion-title .ellipsis', title)!.parentElement!, { clientX: 10, clientY: 10 });
      await waitFor(() => expect($$('.right-click-content .option').map((o) => o.textContent)).toEqual(items));
    }

    server.routes['/v1/api/friend/list'] = () => ok([]);
    cleanup();
    await mount();
    await waitFor(() => expect($('.friend-list-items .empty-text')?.textContent).toBe('暂无好友，请先添加~'));
  });

  test('the group picker follows added, renamed and deleted groups', async () => {
    await mount();
    await pickShown('1');
    server.routes['/v1/api/group/list'] = () => ok([...OPTIONS, { label: '同事', value: 'g3' }]);
    // Added through the group menu's editor.
    fireEvent.contextMenu(byText('.accordion-title .ellipsis', '同学')!.parentElement!, { clientX: 10, clientY: 10 });
    await click(byText('.right-click-content .option', '添加分组'));
    await waitFor(() => expect($('.friend-group-editor')?.textContent).toContain('添加分组'));
    const confirm = () => byText('.friend-group-editor .custom-button', '确定')!;
    expect(confirm().getAttribute('aria-disabled')).toBe('true');
    type($('.friend-group-editor input'), '同事');
    await waitFor(() => expect(confirm().getAttribute('aria-disabled')).toBeNull());
    await click(byText('.friend-group-editor .custom-button', '确定'));
    await waitFor(() => expect(server.answered(LIST) + server.answered('/v1/api/group/list')).toBe(4));
    expect($('.friend-group-editor')).toBeNull();
    expect(server.sent('/v1/api/group/create')).toEqual([{ groupName: '同事' }]);
    await settle();
    expect(server.sent('/v1/api/group/list')).toHaveLength(2);
    expect(server.sent(LIST)).toHaveLength(2);
    await click($('.info-item-group .selected-box'));
    await waitFor(() => expect($$('.info-item-group .option').map((o) => o.textContent)).toEqual(['我的好友', '同学', '同事']));
  });

  test('coming back: the groups last loaded show at once, closed and with nothing selected, until the new load brings a friend added meanwhile', async () => {
    await mount();
    await pickFriend('1');
    cleanup();
    server.hold('/v1/api/friend/list');
    await mount({ open: false, loaded: false });
    await waitFor(() => expect(server.held.map((h) => h.request.path)).toEqual(['/v1/api/friend/list']));
    expect($$('.accordion-title').map((t) => t.textContent)).toEqual(['我的好友（2）', '同学（0）']);
    expect($$('.accordion-title.open')).toEqual([]);
    await openGroups();
    expect($$('.friend-card-name').map((n) => n.textContent)).toEqual(['n1', '老二（n2）']);
    expect($('.friend-card.selected')).toBeNull();
    answer(0, ok([{ ...GROUPS[0], friends: [...GROUPS[0].friends, friend('3')] }, GROUPS[1]]));
    await waitFor(() => expect($$('.accordion-title').map((t) => t.textContent)).toEqual(['我的好友（3）', '同学（0）']));
    expect($$('.friend-card-name').map((n) => n.textContent)).toEqual(['n1', '老二（n2）', 'n3']);
  });

  test('reloads asked for during a load wait behind it, folded; the last reply is shown', async () => {
    await mount();
    server.hold('/v1/api/friend/list');
    await pickShown('1');
    const star = () => $('.friend-content .icon-star');
    // Three changes while the first reload is on its way: one more load after it, not three.
    await friendMenu('特别关心');
    await waitFor(() => expect(star()).not.toBeNull());
    await friendMenu('取消特别关心');
    await waitFor(() => expect(star()).toBeNull());
    await friendMenu('特别关心');
    await waitFor(() => expect(star()).not.toBeNull());
    await settle();
    expect(server.held.map((h) => h.request.path)).toEqual(['/v1/api/friend/list']);
    answer(0, ok([{ ...GROUPS[0], friends: [friend('1', { remark: 'old' })] }]));
    await waitFor(() => expect(server.held.map((h) => h.request.path)).toEqual(['/v1/api/friend/list', '/v1/api/friend/list']));
    answer(1, ok([{ ...GROUPS[0], friends: [friend('1', { remark: 'new' })] }]));
    await waitFor(() => expect($$('.friend-card-name').map((n) => n.textContent)).toEqual(['new（n1）']));
  });

  test('coming back: the kept groups are drawn before the list is asked again, and a page left before that frame asks nothing', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
    const drawFrame = () => act(() => frames.splice(0).forEach((f) => f(0)));
    await mount({ open: false });
    cleanup();
    await mount({ open: false, loaded: false });
    expect($$('.accordion-title').map((t) => t.textContent)).toEqual(['我的好友（2）', '同学（0）']);
    await settle();
    expect(server.sent(LIST)).toHaveLength(1);
    drawFrame();
    await waitFor(() => expect(server.sent(LIST)).toHaveLength(2));
    cleanup();
    await mount({ open: false, loaded: false });
    cleanup();
    drawFrame();
    // Past the wait for a frame that a hidden window never draws.
    await act(() => new Promise((done) => setTimeout(done, 150)));
    await settle();
    expect(server.sent(LIST)).toHaveLength(2);
    vi.unstubAllGlobals();
  });

  test('a list that failed to load says so instead of the empty text, keeps what it showed, and loads again', async () => {
    server.routes['/v1/api/friend/list'] = () => ({ status: 502, body: 'x' });
    await mount();
    await waitFor(() => expect($('.friend-list-items .load-failed')?.textContent).toBe('加载失败重新加载'));
    expect($('.friend-list-items .empty-text')).toBeNull();
    server.routes['/v1/api/friend/list'] = () => ok(GROUPS);
    await waitFor(() => expect(host.listeners('ws-connected')).toHaveLength(1));
    act(() => host.emit('ws-connected', {}));
    await waitFor(() => expect($('.friend-list-items .load-failed')).toBeNull());
    await openGroups();
    expect($$('.friend-card-name').map((n) => n.textContent)).toEqual(['n1', '老二（n2）']);
    // A failed reload: the groups stay; 重新加载 loads them.
    server.routes['/v1/api/friend/list'] = () => refusal;
    await pickShown('1');
    await friendMenu('特别关心');
    await waitFor(() => expect($('.friend-list-items .load-failed')?.textContent).toBe('加载失败重新加载'));
    expect($$('.friend-card-name')).toHaveLength(2);
    server.routes['/v1/api/friend/list'] = () => ok([GROUPS[1]]);
    await click($('.load-failed-reload'));
    await waitFor(() => expect($('.friend-list-items .load-failed')).toBeNull());
    await waitFor(() => expect($$('.friend-card-name')).toEqual([]));
  });

  test('renaming or deleting a group reloads the details shown: their group follows', async () => {
    let groupOf1 = '工作';
    server.routes[DETAILS] = (r) => ok(details(r.path.split('/').pop()!, { groupName: groupOf1 }));
    await mount();
    await pickFriend('1');
    const groupShown = () => $('.info-item-group .selected-box')?.textContent;
    await waitFor(() => expect(groupShown()).toBe('工作'));
    for (const [option, next] of [['重命名分组', '项目'], ['删除分组', '我的好友']]) {
      groupOf1 = next;
      fireEvent.contextMenu(byText('.accordion-title .ellipsis', '同学')!.parentElement!, { clientX: 10, clientY: 10 });
      await click(byText('.right-click-content .option', option));
      if (option === '重命名分组') {
        type($('.friend-group-editor input'), next);
        await click(byText('.friend-group-editor .custom-button', '确定'));
      } else {
        await click(byText('.confirm-modal .custom-button', '确定') ?? byText('.custom-button', '确定'));
      }
      await waitFor(() => expect(groupShown()).toBe(next));
    }
  });
});

describe('stale replies', () => {
  test.each([
    ['in order', [0, 1], [null, 'n2']],
    ['in reverse', [1, 0], ['n2', 'n2']],
  ])('details arriving %s: only the selected friend is shown', async (_, order, expected) => {
    await mount();
    server.hold(DETAILS);
    await pickFriend('1');
    await pickFriend('2');
    await waitFor(() => expect(server.held).toHaveLength(2));
    expect($('.friend-card.selected')?.dataset.friendId).toBe('2');
    const shown: (string | null)[] = [];
    for (const i of order) {
      answer(i, ok(details(String(i + 1))));
      await answeredAndSettled(i);
      shown.push(cardName());
    }
    expect(shown).toEqual(expected);
  });

  test('thousands of friends: a closed group draws none, an open one and the search hits only the cards in view', { timeout: 30_000 }, async () => {
    // A view of 600 px over cards of 70 px: about nine in view, a few more beyond each edge.
    giveListsAView('.friend-list-items', { height: 600, rowHeight: 70 });
    const many = (from: number, n: number) => Array.from({ length: n }, (_, i) => friend(String(from + i)));
    server.routes['/v1/api/friend/list'] = () =>
      ok([
        { groupId: 'g1', name: '我的好友', isCustom: false, friends: many(1, 2000) },
        { groupId: 'g2', name: '同学', isCustom: true, friends: many(3001, 1000) },
      ]);
    server.routes['/v1/api/friend/search'] = () => ok(many(1, 2000));
    await mount({ open: false });
    await waitFor(() => expect($$('.accordion-title').map((t) => t.textContent)).toEqual(['我的好友（2000）', '同学（1000）']));
    expect($$('.friend-card')).toHaveLength(0);

    await click(byText('.accordion-title .ellipsis', '同学')!.parentElement);
    const drawn = () => $$('.friend-card').map((c) => Number(c.dataset.friendId));
    await waitFor(() => expect(drawn()[0]).toBe(3001));
    expect(drawn().length).toBeGreaterThanOrEqual(9);
    expect(drawn().length).toBeLessThan(30);
    // A card drawn far down is the one at its place, and a click on it selects that friend.
    const list = $('.friend-list-items')!;
    act(() => {
      list.scrollTop = 500 * 70;
      fireEvent.scroll(list);
    });
    await waitFor(() => expect(drawn()).toContain(3501));
    expect(drawn().length).toBeLessThan(30);
    await pickFriend('3501');
    await waitFor(() => expect($('.friend-card.selected')?.dataset.friendId).toBe('3501'));

    type($('.friend-list-top .custom-search-input input'), 'n');
    await waitFor(() => expect($$('.friend-search-card').length).toBeGreaterThanOrEqual(9));
    expect($$('.friend-search-card').length).toBeLessThan(30);
  });

  test.each([
    ['friend search', '/v1/api/friend/search', 'friendInfo'],
    ['user search', '/v1/api/user/search', 'userInfo'],
  ])('%s: a slow reply to an older keyword does not replace the latest hits', async (kind, path, field) => {
    await mount();
    server.hold(path);
    let input: HTMLElement | null;
    let hits: () => string[];
    if (kind === 'user search') {
      await click($('.friend-list-top-title-end .button-icon-minor'));
      await click(byText('.right-click-content .option', '添加好友'));
      input = $('.user-search-modal input');
      hits = () => $$('.user-search-modal-content-item-name').map((e) => e.textContent!);
    } else {
      input = $('.friend-list-top .custom-search-input input');
      hits = () => $$('.friend-search-card-content-item.name').map((e) => e.textContent!);
    }
    type(input, 'a');
    type(input, 'ab');
    await waitFor(() => expect(server.held.map((h) => h.request.json[field])).toEqual(['a', 'ab']));
    const reply = (name: string) =>
      ok(kind === 'user search' ? [{ id: name, name, account: name, portrait: '' }] : [friend('9', { name })]);
    answer(1, reply('for-ab'));
    await waitFor(() => expect(hits()).toEqual(['for-ab']));
    answer(0, reply('for-a'));
    await answeredAndSettled(0);
    expect(hits()).toEqual(['for-ab']);
  });
});

describe('the details card acts for its own friend', () => {
  // Friend 1's card stays on show while friend 2's details are on their way.
  async function cardOfOneWhileTwoSelected() {
    await mount();
    await pickShown('1');
    server.hold(DETAILS);
    await pickFriend('2');
    await waitFor(() => expect(server.held).toHaveLength(1));
    await settle();
    expect(cardName()).toBe('n1');
  }

  test.each([
    ['特别关心', '/v1/api/friend/carefor', { friendId: '1' }],
    ['删除好友', '/v1/api/friend/delete', { friendId: '1' }],
  ])('menu "%s"', async (item, path, body) => {
    await cardOfOneWhileTwoSelected();
    await friendMenu(item);
    if (item === '删除好友') await click(byText('.confirm-modal .custom-button', '确定'));
    await waitFor(() => expect(server.answered(path)).toBe(1));
    expect(server.sent(path)).toEqual([body]);
    if (item === '特别关心') {
      await waitFor(() => expect($('.friend-content .icon-star')).not.toBeNull());
    } else {
      // The deleted friend's card goes; the selection of friend 2 stays, and its details come.
      await waitFor(() => expect($$('.toast').map((t) => t.textContent)).toEqual(['好友删除成功~']));
      expect($('.friend-content')).toBeNull();
      expect($('.friend-card.selected')?.dataset.friendId).toBe('2');
      answer(0, ok(details('2')));
      await waitFor(() => expect(cardName()).toBe('n2'));
    }
  });

  test('remark, group, chat, call and talks; the conversation card follows the remark and the chat begun', async () => {
    // The home window's conversation card of friend 1, as the chat page shows it.
    chatCards.load([], [chatListItem('1', { name: 'n1' })]);
    server.routes['/v1/api/chat-list/detail/1'] = () => ok(chatListItem('1', { name: 'n1', remark: '阿一' }));
    await cardOfOneWhileTwoSelected();
    // Remark: unchanged sends nothing, a change is sent.
    await click($('.custom-editable-text span'));
    fireEvent.blur($('.custom-editable-text input')!);
    await settle();
    expect(server.sent('/v1/api/friend/set/remark')).toEqual([]);
    await click($('.custom-editable-text span'));
    type($('.custom-editable-text input'), '阿一');
    fireEvent.blur($('.custom-editable-text input')!);
    await waitFor(() => expect(server.sent('/v1/api/friend/set/remark')).toEqual([{ friendId: '1', remark: '阿一' }]));
    await waitFor(() => expect($('.custom-editable-text span')?.textContent).toBe('阿一'));
    await waitFor(() => expect(findCard(chatCards.get(), '1')?.remark).toBe('阿一'));

    await click($('.info-item-group .selected-box'));
    await click(byText('.info-item-group .option', '同学'));
    await waitFor(() => expect(server.sent('/v1/api/friend/set/group')).toEqual([{ friendId: '1', groupId: 'g2' }]));

    server.routes['/v1/api/chat-list/create'] = (r) => ok({ id: 'c1', fromId: r.json.userId, name: 'n1' });
    await click(byText('.friend-content .custom-button', '发消息'));
    await waitFor(() => expect(history.location.pathname).toBe('/home/chat'));
    expect(server.sent('/v1/api/chat-list/create')).toEqual([{ userId: '1' }]);
    expect(store.getState().chatData.currentChatId).toBe('1');
    expect(store.getState().chatData.currentChatUserInfo).toMatchObject({ id: 'c1', fromId: '1' });
    expect(store.getState().homeData.currentOption).toBe('chat');
    expect(findCard(chatCards.get(), '1')).toMatchObject({ id: 'c1', fromId: '1' });
  });

  test('"视频聊天" hands over a video call as the caller (its window invites); "ta的说说" opens the talks', async () => {
    await cardOfOneWhileTwoSelected();
    await click(byText('.friend-content .custom-button', '视频聊天'));
    await waitFor(() => expect(host.callsOf('webview|create_webview_window').map((c) => c.args.options.label)).toEqual(['video-chat']));
    expect(JSON.parse(localStorage.getItem('user7')!)['video-chat']).toEqual({ userId: '1', isSender: true, isOnlyAudio: false });

    await click(byText('.friend-content .custom-button', 'ta的说说'));
    await waitFor(() => expect(history.location.pathname).toBe('/home/talk/all'));
    expect(history.location.state).toEqual({ targetId: '1' });
    expect(store.getState().homeData.currentOption).toBe('talk');
  });
});

describe('the details card', () => {
  test('a failed group change or remark puts the card back and says why; a saved one keeps the new group', async () => {
    await mount();
    await pickShown('1');
    const shown = () => $('.info-item-group .selected-value')?.textContent;
    server.routes['/v1/api/friend/set/group'] = () => refusal;
    await click($('.info-item-group .selected-box'));
    await click(byText('.info-item-group .option', '同学'));
    await waitFor(() => expect($$('.toast.error').map((t) => t.textContent)).toEqual(['分组修改失败：no']));
    expect(shown()).toBe('我的好友');

    server.routes['/v1/api/friend/set/remark'] = () => ({ status: 500, body: '' });
    const before = $('.custom-editable-text')?.textContent;
    await click($('.custom-editable-text span'));
    type($('.custom-editable-text input'), '阿一');
    fireEvent.blur($('.custom-editable-text input')!);
    await waitFor(() => expect($$('.toast.error').map((t) => t.textContent)).toContain('备注修改失败：服务器返回错误 500'));
    expect($('.custom-editable-text')?.textContent).toBe(before);
    server.routes['/v1/api/friend/set/group'] = () => ok();
    await click($('.info-item-group .selected-box'));
    await click(byText('.info-item-group .option', '同学'));
    await waitFor(() => expect(shown()).toBe('同学'));
  });

  test.each([
    ['http://p/a/7.png?v=3', '7.png'],
    ['http://p/a/7.png', '7.png'],
  ])('the portrait %s opens in the viewer as %s', async (portrait, fileName) => {
    server.routes[DETAILS] = () => ok(details('1', { portrait }));
    await mount();
    await pickShown('1');
    await click($('.info-icon'));
    await waitFor(() => expect(JSON.parse(localStorage.getItem('user7')!)['image-viewer-url']).toEqual({ fileName, url: portrait }));
  });

  test('server texts show as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1"><b>x</b>';
    server.routes['/v1/api/friend/list'] = () =>
      ok([{ groupId: 'g1', name: evil, isCustom: true, friends: [friend('1', { name: evil, remark: evil })] }]);
    server.routes[DETAILS] = () =>
      ok(details('1', { name: evil, remark: evil, signature: evil, account: evil, talkContent: { text: evil, img: [] } }));
    await mount();
    await pickShown('1', evil);
    expect($('.accordion-title .ellipsis')?.textContent).toBe(evil);
    expect($('.friend-card-name')?.textContent).toBe(`${evil}（${evil}）`);
    // Remark and name each in an isolate: a direction override in the remark cannot turn the name.
    expect([...document.querySelectorAll('.friend-card-name bdi')].map((e) => e.textContent)).toEqual([evil, evil]);
    for (const sel of ['.info-name', '.custom-editable-text span', '.info-signature', '.info-talk-text']) {
      expect($(sel)?.textContent).toBe(evil);
    }
    expect($('.info-account')?.textContent).toBe('账号：' + evil);
    expect($$('b')).toEqual([]);
    expect($$('img[src="x"]')).toEqual([]);
  });

  test('star and menu follow special care; age and birthday; no talk row content without talk', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 2, 4, 12));
    try {
      server.routes[DETAILS] = () => ok(details('1', { isConcern: true, birthday: '2000-03-05', sex: '男' }));
      await mount();
      await pickShown('1');
      expect($('.friend-content .icon-star')).not.toBeNull();
      expect($('.info-item-sex .icon-nan')).not.toBeNull();
      expect($('.info-age')?.textContent).toBe('23岁');
      expect($('.info-birthday')?.textContent).toBe('3月5日');
      expect($('.info-talk-text')).toBeNull();
      await click($('.friend-content .button-icon-minor'));
      await waitFor(() => expect($$('.right-click-content .option').map((o) => o.textContent)).toEqual(['取消特别关心', '删除好友']));
      server.routes['/v1/api/friend/uncarefor'] = () => refusal;
      await click(byText('.right-click-content .option', '取消特别关心'));
      await waitFor(() => expect(server.answered('/v1/api/friend/uncarefor')).toBe(1));
      await settle();
      expect($('.friend-content .icon-star')).not.toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('friend requests', () => {
  test('"添加" and "发送" send the request with its text, keep the dialog and empty the text', async () => {
    server.routes['/v1/api/user/search'] = () => ok([{ id: '30', name: '大卫', account: 'dave', portrait: '' }]);
    await mount();
    await click($('.friend-list-top-title-end .button-icon-minor'));
    await click(byText('.right-click-content .option', '添加好友'));
    await waitFor(() => expect($('.user-search-modal-content .empty-text')?.textContent).toBe('请输入关键词吧~'));
    type($('.user-search-modal input'), 'dav');
    const add = () => byText('.user-search-modal-content-item .custom-button', '添加');
    await waitFor(() => expect(add()).not.toBeNull());
    await click(add());
    type($('.user-search-verify textarea'), '我是爱丽丝');
    // Not taken by the server: a toast, and the dialog keeps the text.
    const apply = server.routes['/v1/api/notify/friend/apply'];
    server.routes['/v1/api/notify/friend/apply'] = () => ({ status: 500, body: '' });
    await click(byText('.user-search-verify .custom-button', '发送'));
    await waitFor(() => expect($$('.toast.error').map((t) => t.textContent)).toEqual(['好友申请发送失败：服务器返回错误 500']));
    expect($('.user-search-verify textarea')).toHaveProperty('value', '我是爱丽丝');
    if (apply) server.routes['/v1/api/notify/friend/apply'] = apply;
    else delete server.routes['/v1/api/notify/friend/apply'];
    await click(byText('.user-search-verify .custom-button', '发送'));
    await waitFor(() => expect($('.user-search-verify')).toBeNull());
    expect(server.sent('/v1/api/notify/friend/apply')).toEqual([
      { userId: '30', content: '我是爱丽丝' },
      { userId: '30', content: '我是爱丽丝' },
    ]);
    expect($('.user-search-modal input')).toHaveProperty('value', 'dav');
    await click(add());
    await waitFor(() => expect($('.user-search-verify textarea')).toHaveProperty('value', ''));

    server.routes['/v1/api/user/search'] = () => ok([]);
    type($('.user-search-modal input'), 'nobody');
    await waitFor(() => expect($('.user-search-modal-content .empty-text')?.textContent).toBe('搜索的用户为不存在~'));
  });
});
