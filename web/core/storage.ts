import { get_user_info } from '../host/commands';

// Every value is kept as its JSON text; all windows share this origin's local storage.

/** The user's settings: the server's copy, mirrored under the per-user sub-key `user-sets`. */
export interface UserSets {
  /** "Enter" or "Alt + Enter". */
  sendMsgShortcut: string;
  bootstrap: boolean;
  friendMsgNotify: boolean;
  msgTone: boolean;
  audioVideoTone: boolean;
  // Accelerators ("Ctrl + Alt + A"; empty = none). Each key is also the name of the event its
  // shortcut raises.
  screenshot: string;
  openUnreadMsg: string;
  hideOrShowHome: string;
  closeMsgWindow: string;
  command: string;
}

/** The five accelerator settings, in the order they are bound. */
export const SHORTCUT_KEYS = ['command', 'screenshot', 'hideOrShowHome', 'openUnreadMsg', 'closeMsgWindow'] as const;
export type ShortcutKey = (typeof SHORTCUT_KEYS)[number];

/** Settings kept only on this machine. */
export interface UserLocalSets {
  /** Height of the conversation pane's send area (250 when absent). */
  sendMsgDivHeight?: number;
  /** STUN and relay servers for calls, in the WebRTC form ({urls, username?, credential?});
   * none by default. */
  iceServers?: unknown[];
}

/** Plain keys. */
export type StorageKey = 'serverIp' | 'serverWs' | 'reagents';

/** Sub-keys of the per-user object. */
export type UserStorageKey = 'user-sets' | 'user-local-sets' | 'video-chat' | 'screenshot' | 'image-viewer-url';

/** The parsed value under key, or null when the key is absent (or holds no readable JSON). */
export function getStorage<T = unknown>(key: string): T | null {
  const text = localStorage.getItem(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as T;
  } catch {
    return null;
  }
}

/** The server address stored under key, or fallback while none (or an empty text) is stored. */
export function storedAddress(key: 'serverIp' | 'serverWs', fallback: string): string {
  const value = getStorage<unknown>(key);
  return typeof value === 'string' && value !== '' ? value : fallback;
}

export function setStorage(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value));
}

async function userKey(): Promise<string> {
  const info = await get_user_info();
  return 'user' + info.user_id;
}

function readUserObject(key: string): Record<string, unknown> | null {
  const value = getStorage<unknown>(key);
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

/** Stores value under subKey of the signed-in user's object, other sub-keys unchanged. */
export async function setUserStorage(subKey: UserStorageKey | string, value: unknown): Promise<void> {
  const key = await userKey();
  // Read, modify and write with nothing awaited in between, so that a write of another sub-key
  // from another window cannot fall between our read and our write.
  const object = readUserObject(key) ?? {};
  setStorage(key, { ...object, [subKey]: value });
}

/** The value under subKey of the signed-in user's object (undefined when the sub-key is absent);
 * rejects when nothing has been stored for the user yet. */
export async function getUserStorage<T = unknown>(subKey: UserStorageKey | string): Promise<T | undefined> {
  const key = await userKey();
  const object = readUserObject(key);
  if (object === null) throw new Error(`nothing stored for ${key}`);
  return object[subKey] as T | undefined;
}

/** Replaces the value under subKey of the signed-in user's object with change(current value),
 * reading and writing with nothing awaited in between, so that writes from other windows in the
 * meantime are kept. */
export async function updateUserStorage<T = unknown>(
  subKey: UserStorageKey | string,
  change: (current: T | undefined) => T,
): Promise<void> {
  const key = await userKey();
  const object = readUserObject(key) ?? {};
  setStorage(key, { ...object, [subKey]: change(object[subKey] as T | undefined) });
}
