// Texts of the chat's small displays; no React here, so that every window may use them.
import type { MsgContent } from '../../../core/records';
import { formatDuration, formatVoiceTime, stripBidi } from '../../../core/time';

const UNITS = ['KB', 'MB', 'GB', 'TB'];

/** "1023 B", "1.0 KB", "1.5 MB"; sizes beyond the last unit stay in TB. A size that is no
 * number reads as 0 bytes. */
export function formatFileSize(size: unknown): string {
  let value = typeof size === 'number' && Number.isFinite(size) && size > 0 ? size : 0;
  if (value < 1024) return value + ' B';
  let unit = -1;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return value.toFixed(1) + ' ' + UNITS[unit];
}

/** The ring's text: one decimal below 100, and never past "100%". */
export function progressText(progress: number): string {
  return progress < 100 ? progress.toFixed(1) + '%' : '100%';
}

/** The content of a non-text message, or an empty record when it is not a JSON object. */
export function parseContent(content: unknown): Record<string, unknown> {
  if (typeof content !== 'string') return {};
  try {
    const value = JSON.parse(content) as unknown;
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** A number field of a content record; 0 when absent or not a finite number. */
export function numberField(record: Record<string, unknown>, key: string): number {
  const v = record[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

export function textField(record: Record<string, unknown>, key: string): string {
  const v = record[key];
  return typeof v === 'string' ? v : '';
}

/** The one-line preview of a message content; "" for no content or an unknown kind. */
export function previewText(msgContent: MsgContent | null | undefined): string {
  if (!msgContent) return '';
  const { type, content } = msgContent;
  switch (type) {
    case 'text':
      return typeof content === 'string' ? content : '';
    case 'img':
      return '[图片]';
    case 'file':
      return '[文件] ' + stripBidi(textField(parseContent(content), 'name'));
    case 'voice':
      return '[语音] ' + formatVoiceTime(parseContent(content).time);
    case 'call': {
      const time = numberField(parseContent(content), 'time');
      return '[通话] ' + (time > 0 ? formatDuration(time) : '未接通');
    }
    case 'retraction':
      return '[消息被撤回]';
    default:
      return '';
  }
}
