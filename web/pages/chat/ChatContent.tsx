// The conversation pane: title bar with the peer, the message list with paging back through the
// history, the hint that leads to the newest message, the message menu, re-editing, the peer's
// details, and the send area (SendArea). The parts with state of their own are hooks beside it.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { flushSync } from 'react-dom';
import { Virtuoso } from 'react-virtuoso';
import { ChatTime, CustomDragDiv, hostListeners, Icon, RightClickMenu } from '../../components';
import { useRefresher } from '../../components/refresher';
import { MessageApi } from '../../core/api';
import type { ChatListItem, Message } from '../../core/records';
import { getStorage, type UserLocalSets, type UserSets } from '../../core/storage';
import { formatTime } from '../../core/time';
import { fromIdOfChatLabel } from '../../core/windows';
import { emitEvent } from '../../core/events';
import { detach, get_user_info, host_window_get_current } from '../../host';
import { ChatMsg, focusIsFree, type RichEditorHandle } from './components';
import { MENU_OPTIONS, HELD_MAX, asMessage, readSent, withAppended, withRetraction, type SentMessage } from './conversation';
import { PeerDetails, usePeerDetails } from './PeerDetails';
import { DEFAULT_SEND_HEIGHT, SendArea } from './SendArea';
import { useDraft } from './useDraft';
import { useHistoryPaging } from './useHistoryPaging';
import { useIncomingBatch } from './useIncomingBatch';
import { useMessageMenu } from './useMessageMenu';
import { useStickyView } from './useStickyView';
import { useVoiceToText } from './useVoiceToText';
import './chat.css';
import { isRecord } from '../../core/records';

/** How far beyond the view rows are drawn, in pixels, so that a short scroll shows drawn rows. */
const DRAWN_BEYOND_PX = 1200;

/** Tells every window that a message was sent to `toUserId`: the lists reload, and every other
 * open view of that conversation shows it. */
const announceSent = (toUserId: string, message: Message) => {
  const sent: SentMessage = { toUserId, message };
  detach(() => emitEvent('on-send-msg', sent));
};

interface MessageItemProps {
  message: Message;
  /** The separator's text above the bubble, when the message has one. */
  time?: string;
  ownId: string;
  onMenu: (e: ReactMouseEvent, message: Message) => void;
  onReedit: (message: Message) => void;
}

/** One message of the list: redrawn only when its own props change, so that a change of the
 * list draws the new or changed messages and not every one it holds. */
const MessageItem = memo(function MessageItem({ message, time, ownId, onMenu, onReedit }: MessageItemProps) {
  return (
    <div className="chat-content-item" data-msg-id={message.id}>
      {time !== undefined && <ChatTime value={time} />}
      <div className="chat-content-row" onContextMenu={(e) => onMenu(e, message)}>
        <ChatMsg msg={message} userId={ownId} onReedit={onReedit} />
      </div>
    </div>
  );
});

const messageKey = (_: number, m: Message) => m.id;

export interface ChatContentProps {
  userInfo: ChatListItem;
  /** Grows each time the user chooses this conversation again while it is shown: a history that
   * could not be loaded is asked for again. */
  reselected?: number;
}

/** The pane for one conversation; a new `userInfo` object starts the conversation afresh. */
export const ChatContent = memo(function ChatContent({ userInfo, reselected = 0 }: ChatContentProps) {
  const label = useRef(host_window_get_current().label).current;
  const [ownId, setOwnId] = useState('');
  const ownIdRef = useRef('');
  const [counter, setCounter] = useState(0);
  const counterRef = useRef(0);
  counterRef.current = counter;
  const [sets, setSets] = useState<{ user: UserSets | null; local: UserLocalSets | null }>({ user: null, local: null });
  const [sendHeight, setSendHeight] = useState(DEFAULT_SEND_HEIGHT);

  // Conversation state read by listeners registered once.
  const peer = useRef(String(userInfo.fromId));
  const generation = useRef(0);
  const direction = useRef<'up' | 'down'>('up');
  const lastTop = useRef(0);
  const history = useHistoryPaging(peer, generation, reselected);
  const { messages, messagesRef, setMessages, keepPosition } = history;
  const view = useStickyView(messages, keepPosition);
  const { area, stuck, atBottom, scrollToBottom } = view;
  const voice = useVoiceToText(history, generation);
  const details = usePeerDetails(peer);
  // While the user looks at the pane (its window focused, not minimised) what arrives is read.
  // The window is asked at each append: one query in flight and one behind it, the last begun
  // after the last message arrived, so that the conversation ends marked read.
  const askToMarkRead = useRefresher(
    () => {
      const w = host_window_get_current();
      return Promise.all([w.isFocused(), w.isMinimized()]);
    },
    ([focused, minimized]) => {
      if (focused && !minimized) detach(() => emitEvent('refresh-chat', { id: peer.current }));
    },
  );
  const incoming = useIncomingBatch(appendBatch);
  const editor = useRef<RichEditorHandle>(null);
  const draft = useDraft(editor, peer, ownIdRef);
  const menu = useMessageMenu(ownIdRef, { retracted: (id) => markRetracted(id), voiceToText: (m) => void voice.convert(m) });

  // Mount: own id, settings, listeners.
  useEffect(() => {
    const { listen, dispose } = hostListeners();
    detach(() =>
      get_user_info().then((info) => {
        const id = String(info?.user_id ?? '');
        ownIdRef.current = id;
        setOwnId(id);
        // Typed before the user was known: that stays, as the draft; else the draft comes in.
        draft.userKnown();
        const object = getStorage<Record<string, unknown>>('user' + id);
        setSets({
          user: isRecord(object?.['user-sets']) ? (object!['user-sets'] as unknown as UserSets) : null,
          local: isRecord(object?.['user-local-sets']) ? (object!['user-local-sets'] as UserLocalSets) : null,
        });
      }),
    );

    listen('on-receive-msg', (payload) => void receive(payload));
    listen('on-hang-up', (payload) => {
      if (!isRecord(payload) || String(payload.toUserId ?? '') !== peer.current) return;
      const record = asMessage(payload.data);
      if (!record) return;
      setMessages((list) => [...list, record]);
      announceSent(peer.current, record);
    });
    // Sent to this peer from another window (the command window, another pane): shown here too.
    listen('on-send-msg', (payload) => {
      const sent = readSent(payload);
      if (sent && sent.toUserId === peer.current) incoming.enqueue(sent.message, false);
    });
    listen('closeMsgWindow', () => {
      if (label !== 'home') detach(() => host_window_get_current().close());
    });
    const onKeyDown = (e: KeyboardEvent) => {
      if ((e.key === 'Escape' || e.keyCode === 27) && label !== 'home') detach(() => host_window_get_current().close());
    };
    document.addEventListener('keydown', onKeyDown);
    const chatPeer = fromIdOfChatLabel(label);
    if (chatPeer !== null) {
      listen('host://focus', () => detach(() => emitEvent('refresh-chat', { id: chatPeer })), label);
    }
    return () => {
      dispose();
      document.removeEventListener('keydown', onKeyDown);
    };
    // Registered once; the listeners read the current conversation through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Start (again) for every new conversation object.
  useLayoutEffect(() => {
    draft.save(); // the draft of the conversation before
    generation.current++;
    peer.current = String(userInfo.fromId);
    draft.load();
    // After the press that chose the conversation, which would take the focus back (the card
    // itself takes it, as it is in the Tab order); not from what else holds it by then (the
    // card's menu opened by that press, a field).
    const focusing = setTimeout(() => (focusIsFree() || document.activeElement?.closest('.chat-card')) && editor.current?.focus(), 0);
    direction.current = 'up';
    lastTop.current = 0;
    voice.reset();
    incoming.clear(); // what waits belongs to the conversation before
    setCounter(0);
    details.reset();
    scrollToBottom();
    history.restart();
    return () => clearTimeout(focusing);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [userInfo, history.restart]);

  function receive(payload: unknown) {
    const message = asMessage(payload);
    if (!message) return;
    if (message.msgContent.type === 'retraction') {
      markRetracted(message.id, message.fromId);
      return;
    }
    if (message.fromId !== peer.current) return;
    incoming.enqueue(message, true);
  }

  /** Appends what waited in the inbox with one change of the list, drawn before the frame is. */
  function appendBatch(waiting: Message[], received: boolean) {
    // Only what the list does not hold yet: a pane hears of its own sends too.
    const held = new Set(messagesRef.current.map((m) => m.id));
    const batch = waiting.filter((m) => !held.has(m.id));
    if (received) askToMarkRead();
    if (!batch.length) return;
    flushSync(() => {
      if (stuck.current || atBottom()) {
        setCounter(0);
      } else {
        keepPosition.current = true;
        setCounter((n) => Math.max(n, 0) + batch.length);
      }
      setMessages((list) => withAppended(list, batch));
    });
    if (stuck.current) history.dropFarHistory();
  }

  /** Marks the message retracted; with `fromId`, only when it is that sender's message. */
  function markRetracted(id: string, fromId?: string) {
    // Also a message that is still waiting to be appended.
    incoming.retract(id, fromId);
    keepPosition.current = true;
    const next = withRetraction(messagesRef.current, id, fromId);
    if (next === messagesRef.current) keepPosition.current = false;
    else setMessages(next);
    // The conversation's card may show the retracted message: the home window asks for that card.
    const toUserId = peer.current;
    detach(() => emitEvent('on-send-msg', { toUserId }));
  }

  const onScroll = () => {
    const a = area.current;
    if (!a) return;
    const wasStuck = stuck.current;
    stuck.current = atBottom();
    if (stuck.current) setCounter(0);
    // Back at the newest: what was paged in far above goes again.
    if (stuck.current && !wasStuck && messagesRef.current.length > HELD_MAX) history.dropFarHistory();
    if (history.hasAll()) return;
    if (a.scrollTop === 0) history.scrolledToTop();
    const down = a.scrollTop > lastTop.current;
    if (down && direction.current !== 'down' && a.scrollTop + a.clientHeight < 0.8 * a.scrollHeight && counterRef.current <= 0) {
      setCounter(-1);
    }
    direction.current = down ? 'down' : 'up';
    lastTop.current = a.scrollTop;
  };

  const append = useCallback((message: Message, forPeer: string) => {
    if (forPeer === peer.current) setMessages((list) => (list.some((m) => m.id === message.id) ? list : [...list, message]));
    announceSent(forPeer, message);
  }, [setMessages]);

  const reedit = useCallback((message: Message) => {
    detach(async () => {
      const reply = await MessageApi.reedit({ msgId: message.id });
      const content = reply?.code === 0 && isRecord(reply.data) && isRecord(reply.data.msgContent) ? reply.data.msgContent.content : null;
      if (typeof content === 'string') editor.current?.insertEmojiOrText(content);
    });
  }, []);

  const title = userInfo.remark || userInfo.name;
  return (
    <div className="common-chat-content">
      <CustomDragDiv className="chat-content-title">
        <img className="chat-content-portrait" src={userInfo.portrait} alt={userInfo.portrait} onClick={details.open} draggable={false} role="button" tabIndex={0} aria-label="查看资料" />
        <span className="chat-content-name">{title}</span>
      </CustomDragDiv>
      {/* Toasts stand inside the top of the message area, clear of the title bar's controls. */}
      <div className="chat-content-show-frame" ref={view.setArea} onScroll={onScroll} data-toast-anchor="top">
        <div className="chat-content-list" ref={view.list}>
          {history.failed && (
            <div className="chat-content-reload">
              <span>消息记录加载失败</span>
              <span className="reload" role="button" tabIndex={0} onClick={history.retry}>
                重新加载
              </span>
            </div>
          )}
          {view.areaElement && (
            <Virtuoso
              key={history.listKey}
              customScrollParent={view.areaElement}
              data={messages}
              firstItemIndex={history.firstIndex}
              increaseViewportBy={DRAWN_BEYOND_PX}
              computeItemKey={messageKey}
              itemContent={(_, m) => (
                <MessageItem
                  message={m}
                  time={m.isShowTime ? formatTime(m.updateTime) : undefined}
                  ownId={ownId}
                  onMenu={menu.openMenu}
                  onReedit={reedit}
                />
              )}
            />
          )}
        </div>
      </div>
      {counter !== 0 && (
        <div className="hint" style={{ bottom: sendHeight + 15 }} onClick={scrollToBottom} role="button" tabIndex={0} aria-label="回到最新消息">
          <Icon name="xiala" size={12} />
          {counter > 0 && <span className="hint-count">{counter}</span>}
        </div>
      )}
      <SendArea
        peer={peer}
        label={label}
        ownId={ownId}
        sets={sets}
        editor={editor}
        editorValue={draft.editorValue}
        onEditorChange={draft.onEditorChange}
        height={sendHeight}
        setHeight={setSendHeight}
        append={append}
      />
      <RightClickMenu position={menu.menuAt} options={MENU_OPTIONS} filter={menu.hidden} onMenuItemClick={menu.choose} width={90} />
      <PeerDetails at={details.at} details={details.details} />
    </div>
  );
});
