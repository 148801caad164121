// A session the server no longer accepts (revoked, expired, the server's data gone). Any window
// that sees a refusal says so to every window; the home window, which owns the session, ends it
// once (`endSession` of the window openers): it hands the account to a new login window, which
// closes every signed-in window as a switch of user does. This module opens no window: the
// requests that report refusals sit below the openers.
import { detach, rejectedStatus } from '../host/bridge';
import { emitEvent } from './events';
import { getStorage } from './storage';

/** Every window hears this, with {token: the refused token}. */
export const SESSION_REFUSED_EVENT = 'session-refused';
/** What the login window says after the end. */
export const SESSION_EXPIRED_TEXT = '登录已失效，请重新登录';
/** The envelope code, and the HTTP status, of a refused session. */
export const REFUSED_CODE = 401;
/** Hand-over from the ended session to the login page: {account}. */
export const SESSION_EXPIRED_KEY = 'session-expired';
/** Per-user sub-key: the account the user signed in with (the session record has none). */
export const ACCOUNT_SUB_KEY = 'account';

export interface ExpiredSession {
  account: string;
}

// Tokens this window has already reported: a burst of refused calls is one report.
const reported = new Set<string>();

/** A call that carried `token` was refused. Calls sent without a session (sign-in, registration,
 * before any sign-in) refuse nothing. */
export function reportRefusedSession(token: string | undefined): void {
  if (!token || reported.has(token)) return;
  reported.add(token);
  detach(() => emitEvent(SESSION_REFUSED_EVENT, { token }));
}

/** Whether a host transfer failed because the server refused the session (by the status the
 * host's rejection carries: its text may hold anything the server wrote). */
export const isRefusedTransfer = (failure: unknown) => rejectedStatus(failure) === REFUSED_CODE;

/** The hand-over of an ended session, or null. */
export function readExpiredSession(): ExpiredSession | null {
  const value = getStorage<unknown>(SESSION_EXPIRED_KEY);
  if (!value || typeof value !== 'object') return null;
  const account = (value as { account?: unknown }).account;
  return { account: typeof account === 'string' ? account : '' };
}

export function clearExpiredSession(): void {
  localStorage.removeItem(SESSION_EXPIRED_KEY);
}
