// Drafts: what the user typed into a conversation's editor and did not send, per signed-in user
// and peer. They are kept in local storage, which every window of the program shares and which
// outlives a window: a conversation moved into its own window, or the home window closed and
// opened again for the same account, finds its draft.
import { SAFE_IMAGE_URL } from './components/paste';
import type { DraftOp, EditorPart } from './components/editorTypes';
import { isRecord } from '../../core/records';

export type { DraftOp };

export interface Draft {
  ops: DraftOp[];
  /** One line for the chat list: the text, a picture as "[图片]". */
  preview: string;
}

const PREFIX = (ownId: string) => `user${ownId}-draft-`;
const keyOf = (ownId: string, peerId: string) => PREFIX(ownId) + peerId;
/** The formats a draft keeps; anything else the editor may have held is dropped on the way. */
const FORMATS = new Set(['bold', 'italic', 'underline', 'strike']);
const PREVIEW_LENGTH = 60;

// Drafts that local storage refused (full: a few large pictures) live here, in this window, for
// as long as it runs.
const refused = new Map<string, Draft>();
const listeners = new Set<(ownId: string, peerId: string) => void>();


/** The runs of a draft that are text or an inline picture, with known formats only; other runs,
 * and pictures that are not carried inline, are dropped. */
export function cleanOps(value: unknown): DraftOp[] {
  if (!Array.isArray(value)) return [];
  const ops: DraftOp[] = [];
  for (const op of value) {
    if (!isRecord(op)) continue;
    if (typeof op.insert === 'string') {
      const attributes = isRecord(op.attributes) ? op.attributes : {};
      const formats = Object.keys(attributes).filter((k) => FORMATS.has(k) && attributes[k] === true);
      ops.push(formats.length ? { insert: op.insert, attributes: Object.fromEntries(formats.map((k) => [k, true as const])) } : { insert: op.insert });
    } else if (isRecord(op.insert) && isRecord(op.insert.customImage)) {
      const { url, alt } = op.insert.customImage;
      if (typeof url === 'string' && SAFE_IMAGE_URL.test(url)) ops.push({ insert: { customImage: { url, alt: typeof alt === 'string' ? alt : '' } } });
    }
  }
  return ops;
}

/** The draft of these runs, or null when they hold nothing to send (blank text only). */
export function draftOf(ops: DraftOp[]): Draft | null {
  const clean = cleanOps(ops);
  const preview = clean
    .map((op) => (typeof op.insert === 'string' ? op.insert : '[图片]'))
    .join('')
    .replace(/\s+/g, ' ')
    .trim();
  if (preview === '') return null;
  return { ops: clean, preview: preview.length > PREVIEW_LENGTH ? preview.slice(0, PREVIEW_LENGTH) + '…' : preview };
}

/** The runs of parts read from the editor, in order. */
export function opsOfParts(parts: EditorPart[]): DraftOp[] {
  return parts.map((p): DraftOp => (p.type === 'text' ? { insert: p.text } : { insert: { customImage: { url: p.url, alt: p.alt } } }));
}

/** One content of two: `before`, then `after` from a line of its own; either may be blank. */
export function joinDrafts(before: DraftOp[], after: DraftOp[]): DraftOp[] {
  if (!draftOf(after)) return before;
  if (!draftOf(before)) return after;
  const last = before[before.length - 1];
  const endsLine = typeof last?.insert === 'string' && last.insert.endsWith('\n');
  return [...before, ...(endsLine ? [] : [{ insert: '\n' }]), ...after];
}

function parse(text: string | null): Draft | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as unknown;
    return isRecord(value) ? draftOf(value.ops as DraftOp[]) : null;
  } catch {
    return null;
  }
}

export function readDraft(ownId: string, peerId: string): Draft | null {
  if (!ownId || !peerId) return null;
  const key = keyOf(ownId, peerId);
  return refused.get(key) ?? parse(localStorage.getItem(key));
}

/** Keeps the draft of a conversation; null (or a draft with nothing to send) removes it. */
export function writeDraft(ownId: string, peerId: string, draft: Draft | null): void {
  if (!ownId || !peerId) return;
  const key = keyOf(ownId, peerId);
  const before = readDraft(ownId, peerId);
  refused.delete(key);
  if (draft) {
    try {
      localStorage.setItem(key, JSON.stringify(draft));
    } catch (e) {
      // Full: kept in this window; the user loses it only if this window closes.
      console.warn('draft kept in this window only:', e);
      localStorage.removeItem(key);
      refused.set(key, draft);
    }
  } else {
    localStorage.removeItem(key);
  }
  if (before?.preview !== draft?.preview || !!before !== !!draft) listeners.forEach((l) => l(ownId, peerId));
}

/** The previews of every draft of the user, by peer id. */
export function draftPreviews(ownId: string): Record<string, string> {
  const previews: Record<string, string> = {};
  if (!ownId) return previews;
  const prefix = PREFIX(ownId);
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i);
    if (!key?.startsWith(prefix)) continue;
    const draft = parse(localStorage.getItem(key));
    if (draft) previews[key.slice(prefix.length)] = draft.preview;
  }
  for (const [key, draft] of refused) if (key.startsWith(prefix)) previews[key.slice(prefix.length)] = draft.preview;
  return previews;
}

/** Calls `changed` with the user and peer whenever a draft is written, in this window or another;
 * returns the function that stops it. */
export function onDraftChange(changed: (ownId: string, peerId: string) => void): () => void {
  const fromStorage = (e: StorageEvent) => {
    const m = e.key === null ? null : /^user(.+?)-draft-(.+)$/.exec(e.key);
    if (m) changed(m[1], m[2]);
  };
  listeners.add(changed);
  window.addEventListener('storage', fromStorage);
  return () => {
    listeners.delete(changed);
    window.removeEventListener('storage', fromStorage);
  };
}
