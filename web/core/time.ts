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

/** Seconds → "HH:MM:SS" (hours may have more digits). */
export function formatDuration(seconds: number): string {
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return [h, m, s].map(pad2).join(':');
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
