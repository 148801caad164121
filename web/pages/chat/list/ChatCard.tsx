// A conversation card of the chat list, and the keys that let React move only the cards that moved.
import { memo, useMemo, useRef, type MouseEvent as ReactMouseEvent } from 'react';
import type { ChatListItem } from '../../../core/records';
import { formatTime } from '../../../core/time';
import { MsgPreview } from '../components';
import { movedKeys } from './cards';

/** The unread badge's text: nothing for none, the number below 99, otherwise "99+". */
export function badgeText(unreadNum: unknown): string {
  const n = Number(unreadNum);
  if (!Number.isFinite(n) || n <= 0) return '';
  return n < 99 ? String(n) : '99+';
}

/** One conversation card. Any button pressed on it selects it. Drawn again only when its own
 * props change: a message redraws its one card. */
export const ChatCard = memo(function ChatCard({
  item,
  selected,
  draft,
  onPress,
  onMenu,
}: {
  item: ChatListItem;
  selected: boolean;
  /** The preview of the conversation's draft, shown in place of its last message. */
  draft?: string;
  onPress: (item: ChatListItem) => void;
  onMenu: (e: ReactMouseEvent, item: ChatListItem) => void;
}) {
  const badge = selected ? '' : badgeText(item.unreadNum);
  return (
    <div
      className={selected ? 'chat-card selected' : 'chat-card'}
      data-from-id={item.fromId}
      // In the Tab order; Enter or Space press it as the mouse does.
      role="button"
      tabIndex={0}
      onKeyDown={(e) => {
        if ((e.key !== 'Enter' && e.key !== ' ') || e.repeat || e.ctrlKey || e.altKey || e.metaKey) return;
        e.preventDefault();
        onPress(item);
      }}
      onMouseDown={() => onPress(item)}
      onContextMenu={(e) => onMenu(e, item)}
    >
      <img className="chat-card-portrait" src={item.portrait} alt={item.portrait} draggable={false} loading="lazy" />
      <div className="chat-card-content">
        <div className="chat-card-content-item">
          <span className="chat-card-name">{item.remark || item.name}</span>
          <span className="chat-card-time">{item.updateTime ? formatTime(item.updateTime) : ''}</span>
        </div>
        <div className="chat-card-content-item">
          <span className="chat-card-preview">
            {draft ? (
              <>
                <span className="chat-card-draft">[草稿]</span>
                {draft}
              </>
            ) : (
              <MsgPreview msgContent={item.lastMsgContent} />
            )}
          </span>
          {badge && <span className="chat-card-badge">{badge}</span>}
        </div>
      </div>
    </div>
  );
});

/** Keys for the cards in this order. A card that moved up past others (a message put it on top)
 * gets a new key: React then inserts that one card, where moving it would re-insert every card
 * it passed. Not the card that holds the keyboard focus, which a new node would lose. */
export function useCardKeys(ids: string[]): (id: string) => string {
  const before = useRef<string[]>([]);
  const moves = useRef(new Map<string, number>());
  return useMemo(() => {
    const focused = (document.activeElement?.closest('.chat-card') as HTMLElement | null)?.dataset.fromId;
    for (const id of movedKeys(before.current, ids)) if (id !== focused) moves.current.set(id, (moves.current.get(id) ?? 0) + 1);
    before.current = ids;
    const held = new Map(moves.current);
    return (id: string) => `${id}.${held.get(id) ?? 0}`;
  }, [ids]);
}
