// Records as the chat server sends them, for tests; `extra` replaces or adds fields.
import type { ChatListItem } from '../core/records';

/** A conversation of the chat list with the peer fromId. */
export const chatListItem = (fromId: string, extra: Record<string, unknown> = {}): ChatListItem => ({
  id: 'c' + fromId,
  fromId,
  name: 'n' + fromId,
  remark: '',
  portrait: '',
  updateTime: '',
  lastMsgContent: { type: 'text', content: 'hi' },
  unreadNum: 0,
  isTop: false,
  ...extra,
});
