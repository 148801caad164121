// The message box window (massage-box, /messagebox): while conversations wait unread and the
// user's unread pop-up setting is on, the tray icon flashes, a tone plays, and resting the
// pointer on the icon shows the list of those conversations beside it.
import { memo, useEffect, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { CustomDragDiv, useTrayPopup } from '../../components';
import { ChatListApi } from '../../core/api';
import type { ChatListItem } from '../../core/records';
import { getUserStorage, type UserSets } from '../../core/storage';
import { messageBoxHeight, messageBoxWidth } from '../../core/windows';
import { emitEvent, emitEventTo, listenEvent, type EventName, type EventPayload } from '../../core/events';
import {
  detach,
  get_user_info,
  host_window_get_by_label,
  type UnlistenFn,
} from '../../host';
import { TrayFlasher } from './flasher';
import { DesktopNotices } from './notices';
import { isPosition, showBesideTray } from '../tray/placement';
import { previewText } from '../chat/components/format';
import { CHAT_CARD_EVENT, CHAT_READ_ALL_EVENT, CHAT_UNREAD_ASK_EVENT, CHAT_UNREAD_EVENT, cardsOf, hasUnread, withCard, withoutCard } from '../chat/list/cards';
import './messagebox.css';

export const MESSAGE_BOX_ROW_HEIGHT = 70;
/** Beyond this many rows the window stops growing and the rows scroll. */
export const MESSAGE_BOX_MAX_ROWS = 5;

/** The window's logical height for n unread conversations. */
export const messageBoxHeightFor = (n: number) =>
  messageBoxHeight + MESSAGE_BOX_ROW_HEIGHT * Math.min(Math.max(n, 0), MESSAGE_BOX_MAX_ROWS);

export const badgeText = (n: number) => (n < 99 ? String(n) : '99+');

/** The unread conversations after one card changed: in its place when it has unread messages,
 * gone when it has none; the others stay as they are. */
export function unreadWithCard(list: ChatListItem[], payload: unknown): ChatListItem[] {
  const card = cardsOf([payload])[0];
  if (!card) return list;
  // The list keeps the chat list's order: pinned first, newest first.
  const lists = { tops: list.filter((c) => c.isTop === true), others: list.filter((c) => c.isTop !== true) };
  const next = hasUnread(card) ? withCard(lists, card) : withoutCard(lists, card.fromId);
  return next === lists ? list : [...next.tops, ...next.others];
}

function unreadOf(list: unknown): ChatListItem[] {
  if (!Array.isArray(list)) return [];
  return list.filter((item): item is ChatListItem => !!item && typeof item === 'object' && hasUnread(item));
}

/** The stored settings, or null while none are stored. */
async function readSets(): Promise<Partial<UserSets> | null> {
  try {
    const sets = await getUserStorage<Partial<UserSets>>('user-sets');
    return sets && typeof sets === 'object' ? sets : null;
  } catch {
    return null;
  }
}

const OWN_LABEL = 'massage-box';
const own = () => host_window_get_by_label(OWN_LABEL);

/** One unread conversation, at its offset in the list; drawn again only when its own card (or
 * its place) changes. */
const UnreadRow = memo(function UnreadRow({ item, top }: { item: ChatListItem; top: number }) {
  return (
    <div
      className="message-box-content-item"
      role="button"
      tabIndex={0}
      style={{ transform: `translateY(${top}px)` }}
      onClick={() => detach(() => emitEvent('chat-list-jump', item))}
    >
      <img className="chat-card-portrait" src={typeof item.portrait === 'string' ? item.portrait : ''} alt="" draggable={false} loading="lazy" />
      <div className="chat-card-content">
        <div className="chat-card-content-item">
          <div className="chat-card-name">{item.remark || item.name}</div>
        </div>
        <div className="chat-card-content-item">
          <div className="chat-card-preview">{previewText(item.lastMsgContent)}</div>
          <div className="chat-card-badge">{badgeText(Number(item.unreadNum))}</div>
        </div>
      </div>
    </div>
  );
});

export default function MessageBox() {
  const [list, setList] = useState<ChatListItem[]>([]);
  const [username, setUsername] = useState('');
  const unread = useRef<ChatListItem[]>([]);
  const flasher = useRef(new TrayFlasher()).current;
  // Only the rows on screen are drawn: the box shows five, and thousands may wait.
  const rowsArea = useRef<HTMLDivElement>(null);
  const rows = useVirtualizer({
    count: list.length,
    getScrollElement: () => rowsArea.current,
    estimateSize: () => MESSAGE_BOX_ROW_HEIGHT,
    getItemKey: (i) => String(list[i]?.fromId ?? i),
    // Its rows are light and a flick of the wheel passes many: a wide margin keeps blanks out of view.
    overscan: 20,
  });
  const notices = useRef(new DesktopNotices()).current;
  useTrayPopup();

  useEffect(() => {
    let alive = true;
    let reaction = 0;
    const unlisteners: UnlistenFn[] = [];

    const show = (items: ChatListItem[]) => {
      unread.current = items;
      setList(items);
    };

    /** The reaction to a new list (or to a tray that came or went, which is no news: no tone);
     * a newer reaction supersedes one still waiting. */
    const react = async (items: ChatListItem[], news = true) => {
      const mine = ++reaction;
      const sets = await readSets();
      if (!alive || mine !== reaction) return;
      if (sets?.friendMsgNotify !== true) {
        // What is unread now is no news later, whenever the setting comes on.
        await notices.update(items, null);
        // Switched off: a flashing still running ends here.
        if (sets && flasher.count > 0) await flasher.stop();
        return;
      }
      const tone = news && sets.msgTone === true;
      if (!(await flasher.hasTray())) {
        if (!alive || mine !== reaction) return;
        // No tray shows the icon: desktop notifications tell of new messages instead.
        if (flasher.count > 0) await flasher.stop();
        await notices.update(items, { tone });
        return;
      }
      if (items.length === 0) return flasher.stop();
      await own()?.setSize(messageBoxWidth, messageBoxHeightFor(items.length));
      if (!alive || mine !== reaction) return;
      await flasher.start(items.length, tone);
    };
    const onList = (payload: unknown) => {
      const items = unreadOf(payload);
      show(items);
      detach(() => react(items));
    };

    const listen = <E extends EventName>(event: E, handler: (payload: EventPayload<E>) => void) =>
      listenEvent(event, (e) => alive && handler(e.payload)).then((u) => (alive ? unlisteners.push(u) : u()));

    const onHover = async (pointer: unknown) => {
      const sets = await readSets();
      const n = flasher.count;
      if (sets?.friendMsgNotify !== true || n === 0) return;
      const w = own();
      if (!w || !isPosition(pointer)) return;
      await showBesideTray(w, pointer, { width: messageBoxWidth, height: messageBoxHeightFor(n) }, 'center');
    };

    detach(() =>
      Promise.all([
        // The home window tells both in the order it made them: the later one is the newer.
        listen('chat-list', onList),
        listen(CHAT_UNREAD_EVENT, onList),
        // One conversation changed (a message, a read): only its row.
        listen(CHAT_CARD_EVENT, (payload) => {
          const items = unreadWithCard(unread.current, payload);
          if (items === unread.current) return;
          show(items);
          detach(() => react(items));
        }),
        listen('tray_enter', (pointer) => detach(() => onHover(pointer))),
        // A tray that starts after the program (or restarts) shows what is unread meanwhile.
        listen('tray_shown', () => detach(() => react(unread.current, false))),
        listen('openUnreadMsg', () => {
          const first = unread.current[0];
          if (first) detach(() => emitEvent('chat-list-jump', first));
        }),
      ]).then(() => {
        // Conversations already unread before this page listened (the home window told its list
        // before this window was made): the home window tells them again, to this window.
        if (alive) detach(() => emitEventTo('home', CHAT_UNREAD_ASK_EVENT, { label: OWN_LABEL }));
      }),
    );

    detach(() => get_user_info().then((info) => alive && setUsername(typeof info?.username === 'string' ? info.username : '')));

    // The settings page writes in another window: switching the pop-up off ends the flashing.
    const onStorage = () => {
      if (flasher.count === 0 && !notices.showing) return;
      detach(() =>
        readSets().then((sets) => {
          if (!sets || sets.friendMsgNotify === true || !alive) return;
          notices.clear();
          if (flasher.count > 0) return flasher.stop();
        }),
      );
    };
    const onPageHide = () => {
      flasher.disposeNow();
      notices.clear();
    };
    window.addEventListener('storage', onStorage);
    window.addEventListener('pagehide', onPageHide);

    return () => {
      alive = false;
      window.removeEventListener('storage', onStorage);
      window.removeEventListener('pagehide', onPageHide);
      unlisteners.splice(0).forEach((u) => u());
      flasher.disposeNow();
      notices.clear();
    };
  }, [flasher, notices]);

  const ignoreAll = () =>
    detach(() =>
      ChatListApi.readAll().then(() => {
        // Whatever the reply says: the user asked for quiet.
        unread.current = [];
        setList([]);
        notices.clear();
        detach(() => flasher.stop());
        detach(() => emitEvent('on-unread-info'));
        detach(() => emitEvent(CHAT_READ_ALL_EVENT));
        detach(() => own()?.hide());
      }),
    );

  return (
    <div className="message-box-container">
      <CustomDragDiv className="message-box">
        <div className="message-box-top">{username}</div>
        <div className="message-box-content" ref={rowsArea}>
          <div className="message-box-rows" style={{ height: rows.getTotalSize() }}>
            {rows.getVirtualItems().map((v) => (
              <UnreadRow key={v.key} item={list[v.index]} top={v.start} />
            ))}
          </div>
        </div>
        <div className="message-box-bottom">
          <button type="button" className="message-box-ignore" onClick={ignoreAll}>
            忽略全部
          </button>
        </div>
      </CustomDragDiv>
    </div>
  );
}
