// Display helpers for times, durations, dates and file names. All calendar work is in the
// machine's local time zone.

const DAY_MS = 86_400_000;
const WEEK_MS = 7 * DAY_MS;
const WEEKDAYS = ['星期日', '星期一', '星期二', '星期三', '星期四', '星期五', '星期六'];

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Reads a server date-time or a date field. A date-only text ("1990-05-01") is a local
 * calendar date: read as UTC midnight it would fall on the day before west of UTC. */
export function toDate(value: string | number | Date): Date {
  if (value instanceof Date) return new Date(value.getTime());
  if (typeof value === 'string') {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value.trim());
    if (m) return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  }
  return new Date(value);
}

const valid = (d: Date) => !Number.isNaN(d.getTime());
const hm = (d: Date) => d.getHours() + ':' + pad2(d.getMinutes());

function isYesterday(time: Date, now: Date): boolean {
  const y = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  return time.getFullYear() === y.getFullYear() && time.getMonth() === y.getMonth() && time.getDate() === y.getDate();
}

/** Relative time for lists and separators: "9:05", "昨天 23:10", "星期二 8:07", "2024-03-05 8:07".
 * A value that cannot be read as a date gives the empty text. */
export function formatTime(value: string | number | Date): string {
  const time = toDate(value);
  if (!valid(time)) return '';
  const now = new Date();
  const diff = now.getTime() - time.getTime();
  const yesterday = isYesterday(time, now);
  if (diff < DAY_MS && !yesterday) return hm(time);
  if (yesterday) return '昨天 ' + hm(time);
  if (diff < WEEK_MS) return WEEKDAYS[time.getDay()] + ' ' + hm(time);
  return time.getFullYear() + '-' + pad2(time.getMonth() + 1) + '-' + pad2(time.getDate()) + ' ' + hm(time);
}

/** The longest duration shown as it is (999:59:59): a record from a peer or a server may carry
 * any number, and no call lasts this long. */
export const MAX_DURATION_S = 1000 * 3600 - 1;

/** Whole seconds between 0 and MAX_DURATION_S: a fraction is dropped, anything below or not a
 * number reads as 0. */
export function wholeSeconds(value: unknown): number {
  if (typeof value !== 'number' || Number.isNaN(value)) return 0;
  return Math.min(Math.max(Math.floor(value), 0), MAX_DURATION_S);
}

/** Seconds → "HH:MM:SS" (hours may have more digits), of wholeSeconds(value). */
export function formatDuration(value: number): string {
  const seconds = wholeSeconds(value);
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return [h, m, s].map(pad2).join(':');
}

/** A voice message's length: "5\"" up to the recorder's minute; a longer one, which only a
 * peer's or a server's record can claim, as a call's duration. */
export function formatVoiceTime(value: unknown): string {
  const seconds = wholeSeconds(value);
  return seconds <= 60 ? seconds + '"' : formatDuration(seconds);
}

/** "2024-3-5". */
export function formatDate(value: string | number | Date): string {
  const d = toDate(value);
  if (!valid(d)) return '';
  return d.getFullYear() + '-' + (d.getMonth() + 1) + '-' + d.getDate();
}

/** "2024-03-05", the form a date input field takes. */
export function formatDatePadded(value: string | number | Date): string {
  const d = toDate(value);
  if (!valid(d)) return '';
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
}

/** "3月5日". */
export function formatMonthDay(value: string | number | Date): string {
  const d = toDate(value);
  if (!valid(d)) return '';
  return d.getMonth() + 1 + '月' + d.getDate() + '日';
}

/** Full years from the birthday to today. */
export function getAge(birthday: string | number | Date): number {
  const b = toDate(birthday);
  const now = new Date();
  let age = now.getFullYear() - b.getFullYear();
  if (now.getMonth() < b.getMonth() || (now.getMonth() === b.getMonth() && now.getDate() < b.getDate())) age--;
  return age;
}

export interface FileNameParts {
  fileName: string | null;
  fileType: string | null;
}

/** The last path segment of an address and the text after its last "."; both null when the
 * address ends in "/", carries a query or fragment, or has no "/". */
export function getFileNameFromUrl(address: string): FileNameParts {
  const m = /\/([^/?#]+)$/.exec(address);
  if (!m) return { fileName: null, fileType: null };
  const fileName = m[1];
  return { fileName, fileType: fileName.slice(fileName.lastIndexOf('.') + 1) };
}

const IMAGE_TYPES = new Set(['jpg', 'jpeg', 'png', 'gif', 'bmp', 'webp', 'svg', 'tiff']);

/** A file the picture pickers take: any image type, or a ".png" name the system gave no type. */
export const isPicture = (file: File) => file.type.startsWith('image/') || file.name.toLowerCase().endsWith('.png');

export function isImageFile(name: string): boolean {
  return IMAGE_TYPES.has(name.slice(name.lastIndexOf('.') + 1).toLowerCase());
}

/** The file name an address names, for showing or saving what it points at: its last path
 * segment, a query or fragment left out (portrait addresses may carry one). "" when the path ends
 * in "/" or holds no "/". */
export function fileNameOfAddress(address: string): string {
  return getFileNameFromUrl(address.replace(/[?#][\s\S]*$/, '')).fileName ?? '';
}

// The marks that reorder text on screen, which can dress "exe.txt" up as "txt.exe".
const BIDI_CONTROLS = '\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069';
const BIDI_CONTROL_CHARS = new RegExp(`[${BIDI_CONTROLS}]`, 'g');

/** A name as it is shown (a peer's file name): without the marks that reorder text, so that it
 * reads as the name it is. */
export function stripBidi(text: string): string {
  return text.replace(BIDI_CONTROL_CHARS, '');
}

/** A text on one line (a name as a notification's title): each run of line breaks, with the blanks
 * around it, becomes one blank. */
export function oneLine(text: string): string {
  return text.replace(/\s*[\n\r\v\f\u0085\u2028\u2029]+\s*/g, ' ').trim();
}

// Characters that must not reach a proposed file name: controls (C0, DEL, C1) and the bidi marks.
const UNSAFE_NAME_CHARS = new RegExp(`[\\u0000-\\u001f\\u007f-\\u009f${BIDI_CONTROLS}]`, 'g');

/** Percent-escapes decoded, also where the text holds a stray "%" or an escape that is no UTF-8;
 * twice-encoded names are decoded in full (a few rounds at most). */
function decodePercent(text: string): string {
  let current = text;
  for (let round = 0; round < 3 && /%[0-9a-f]{2}/i.test(current); round++) {
    const next = current.replace(/(?:%[0-9a-f]{2})+/gi, (run) => {
      try {
        return decodeURIComponent(run);
      } catch {
        // Not UTF-8 as a whole: at least the ASCII escapes ("%2F", "%0A") are read.
        return run.replace(/%([0-7][0-9a-f])/gi, (_, hex: string) => String.fromCharCode(parseInt(hex, 16)));
      }
    });
    if (next === current) break;
    current = next;
  }
  return current;
}

/** The name a page proposes in a save dialog for a name that came from elsewhere (a peer's file
 * name, an address): percent-escapes decoded, then only the last path segment, without control
 * characters, reordering marks, and leading dots, tildes or blanks, so that the proposal names a
 * plain file in the folder the dialog opens in and never a hidden one. `fallback` when nothing
 * is left. */
export function safeSaveName(name: string | null | undefined, fallback = ''): string {
  const decoded = decodePercent(typeof name === 'string' ? name : '');
  const segments = decoded.replace(UNSAFE_NAME_CHARS, '').split(/[\\/]/);
  const last = segments[segments.length - 1].replace(/^[\s.~]+/, '').trim();
  return last || fallback;
}

/** The extension of a proposed name ("a.b.jpeg" → "jpeg"), or null when the name has none. */
export function saveExtension(name: string): string | null {
  const m = /\.(\w+)$/.exec(name);
  return m ? m[1] : null;
}

