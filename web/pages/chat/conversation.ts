// The conversation pane's rules that need no screen: merging history pages, retraction marks,
// the message menu, file names of local paths, pictures held as data addresses, the send key and
// the pacing of upload progress.
import type { Message } from '../../core/records';
import { isRecord } from '../../core/records';

/** Messages asked for per history page. */
export const PAGE_SIZE = 20;
/** The most messages a conversation holds while its view is at the newest; older ones are asked
 * for again when the user scrolls back to them. Past it by a page, the oldest are dropped. */
export const HELD_MAX = 300;

/** The newest HELD_MAX messages once the list is a page past that, else the list itself. */
export function heldWindow(list: Message[]): Message[] {
  return list.length > HELD_MAX + PAGE_SIZE ? list.slice(list.length - HELD_MAX) : list;
}


/** A pushed or replied message with the fields the views rely on (ids as texts), or null. */
export function asMessage(v: unknown): Message | null {
  if (!isRecord(v) || !isRecord(v.msgContent)) return null;
  if (typeof v.id !== 'string' && typeof v.id !== 'number') return null;
  return { ...(v as unknown as Message), id: String(v.id), fromId: String(v.fromId ?? '') };
}

/** What `on-send-msg` carries after a message was sent from any window: its peer and the message,
 * so that every open view of that conversation shows it. A payload without them (a retraction)
 * only tells the lists to reload. */
export interface SentMessage {
  toUserId: string;
  message: Message;
}

/** The sent message an `on-send-msg` payload carries, or null. */
export function readSent(payload: unknown): SentMessage | null {
  if (!isRecord(payload)) return null;
  const toUserId = typeof payload.toUserId === 'string' || typeof payload.toUserId === 'number' ? String(payload.toUserId) : '';
  const message = asMessage(payload.message);
  return toUserId && message ? { toUserId, message } : null;
}

/** An older page put in front of the list. Live messages that arrived since the paging began
 * shift the server's offsets, so a page can repeat messages the list already holds: those are
 * dropped (the list's copy may carry page-only marks). */
export function withOlderPage(list: Message[], page: Message[]): Message[] {
  const held = new Set(list.map((m) => String(m.id)));
  const seen = new Set<string>();
  const older = page.filter((m) => {
    const id = String(m.id);
    if (held.has(id) || seen.has(id)) return false;
    seen.add(id);
    return true;
  });
  return older.length ? [...older, ...list] : list;
}

/** The list with the received messages appended in their order; a message the list already
 * holds (by id) is not repeated. The list itself is returned when nothing is new. */
export function withAppended(list: Message[], received: Message[]): Message[] {
  const held = new Set(list.map((m) => String(m.id)));
  const fresh = received.filter((m) => {
    const id = String(m.id);
    if (held.has(id)) return false;
    held.add(id);
    return true;
  });
  return fresh.length ? [...list, ...fresh] : list;
}

/** The list with the message `id` (searched from the end) turned into a retraction line. With
 * `fromId` given, only a message of that sender is retracted: a push cannot retract a message
 * of someone else. The list itself is returned when nothing changed. */
export function withRetraction(list: Message[], id: string, fromId?: string): Message[] {
  for (let i = list.length - 1; i >= 0; i--) {
    const m = list[i];
    if (String(m.id) !== String(id)) continue;
    if (fromId !== undefined && String(m.fromId) !== String(fromId)) return list;
    if (m.msgContent?.type === 'retraction') return list;
    const next = list.slice();
    next[i] = { ...m, type: m.msgContent?.type, msgContent: { type: 'retraction', content: '' } };
    return next;
  }
  return list;
}

/** The list with the message of the same id replaced (searched from the end). */
export function withReplaced(list: Message[], message: Message): Message[] {
  for (let i = list.length - 1; i >= 0; i--) {
    if (String(list[i].id) !== String(message.id)) continue;
    const next = list.slice();
    next[i] = message;
    return next;
  }
  return list;
}

export type MenuKey = 'copy' | 'retraction' | 'voiceToText';

export const MENU_OPTIONS: { key: MenuKey; label: string }[] = [
  { key: 'copy', label: '复制' },
  { key: 'retraction', label: '撤回' },
  { key: 'voiceToText', label: '语音转文字' },
];

/** The menu options a message offers; none for a retraction line. */
export function menuKeysFor(message: Message, ownId: string): MenuKey[] {
  const kind = message.msgContent?.type;
  if (kind === 'retraction') return [];
  const keys: MenuKey[] = [];
  if (kind === 'text') keys.push('copy');
  if (ownId !== '' && String(message.fromId) === String(ownId)) keys.push('retraction');
  if (kind === 'voice') keys.push('voiceToText');
  return keys;
}

/** The last segment of a local path, whichever separator it uses: only the name goes to the
 * peer, never the folders above it. */
export function fileNameOfPath(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

/** A picture held as a data address ("data:<type>;base64,<text>") as a file of that type, or
 * null when the address is not one. */
export function fileFromDataUrl(url: string, name: string): File | null {
  const m = /^data:([^;,]*);base64,(.*)$/s.exec(url);
  if (!m) return null;
  let binary: string;
  try {
    binary = atob(m[2].replace(/\s/g, ''));
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new File([bytes], name, { type: m[1] });
}

/** A picture the host serves at an address of the program's own origin, as a data: address (as
 * the editor keeps pictures). Rejects for any other address or a failed load. */
export function pictureAsDataUrl(address: string): Promise<string> {
  return new Promise((resolve, reject) => {
    if (!address.startsWith(location.origin + '/')) return reject(new Error('not a picture of this program'));
    // Qt 6.4's fetch() does not reach the program's scheme; XMLHttpRequest does.
    const request = new XMLHttpRequest();
    request.open('GET', address);
    request.responseType = 'blob';
    request.onload = () => {
      if (request.status !== 200 || !(request.response instanceof Blob)) return reject(new Error(`status ${request.status}`));
      const reader = new FileReader();
      reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('unreadable')));
      reader.onerror = () => reject(reader.error ?? new Error('unreadable'));
      reader.readAsDataURL(request.response);
    };
    request.onerror = () => reject(new Error('the picture did not load'));
    request.send();
  });
}

/** Whether the key press sends, under the stored send-key setting ("Enter" or "Alt + Enter";
 * nothing sends while none is stored). A key that composes text in an input method never sends. */
export function isSendKey(e: Pick<KeyboardEvent, 'key' | 'altKey' | 'isComposing' | 'keyCode'>, setting: unknown): boolean {
  if (e.key !== 'Enter' || e.isComposing || e.keyCode === 229) return false;
  if (setting === 'Enter') return true;
  return setting === 'Alt + Enter' && e.altKey;
}

/** Store updates of uploads are held back to one per `holdMs` (shared by all uploads of a
 * pane), except the final 100. */
export class ProgressGate {
  #open = true;
  #timer: ReturnType<typeof setTimeout> | null = null;
  constructor(private readonly holdMs = 1000) {}

  /** A reporter for one upload of `size` bytes: each report adds its bytes to the count. */
  reporter(size: number, store: (percent: number) => void): (report: { progress?: unknown }) => void {
    let count = 0;
    return (report) => {
      count += Number(report?.progress) || 0;
      const percent = size > 0 ? Math.min(100, (count / size) * 100) : 100;
      if (this.#open) {
        store(percent);
        this.#open = false;
        this.#timer = setTimeout(() => {
          this.#open = true;
          this.#timer = null;
        }, this.holdMs);
      }
      if (size > 0 && count >= size) store(100);
    };
  }

  dispose(): void {
    if (this.#timer) clearTimeout(this.#timer);
    this.#timer = null;
    this.#open = true;
  }
}
