// One call of the call window: its peer connection, its media, its signalling through the chat
// server and its timers. Kept apart from the page so that every step can be driven in tests.
import { ChatListApi, VideoApi } from '../../core/api';
import { calleeRingLimitMs, callTiming, markCallEnded, sendCallRecord, type VideoChatParams } from '../../core/calls';
import { errorText } from '../../core/http';
import { idText, type ChatListItem, type Id, type VideoSignal } from '../../core/records';
import { getUserStorage, type UserLocalSets, type UserSets } from '../../core/storage';
import { audio, detach } from '../../host';

export { readCallParams } from '../../core/calls';

export const RING_INTERVAL_MS = 3000;
export const PEER_HANGUP_CLOSE_MS = 2000;
/** How long each hang-up request may take before the window closes without its answer. */
export const HANGUP_REQUEST_TIMEOUT_MS = 5000;
export const RING_FILE = 'remind.wav';

export const TEXT = {
  peerHungUp: '对方已挂断~',
  mediaRefused: '相机/麦克风权限未允许~',
  connectionFailed: '通话连接失败~',
  inCall: '正在语音通话中',
  waiting: '正在等待对方接听',
  incoming: '对方请求视频通话',
  connecting: '正在连接',
  busy: '对方忙线中~',
  noAnswer: '对方无应答~',
  missed: '来电超时未接听~',
  inviteFailed: '呼叫失败: ',
  noCall: '没有进行中的通话',
} as const;

export interface CallView {
  peer: ChatListItem | null;
  /** The media path reached "connected" or "completed" (at least once). */
  connected: boolean;
  /** The callee pressed accept (and the server answered). */
  accepted: boolean;
  /** Hanging up or hung up by the peer: the window is about to close. */
  ending: boolean;
  seconds: number;
  micOn: boolean;
  cameraOn: boolean;
  localBig: boolean;
  localStream: MediaStream | null;
  remoteStream: MediaStream | null;
}

export interface CallDeps {
  toast: (message: string, error?: boolean, duration?: number) => void;
  closeWindow: () => void;
  onChange: (view: CallView) => void;
}

/** The user's relay and STUN servers from the local settings (`iceServers`), in the standard
 * form; entries that are not well formed are left out. None by default: host candidates only. */
export function readIceServers(localSets: unknown): RTCIceServer[] {
  const list = localSets && typeof localSets === 'object' ? (localSets as UserLocalSets).iceServers : undefined;
  if (!Array.isArray(list)) return [];
  const servers: RTCIceServer[] = [];
  for (const entry of list as unknown[]) {
    if (!entry || typeof entry !== 'object') continue;
    const e = entry as Record<string, unknown>;
    const raw = e.urls ?? e.url;
    const urls = (Array.isArray(raw) ? raw : [raw]).filter((u): u is string => typeof u === 'string' && /^(stun|stuns|turn|turns):/.test(u));
    if (urls.length === 0) continue;
    const server: RTCIceServer = { urls: urls.length === 1 ? urls[0] : urls };
    if (typeof e.username === 'string') server.username = e.username;
    if (typeof e.credential === 'string') server.credential = e.credential;
    servers.push(server);
  }
  return servers;
}

function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('timed out')), ms);
    promise.then(
      (v) => (clearTimeout(timer), resolve(v)),
      (e) => (clearTimeout(timer), reject(e)),
    );
  });
}


async function toneOn(): Promise<boolean> {
  try {
    return (await getUserStorage<UserSets>('user-sets'))?.audioVideoTone === true;
  } catch {
    return false;
  }
}

export class CallSession {
  readonly peerId: Id;
  readonly isSender: boolean;
  readonly audioOnly: boolean;
  view: CallView = {
    peer: null,
    connected: false,
    accepted: false,
    ending: false,
    seconds: 0,
    micOn: true,
    cameraOn: true,
    localBig: false,
    localStream: null,
    remoteStream: null,
  };

  #deps: CallDeps;
  #pc: RTCPeerConnection | null = null;
  #ringTimer: ReturnType<typeof setInterval> | null = null;
  #callTimer: ReturnType<typeof setInterval> | null = null;
  #closeTimer: ReturnType<typeof setTimeout> | null = null;
  #media: Promise<void> | null = null;
  /** Candidates that came before the remote description, applied once it is set. */
  #pendingCandidates: RTCIceCandidateInit[] = [];
  #remoteSet = false;
  /** An offer that came before the local accept. */
  #pendingOffer: RTCSessionDescriptionInit | null = null;
  #accepting = false;
  #disposed = false;
  /** The limit on ringing, until the callee accepts. */
  #ringLimit: ReturnType<typeof setTimeout> | null = null;

  constructor(params: VideoChatParams, deps: CallDeps) {
    this.peerId = params.userId;
    this.isSender = params.isSender;
    this.audioOnly = params.isOnlyAudio;
    this.#deps = deps;
  }

  #set(patch: Partial<CallView>): void {
    this.view = { ...this.view, ...patch };
    this.#deps.onChange(this.view);
  }

  /** Opens the call: ring, peer record, peer connection and (caller) the media. */
  start(iceServers: RTCIceServer[]): void {
    detach(() => this.#startRing());
    detach(() =>
      ChatListApi.detail(this.peerId).then((reply) => {
        if (reply?.code === 0 && reply.data && typeof reply.data === 'object' && !this.#disposed) this.#set({ peer: reply.data });
      }),
    );
    this.#createConnection(iceServers);
    // The callee's camera and microphone open only once the call is accepted.
    if (this.isSender) {
      this.#requestMedia();
      detach(() => this.#invite());
      this.#ringLimit = setTimeout(() => detach(() => this.#end(TEXT.noAnswer)), callTiming.ringLimitMs);
    } else {
      // The record of an unanswered call is the caller's to send; the server is still told, so
      // that a caller who is somehow there yet hears the end.
      this.#ringLimit = setTimeout(() => detach(() => this.#end(TEXT.missed, false)), calleeRingLimitMs());
    }
  }

  /** The invitation goes from the window that holds the call, so that a refusal ends it here. */
  async #invite(): Promise<void> {
    let refusal: string | null;
    try {
      const reply = await VideoApi.invite({ userId: this.peerId, isOnlyAudio: this.audioOnly });
      refusal = reply?.code === 0 ? null : reply?.msg || `code ${String(reply?.code)}`;
    } catch (e) {
      refusal = errorText(e);
    }
    // No call exists on the server: nothing to record, nobody to tell.
    if (refusal !== null) this.#endLocally(TEXT.inviteFailed + refusal);
  }

  async #startRing(): Promise<void> {
    if (!(await toneOn()) || this.#ringDone()) return;
    this.#ringTimer = setInterval(() => {
      detach(async () => {
        // The setting may be switched off while it rings.
        if (this.#ringDone() || !(await toneOn())) return this.#stopRing();
        await audio(RING_FILE);
      });
    }, RING_INTERVAL_MS);
  }

  #ringDone(): boolean {
    return this.#disposed || this.view.ending || this.view.connected || this.view.accepted;
  }

  #stopRing(): void {
    if (this.#ringTimer !== null) clearInterval(this.#ringTimer);
    this.#ringTimer = null;
  }

  #createConnection(iceServers: RTCIceServer[]): void {
    const pc = new RTCPeerConnection({ iceServers });
    this.#pc = pc;
    pc.onicecandidate = (e) => {
      if (!e.candidate || this.#disposed) return;
      const candidate = e.candidate.toJSON();
      detach(() => VideoApi.candidate({ userId: this.peerId, candidate }));
    };
    pc.ontrack = (e) => {
      if (this.#disposed) return;
      this.#set({ remoteStream: e.streams[0] ?? new MediaStream([e.track]) });
    };
    pc.oniceconnectionstatechange = () => this.#onIceState(pc.iceConnectionState);
  }

  #onIceState(state: RTCIceConnectionState): void {
    if (this.#disposed || this.view.ending) return;
    if ((state === 'connected' || state === 'completed') && !this.view.connected) {
      this.#stopRing();
      this.#clearRingLimit();
      this.#callTimer = setInterval(() => this.#set({ seconds: this.view.seconds + 1 }), 1000);
      this.#set({ connected: true });
    } else if (state === 'failed') {
      // Both sides see the failure. The caller alone ends the call on the server and leaves the
      // record, so there is one record and the caller's hang-up cannot be taken for the peer's.
      if (this.isSender) {
        this.#deps.toast(TEXT.connectionFailed, true);
        detach(() => this.#end());
      } else {
        this.#endLocally(TEXT.connectionFailed);
      }
    }
  }

  #requestMedia(): Promise<void> {
    this.#media ??= (async () => {
      try {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: !this.audioOnly });
        if (this.#disposed || this.view.ending || !this.#pc) {
          stream.getTracks().forEach((t) => t.stop());
          return;
        }
        for (const track of stream.getTracks()) {
          track.enabled = track.kind === 'audio' ? this.view.micOn : this.view.cameraOn;
          this.#pc.addTrack(track, stream);
        }
        this.#set({ localStream: stream });
      } catch (e) {
        console.error('media refused', e);
        if (!this.#disposed) this.#deps.toast(TEXT.mediaRefused, true);
      }
    })();
    return this.#media;
  }

  /** One pushed signal. Only the peer's signals for this side's role apply; others are ignored. */
  onSignal(signal: VideoSignal | null): void {
    if (!signal || typeof signal !== 'object' || this.#disposed || this.view.ending) return;
    if (idText(signal.fromId) !== this.peerId) return;
    switch (signal.type) {
      case 'accept':
        if (!this.isSender) break;
        this.#clearRingLimit();
        detach(() => this.#sendOffer());
        break;
      case 'offer':
        if (this.isSender || !isDescription(signal.desc, 'offer')) break;
        if (this.view.accepted) detach(() => this.#answer(signal.desc as RTCSessionDescriptionInit));
        else this.#pendingOffer = signal.desc as RTCSessionDescriptionInit;
        break;
      case 'answer':
        if (!this.isSender || !isDescription(signal.desc, 'answer')) break;
        this.#setRemote(signal.desc as RTCSessionDescriptionInit).catch((e) => console.error('answer not applied', e));
        break;
      case 'candidate':
        if (signal.candidate && typeof signal.candidate === 'object') this.#addCandidate(signal.candidate as RTCIceCandidateInit);
        break;
      case 'hangup':
        this.#endLocally(signal.busy === true ? TEXT.busy : TEXT.peerHungUp);
        break;
      default:
        break;
    }
  }

  async #sendOffer(): Promise<void> {
    const pc = this.#pc!;
    // The offer carries this side's media when there is any.
    await this.#requestMedia();
    if (this.#disposed || this.view.ending) return;
    // Without media of its own this side still receives the peer's.
    if (!this.view.localStream) {
      pc.addTransceiver('audio', { direction: 'recvonly' });
      if (!this.audioOnly) pc.addTransceiver('video', { direction: 'recvonly' });
    }
    const offer = await pc.createOffer();
    await pc.setLocalDescription(offer);
    await VideoApi.offer({ userId: this.peerId, desc: pc.localDescription?.toJSON() ?? offer });
  }

  async #answer(desc: RTCSessionDescriptionInit): Promise<void> {
    const pc = this.#pc!;
    await this.#setRemote(desc);
    await this.#requestMedia();
    if (this.#disposed || this.view.ending) return;
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    await VideoApi.answer({ userId: this.peerId, desc: pc.localDescription?.toJSON() ?? answer });
  }

  async #setRemote(desc: RTCSessionDescriptionInit): Promise<void> {
    const pc = this.#pc!;
    await pc.setRemoteDescription(new RTCSessionDescription(desc));
    this.#remoteSet = true;
    for (const c of this.#pendingCandidates.splice(0)) this.#addCandidate(c);
  }

  #addCandidate(candidate: RTCIceCandidateInit): void {
    if (!this.#remoteSet) {
      this.#pendingCandidates.push(candidate);
      return;
    }
    this.#pc!.addIceCandidate(new RTCIceCandidate(candidate)).catch((e) => console.error('candidate not added', e));
  }

  /** The callee takes the call: the server is told, then media open and a waiting offer is
   * answered. */
  async accept(): Promise<void> {
    if (this.isSender || this.view.accepted || this.#accepting || this.view.ending || this.#disposed) return;
    this.#accepting = true;
    try {
      await VideoApi.accept({ userId: this.peerId });
    } catch (e) {
      // No answer from the server: still ringing, accept may be pressed again.
      console.error('accept failed', e);
      this.#accepting = false;
      return;
    }
    if (this.#disposed || this.view.ending) return;
    this.#stopRing();
    this.#clearRingLimit();
    this.#set({ accepted: true });
    detach(() => this.#requestMedia());
    const offer = this.#pendingOffer;
    this.#pendingOffer = null;
    if (offer) detach(() => this.#answer(offer));
  }

  /** This side ends the call (hang-up button or the window's close button). */
  hangUp(): Promise<void> {
    return this.#end();
  }

  /** Ends the call from this side: the record (unless `record` is false), the hang-up, then the
   * window closes. A reason is shown for its full time first. */
  async #end(reason?: string, record = true): Promise<void> {
    if (this.view.ending || this.#disposed) return;
    const shownUntil = reason === undefined ? 0 : Date.now() + PEER_HANGUP_CLOSE_MS;
    this.#enterEnding();
    if (reason !== undefined) this.#deps.toast(reason, true, PEER_HANGUP_CLOSE_MS);
    try {
      if (record) await withTimeout(sendCallRecord(this.peerId, { time: this.view.seconds, type: this.audioOnly ? 'audio' : 'video' }), HANGUP_REQUEST_TIMEOUT_MS);
    } catch (e) {
      console.error('call record not sent', e);
    }
    try {
      await withTimeout(VideoApi.hangup({ userId: this.peerId }), HANGUP_REQUEST_TIMEOUT_MS);
    } catch (e) {
      console.error('hang-up not sent', e);
    }
    const left = shownUntil - Date.now();
    if (left > 0) await new Promise((resolve) => (this.#closeTimer = setTimeout(resolve, left)));
    if (!this.#disposed) this.#deps.closeWindow();
  }

  /** The call ended elsewhere: the toast, then the window closes. */
  #endLocally(message: string): void {
    if (this.view.ending || this.#disposed) return;
    this.#enterEnding();
    this.#deps.toast(message, true, PEER_HANGUP_CLOSE_MS);
    this.#closeTimer = setTimeout(() => this.#deps.closeWindow(), PEER_HANGUP_CLOSE_MS);
  }

  #enterEnding(): void {
    this.#stopTimers();
    this.#set({ ending: true });
    this.#releaseMedia();
    detach(() => markCallEnded(this.peerId));
  }

  #clearRingLimit(): void {
    if (this.#ringLimit !== null) clearTimeout(this.#ringLimit);
    this.#ringLimit = null;
  }

  #stopTimers(): void {
    this.#stopRing();
    this.#clearRingLimit();
    if (this.#callTimer !== null) clearInterval(this.#callTimer);
    this.#callTimer = null;
  }

  /** The camera, the microphone and the connection end with the call, not with the window. */
  #releaseMedia(): void {
    this.view.localStream?.getTracks().forEach((t) => t.stop());
    this.#pc?.close();
  }

  toggleMic(): void {
    const on = !this.view.micOn;
    this.view.localStream?.getAudioTracks().forEach((t) => (t.enabled = on));
    this.#set({ micOn: on });
  }

  toggleCamera(): void {
    const on = !this.view.cameraOn;
    this.view.localStream?.getVideoTracks().forEach((t) => (t.enabled = on));
    this.#set({ cameraOn: on });
  }

  /** A click on the small video makes it the big one, once connected. */
  clickVideo(local: boolean): void {
    if (!this.view.connected) return;
    const small = this.view.localBig ? !local : local;
    if (small) this.#set({ localBig: !this.view.localBig });
  }

  dispose(): void {
    if (this.#disposed) return;
    this.#stopTimers();
    if (this.#closeTimer !== null) clearTimeout(this.#closeTimer);
    this.#releaseMedia();
    this.#disposed = true;
  }
}

function isDescription(desc: unknown, type: 'offer' | 'answer'): boolean {
  return !!desc && typeof desc === 'object' && (desc as { type?: unknown }).type === type && typeof (desc as { sdp?: unknown }).sdp === 'string';
}

/** A text as a quoted CSS string, so an address cannot end the `url()` it is put in. */
export function cssString(text: string): string {
  return '"' + text.replace(/[\\"]/g, '\\$&').replace(/[\u0000-\u001f\u007f]/g, (c) => '\\' + c.charCodeAt(0).toString(16) + ' ') + '"';
}
