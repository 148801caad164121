import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import type { VideoSignal } from '../../core/records';
import { calleeRingLimitMs, callTiming } from '../../core/calls';
import { installFakeHost, type FakeHost, type FakeHttpReply } from '../../test/fakeHost';
import { ok, serveRoutes, type FakeServer } from '../../test/server';
import { CallSession, HANGUP_REQUEST_TIMEOUT_MS, cssString, readCallParams, readIceServers } from './call';
import VideoChat from './index';

// ---- WebRTC and media stand-ins: they record what the page asks of them. ----

class FakeTrack {
  enabled = true;
  stopped = false;
  constructor(readonly kind: 'audio' | 'video') {}
  stop() {
    this.stopped = true;
  }
}

class FakeStream {
  constructor(readonly tracks: FakeTrack[]) {}
  getTracks = () => this.tracks;
  getAudioTracks = () => this.tracks.filter((t) => t.kind === 'audio');
  getVideoTracks = () => this.tracks.filter((t) => t.kind === 'video');
}

const desc = (type: string, sdp: string) => ({ type, sdp, toJSON: () => ({ type, sdp }) });

class FakePeerConnection {
  static last: FakePeerConnection;
  log: string[] = [];
  added: unknown[] = [];
  localDescription: ReturnType<typeof desc> | null = null;
  remoteDescription: unknown = null;
  iceConnectionState = 'new';
  closed = false;
  onicecandidate: ((e: unknown) => void) | null = null;
  ontrack: ((e: unknown) => void) | null = null;
  oniceconnectionstatechange: (() => void) | null = null;
  constructor(readonly config: RTCConfiguration) {
    FakePeerConnection.last = this;
  }
  addTransceiver(kind: string, init: { direction: string }) {
    this.log.push(`${init.direction} ${kind}`);
  }
  addTrack(track: FakeTrack) {
    this.log.push('addTrack ' + track.kind);
  }
  async createOffer() {
    this.log.push('createOffer');
    return { type: 'offer', sdp: 'offer-sdp' };
  }
  async createAnswer() {
    this.log.push('createAnswer');
    return { type: 'answer', sdp: 'answer-sdp' };
  }
  async setLocalDescription(d: { type: string; sdp: string }) {
    this.localDescription = desc(d.type, d.sdp);
  }
  async setRemoteDescription(d: { type: string }) {
    this.log.push('setRemote ' + d.type);
    this.remoteDescription = d;
  }
  async addIceCandidate(c: { candidate: string }) {
    this.log.push('addIce ' + c.candidate);
    this.added.push(c);
  }
  close() {
    this.closed = true;
  }
  setIce(state: string) {
    this.iceConnectionState = state;
    this.oniceconnectionstatechange?.();
  }
}

class Plain {
  constructor(init: object) {
    Object.assign(this, init);
  }
}

let host: FakeHost;
let getUserMedia: ReturnType<typeof vi.fn>;
/** Bodies of the API requests by path, in order. */
let server: FakeServer;

const PEER = '9';
const api = (path: string) => server.sent(path);
const RECORD = '/v1/api/message/send/to/user';

function store(params: unknown, sets: unknown = { audioVideoTone: true }, localSets?: unknown) {
  localStorage.setItem('user7', JSON.stringify({ 'video-chat': params, 'user-sets': sets, ...(localSets ? { 'user-local-sets': localSets } : {}) }));
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  vi.stubGlobal('RTCPeerConnection', FakePeerConnection);
  vi.stubGlobal('RTCSessionDescription', Plain);
  vi.stubGlobal('RTCIceCandidate', Plain);
  getUserMedia = vi.fn(async (c: MediaStreamConstraints) => new FakeStream([new FakeTrack('audio'), ...(c.video ? [new FakeTrack('video')] : [])]));
  Object.defineProperty(navigator, 'mediaDevices', { value: { getUserMedia }, configurable: true });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  host = installFakeHost({ label: 'video-chat', windows: ['home', 'video-chat'], session: { user_id: '7', token: 't' } });
  server = serveRoutes(
    host,
    {
      [RECORD]: (r) => ok({ id: 'm1', fromId: '7', msgContent: r.json.msgContent }),
      '/v1/api/chat-list/detail/*': () => ok({ fromId: PEER, name: '鲍勃', remark: '', portrait: 'http://s/p") , url("http://evil/x.png' }),
    },
    { otherwise: () => ok() },
  );
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const closes = () => host.callsOf('window|close').length;
const rings = () => host.callsOf('audio').map((c) => c.args.filename);
const signal = (type: string, extra: object = {}, fromId = PEER) => ({ type, fromId, ...extra }) as VideoSignal;

function session(isSender: boolean, isOnlyAudio = false) {
  const toasts: string[] = [];
  const call = new CallSession({ userId: PEER, isSender, isOnlyAudio }, { toast: (m) => toasts.push(m), closeWindow: () => host.bridge.invoke('window|close', { label: 'video-chat' }), onChange: () => {} });
  call.start([]);
  return { call, toasts, pc: FakePeerConnection.last };
}

describe('hand-over and settings', () => {
  test.each([
    [{ userId: '9', isSender: true, isOnlyAudio: true }, { userId: '9', isSender: true, isOnlyAudio: true }],
    [{ userId: 9, isSender: 'yes' }, { userId: '9', isSender: false, isOnlyAudio: false }],
    [{ userId: '' }, null],
    [null, null],
    ['9', null],
  ])('call params %j', (stored, expected) => {
    expect(readCallParams(stored)).toEqual(expected);
  });

  test.each([
    [undefined, []],
    [{ iceServers: 'stun:x' }, []],
    [
      { iceServers: [{ url: 'stun:stun.example:3478' }, { urls: ['turn:t.example', 'http://no'], username: 'u', credential: 'c' }, { urls: 'javascript:x' }, null, { urls: [] }] },
      [{ urls: 'stun:stun.example:3478' }, { urls: 'turn:t.example', username: 'u', credential: 'c' }],
    ],
  ])('ICE servers from local settings %j', (localSets, expected) => {
    expect(readIceServers(localSets)).toEqual(expected);
  });

  test.each([
    ['http://s/p.png', '"http://s/p.png"'],
    ['a") , url("http://evil', '"a\\") , url(\\"http://evil"'],
    ['back\\slash\nline', '"back\\\\slash\\a line"'],
  ])('portrait %j as a CSS string', (text, css) => {
    expect(cssString(text)).toBe(css);
  });
});

describe('caller', () => {
  test('rings after 3 s until connected; offers on accept with its media; queues early candidates; counts only once connected', async () => {
    store({ userId: PEER, isSender: true, isOnlyAudio: false });
    const { call, pc } = session(true);
    await settle();
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true, video: true });
    expect(pc.log).toEqual(['addTrack audio', 'addTrack video']);
    expect(rings()).toEqual([]);
    await advance(3000);
    expect(rings()).toEqual(['remind.wav']);

    // Signals from anyone but the peer, or of the callee's role, change nothing.
    call.onSignal(signal('accept', {}, '5'));
    call.onSignal(signal('offer', { desc: { type: 'offer', sdp: 'x' } }));
    call.onSignal(signal('hangup', {}, '5'));
    await settle();
    expect(api('/v1/api/video/offer')).toEqual([]);

    call.onSignal(signal('accept'));
    await settle();
    expect(api('/v1/api/video/offer')).toEqual([{ userId: PEER, desc: { type: 'offer', sdp: 'offer-sdp' } }]);

    call.onSignal(signal('candidate', { candidate: { candidate: 'c1', sdpMid: '0' } }));
    await settle();
    expect(pc.added).toEqual([]);
    call.onSignal(signal('answer', { desc: { type: 'answer', sdp: 'a' } }));
    await settle();
    expect(pc.log.slice(2)).toEqual(['createOffer', 'setRemote answer', 'addIce c1']);

    pc.onicecandidate!({ candidate: { toJSON: () => ({ candidate: 'mine', sdpMid: '0' }) } });
    pc.onicecandidate!({ candidate: null });
    await settle();
    expect(api('/v1/api/video/candidate')).toEqual([{ userId: PEER, candidate: { candidate: 'mine', sdpMid: '0' } }]);

    // Checking is not connected: it still rings and the time stands.
    pc.setIce('checking');
    await advance(3000);
    expect(call.view.connected).toBe(false);
    expect(call.view.seconds).toBe(0);
    expect(rings()).toHaveLength(2);
    pc.setIce('connected');
    await advance(3000);
    expect(call.view.connected).toBe(true);
    expect(call.view.seconds).toBe(3);
    expect(rings()).toHaveLength(2);
    pc.setIce('disconnected');
    pc.setIce('connected');
    await advance(2000);
    expect(call.view.seconds).toBe(5);
  });

  test('hang-up: one record with the time, on-hang-up, the server told, then the window closes; a second press sends nothing', async () => {
    store({ userId: PEER, isSender: true, isOnlyAudio: false });
    const { call, pc } = session(true);
    await settle();
    pc.setIce('connected');
    await advance(4000);
    const heard: unknown[] = [];
    await host.bridge.invoke('event|listen', { event: 'on-hang-up', target: { kind: 'Any' }, handler: host.bridge.transformCallback((e) => heard.push(e.payload)) });
    void call.hangUp();
    void call.hangUp();
    await settle();
    await call.hangUp();
    await settle();
    const content = JSON.stringify({ time: 4, type: 'video' });
    expect(api(RECORD)).toEqual([{ toUserId: PEER, msgContent: { type: 'call', content } }]);
    expect(heard).toEqual([{ toUserId: PEER, data: { id: 'm1', fromId: '7', msgContent: { type: 'call', content } } }]);
    expect(server.paths().slice(-2)).toEqual([RECORD, '/v1/api/video/hangup']);
    expect(closes()).toBe(1);
    expect(pc.closed).toBe(true);
    expect(call.view.localStream!.getTracks().every((t) => (t as unknown as FakeTrack).stopped)).toBe(true);
    await advance(10000);
    expect(call.view.seconds).toBe(4);
    expect(rings()).toEqual([]);
  });

  test('hang-up with a server that never answers still closes the window, with one record', async () => {
    store({ userId: PEER, isSender: true, isOnlyAudio: true });
    server.hold(RECORD);
    server.hold('/v1/api/video/hangup');
    const { call } = session(true, true);
    await settle();
    void call.hangUp();
    await advance(HANGUP_REQUEST_TIMEOUT_MS);
    expect(closes()).toBe(0);
    void call.hangUp();
    await advance(HANGUP_REQUEST_TIMEOUT_MS);
    expect(closes()).toBe(1);
    expect(api(RECORD)).toEqual([{ toUserId: PEER, msgContent: { type: 'call', content: '{"time":0,"type":"audio"}' } }]);
    expect(api('/v1/api/video/hangup')).toHaveLength(1);
  });

  test.each([
    [true, 1, 1, 0],
    [false, 0, 0, 2000],
  ])('a failed connection ends the call with its toast (caller %s: %i records, %i hang-ups, closing after %i ms)', async (isSender, records, hangups, delay) => {
    store({ userId: PEER, isSender, isOnlyAudio: false });
    const { pc, toasts } = session(isSender);
    await settle();
    pc.setIce('failed');
    await advance(delay);
    expect(toasts).toEqual(['通话连接失败~']);
    expect(api(RECORD)).toHaveLength(records);
    expect(api('/v1/api/video/hangup')).toHaveLength(hangups);
    expect(closes()).toBe(1);
    expect(pc.closed).toBe(true);
  });
});

describe('the invitation and how an unanswered call ends', () => {
  const INVITE = '/v1/api/video/invite';
  const handedOver = () => JSON.parse(localStorage.getItem('user7')!)['video-chat'];

  test('the caller\'s window invites; the callee\'s does not', async () => {
    store({ userId: PEER, isSender: true, isOnlyAudio: true });
    session(true, true);
    await settle();
    expect(api(INVITE)).toEqual([{ userId: PEER, isOnlyAudio: true }]);
    cleanup();
    server.seen.length = 0;
    session(false);
    await settle();
    expect(api(INVITE)).toEqual([]);
  });

  test.each([
    ['refused', { body: { code: 403, msg: '对方不是你的好友', data: null } }, '呼叫失败: 对方不是你的好友'],
    ['a server error', { status: 500, body: 'oops' }, '呼叫失败: '],
  ] as [string, FakeHttpReply, string][])('an invitation %s: why, no record, no hang-up, closed 2 s later', async (_n, reply, text) => {
    server.routes[INVITE] = () => reply;
    store({ userId: PEER, isSender: true, isOnlyAudio: false });
    const { toasts, pc } = session(true);
    await advance(1999);
    expect(toasts).toHaveLength(1);
    expect(toasts[0].startsWith(text) && toasts[0].length > '呼叫失败: '.length).toBe(true);
    expect(closes()).toBe(0);
    await advance(1);
    expect(closes()).toBe(1);
    expect([api(RECORD), api('/v1/api/video/hangup'), pc.closed]).toEqual([[], [], true]);
    expect(handedOver().ended).toBe(true);
  });

  test('the shipped ring limits: a minute for the caller, 70 s for the callee', () => {
    // The test build of the program shortens the limit; these tests run the shipped value.
    expect(callTiming.ringLimitMs).toBe(60_000);
    expect(calleeRingLimitMs()).toBe(70_000);
  });

  test('unanswered for the ring limit: "对方无应答~", one record of 0 s, the hang-up, closed once the text was shown', async () => {
    store({ userId: PEER, isSender: true, isOnlyAudio: false });
    const { call, toasts } = session(true);
    await advance(callTiming.ringLimitMs - 1);
    expect([toasts, api(RECORD), closes()]).toEqual([[], [], 0]);
    const ringsBefore = rings().length;
    await advance(1);
    expect(toasts).toEqual(['对方无应答~']);
    expect(api(RECORD)).toEqual([{ toUserId: PEER, msgContent: { type: 'call', content: '{"time":0,"type":"video"}' } }]);
    expect(api('/v1/api/video/hangup')).toEqual([{ userId: PEER }]);
    expect(closes()).toBe(0);
    await advance(2000);
    expect(closes()).toBe(1);
    expect(rings()).toHaveLength(ringsBefore);
    expect(call.view.ending).toBe(true);
  });

  test('a call accepted before the limit is not ended by it', async () => {
    store({ userId: PEER, isSender: true, isOnlyAudio: false });
    const { call, toasts } = session(true);
    await advance(callTiming.ringLimitMs - 1000);
    call.onSignal(signal('accept'));
    await advance(callTiming.ringLimitMs);
    expect([toasts, api(RECORD), closes(), call.view.ending]).toEqual([[], [], 0, false]);
  });

  test('a callee whose caller never hangs up rings until the limit and its margin: "来电超时未接听~", the server told, no record, closed', async () => {
    store({ userId: PEER, isSender: false, isOnlyAudio: true });
    const { call, toasts, pc } = session(false, true);
    await advance(calleeRingLimitMs() - 1);
    expect([toasts, api('/v1/api/video/hangup'), closes(), call.view.ending]).toEqual([[], [], 0, false]);
    expect(calleeRingLimitMs()).toBeGreaterThan(callTiming.ringLimitMs);
    const ringsBefore = rings().length;
    await advance(1);
    expect(toasts).toEqual(['来电超时未接听~']);
    expect([api(RECORD), api('/v1/api/video/hangup')]).toEqual([[], [{ userId: PEER }]]);
    await advance(2000);
    expect([closes(), pc.closed, handedOver().ended]).toEqual([1, true, true]);
    expect(rings()).toHaveLength(ringsBefore);
  });

  test.each([
    ['accepted', (call: CallSession) => call.accept(), [], false],
    ['hung up by the caller at its limit', (call: CallSession) => call.onSignal(signal('hangup')), ['对方已挂断~'], true],
  ] as [string, (call: CallSession) => unknown, string[], boolean][])('a callee %s is not ended again by its limit; no record from it', async (_n, act_, shown, ending) => {
    store({ userId: PEER, isSender: false, isOnlyAudio: false });
    const { call, toasts } = session(false);
    await advance(callTiming.ringLimitMs);
    await act(async () => void (await act_(call)));
    await advance(calleeRingLimitMs());
    expect([toasts, api(RECORD), api('/v1/api/video/hangup'), call.view.ending]).toEqual([shown, [], [], ending]);
    expect(closes()).toBe(ending ? 1 : 0);
  });

  test.each([
    [{ busy: true }, '对方忙线中~'],
    [{}, '对方已挂断~'],
  ])('the callee\'s hang-up %j before an answer shows %s; no record from this side', async (extra, text) => {
    store({ userId: PEER, isSender: true, isOnlyAudio: false });
    const { call, toasts } = session(true);
    await settle();
    call.onSignal(signal('hangup', extra));
    await advance(2000);
    expect([toasts, api(RECORD), closes()]).toEqual([[text], [], 1]);
    expect(handedOver().ended).toBe(true);
  });
});

test('a caller without camera and microphone still offers to receive the peer\'s media', async () => {
  store({ userId: PEER, isSender: true, isOnlyAudio: false });
  getUserMedia.mockRejectedValue(new DOMException('none', 'NotFoundError'));
  const { call, pc, toasts } = session(true);
  call.onSignal(signal('accept'));
  await settle();
  expect(toasts).toEqual(['相机/麦克风权限未允许~']);
  expect(pc.log).toEqual(['recvonly audio', 'recvonly video', 'createOffer']);
  expect(api('/v1/api/video/offer')).toHaveLength(1);
});

describe('callee', () => {
  test('no media and no answer before accept; then the waiting offer is answered with the media', async () => {
    store({ userId: PEER, isSender: false, isOnlyAudio: false });
    const { call, pc } = session(false);
    await settle();
    call.onSignal(signal('offer', { desc: { type: 'offer', sdp: 'o' } }));
    call.onSignal(signal('candidate', { candidate: { candidate: 'early' } }));
    await advance(3000);
    expect(getUserMedia).not.toHaveBeenCalled();
    expect(pc.log).toEqual([]);
    expect(api('/v1/api/video/answer')).toEqual([]);
    expect(rings()).toEqual(['remind.wav']);

    await call.accept();
    await settle();
    expect(api('/v1/api/video/accept')).toEqual([{ userId: PEER }]);
    expect(call.view.accepted).toBe(true);
    expect(call.view.connected).toBe(false);
    expect(getUserMedia).toHaveBeenCalledTimes(1);
    expect(pc.log).toEqual(['setRemote offer', 'addTrack audio', 'addTrack video', 'addIce early', 'createAnswer']);
    expect(api('/v1/api/video/answer')).toEqual([{ userId: PEER, desc: { type: 'answer', sdp: 'answer-sdp' } }]);
    await advance(6000);
    expect(rings()).toEqual(['remind.wav']);
  });

  test('the peer hangs up: toast, the ring stops, no record, the window closes 2 s later; a third user cannot end the call', async () => {
    store({ userId: PEER, isSender: false, isOnlyAudio: false });
    const { call, toasts } = session(false);
    await advance(3000);
    call.onSignal(signal('hangup', {}, '5'));
    await advance(3000);
    expect(toasts).toEqual([]);
    expect(rings()).toHaveLength(2);
    call.onSignal(signal('hangup'));
    await advance(1999);
    expect(toasts).toEqual(['对方已挂断~']);
    expect(closes()).toBe(0);
    await advance(1);
    expect(closes()).toBe(1);
    await advance(6000);
    expect(rings()).toHaveLength(2);
    expect(api(RECORD)).toEqual([]);
  });

  test('camera refused: toast, and the call goes on (the answer without media)', async () => {
    store({ userId: PEER, isSender: false, isOnlyAudio: false });
    getUserMedia.mockRejectedValue(new DOMException('denied', 'NotAllowedError'));
    const { call, pc, toasts } = session(false);
    await settle();
    await call.accept();
    call.onSignal(signal('offer', { desc: { type: 'offer', sdp: 'o' } }));
    await settle();
    expect(toasts).toEqual(['相机/麦克风权限未允许~']);
    expect(pc.log).toEqual(['setRemote offer', 'createAnswer']);
    call.toggleMic();
    expect(call.view.micOn).toBe(false);
  });
});

test.each([
  [{ audioVideoTone: false }, 0],
  [null, 0],
])('no ring with the tone setting %j', async (sets, count) => {
  store({ userId: PEER, isSender: true, isOnlyAudio: false }, sets);
  session(true);
  await advance(9000);
  expect(rings()).toHaveLength(count);
});

test('the ring stops when the tone is switched off while it rings', async () => {
  store({ userId: PEER, isSender: true, isOnlyAudio: false });
  session(true);
  await advance(3000);
  store({ userId: PEER, isSender: true, isOnlyAudio: false }, { audioVideoTone: false });
  await advance(9000);
  expect(rings()).toHaveLength(1);
});

describe('the page', () => {
  function renderPage() {
    return render(
      <ToastProvider>
        <VideoChat />
      </ToastProvider>,
    );
  }
  const buttons = (c: HTMLElement) => [...c.querySelectorAll('.operate')].map((b) => b.getAttribute('data-op'));

  test('audio-only callee: no camera button, the accept button until accepted, the peer shown; the close button hangs up', async () => {
    store({ userId: PEER, isSender: false, isOnlyAudio: true }, { audioVideoTone: true }, { iceServers: [{ url: 'stun:s:3478' }] });
    const view = renderPage();
    await settle();
    expect(FakePeerConnection.last.config).toEqual({ iceServers: [{ urls: 'stun:s:3478' }] });
    expect(buttons(view.container)).toEqual(['mic', 'hangup', 'accept']);
    expect(view.container.querySelector('.dots')!.textContent).toBe('对方请求视频通话');
    expect(view.container.querySelector('.info-bar')!.textContent).toBe('鲍勃');
    // The address stays inside one quoted CSS string.
    const cover = view.container.querySelector('.video-cover') as HTMLElement;
    expect(cover.style.backgroundImage).toBe('url("http://s/p\\") , url(\\"http://evil/x.png")');

    // A signal of the peer is applied; the same from a third user is not.
    host.emit('on-receive-video', signal('hangup', {}, '5'));
    await advance(3000);
    expect(view.container.querySelector('.toast')).toBeNull();

    fireEvent.click(view.container.querySelector('[data-op="accept"]')!);
    await settle();
    expect(buttons(view.container)).toEqual(['mic', 'hangup']);
    FakePeerConnection.last.setIce('connected');
    await advance(2000);
    expect(view.container.querySelector('.dots')!.textContent).toBe('正在语音通话中');
    expect(view.container.querySelector('.call-time')!.textContent).toBe('00:00:02');
    expect(getUserMedia).toHaveBeenCalledWith({ audio: true, video: false });

    fireEvent.click(view.container.querySelector('[data-op="mic"] i')!);
    expect(view.container.querySelector('[data-op="mic"] i')!.className).toContain('icon-yuyin-ban');

    const closeButton = [...view.container.querySelectorAll('.window-operation [role="button"]')].at(-1)!;
    fireEvent.click(closeButton);
    await settle();
    expect(api(RECORD)).toEqual([{ toUserId: PEER, msgContent: { type: 'call', content: '{"time":2,"type":"audio"}' } }]);
    expect(closes()).toBe(1);
  });

  test('video caller: swapping the videos only once connected; the peer hanging up shows the toast', async () => {
    store({ userId: PEER, isSender: true, isOnlyAudio: false });
    const view = renderPage();
    await settle();
    expect(buttons(view.container)).toEqual(['mic', 'hangup', 'camera']);
    expect(view.container.querySelector('.dots')!.textContent).toBe('正在等待对方接听');
    const local = view.container.querySelector('.local-video')!;
    const remote = view.container.querySelector('.remote-video')!;
    fireEvent.click(local);
    expect(local.className).toContain('min-window');
    expect((remote as HTMLElement).style.display).toBe('none');

    FakePeerConnection.last.setIce('completed');
    await settle();
    expect(view.container.querySelector('.video-cover')).toBeNull();
    expect((remote as HTMLElement).style.display).toBe('');
    fireEvent.click(local);
    expect([local.className, remote.className]).toEqual(['local-video max-window', 'remote-video min-window']);
    fireEvent.click(local);
    expect(local.className).toContain('max-window');
    fireEvent.click(remote);
    expect([local.className, remote.className]).toEqual(['local-video min-window', 'remote-video max-window']);

    fireEvent.click(view.container.querySelector('[data-op="camera"]')!);
    expect(view.container.querySelector('[data-op="camera"] i')!.className).toContain('icon-shipin-ban');

    host.emit('on-receive-video', signal('hangup'));
    await settle();
    expect(view.container.querySelector('.toast')!.textContent).toBe('对方已挂断~');
    await advance(2000);
    expect(closes()).toBe(1);
  });

  test('without a hand-over: no call is placed, the window says so and offers no call buttons; its close button closes it', async () => {
    store(null);
    const view = renderPage();
    await settle();
    expect(server.seen).toEqual([]);
    expect(getUserMedia).not.toHaveBeenCalled();
    expect(closes()).toBe(0);
    expect(view.container.querySelector('.dots')!.textContent).toBe('没有进行中的通话');
    expect(view.container.querySelectorAll('[data-op]')).toHaveLength(0);
    fireEvent.click([...view.container.querySelectorAll('.window-operation [role="button"]')].at(-1)!);
    await settle();
    expect(closes()).toBe(1);
  });
});
