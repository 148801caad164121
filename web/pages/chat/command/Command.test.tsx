import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { Provider } from 'react-redux';
import { ToastProvider } from '../../../components';
import type { FriendItem, Message } from '../../../core/records';
import { createAppStore } from '../../../core/store';
import { drained, installFakeHost, type FakeHost, type FakeHttpReply } from '../../../test/fakeHost';
import { ok, refused, serveRoutes, type FakeServer } from '../../../test/server';
import { giveListsAView } from '../../../test/layout';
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

/** The page's work on what the test did, chained on answers of the fake host, has all run. */
const settle = () => act(drained);
const paths = () => server.paths();
const emitted = (event: string) => host.callsOf('event|emit').filter((c) => c.args.event === event).map((c) => c.args.payload);
const input = () => document.querySelector('.command-input') as HTMLInputElement;
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
const shown = () => [...document.querySelectorAll('.chat-content-item')].map((e) => (e as HTMLElement).dataset.msgId);

async function mount() {
  const view = render(
    <Provider store={createAppStore()}>
      <ToastProvider>
        <Command />
      </ToastProvider>
    </Provider>,
  );
  await settle();
  return view;
}

/** Types the text (replacing the input) and presses a key in the input. */
async function enter(text: string | null, key = 'Enter') {
  await act(async () => {
    if (text !== null) fireEvent.change(input(), { target: { value: text } });
    fireEvent.keyDown(input(), { key });
    await drained();
  });
}

async function toStage3() {
  await mount();
  await enter('send');
  await enter('老王');
}

describe('stages', () => {
  test('commands: trimmed and exact; unknown ones and the empty text give the error toast', async () => {
    await mount();
    expect(input().placeholder).toBe('请输入命令~');
    expect(document.activeElement).toBe(input());
    await enter('Send');
    await enter('');
    expect(toasts()).toEqual(['[ Send ]命令不存在~', '[  ]命令不存在~']);
    await enter('  send  ');
    expect(document.querySelector('.command-chip')!.textContent).toBe('send');
    expect(input()).toMatchObject({ value: '', placeholder: '请输入用户名/备注/账号~' });
    expect(server.seen.at(-1)!.path).toBe('/v1/api/friend/list/flat/unread');
    expect(server.seen.at(-1)!.query.get('friendInfo')).toBe('');
    expect([...document.querySelectorAll('.command-friend')].map((e) => e.textContent)).toEqual(['老王(a5)Wang未读消息:2', 'n6(a6)n6']);
  });

  test('friends: found by name, remark or account; unknown gives the toast; Backspace on empty goes back', async () => {
    await mount();
    await enter('send');
    await enter('nobody');
    expect(toasts()).toEqual(['[ nobody ] 好友不存在~']);
    await enter('a6');
    expect(document.querySelector('.command-friend-chip')!.textContent).toBe('n6');
    expect(input().placeholder).toBe('请输入发送的消息~');
    await enter('', 'Backspace');
    expect(document.querySelector('.command-friend-chip')).toBeNull();
    expect(input().placeholder).toBe('请输入用户名/备注/账号~');
    await enter('', 'Backspace');
    expect(document.querySelector('.command-chip')).toBeNull();
    expect(input().placeholder).toBe('请输入命令~');
  });

  test('choosing a friend item takes the first friend whose name, remark or account is its name', async () => {
    friends = [friend('5', { remark: 'Li' }), friend('6', { name: 'Li' })];
    await mount();
    await enter('send');
    await act(async () => {
      fireEvent.click(document.querySelectorAll('.command-friend')[1]);
      await drained();
    });
    expect(server.sent('/v1/api/message/record/desc')[0].targetId).toBe('5');
  });

  test('open asks for the friend window and stays in stage 2 with its input', async () => {
    await mount();
    await act(async () => {
      fireEvent.keyDown(document.querySelectorAll('.cmd-item')[1], { key: 'Enter' });
      await drained();
    });
    await enter('Wang');
    await enter(null);
    expect(emitted('chat-new')).toEqual([
      { fromId: '5', remark: '老王', name: 'Wang' },
      { fromId: '5', remark: '老王', name: 'Wang' },
    ]);
    expect(input().value).toBe('Wang');
    expect(document.querySelector('.command-chip')!.textContent).toBe('open');
  });

  test('Escape hides the window and keeps the stage', async () => {
    await toStage3();
    await act(async () => {
      fireEvent.keyDown(document.body, { key: 'Escape' });
      await drained();
    });
    expect(host.callsOf('window|hide').map((c) => c.args.label)).toEqual(['command']);
    expect(document.querySelector('.command-friend-chip')!.textContent).toBe('老王');
  });
});

describe('the friends of the second stage', () => {
  test('a message counts one more unread on its friend\'s row alone, without asking for the list; shown again, the list is asked for', async () => {
    await mount();
    await enter('send');
    const rows = () => [...document.querySelectorAll('.command-friend')];
    const lists = () => paths().filter((p) => p === '/v1/api/friend/list/flat/unread').length;
    const asked = lists();
    await act(async () => {
      host.emit('on-receive-msg', msg('10', '6'));
      host.emit('on-receive-msg', msg('11', '6'));
      host.emit('on-receive-msg', { ...msg('3', '5'), msgContent: { type: 'retraction', content: '' } });
      await drained();
    });
    expect(rows().map((e) => e.textContent)).toEqual(['老王(a5)Wang未读消息:2', 'n6(a6)n6未读消息:2']);
    expect(lists()).toBe(asked);
    await act(async () => {
      host.emit('host://focus', null, 'command');
      await drained();
    });
    expect(lists()).toBe(asked + 1);
    expect(rows().map((e) => e.textContent)).toEqual(['老王(a5)Wang未读消息:2', 'n6(a6)n6']);
  });
});

test('10,000 friends: the rows in view and a margin are drawn; scrolling draws the others; a portrait loads when its row is near', { timeout: 60_000 }, async () => {
  friends = Array.from({ length: 10000 }, (_, i) => friend(String(i + 1)));
  const view = await mount();
  await enter('send');
  const area = view.container.querySelector('.command-friends') as HTMLElement;
  const drawn = () => [...area.querySelectorAll('.command-friend')].map((e) => (e as HTMLElement).dataset.friendId);
  expect(drawn().length).toBeLessThan(25);
  expect(drawn()[0]).toBe('1');
  expect(area.querySelector('.command-friend-portrait')!.getAttribute('loading')).toBe('lazy');
  await act(async () => {
    area.scrollTop = 5 + 70 * 10000 - 420;
    fireEvent.scroll(area);
    await drained();
  });
  expect(drawn()).toContain('10000');
  expect(drawn()).not.toContain('1');
  // Chosen from the far end as from the top.
  await enter('n10000');
  expect(document.querySelector('.command-friend-chip')!.textContent).toBe('n10000');
});

describe('messages', () => {
  test('history newest first; pages never overlap and drop messages already shown; an empty page ends it', async () => {
    const held: ((r: FakeHttpReply) => void)[] = [];
    await toStage3();
    expect(shown()).toEqual(['3', '2']);
    expect(emitted('on-unread-info')).toEqual([{}]);
    // The home window clears the card; the chat list is not fetched here.
    expect(emitted('chat-read')).toEqual([{ fromId: '5' }]);
    expect(paths()).not.toContain('/v1/api/chat-list/list');
    const area = document.querySelector('.chat-content') as HTMLElement;
    Object.defineProperty(area, 'scrollHeight', { configurable: true, get: () => 500 });
    Object.defineProperty(area, 'clientHeight', { configurable: true, get: () => 200 });
    Object.defineProperty(area, 'scrollTop', { configurable: true, get: () => 300 });
    const original = server.routes['/v1/api/message/record/desc'];
    server.routes['/v1/api/message/record/desc'] = (s) => new Promise((resolve) => held.push(() => resolve(original(s) as FakeHttpReply)));
    await act(async () => {
      fireEvent.scroll(area);
      fireEvent.scroll(area);
      await drained();
    });
    expect(held).toHaveLength(1);
    held[0]({});
    await settle();
    expect(shown()).toEqual(['3', '2', '1']);
    server.routes['/v1/api/message/record/desc'] = original;
    await act(async () => {
      fireEvent.scroll(area);
      await drained();
    });
    await act(async () => {
      fireEvent.scroll(area);
      await drained();
    });
    expect(server.seen.filter((s) => s.path === '/v1/api/message/record/desc').map((s) => s.json.index)).toEqual([0, 20, 40]);
  });

  test('sending: an empty message is refused; a sent one goes on top; a failed one gives the text back', async () => {
    await toStage3();
    await enter('   ');
    expect(paths()).not.toContain('/v1/api/message/send/to/user');
    await enter('hello ');
    expect(server.sent('/v1/api/message/send/to/user')[0]).toEqual({
      toUserId: '5',
      msgContent: { type: 'text', content: 'hello ' },
    });
    expect(input().value).toBe('');
    expect(shown()).toEqual(['900', '3', '2']);
    // Every window learns what was sent to whom, and shows it once.
    expect(emitted('on-send-msg')).toEqual([{ toUserId: '5', message: msg('900', '7', 'text', 'hello ') }]);
    server.routes['/v1/api/message/send/to/user'] = () => refused(403, 'no');
    await enter('again');
    expect(input().value).toBe('again');
    expect(shown()).toEqual(['900', '3', '2']);
    // Sent from another window: to this friend on top, to another friend not.
    await act(async () => {
      host.emit('on-send-msg', { toUserId: '5', message: msg('901', '7') });
      host.emit('on-send-msg', { toUserId: '6', message: msg('902', '7') });
      host.emit('on-send-msg', {});
      await drained();
    });
    expect(shown()).toEqual(['901', '900', '3', '2']);
  });

  test('received messages go on top; marked read only while the window is visible, and when it is shown again', async () => {
    await toStage3();
    const reads = () => paths().filter((p) => p === '/v1/api/chat-list/read/5').length;
    expect(reads()).toBe(1);
    visible = false;
    await act(async () => {
      host.emit('on-receive-msg', msg('10'));
      host.emit('on-receive-msg', msg('11', '6'));
      await drained();
    });
    expect(shown()).toEqual(['10', '3', '2']);
    expect(reads()).toBe(1);
    visible = true;
    await act(async () => {
      host.emit('host://focus', null, 'command');
      await drained();
    });
    expect(reads()).toBe(2);
    await act(async () => {
      host.emit('on-receive-msg', { ...msg('3'), msgContent: { type: 'retraction', content: '' } });
      await drained();
    });
    expect(shown()).toEqual(['10', '3', '2']);
    expect(document.querySelector('[data-msg-id="3"]')!.textContent).not.toContain('m3');
    expect(reads()).toBe(3);
  });
});
