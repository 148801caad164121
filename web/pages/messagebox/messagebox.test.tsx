import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { drained, installFakeHost, waitOnFakedTimers, type FakeHost, type FakeHttpReply } from '../../test/fakeHost';
import { ok, serveRoutes, type FakeServer } from '../../test/server';
import MessageBox, { badgeText } from '.';
import { previewText } from '../chat/components/format';
import { giveListsAView } from '../../test/layout';

const SESSION = { user_id: '7', username: '爱丽丝', token: 'tok-7', portrait: '' };
const ICON = 42;
const TRAY = 5;
const SETS = { friendMsgNotify: true, msgTone: true };

const item = (fromId: string, unreadNum: number, extra: Record<string, unknown> = {}) => ({
  id: 'c' + fromId,
  fromId,
  name: 'name' + fromId,
  remark: '',
  portrait: `http://p/${fromId}.png`,
  updateTime: '2026-12-17T08:00:00',
  lastMsgContent: { type: 'text', content: 'hi ' + fromId },
  unreadNum,
  isTop: false,
  ...extra,
});

let host: FakeHost;
let server: FakeServer;
/** What the home window answers when the page asks for the unread cards; held: no answer yet. */
let homeUnread: unknown[] | 'held';
const asks = () => host.callsOf('event|emit_to').filter((c) => c.args.event === 'chat-unread-ask');

function storeSets(sets: Record<string, unknown> | null) {
  localStorage.clear();
  if (sets) localStorage.setItem('user7', JSON.stringify({ 'user-sets': sets }));
}

beforeEach(() => {
  // The box's five rows of 70 px.
  giveListsAView('.message-box-content', { height: 350 });
  vi.useFakeTimers();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  storeSets(SETS);
  host = installFakeHost({ label: 'massage-box', windows: ['home', 'massage-box'], session: SESSION });
  host.on('default_window_icon', () => ICON);
  host.on('tray|get_by_id', () => TRAY);
  trayShown = true;
  host.on('tray|is_shown', () => trayShown);
  host.on('window|scale_factor', () => 1.25);
  server = serveRoutes(host, {}, { otherwise: () => ok() });
  homeUnread = [];
  host.on('event|emit_to', (a) => {
    const answer = homeUnread;
    if (a.target === 'home' && a.event === 'chat-unread-ask' && answer !== 'held') queueMicrotask(() => host.emit('chat-unread', answer));
    return null;
  });
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

let trayShown: boolean;
/** The page's work on what the test did, chained on answers of the fake host, has all run (the
 * clock stands still): for a check that something did not happen. */
const settle = () => act(drained);
/** Shows the box once it has asked the home window for what is unread (its listeners are in place then). */
async function mount() {
  const view = render(<MessageBox />);
  await waitOnFakedTimers(() => expect(asks()).toHaveLength(1));
  return view;
}
function broadcast(list: unknown[]) {
  act(() => host.emit('chat-list', list));
}
/** Moves the clock; the page's work at each moment, and after the last, runs before it goes on. */
async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}
const rows = (view: { container: HTMLElement }) => view.container.querySelectorAll('.message-box-content-item');
const icons = () => host.callsOf('tray|set_icon').map((c) => c.args.icon);
const tones = () => host.callsOf('audio').map((c) => c.args.filename);
const ops = (cmd: string) => host.callsOf(cmd).map((c) => c.args);

describe('flashing and the tone', () => {
  test('two unread of three: rows, badges, size; blank at 400 ms, back at 800; one tone at 500 ms; icon asked once', async () => {
    const view = await mount();
    host.calls.length = 0;
    broadcast([item('1', 5), item('2', 0), item('3', 120, { remark: '<b>老三</b>' })]);
    await waitOnFakedTimers(() => expect(ops('window|set_size')).toEqual([{ label: 'massage-box', value: { width: 280, height: 230 } }]));
    const shown = [...rows(view)];
    expect(shown.map((r) => r.querySelector('.chat-card-name')!.textContent)).toEqual(['name1', '<b>老三</b>']);
    expect(shown.map((r) => r.querySelector('.chat-card-badge')!.textContent)).toEqual(['5', '99+']);
    expect(shown[0].querySelector('.chat-card-preview')!.textContent).toBe('hi 1');

    await advance(399);
    expect(icons()).toEqual([]);
    await advance(1);
    expect(icons()).toEqual([null]);
    expect(tones()).toEqual([]);
    await advance(100);
    expect(tones()).toEqual(['remind-short.wav']);
    await advance(300);
    expect(icons()).toEqual([null, ICON]);
    expect(host.callsOf('tray|set_icon').every((c) => c.args.rid === TRAY)).toBe(true);

    // The same rows 2 s later: flashing restarts, the tone again; the icon id is reused.
    await advance(1200);
    broadcast([item('1', 5), item('3', 120)]);
    await advance(500);
    expect(tones()).toHaveLength(2);
    // Asked once, when the page started (restoring the picture), and reused ever since.
    expect(host.callsOf('default_window_icon')).toHaveLength(0);
  });

  test('quick broadcasts: one flash timer and one tone timer', async () => {
    await mount();
    host.calls.length = 0;
    broadcast([item('1', 1)]);
    await advance(100);
    broadcast([item('1', 2)]);
    await waitOnFakedTimers(() => expect(ops('window|set_size')).toHaveLength(2)); // this one too got to its flashing
    broadcast([item('1', 3)]);
    await advance(2000);
    expect(tones()).toHaveLength(1);
    // One timer: one change per 400 ms, alternating from blank.
    expect(icons()).toEqual([null, ICON, null, ICON, null]);
  });

  test('two broadcasts waiting on the first icon reply still give one flash timer and one tone', async () => {
    storeSets(null); // nothing happens at start-up: the icon is first asked by the broadcasts
    await mount();
    storeSets(SETS);
    host.hold('default_window_icon');
    broadcast([item('1', 1)]);
    // The first waits on the icon; the second, sized, waits on the same answer.
    await waitOnFakedTimers(() => expect(host.callsOf('default_window_icon')).toHaveLength(1));
    broadcast([item('1', 2)]);
    await waitOnFakedTimers(() => expect(ops('window|set_size')).toHaveLength(2));
    for (const c of host.callsOf('default_window_icon')) c.resolve(ICON);
    await advance(1300);
    expect(tones()).toHaveLength(1);
    expect(icons()).toEqual([null, ICON, null]);
  });

  test('an empty list stops the flashing, restores the picture, keeps the size', async () => {
    await mount();
    broadcast([item('1', 1)]);
    await advance(400);
    host.calls.length = 0;
    broadcast([item('1', 0)]);
    await waitOnFakedTimers(() => expect(icons()).toEqual([ICON]));
    await advance(2000);
    expect(icons()).toEqual([ICON]);
    expect(tones()).toEqual([]);
    expect(ops('window|set_size')).toEqual([]);
  });

  test.each([
    ['the setting off', { friendMsgNotify: false, msgTone: true }],
    ['no settings stored', null],
  ])('%s: no flashing, no tone, hovering opens nothing', async (_, sets) => {
    storeSets(sets);
    await mount();
    broadcast([item('1', 3)]);
    act(() => host.emit('tray_enter', { x: 1500, y: 1000 }));
    await advance(2000);
    expect(icons().filter((i) => i === null)).toEqual([]);
    expect(tones()).toEqual([]);
    expect(host.callsOf('window|show')).toEqual([]);
  });

  test('msgTone off: flashing without a tone', async () => {
    storeSets({ friendMsgNotify: true, msgTone: false });
    await mount();
    broadcast([item('1', 3)]);
    await advance(1000);
    expect(icons()).toContain(null);
    expect(tones()).toEqual([]);
  });

  test('switching the setting off ends a running flashing', async () => {
    await mount();
    broadcast([item('1', 3)]);
    await advance(400);
    expect(icons().at(-1)).toBeNull(); // flashing
    storeSets({ friendMsgNotify: false, msgTone: true });
    act(() => void window.dispatchEvent(new StorageEvent('storage')));
    // Stopped: the default picture is back.
    await waitOnFakedTimers(() => expect(icons().at(-1)).toBe(ICON));
    host.calls.length = 0;
    await advance(2000);
    expect(icons()).toEqual([]);
  });

  test('the page going away restores the picture at once, without waiting on anything', async () => {
    await mount();
    broadcast([item('1', 3)]);
    await advance(400);
    host.calls.length = 0;
    host.hold('default_window_icon');
    host.hold('tray|get_by_id');
    window.dispatchEvent(new Event('pagehide'));
    expect(icons()).toEqual([ICON]);
    await advance(2000);
    expect(icons()).toEqual([ICON]);
    expect(tones()).toEqual([]);
  });
});

describe('one card at a time', () => {
  test('a changed card takes its place among the unread (pinned first, newest first) or leaves; the window follows; no list is fetched', async () => {
    const view = await mount();
    broadcast([item('1', 1, { isTop: true }), item('2', 2, { updateTime: '2026-12-17T09:00:00' }), item('3', 3)]);
    const names = () => [...view.container.querySelectorAll('.message-box-content-item .chat-card-name')].map((n) => n.textContent);
    const badges = () => [...view.container.querySelectorAll('.message-box-content-item .chat-card-badge')].map((n) => n.textContent);
    const lists = () => host.callsOf('http|fetch').length;
    const fetched = lists();
    await waitOnFakedTimers(() => expect(names()).toEqual(['name1', 'name2', 'name3']));
    const card = (c: unknown) => act(() => host.emit('chat-card', c));
    card(item('3', 4, { updateTime: '2026-12-17T10:00:00', lastMsgContent: { type: 'text', content: '新' } }));
    await waitOnFakedTimers(() => expect(names()).toEqual(['name1', 'name3', 'name2']));
    expect(badges()).toEqual(['1', '4', '2']);
    card(item('2', 0));
    card(item('9', 1, { updateTime: '2026-12-17T07:00:00' }));
    await waitOnFakedTimers(() => expect(names()).toEqual(['name1', 'name3', 'name9']));
    card({ fromId: '' });
    card(item('1', 0, { isTop: true }));
    card(item('3', 0));
    await waitOnFakedTimers(() => expect(ops('window|set_size').at(-1)).toEqual({ label: 'massage-box', value: { width: 280, height: 160 } }));
    expect(names()).toEqual(['name9']);
    card(item('9', 0));
    await waitOnFakedTimers(() => expect(names()).toEqual([]));
    await settle();
    expect(lists()).toBe(fetched);
  });
});

test('10,000 unread conversations: the rows in view and a few more are drawn, each at its offset; scrolling draws the others', { timeout: 60_000 }, async () => {
  const view = await mount();
  broadcast(Array.from({ length: 10000 }, (_, i) => item(String(i + 1), 1)));
  const area = view.container.querySelector('.message-box-content') as HTMLElement;
  const drawn = () => [...area.querySelectorAll('.chat-card-name')].map((n) => n.textContent);
  await waitOnFakedTimers(() => expect(drawn()[0]).toBe('name1'));
  expect(drawn().length).toBeLessThanOrEqual(30);
  expect((area.querySelector('.message-box-rows') as HTMLElement).style.height).toBe(`${70 * 10000}px`);
  await act(async () => {
    area.scrollTop = 70 * 10000 - 350;
    fireEvent.scroll(area);
    await vi.advanceTimersByTimeAsync(200);
  });
  expect(drawn()).toContain('name10000');
  expect(drawn()).not.toContain('name1');
  expect([...area.querySelectorAll('.message-box-content-item')].at(-1)!.getAttribute('style')).toContain(`translateY(${70 * 9999}px)`);
});

describe('start-up', () => {
  test('conversations unread before the page listened: it asks the home window once it listens, and asks the server nothing', async () => {
    homeUnread = [item('1', 2, { isTop: true }), item('3', 1)];
    const view = await mount();
    await waitOnFakedTimers(() => expect(rows(view)).toHaveLength(2));
    await advance(400);
    expect(icons()).toEqual([null]);
    // Asked after every listener is in place: a list the home window tells meanwhile is heard.
    const asked = host.calls.indexOf(asks()[0]);
    const listened = host.calls.map((c, i) => (c.cmd === 'event|listen' ? i : -1)).filter((i) => i >= 0);
    expect(asks().map((c) => c.args)).toEqual([{ target: 'home', event: 'chat-unread-ask', payload: { label: 'massage-box' } }]);
    expect(Math.max(...listened)).toBeLessThan(asked);
    expect(server.paths()).toEqual([]);
  });

  test('the home window\'s answer and its broadcasts come in the order it made them: the later one holds', async () => {
    homeUnread = 'held';
    const view = await mount();
    // The list told while the page asked, then the answer made after it.
    broadcast([item('9', 1)]);
    act(() => host.emit('chat-unread', [item('1', 2), item('3', 1)]));
    await waitOnFakedTimers(() => expect(rows(view)).toHaveLength(2));
    broadcast([item('9', 1)]);
    await waitOnFakedTimers(() => expect(rows(view)).toHaveLength(1));
  });

  test('with nothing unread the default picture is put back', async () => {
    await mount();
    await waitOnFakedTimers(() => expect(icons()).toEqual([ICON]));
  });
});

describe('the pop-up', () => {
  test('hover: beside the icon on the pointer\'s screen, centred on the pointer; rows capped and scrolled', async () => {
    host.on('window|monitor_from_point', () => ({
      name: 'S',
      position: { x: 0, y: 0 },
      size: { width: 1920, height: 1080 },
      scaleFactor: 1.25,
      workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1030 } },
    }));
    host.on('tray|get_by_id', () => 1);
    host.on('tray|rect', () => ({ position: { x: 1490, y: 1040 }, size: { width: 24, height: 24 } }));
    await mount();
    broadcast([item('1', 1), item('2', 1)]);
    await waitOnFakedTimers(() => expect(ops('window|set_size')).toHaveLength(1));
    host.calls.length = 0;
    act(() => host.emit('tray_enter', { x: 1500, y: 1050 }));
    await waitOnFakedTimers(() =>
      expect(host.calls.map((c) => c.cmd).filter((c) => c.startsWith('window|'))).toEqual([
        'window|monitor_from_point',
        'window|set_always_on_top',
        'window|set_position',
        'window|show',
        'window|set_focus',
      ]),
    );
    // 230 high, ending on the top of the panel the work area leaves out (1030 / 1.25 = 824).
    expect(ops('window|set_position')).toEqual([{ label: 'massage-box', value: { x: 1060, y: 594 } }]);

    broadcast(['1', '2', '3', '4', '5', '6', '7', '8'].map((id) => item(id, 1)));
    await waitOnFakedTimers(() => expect(ops('window|set_size').at(-1)).toEqual({ label: 'massage-box', value: { width: 280, height: 440 } }));
  });

  test('a row opens its conversation; the shortcut opens the first; with none, nothing', async () => {
    const view = await mount();
    const jumps = () => host.callsOf('event|emit').filter((c) => c.args.event === 'chat-list-jump').map((c) => c.args.payload.fromId);
    act(() => host.emit('openUnreadMsg', {}));
    await settle();
    expect(jumps()).toEqual([]);
    broadcast([item('1', 1), item('2', 4)]);
    await waitOnFakedTimers(() => expect(rows(view)).toHaveLength(2));
    fireEvent.click(rows(view)[1]);
    act(() => host.emit('openUnreadMsg', {}));
    await waitOnFakedTimers(() => expect(jumps()).toEqual(['2', '1']));
  });

  test.each([
    ['a success', ok()],
    ['a failure code', { body: { code: 500, msg: 'x', data: null } }],
  ])('忽略全部 answered with %s: emptied, stopped, counts reloaded, every card read in the home window, hidden', async (_, reply) => {
    server.routes['/v1/api/chat-list/read/all'] = () => reply as FakeHttpReply;
    const view = await mount();
    broadcast([item('1', 1)]);
    await advance(400);
    host.calls.length = 0;
    fireEvent.click(view.getByText('忽略全部'));
    await waitOnFakedTimers(() => expect(ops('window|hide')).toEqual([{ label: 'massage-box' }]));
    expect(rows(view)).toHaveLength(0);
    expect(host.callsOf('event|emit').map((c) => c.args.event)).toEqual(expect.arrayContaining(['on-unread-info', 'chat-read-all']));
    await waitOnFakedTimers(() => expect(icons()).toEqual([ICON]));
    await advance(2000);
    expect(icons()).toEqual([ICON]);
  });

  test('忽略全部 that never reaches the server changes nothing', async () => {
    server.routes['/v1/api/chat-list/read/all'] = () => {
      throw 'connection refused';
    };
    const view = await mount();
    broadcast([item('1', 1)]);
    fireEvent.click(view.getByText('忽略全部'));
    await settle();
    expect(rows(view)).toHaveLength(1);
    expect(host.callsOf('window|hide')).toEqual([]);
  });
});

test.each([
  [{ type: 'text', content: '<b>x</b>' }, '<b>x</b>'],
  [{ type: 'img', content: '{}' }, '[图片]'],
  [{ type: 'file', content: '{"name":"a.pdf","size":3}' }, '[文件] a.pdf'],
  [{ type: 'voice', content: '{"time":7}' }, '[语音] 7"'],
  [{ type: 'call', content: '{"time":65}' }, '[通话] 00:01:05'],
  [{ type: 'call', content: '{"time":0}' }, '[通话] 未接通'],
  [{ type: 'retraction', content: '' }, '[消息被撤回]'],
  [{ type: 'other', content: 'x' }, ''],
  [null, ''],
])('previewText(%j)', (content, expected) => {
  expect(previewText(content as never)).toBe(expected);
});

test.each([
  [1, '1'],
  [98, '98'],
  [99, '99+'],
  [1000, '99+'],
])('badge %s', (n, text) => expect(badgeText(n)).toBe(text));

describe('a tray that starts after the program, or goes away', () => {
  beforeEach(() => {
    host.on('window|is_focused', () => false);
    host.on('window|is_minimized', () => false);
    host.on('window|is_visible', () => true);
    host.on('notification|show', () => 1);
  });
  function trayComes(shown: boolean) {
    trayShown = shown;
    act(() => host.emit('tray_shown', shown));
  }

  test('unread while no tray showed the icon flashes once one does, without a second tone; a tray gone stops it', async () => {
    trayShown = false;
    await mount();
    host.calls.length = 0;
    broadcast([item('1', 2)]);
    await advance(1000);
    expect(icons()).toEqual([]);
    expect(ops('notification|show')).toHaveLength(1);
    expect(tones()).toEqual(['remind-short.wav']);

    trayComes(true);
    await waitOnFakedTimers(() => expect(ops('window|set_size')).toEqual([{ label: 'massage-box', value: { width: 280, height: 160 } }]));
    await advance(800);
    expect(icons()).toEqual([null, ICON]);
    expect(tones()).toHaveLength(1);

    // The tray goes: the flashing ends with the picture back; news is told by notifications.
    const flashed = icons().length;
    trayComes(false);
    await waitOnFakedTimers(() => expect(icons()).toHaveLength(flashed + 1));
    const after = icons().length;
    expect(icons().at(-1)).toBe(ICON);
    await advance(1200);
    expect(icons()).toHaveLength(after);
    broadcast([item('1', 3)]);
    await waitOnFakedTimers(() => expect(ops('notification|show')).toHaveLength(2));
    expect(icons()).toHaveLength(after);
  });

  test('a tray that comes while nothing is unread starts nothing', async () => {
    trayShown = false;
    await mount();
    host.calls.length = 0;
    trayComes(true);
    await advance(1200);
    expect(icons().filter((i) => i === null)).toEqual([]);
    expect(tones()).toEqual([]);
  });
});

describe('without a tray icon: desktop notifications', () => {
  let focused: boolean;
  let nextId: number;
  beforeEach(() => {
    host.on('tray|get_by_id', () => null);
    focused = false;
    nextId = 0;
    host.on('window|is_focused', (a) => a.label === 'home' && focused);
    host.on('window|is_minimized', () => false);
    host.on('window|is_visible', () => true);
    host.on('notification|show', (a) => (a.replaces ? a.replaces : ++nextId));
  });
  const shown = () => ops('notification|show').map((a) => [a.title, a.body, a.replaces ?? 0]);

  test('a rise in a conversation\'s unread count while home is not active: its name and preview, attention, one tone', async () => {
    // Unread while home was active (as at sign-in) is no news later.
    focused = true;
    homeUnread = [item('1', 2)];
    await mount();
    focused = false;
    broadcast([item('1', 2)]);
    await settle();
    expect(shown()).toEqual([]);
    const picture = { type: 'img', content: '{}' };
    broadcast([item('1', 3, { lastMsgContent: { type: 'text', content: '<i>又来</i>' } }), item('2', 1, { remark: '<b>老二</b>', lastMsgContent: picture })]);
    // As the message box's rows show them: the remark before the name, the preview of the kind.
    await waitOnFakedTimers(() =>
      expect(shown()).toEqual([
        ['name1', '<i>又来</i>', 0],
        ['<b>老二</b>', previewText(picture as never), 0],
      ]),
    );
    await waitOnFakedTimers(() => expect(tones()).toEqual(['remind-short.wav']));
    expect(ops('window|request_user_attention')).toEqual([{ label: 'home', value: 'Informational' }]);
    expect(icons()).toEqual([]);

    // The same counts again (a second broadcast of the same message): nothing new.
    broadcast([item('1', 3), item('2', 1)]);
    await settle();
    expect(shown()).toHaveLength(2);
    // A further message from one: its notification is replaced, not stacked.
    broadcast([item('1', 4), item('2', 1)]);
    await waitOnFakedTimers(() => expect(shown().at(-1)).toEqual(['name1', 'hi 1', 1]));
  });

  test('a name on several lines makes a one-line title; a file name loses the marks that reorder it', async () => {
    await mount();
    broadcast([]);
    const file = { type: 'file', content: JSON.stringify({ name: 'invoice\u202Efdp.sh', size: 1 }) };
    broadcast([item('1', 1, { name: 'Bob\r\n\nthe\u2028Builder', lastMsgContent: file })]);
    await waitOnFakedTimers(() => expect(shown()).toEqual([['Bob the Builder', '[文件] invoicefdp.sh', 0]]));
  });

  test('a click opens that conversation; one read elsewhere takes its notification away', async () => {
    await mount();
    broadcast([]);
    broadcast([item('1', 1), item('2', 1)]);
    await waitOnFakedTimers(() => expect(host.callsOf('notification|show')).toHaveLength(2));
    const [first] = host.callsOf('notification|show');
    act(() => {
      host.post(first.args.onAction, { action: 'default' });
    });
    await waitOnFakedTimers(() => expect(ops('event|emit').filter((e) => e.event === 'chat-list-jump').map((e) => e.payload.fromId)).toEqual(['1']));
    broadcast([item('2', 1)]);
    await waitOnFakedTimers(() => expect(ops('notification|close')).toEqual([{ id: 1 }]));
  });

  test('home active, the setting off, or a tray icon: no notification; minimised, home is not active', async () => {
    await mount();
    broadcast([]);
    focused = true;
    broadcast([item('1', 1)]);
    await settle();
    expect(shown()).toEqual([]);
    // Minimised by its close button, still marked active by the window system.
    host.on('window|is_minimized', (a) => a.label === 'home');
    broadcast([item('1', 2)]);
    await waitOnFakedTimers(() => expect(shown()).toEqual([['name1', 'hi 1', 0]]));
    // Its attention and tone too, before the log is cleared.
    await waitOnFakedTimers(() => expect([ops('window|request_user_attention'), tones()]).toEqual([[{ label: 'home', value: 'Informational' }], ['remind-short.wav']]));
    host.calls.length = 0;
    focused = false;
    storeSets({ ...SETS, friendMsgNotify: false });
    broadcast([item('1', 2)]);
    await settle();
    expect(shown()).toEqual([]);
    storeSets(SETS);
    host.on('tray|get_by_id', () => TRAY);
    broadcast([item('1', 3)]);
    await settle();
    expect(shown()).toEqual([]);
    expect(ops('window|request_user_attention')).toEqual([]);
  });
});

test('without a tray icon, the list seen before the settings are stored is the one news is measured against', async () => {
  host.on('tray|get_by_id', () => null);
  host.on('window|is_focused', () => false);
  host.on('notification|show', () => 1);
  storeSets(null);
  // The home window's answer and a sign-in's first broadcast come before the home window has stored
  // the settings; the first message after that is news.
  homeUnread = [item('1', 2)];
  await mount();
  broadcast([item('1', 2)]);
  await settle();
  expect(host.callsOf('notification|show')).toEqual([]);
  storeSets(SETS);
  broadcast([item('1', 2), item('2', 1)]);
  await waitOnFakedTimers(() => expect(host.callsOf('notification|show').map((c) => c.args.title)).toEqual(['name2']));
});
