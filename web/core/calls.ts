// What every window needs to know of the one call window: whether a call is running, how long an
// invitation may ring, and how a call is answered and ended through the chat server.
import { emitEvent } from './events';
import { MessageApi, VideoApi } from './api';
import type { CallContent, Envelope, Id, Message } from './records';
import { getUserStorage, setUserStorage } from './storage';

export const CALL_WINDOW = 'video-chat';

/** How long an invitation rings before the caller gives up. The test build shortens it. */
export const callTiming = { ringLimitMs: 60_000 };

/** How long the callee rings: a caller that vanished (a crash, a lost network) never hangs up,
 * and one that gives up at its limit needs a moment for its hang-up to arrive (10 s of a minute). */
export const calleeRingLimitMs = () => callTiming.ringLimitMs + callTiming.ringLimitMs / 6;

/** Hand-over to the call window (per-user sub-key `video-chat`). `ended` is set by the call
 * window once its call is over: the window is about to close and holds no call any more. */
export interface VideoChatParams {
  userId: Id;
  isSender: boolean;
  isOnlyAudio: boolean;
  ended?: boolean;
}

/** The hand-over as a page may trust it: a peer id, or null when none was handed over. */
export function readCallParams(stored: unknown): VideoChatParams | null {
  if (!stored || typeof stored !== 'object') return null;
  const p = stored as Record<string, unknown>;
  const userId = typeof p.userId === 'number' ? String(p.userId) : p.userId;
  if (typeof userId !== 'string' || userId === '') return null;
  return { userId, isSender: p.isSender === true, isOnlyAudio: p.isOnlyAudio === true, ...(p.ended === true ? { ended: true } : {}) };
}

/** The peer of the call that the call window holds now: null once that call is over, '' when
 * the window was handed no readable call (it is taken for a running one). */
export async function runningCallPeer(): Promise<Id | null> {
  const params = readCallParams(await getUserStorage('video-chat').catch(() => undefined));
  if (!params) return '';
  return params.ended ? null : params.userId;
}

/** Called by the call window as its call ends, so that openers do not take the closing window
 * for a running call. */
export async function markCallEnded(peerId: Id): Promise<void> {
  const params = readCallParams(await getUserStorage('video-chat'));
  if (params?.userId === peerId) await setUserStorage('video-chat', { ...params, ended: true });
}

/** Sends the call's record to the peer's conversation; the open conversation panes show it. */
export async function sendCallRecord(peerId: Id, record: CallContent): Promise<void> {
  const reply: Envelope<Message> = await MessageApi.sendMsg({ toUserId: peerId, msgContent: { type: 'call', content: JSON.stringify(record) } });
  if (reply?.code === 0 && reply.data) {
    const data = reply.data;
    emitEvent('on-hang-up', { toUserId: peerId, data }).catch(() => {});
  }
}

/** Answers an invitation while another call runs: one record for the caller's conversation, and
 * the hang-up marked busy so the caller's window can say why it ends. */
export async function answerBusy(callerId: Id, isOnlyAudio: boolean): Promise<void> {
  try {
    await sendCallRecord(callerId, { time: 0, type: isOnlyAudio ? 'audio' : 'video' });
  } catch (e) {
    console.error('call record not sent', e);
  }
  await VideoApi.hangup({ userId: callerId, busy: true });
}
