import type { MsgContent } from '../../core/records';
import { formatDuration } from '../../core/time';

function parsed(content: unknown): Record<string, unknown> {
  if (typeof content !== 'string') return {};
  try {
    const value = JSON.parse(content);
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

/** One line standing for a message: its text, or its kind in brackets. */
export function previewText(msgContent?: MsgContent | null): string {
  if (!msgContent || typeof msgContent !== 'object') return '';
  const { type, content } = msgContent;
  switch (type) {
    case 'text':
      return typeof content === 'string' ? content : '';
    case 'img':
      return '[图片]';
    case 'file': {
      const name = parsed(content).name;
      return '[文件] ' + (typeof name === 'string' ? name : '');
    }
    case 'voice': {
      const time = Number(parsed(content).time);
      return '[语音] ' + (Number.isFinite(time) ? time : 0) + '"';
    }
    case 'call': {
      const time = Number(parsed(content).time);
      return '[通话] ' + (Number.isFinite(time) && time > 0 ? formatDuration(time) : '未接通');
    }
    case 'retraction':
      return '[消息被撤回]';
    default:
      return '';
  }
}
