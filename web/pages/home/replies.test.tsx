// The home window under malformed list replies (a 200 with code 0 whose list is not what it should
// be): every list of every pane, with each kind of fault, leaves the window and its panes alive,
// the well-formed entries shown, and the pushes still acted on. A pane that fails to render anyway
// fails alone and can be reloaded.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { Root, routes as pageRoutes } from '../../App';
import { FAILED_TEXT, RELOAD_TEXT } from '../../components';
import { createAppStore } from '../../core/store';
import { WsClient } from '../../core/ws';
import { drained, installFakeHost, type FakeHost } from '../../test/fakeHost';
import { giveListsAView } from '../../test/layout';
import { keptGroups } from '../friend/useFriendPage';
import { keptRequests } from '../notify/FriendNotify';
import { keptNotices } from '../notify/SystemNotify';
import { chatListItem } from '../../test/records';
import { ok, serveRoutes } from '../../test/server';

// The notify pane's page can be made to fail in its render (a fault no reply check catches).
const failing = vi.hoisted(() => ({ notify: false }));
vi.mock('../notify', async (importActual) => {
  const actual = await importActual<typeof import('../notify')>();
  return {
    ...actual,
    default: function MaybeFailingNotify() {
      if (failing.notify) throw new Error('render fault');
      return <actual.default />;
    },
  };
});

const SESSION = { user_id: '1', username: '爱丽丝', token: 'tok-1', portrait: '' };
const friend = { friendId: '2', name: '鲍勃', remark: '', portrait: '', account: 'bob' };
const chatItem = (fromId: string, name: string) => chatListItem(fromId, { name });
const GOOD: Record<string, unknown> = {
  '/v1/api/friend/list': [{ groupId: 'g1', name: '同学组', isCustom: true, friends: [friend] }],
  '/v1/api/group/list': [{ label: '同学组', value: 'g1' }],
  '/v1/api/friend/details/2': { ...friend, sex: '男', birthday: '', signature: '', isConcern: false, groupName: '' },
  '/v1/api/chat-list/list': { tops: [chatItem('2', '鲍勃')], others: [chatItem('3', '卡萝尔')] },
  '/v1/api/talk/list': [
    {
      talkId: '6',
      userId: '2',
      name: '鲍勃',
      remark: '',
      portrait: '',
      time: '',
      content: { text: '春天来了', img: [] },
      likeNum: 0,
      commentNum: 1,
      latestComment: [{ name: '卡萝尔', content: '真好' }],
    },
  ],
  '/v1/api/notify/friend/list': [
    { id: '4', fromId: '5', fromName: '大卫', fromPortrait: '', toName: '爱丽丝', toPortrait: '', status: 'wait', createTime: '', content: '我是大卫' },
  ],
  '/v1/api/notify/system/list': [{ id: '9', createTime: '', content: JSON.stringify({ text: '欢迎使用' }) }],
  '/v1/api/user-set': { sets: {} },
};

/** Every list the panes show: where it sits in its reply, the pane, the field that names an
 * entry, and a text the user sees of its well-formed entry. Opening the pane's use (a friend's
 * details and the group picker) is part of showing it. */
const LISTS: { what: string; path: string; at: (string | number)[]; route: string; nameField: string; shows: string }[] = [
  { what: 'friend list', path: '/v1/api/friend/list', at: [], route: '/home/friend', nameField: 'name', shows: '同学组' },
  { what: "a group's friends", path: '/v1/api/friend/list', at: [0, 'friends'], route: '/home/friend', nameField: 'name', shows: '鲍勃' },
  { what: 'friend groups', path: '/v1/api/group/list', at: [], route: '/home/friend', nameField: 'label', shows: '同学组' },
  { what: 'pinned conversations', path: '/v1/api/chat-list/list', at: ['tops'], route: '/home/chat', nameField: 'name', shows: '鲍勃' },
  { what: 'conversations', path: '/v1/api/chat-list/list', at: ['others'], route: '/home/chat', nameField: 'name', shows: '卡萝尔' },
  { what: 'talk list', path: '/v1/api/talk/list', at: [], route: '/home/talk', nameField: 'name', shows: '春天来了' },
  { what: "a talk's comments", path: '/v1/api/talk/list', at: [0, 'latestComment'], route: '/home/talk', nameField: 'name', shows: '卡萝尔 : 真好' },
  { what: 'friend notices', path: '/v1/api/notify/friend/list', at: [], route: '/home/notify/friend', nameField: 'fromName', shows: '我是大卫' },
  { what: 'system notices', path: '/v1/api/notify/system/list', at: [], route: '/home/notify/system', nameField: 'content', shows: '欢迎使用' },
];

/** The faults: each turns the well-formed list into a malformed one. `keeps` says whether the
 * well-formed entries are still there to be shown. */
const FAULTS: { what: string; make: (list: unknown[], nameField: string) => unknown; keeps: boolean }[] = [
  { what: 'null among the entries', make: (list) => [null, ...list, null], keeps: true },
  { what: 'a text where the list belongs', make: () => 'not a list', keeps: false },
  { what: 'an object where a name belongs', make: (list, f) => [{ ...(list[0] as object), [f]: { text: '名' } }, ...list], keeps: true },
  { what: 'a list where an entry belongs', make: (list) => [['nested'], ...list], keeps: true },
];

function withListAt(data: unknown, at: (string | number)[], make: (list: unknown[]) => unknown): unknown {
  if (at.length === 0) return make(data as unknown[]);
  const copy = JSON.parse(JSON.stringify(data));
  let parent = copy;
  for (const k of at.slice(0, -1)) parent = parent[k];
  parent[at.at(-1)!] = make(parent[at.at(-1)!]);
  return copy;
}

let host: FakeHost;
let replies: Record<string, unknown>;
let unread: Record<string, number>;

beforeEach(() => {
  localStorage.clear();
  failing.notify = false;
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(WsClient, 'connect').mockImplementation(() => {});
  giveListsAView('.friend-list-items, .friend-notify-content, .system-notify-content, .talks, .chat-list-items');
  // Lists an earlier case's window kept would show until the reply.
  for (const kept of [keptGroups, keptRequests, keptNotices]) kept.value = [];
  host = installFakeHost({ label: 'home', windows: ['home'], session: SESSION });
  host.on('tray|get_by_id', () => 4);
  replies = { ...GOOD };
  unread = { chat: 1 };
  serveRoutes(host, { '/v1/api/user/unread': () => ok({ ...unread }) }, { otherwise: (r) => ok(replies[r.path]) });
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

const navEntries = () => document.querySelectorAll('.home-nav-option').length;
const badge = (key: string) => document.querySelector(`[data-nav="${key}"] .home-nav-option-tip`)?.textContent ?? null;
const TITLES: Record<string, string> = { chat: '聊天列表', friend: '好友列表', talk: '说一说', notify: '通知' };
const paneOf = (route: string) => route.split('/')[2];

async function mount(route: string) {
  window.history.replaceState(null, '', route);
  render(<Root store={createAppStore()} />);
  await waitFor(() => expect(screen.getByText(TITLES[paneOf(route)])).toBeTruthy(), { timeout: 10_000 });
  // The pane's lists are asked for as it mounts; its rows follow their answers.
  await waitFor(() => {
    expect(host.callsOf('http|fetch').length).toBeGreaterThan(0);
    expect(host.answered('http|fetch_send')).toBe(host.callsOf('http|fetch').length);
  });
}

/** Uses the pane as a user would: on the friend pane, a friend's details and the group picker. */
async function usePane(route: string) {
  if (paneOf(route) !== 'friend') return;
  // A closed group draws none of its friends.
  act(() => {
    for (const title of document.querySelectorAll('.accordion-title:not(.open)')) fireEvent.click(title);
  });
  // A list that came malformed may have no friend to show.
  await act(drained);
  const card = document.querySelector('.friend-card');
  if (!card) return;
  fireEvent.click(card);
  await waitFor(() => expect(document.querySelector('.friend-content .selected-box')).toBeTruthy());
  fireEvent.click(document.querySelector('.friend-content .selected-box')!);
}

/** The window is alive: its navigation, the pane's frame without a failure, and its push
 * reactions (a message reloads the unread badge). */
async function expectAlive(route: string) {
  expect(navEntries()).toBe(5);
  expect(screen.getByText(TITLES[paneOf(route)])).toBeTruthy();
  await act(drained);
  expect(screen.queryByText(FAILED_TEXT)).toBeNull();
  unread = { chat: 1, notify: 7 };
  act(() => host.emit('on-receive-msg', { id: 'm1', fromId: '9', msgContent: { type: 'text', content: 'x' } }));
  await waitFor(() => expect(badge('notify')).toBe('7'));
}

describe.each(LISTS)('$what', ({ path, at, route, nameField, shows }) => {
  test.each(FAULTS)('$what: the window and the pane stay, with the well-formed entries', async ({ make, keeps }) => {
    replies[path] = withListAt(GOOD[path], at, (list) => make(list, nameField));
    await mount(route);
    await usePane(route);
    await expectAlive(route);
    // A row may isolate its parts (a name and a comment each in its own element): read the row's text.
    if (keeps) expect(await screen.findAllByText((_, el) => el?.textContent === shows && ![...el.children].some((c) => c.textContent === shows))).not.toHaveLength(0);
    // As long as the mount may wait for the window's page on a busy machine, and a little more.
  }, 15_000);
});

test('a chat list reply that is no list keeps the conversations shown before', async () => {
  await mount('/home/chat');
  expect(await screen.findByText('卡萝尔')).toBeTruthy();
  replies['/v1/api/chat-list/list'] = { tops: 'not a list', others: [chatItem('3', '卡萝尔')] };
  await expectAlive('/home/chat');
  expect(screen.getByText('鲍勃')).toBeTruthy();
  expect(screen.getByText('卡萝尔')).toBeTruthy();
});

test('a pane that fails to render fails alone: the rest of the window works, and it reloads', async () => {
  failing.notify = true;
  await act(async () => {
    window.history.replaceState(null, '', '/home/notify');
    render(<Root store={createAppStore()} />);
  });
  await waitFor(() => expect(screen.getByText(FAILED_TEXT)).toBeTruthy(), { timeout: 10_000 });
  expect(navEntries()).toBe(5);
  unread = { notify: 3 };
  act(() => host.emit('on-unread-info'));
  await waitFor(() => expect(badge('notify')).toBe('3'));

  failing.notify = false;
  fireEvent.click(screen.getByText(RELOAD_TEXT));
  await waitFor(() => expect(screen.getByText('通知')).toBeTruthy());
  expect(screen.queryByText(FAILED_TEXT)).toBeNull();

  // Another pane picked after a failure starts without it.
  failing.notify = true;
  fireEvent.click(document.querySelector('[data-nav="notify"]')!);
  await waitFor(() => expect(screen.getByText(FAILED_TEXT)).toBeTruthy());
  fireEvent.click(document.querySelector('[data-nav="chat"]')!);
  await waitFor(() => expect(screen.getByText('聊天列表')).toBeTruthy());
  expect(screen.queryByText(FAILED_TEXT)).toBeNull();
});
