import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { Provider } from 'react-redux';
import { ToastProvider } from '../../../components';
import type { FriendItem, Message } from '../../../core/records';
import { createAppStore } from '../../../core/store';
import { drained, installFakeHost, type FakeHost, type FakeHttpReply } from '../../../test/fakeHost';
import { ok, refused, serveRoutes, type FakeServer } from '../../../test/server';
import { giveListsAView } from '../../../test/layout';
import { stillHeld } from '../../../test/collect';
import Command from './Command';

const friend = (friendId: string, extra: Partial<FriendItem> = {}): FriendItem => ({
  friendId,
  name: 'n' + friendId,
  remark: '',
  portrait: '',
  account: 'a' + friendId,
  unreadNum: 0,
  ...extra,
});
const msg = (id: string, fromId = '5', type = 'text', content = 'm' + id): Message => ({
  id,
  fromId,
  msgContent: { type, content },
  isShowTime: false,
  updateTime: '2026-01-01 10:00:00',
});

let host: FakeHost;
let server: FakeServer;
let friends: FriendItem[];
let visible: boolean;

beforeEach(() => {
  // Room for six friends of 70 px.
  giveListsAView('.command-friends', { height: 420, rowHeight: 70 });
  vi.spyOn(console, 'log').mockImplementation(() => {});
  host = installFakeHost({ label: 'command', windows: ['home', 'command'], session: { user_id: '7', username: 'a', token: 't', portrait: '' } });
  visible = true;
  host.on('window|is_visible', () => visible);
  friends = [friend('5', { remark: '老王', name: 'Wang', unreadNum: 2 }), friend('6')];
  let next = 900;
  server = serveRoutes(host, {
    '/v1/api/friend/list/flat/unread': () => ok(structuredClone(friends)),
    '/v1/api/message/record/desc': (s) => ok(s.json.index === 0 ? [msg('3'), msg('2')] : s.json.index === 20 ? [msg('2'), msg('1')] : []),
    '/v1/api/message/send/to/user': (s) => ok(msg(String(next++), '7', 'text', s.json.msgContent.content)),
    '/v1/api/chat-list/read/5': () => ok(),
    '/v1/api/chat-list/list': () => ok({ tops: [{ fromId: '5' }], others: [{ fromId: '6' }] }),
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
const HISTORY = '/v1/api/message/record/desc';
const SEND = '/v1/api/message/send/to/user';
const paths = () => server.paths();
const rows = () => [...document.querySelectorAll('.command-friend')].map((e) => e.textContent);
const emitted = (event: string) => host.callsOf('event|emit').filter((c) => c.args.event === event).map((c) => c.args.payload);
const input = () => document.querySelector('.command-input') as HTMLInputElement;
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
const shown = () => [...document.querySelectorAll('.chat-content-item')].map((e) => (e as HTMLElement).dataset.msgId);

/** Shows the window once it listens for the host's events. */
async function mount() {
  const view = render(
    <Provider store={createAppStore()}>
      <ToastProvider>
        <Command />
      </ToastProvider>
    </Provider>,
  );
  await waitFor(() => {
    for (const e of ['on-receive-msg', 'on-send-msg', 'host://focus']) expect(host.listeners(e)).toHaveLength(1);
  });
  return view;
}

/** Types the text (replacing the input) and presses a key in the input. */
function enter(text: string | null, key = 'Enter') {
  act(() => {
    if (text !== null) fireEvent.change(input(), { target: { value: text } });
    fireEvent.keyDown(input(), { key });
  });
}

/** The friend stage, its friends shown. */
async function toFriends() {
  enter('send');
  await waitFor(() => expect(rows()).not.toHaveLength(0));
}

/** The message stage with 老王, the first page of history answered. */
async function toStage3() {
  await mount();
  await toFriends();
  enter('老王');
  await waitFor(() => expect(server.answered(HISTORY)).toBe(1));
}

describe('stages', () => {
  test('commands: trimmed and exact; unknown ones and the empty text give the error toast', async () => {
    await mount();
    expect(input().placeholder).toBe('请输入命令~');
    expect(document.activeElement).toBe(input());
    enter('Send');
    enter('');
    await waitFor(() => expect(toasts()).toEqual(['[ Send ]命令不存在~', '[  ]命令不存在~']));
    enter('  send  ');
    await waitFor(() => expect(document.querySelector('.command-chip')?.textContent).toBe('send'));
    expect(input()).toMatchObject({ value: '', placeholder: '请输入用户名/备注/账号~' });
    await waitFor(() => expect(rows()).toEqual(['老王(a5)Wang未读消息:2', 'n6(a6)n6']));
    expect(server.seen.at(-1)!.path).toBe('/v1/api/friend/list/flat/unread');
    expect(server.seen.at(-1)!.query.get('friendInfo')).toBe('');
  });

  test('friends: found by name, remark or account; unknown gives the toast; Backspace on empty goes back', async () => {
    await mount();
    await toFriends();
    enter('nobody');
    await waitFor(() => expect(toasts()).toEqual(['[ nobody ] 好友不存在~']));
    enter('a6');
    await waitFor(() => expect(document.querySelector('.command-friend-chip')?.textContent).toBe('n6'));
    expect(input().placeholder).toBe('请输入发送的消息~');
    enter('', 'Backspace');
    await waitFor(() => expect(document.querySelector('.command-friend-chip')).toBeNull());
    expect(input().placeholder).toBe('请输入用户名/备注/账号~');
    enter('', 'Backspace');
    await waitFor(() => expect(document.querySelector('.command-chip')).toBeNull());
    expect(input().placeholder).toBe('请输入命令~');
  });

  test('choosing a friend item takes the first friend whose name, remark or account is its name', async () => {
    friends = [friend('5', { remark: 'Li' }), friend('6', { name: 'Li' })];
    await mount();
    await toFriends();
    fireEvent.click(document.querySelectorAll('.command-friend')[1]);
    await waitFor(() => expect(server.sent(HISTORY)[0]?.targetId).toBe('5'));
  });

  test('open asks for the friend window and stays in stage 2 with its input', async () => {
    await mount();
    fireEvent.keyDown(document.querySelectorAll('.cmd-item')[1], { key: 'Enter' });
    await waitFor(() => expect(rows()).not.toHaveLength(0));
    enter('Wang');
    enter(null);
    await waitFor(() =>
      expect(emitted('chat-new')).toEqual([
        { fromId: '5', remark: '老王', name: 'Wang' },
        { fromId: '5', remark: '老王', name: 'Wang' },
      ]),
    );
    expect(input().value).toBe('Wang');
    expect(document.querySelector('.command-chip')!.textContent).toBe('open');
  });

  test('Escape hides the window and keeps the stage', async () => {
    await toStage3();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await waitFor(() => expect(host.callsOf('window|hide').map((c) => c.args.label)).toEqual(['command']));
    expect(document.querySelector('.command-friend-chip')!.textContent).toBe('老王');
  });
});

describe('the friends of the second stage', () => {
  test('a message counts one more unread on its friend\'s row alone, without asking for the list; shown again, the list is asked for', async () => {
    await mount();
    await toFriends();
    const lists = () => paths().filter((p) => p === '/v1/api/friend/list/flat/unread').length;
    const asked = lists();
    act(() => {
      host.emit('on-receive-msg', msg('10', '6'));
      host.emit('on-receive-msg', msg('11', '6'));
      host.emit('on-receive-msg', { ...msg('3', '5'), msgContent: { type: 'retraction', content: '' } });
    });
    await waitFor(() => expect(rows()).toEqual(['老王(a5)Wang未读消息:2', 'n6(a6)n6未读消息:2']));
    await settle();
    expect(lists()).toBe(asked);
    act(() => host.emit('host://focus', null, 'command'));
    await waitFor(() => expect(rows()).toEqual(['老王(a5)Wang未读消息:2', 'n6(a6)n6']));
    expect(lists()).toBe(asked + 1);
  });

  // The window waits hidden through a busy chat: what it does not show, it does not keep.
  test('messages from friends outside the list are not held: before any list, and beside a loaded one', async () => {
    await mount();
    const held: WeakRef<object>[] = [];
    const receive = async (fromId: string) => {
      await act(async () => {
        for (let i = 0; i < 20; i++) {
          const m = msg(String(100 + held.length), fromId);
          held.push(new WeakRef(m.msgContent));
          host.emit('on-receive-msg', m);
        }
        await drained();
      });
    };
    await receive('5');
    expect(await stillHeld(held)).toEqual([]);
    await enter('send');
    await receive('9');
    expect(await stillHeld(held)).toEqual([]);
    expect([...document.querySelectorAll('.command-friend')].map((e) => e.textContent)).toEqual(['老王(a5)Wang未读消息:2', 'n6(a6)n6']);
  });
});

test('10,000 friends: the rows in view and a margin are drawn; scrolling draws the others; a portrait loads when its row is near', { timeout: 60_000 }, async () => {
  friends = Array.from({ length: 10000 }, (_, i) => friend(String(i + 1)));
  const view = await mount();
  await toFriends();
  const area = view.container.querySelector('.command-friends') as HTMLElement;
  const drawn = () => [...area.querySelectorAll('.command-friend')].map((e) => (e as HTMLElement).dataset.friendId);
  expect(drawn().length).toBeLessThan(25);
  expect(drawn()[0]).toBe('1');
  expect(area.querySelector('.command-friend-portrait')!.getAttribute('loading')).toBe('lazy');
  act(() => {
    area.scrollTop = 5 + 70 * 10000 - 420;
    fireEvent.scroll(area);
  });
  await waitFor(() => expect(drawn()).toContain('10000'));
  expect(drawn()).not.toContain('1');
  // Chosen from the far end as from the top.
  enter('n10000');
  await waitFor(() => expect(document.querySelector('.command-friend-chip')?.textContent).toBe('n10000'));
});

describe('messages', () => {
  test('history newest first; pages never overlap and drop messages already shown; an empty page ends it', async () => {
    const held: ((r: FakeHttpReply) => void)[] = [];
    await toStage3();
    await waitFor(() => expect(shown()).toEqual(['3', '2']));
    // The home window clears the card; the chat list is not fetched here.
    await waitFor(() => expect(emitted('chat-read')).toEqual([{ fromId: '5' }]));
    expect(emitted('on-unread-info')).toEqual([{}]);
    await settle();
    expect(paths()).not.toContain('/v1/api/chat-list/list');
    const area = document.querySelector('.chat-content') as HTMLElement;
    Object.defineProperty(area, 'scrollHeight', { configurable: true, get: () => 500 });
    Object.defineProperty(area, 'clientHeight', { configurable: true, get: () => 200 });
    Object.defineProperty(area, 'scrollTop', { configurable: true, get: () => 300 });
    const original = server.routes['/v1/api/message/record/desc'];
    server.routes['/v1/api/message/record/desc'] = (s) => new Promise((resolve) => held.push(() => resolve(original(s) as FakeHttpReply)));
    fireEvent.scroll(area);
    fireEvent.scroll(area);
    await waitFor(() => expect(held).toHaveLength(1));
    await settle();
    expect(held).toHaveLength(1);
    held[0]({});
    await waitFor(() => expect(shown()).toEqual(['3', '2', '1']));
    server.routes['/v1/api/message/record/desc'] = original;
    fireEvent.scroll(area);
    await waitFor(() => expect(server.answered(HISTORY)).toBe(3)); // the empty page that ends it
    fireEvent.scroll(area);
    await settle();
    expect(server.seen.filter((s) => s.path === HISTORY).map((s) => s.json.index)).toEqual([0, 20, 40]);
  });

  test('sending: an empty message is refused; a sent one goes on top; a failed one gives the text back', async () => {
    await toStage3();
    enter('   ');
    await settle();
    expect(paths()).not.toContain(SEND);
    enter('hello ');
    await waitFor(() => expect(shown()).toEqual(['900', '3', '2']));
    expect(server.sent(SEND)[0]).toEqual({
      toUserId: '5',
      msgContent: { type: 'text', content: 'hello ' },
    });
    expect(input().value).toBe('');
    // Every window learns what was sent to whom, and shows it once.
    await waitFor(() => expect(emitted('on-send-msg')).toEqual([{ toUserId: '5', message: msg('900', '7', 'text', 'hello ') }]));
    server.routes[SEND] = () => refused(403, 'no');
    enter('again');
    await waitFor(() => expect(server.answered(SEND)).toBe(2));
    await settle();
    expect(input().value).toBe('again');
    expect(shown()).toEqual(['900', '3', '2']);
    // Sent from another window: to this friend on top, to another friend not.
    act(() => {
      host.emit('on-send-msg', { toUserId: '5', message: msg('901', '7') });
      host.emit('on-send-msg', { toUserId: '6', message: msg('902', '7') });
      host.emit('on-send-msg', {});
    });
    await waitFor(() => expect(shown()).toEqual(['901', '900', '3', '2']));
  });

  test('received messages go on top; marked read only while the window is visible, and when it is shown again', async () => {
    await toStage3();
    const reads = () => paths().filter((p) => p === '/v1/api/chat-list/read/5').length;
    await waitFor(() => expect(reads()).toBe(1));
    visible = false;
    act(() => {
      host.emit('on-receive-msg', msg('10'));
      host.emit('on-receive-msg', msg('11', '6'));
    });
    await waitFor(() => expect(shown()).toEqual(['10', '3', '2']));
    await settle();
    expect(reads()).toBe(1);
    visible = true;
    act(() => host.emit('host://focus', null, 'command'));
    await waitFor(() => expect(reads()).toBe(2));
    act(() => host.emit('on-receive-msg', { ...msg('3'), msgContent: { type: 'retraction', content: '' } }));
    await waitFor(() => expect(document.querySelector('[data-msg-id="3"]')!.textContent).not.toContain('m3'));
    expect(shown()).toEqual(['10', '3', '2']);
    await waitFor(() => expect(reads()).toBe(3));
  });
});
