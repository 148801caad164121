import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from '../fakeHost';
import type { FakeHost } from '../fakeHost';
import { WS_CONNECTED_EVENT, WsClientImpl } from '../../core/ws';
import { setStorage } from '../../core/storage';

let host: FakeHost;
let client: WsClientImpl;
let log: ReturnType<typeof vi.spyOn>;
let nextConnection: number;

const connects = () => host.callsOf('websocket|connect');
const sends = () => host.callsOf('websocket|send').map((c) => c.args);
const hearts = () => sends().filter((a) => a.message.type === 'Text' && a.message.data === 'heart');
const emitted = () => host.callsOf('event|emit').map((c) => [c.args.event, c.args.payload]);
/** The pushes relayed, without the announcements of an open connection. */
const relayed = () => emitted().filter(([event]) => event !== WS_CONNECTED_EVENT);

/** The client has taken what the test just gave it (an answer, a frame): a task passes, and with
 * it all the client chains on it. The clock stands still meanwhile (vi.waitFor would move it). */
const taken = () => vi.advanceTimersByTimeAsync(0);

/** Opens the pending attempt; returns a function that posts to its channel (false once the
 * page no longer listens to it). */
async function open(): Promise<(m: unknown) => boolean> {
  const call = connects().at(-1)!;
  const opened = emitted().length - relayed().length;
  call.resolve(nextConnection++);
  await taken();
  expect(emitted().length - relayed().length).toBe(opened + 1); // told to every window
  return (m) => host.post(call.args.onMessage, m);
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  host = installFakeHost({ label: 'home', windows: ['home'] });
  host.hold('websocket|connect');
  client = new WsClientImpl();
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
  nextConnection = 1;
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  host.uninstall();
});

describe('connecting', () => {
  test.each([
    ['absent', undefined, 'ws://127.0.0.1:9100/ws?x-token=tok'],
    ['empty', '', 'ws://127.0.0.1:9100/ws?x-token=tok'],
    ['set', 'ws://10.1.1.1:7000', 'ws://10.1.1.1:7000/ws?x-token=tok'],
  ])('serverWs %s', (_n, ws, url) => {
    if (ws !== undefined) setStorage('serverWs', ws);
    client.connect('tok');
    expect(connects().map((c) => c.args.url)).toEqual([url]);
    expect(connects()[0].args.onMessage).toHaveProperty('__channel');
  });

  test('a second connect while connecting or connected does nothing', async () => {
    client.connect('tok');
    client.connect('tok');
    await open();
    client.connect('other');
    expect(connects()).toHaveLength(1);
    expect(log.mock.calls).toEqual([['连接服务器']]);
  });

  test('the address with its token is never written to the console', async () => {
    client.connect('SECRET');
    connects()[0].reject('refused');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(JSON.stringify(log.mock.calls)).not.toContain('SECRET');
  });
});

describe('frames of an open connection', () => {
  const msg = { id: '1', fromId: '2', msgContent: { type: 'text', content: 'hi' }, isShowTime: false, updateTime: 't' };
  test.each([
    ['msg', { type: 'Text', data: JSON.stringify({ type: 'msg', content: msg }) }, [['on-receive-msg', msg]], false],
    ['notify', { type: 'Text', data: JSON.stringify({ type: 'notify', content: { n: 1 } }) }, [['on-receive-notify', { n: 1 }]], false],
    ['video', { type: 'Text', data: JSON.stringify({ type: 'video', content: { type: 'invite', fromId: '2' } }) }, [['on-receive-video', { type: 'invite', fromId: '2' }]], false],
    ['unknown type', { type: 'Text', data: JSON.stringify({ type: 'typing', content: {} }) }, [], false],
    ['inherited name as type', { type: 'Text', data: JSON.stringify({ type: 'toString', content: {} }) }, [], false],
    ['not JSON', { type: 'Text', data: 'heart ok' }, [], false],
    ['JSON but no frame', { type: 'Text', data: 'null' }, [], false],
    ['Ping', { type: 'Ping', data: [1, 2] }, [], false],
    ['Binary', { type: 'Binary', data: [1] }, [], false],
    ['Close with data', { type: 'Close', data: { code: 1000, reason: 'bye' } }, [], true],
    ['Close without data', { type: 'Close', data: null }, [], true],
    ['read error', 'connection reset by peer', [], true],
    ['an item without type', { data: 'x' }, [], true],
  ] as [string, unknown, unknown[], boolean][])('%s', async (_n, message, events, lost) => {
    client.connect('tok');
    const post = await open();
    post(message);
    await taken();
    expect(relayed()).toEqual(events);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(connects()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(connects()).toHaveLength(lost ? 2 : 1);
    expect((log.mock.calls as unknown[][]).some(([t]) => t === '关闭连接')).toBe(lost);
    if (typeof message === 'string') expect(log.mock.calls).toContainEqual([message]);
    if (lost) expect(connects()[1].args.url).toBe('ws://127.0.0.1:9100/ws?x-token=tok');
  });
});

describe('heartbeat and reconnection', () => {
  test('"heart" every 9,900 ms, only once open', async () => {
    client.connect('tok');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(hearts()).toHaveLength(0);
    await open();
    await vi.advanceTimersByTimeAsync(9_899);
    expect(hearts()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(hearts()).toEqual([{ id: 1, message: { type: 'Text', data: 'heart' } }]);
    await vi.advanceTimersByTimeAsync(9_900);
    expect(hearts()).toHaveLength(2);
  });

  test('a failing heartbeat is ignored', async () => {
    host.on('websocket|send', () => {
      throw 'unknown connection';
    });
    client.connect('tok');
    await open();
    await vi.advanceTimersByTimeAsync(9_900 * 3);
    expect(hearts()).toHaveLength(3);
    expect(connects()).toHaveLength(1);
  });

  test('after a loss: heartbeat stops, the old connection is closed, and nothing is relayed twice', async () => {
    client.connect('tok');
    const first = await open();
    first({ type: 'Close', data: null });
    await taken();
    // The dropped connection is closed by us; its heartbeat is gone.
    expect(sends()).toContainEqual({ id: 1, message: { type: 'Close', data: null } });
    await vi.advanceTimersByTimeAsync(5_000);
    const second = await open();
    const frame = { type: 'Text', data: JSON.stringify({ type: 'msg', content: { id: 'm1' } }) };
    first(frame); // a late delivery on the old channel
    second(frame);
    await taken();
    expect(relayed()).toEqual([['on-receive-msg', { id: 'm1' }]]);
    await vi.advanceTimersByTimeAsync(9_900);
    expect(hearts().map((h) => h.id)).toEqual([2]);
  });

  test('every open, the first and each reconnection, is told to every window; a failed attempt is not', async () => {
    client.connect('tok');
    connects()[0].reject('connection refused');
    await taken();
    expect(emitted()).toEqual([]);
    await vi.advanceTimersByTimeAsync(5_000);
    const post = await open();
    expect(emitted()).toEqual([[WS_CONNECTED_EVENT, {}]]);
    post({ type: 'Close', data: null });
    await taken();
    await vi.advanceTimersByTimeAsync(5_000);
    await open();
    expect(emitted()).toEqual([[WS_CONNECTED_EVENT, {}], [WS_CONNECTED_EVENT, {}]]);
  });

  test('a connection given up is forgotten: a late frame on it before the retry is not relayed', async () => {
    client.connect('tok');
    const post = await open();
    // A loss that leaves the channel open (a close or a read error would end it).
    post({ data: 'no type' });
    await taken();
    expect(post({ type: 'Text', data: JSON.stringify({ type: 'msg', content: { id: 'late' } }) })).toBe(true);
    await taken();
    expect(relayed()).toEqual([]);
    expect(connects()).toHaveLength(1);
  });

  test('a loss while a reconnection waits changes nothing', async () => {
    client.connect('tok');
    const post = await open();
    post('read error one');
    post({ type: 'Close', data: null });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(connects()).toHaveLength(2);
  });

  test('with the server down for good: 200 further attempts 5,000 ms apart, then none', async () => {
    host.on('websocket|connect', () => {
      throw 'connection refused';
    });
    client.connect('tok');
    await taken();
    await vi.advanceTimersByTimeAsync(5_000 * 199);
    expect(connects()).toHaveLength(200);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(connects()).toHaveLength(201);
    await vi.advanceTimersByTimeAsync(5_000 * 10);
    expect(connects()).toHaveLength(201);
    expect(new Set(connects().map((c) => c.args.url))).toEqual(new Set(['ws://127.0.0.1:9100/ws?x-token=tok']));
  });

  test('the attempt count starts over after a successful open', async () => {
    let up = false;
    let id = 10;
    host.on('websocket|connect', () => {
      if (!up) throw 'connection refused';
      return id++;
    });
    client.connect('tok');
    await taken();
    await vi.advanceTimersByTimeAsync(5_000 * 150);
    up = true;
    await vi.advanceTimersByTimeAsync(5_000);
    const opened = host.callsOf('websocket|connect').at(-1)!;
    up = false;
    host.post(opened.args.onMessage, { type: 'Close', data: null });
    await taken();
    await vi.advanceTimersByTimeAsync(5_000 * 150);
    // 151 + 1 + 150: past the limit in total, yet still trying ...
    expect(connects()).toHaveLength(302);
    // ... until 200 in a row have failed.
    await vi.advanceTimersByTimeAsync(5_000 * 60);
    expect(connects()).toHaveLength(352);
  });
});

describe('nothing piles up across reconnections', () => {
  test.each([
    ['a close', { type: 'Close', data: null }],
    ['a read error', 'connection reset without closing handshake'],
  ])('the channel of a connection is let go with %s, its last message', async (_n, last) => {
    client.connect('tok');
    const post = await open();
    expect(post({ type: 'Ping', data: [] })).toBe(true);
    expect(post(last)).toBe(true);
    await taken();
    expect(post({ type: 'Text', data: '{}' })).toBe(false);
  });

  test('a connect() while a retry waits, then a loss: the next retry still comes', async () => {
    client.connect('tok');
    const first = await open();
    first({ type: 'Close', data: null });
    await taken();
    // The home page connects again on its own before the retry is due.
    client.connect('tok');
    const second = await open();
    second({ type: 'Close', data: null });
    await taken();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(connects()).toHaveLength(3);
    await open();
    await vi.advanceTimersByTimeAsync(9_900);
    // One heartbeat, of the open connection only.
    expect(hearts().map((h) => h.id)).toEqual([3]);
  });
});

describe('a token the server refuses', () => {
  const refusals = () => relayed().filter(([event]) => event === 'session-refused');
  // Each case its own token: a window reports a token once.
  test.each([
    ['closes the connection with 4001', 'tok-close', async () => (await open())({ type: 'Close', data: { code: 4001, reason: 'invalid token' } })],
    ['answers the handshake with 401', 'tok-401', async () => connects().at(-1)!.reject('QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).')],
  ])('the server %s: no retry with that token, one report', async (_what, token, refuse) => {
    client.connect(token);
    await refuse();
    await taken();
    await vi.advanceTimersByTimeAsync(60_000);
    client.connect(token);
    expect(connects()).toHaveLength(1);
    expect(refusals()).toEqual([['session-refused', { token }]]);
  });

  test('any other close or failure is retried and reports nothing', async () => {
    client.connect('tok-o');
    (await open())({ type: 'Close', data: { code: 1001, reason: 'going away' } });
    await vi.advanceTimersByTimeAsync(5_000);
    connects().at(-1)!.reject('QWebSocketPrivate::processHandshake: Unhandled http status code: 503 (Service Unavailable).');
    await vi.advanceTimersByTimeAsync(5_000);
    expect(connects()).toHaveLength(3);
    expect(refusals()).toEqual([]);
  });
});
