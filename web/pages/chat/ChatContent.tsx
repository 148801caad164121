// The conversation pane: title bar with the peer, the message list with paging back through the
// history, the hint that leads to the newest message, the message menu, re-editing, the peer's
// details, and the send area (SendArea).
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { flushSync } from 'react-dom';
import { Virtuoso } from 'react-virtuoso';
import {
  ChatTime,
  CustomDragDiv,
  hostListeners,
  Icon,
  RightClickContent,
  RightClickMenu,
  useToast,
  type MenuOption,
  type PointRecord,
} from '../../components';
import { useRefresher } from '../../components/refresher';
import { FriendApi, MessageApi } from '../../core/api';
import { failureText } from '../../core/http';
import type { ChatListItem, FriendDetails, Message } from '../../core/records';
import { getStorage, type UserLocalSets, type UserSets } from '../../core/storage';
import { formatDate, formatTime, fileNameOfAddress } from '../../core/time';
import { fromIdOfChatLabel, openImageViewer } from '../../core/windows';
import { WS_CONNECTED_EVENT } from '../../core/ws';
import { emitEvent, listenEvent, type EventName, type EventPayload } from '../../core/events';
import {
  detach,
  get_user_info,
  host_clipboard_write_text,
  host_window_get_current,
  type UnlistenFn,
} from '../../host';
import { ChatMsg, focusIsFree, type DraftOp, type RichEditorHandle } from './components';
import { draftOf, readDraft, writeDraft } from './drafts';
import {
  MENU_OPTIONS,
  HELD_MAX,
  PAGE_SIZE,
  asMessage,
  heldWindow,
  menuKeysFor,
  readSent,
  withAppended,
  withOlderPage,
  withReplaced,
  withRetraction,
  type MenuKey,
  type SentMessage,
} from './conversation';
import { DEFAULT_SEND_HEIGHT, SendArea } from './SendArea';
import './chat.css';
import { isRecord } from '../../core/records';

/** How long typing rests before its draft is written. */
const DRAFT_SAVE_MS = 300;
/** Received messages are appended at most this often (the first after a pause at once). */
const FLUSH_INTERVAL_MS = 100;
/** How long received messages wait for a frame before they are appended without one. */
const FLUSH_FALLBACK_MS = 100;
/** The list's index of the first message held when nothing was paged in: pages put in front count
 * down from it, messages dropped from the front up (the list keeps the sizes of the rows by it). */
const FIRST_INDEX = 1_000_000_000;
/** How far beyond the view rows are drawn, in pixels, so that a short scroll shows drawn rows. */
const DRAWN_BEYOND_PX = 1200;


/** Tells every window that a message was sent to `toUserId`: the lists reload, and every other
 * open view of that conversation shows it. */
const announceSent = (toUserId: string, message: Message) => {
  const sent: SentMessage = { toUserId, message };
  detach(() => emitEvent('on-send-msg', sent));
};

/** Host listeners owned by a component: registered now, removed at cleanup (also when the
 * registration answers after the cleanup). */
function listenerSet() {
  let alive = true;
  const held: UnlistenFn[] = [];
  return {
    listen<E extends EventName>(event: E, react: (payload: EventPayload<E>) => void, target?: string) {
      detach(() =>
        listenEvent(event, (e) => alive && react(e.payload), target ? { target } : undefined).then((u) =>
          alive ? held.push(u) : u(),
        ),
      );
    },
    close() {
      alive = false;
      held.splice(0).forEach((u) => detach(u));
    },
  };
}

/** Writes a text to the clipboard: the page's own, else the host's when the page's is refused. */
async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    try {
      await host_clipboard_write_text(text);
      return true;
    } catch {
      return false;
    }
  }
}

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
  const toast = useToast();
  const label = useRef(host_window_get_current().label).current;
  const [ownId, setOwnId] = useState('');
  const ownIdRef = useRef('');
  const [messages, setMessages] = useState<Message[]>([]);
  const messagesRef = useRef<Message[]>([]);
  messagesRef.current = messages;
  // Only the rows in view (and a margin) are drawn; the list holds a window of the conversation.
  const [firstIndex, setFirstIndex] = useState(FIRST_INDEX);
  // A new list for every conversation: the rows' sizes of the one before do not carry over.
  const [listKey, setListKey] = useState(0);
  const [counter, setCounter] = useState(0);
  const counterRef = useRef(0);
  counterRef.current = counter;
  const [sets, setSets] = useState<{ user: UserSets | null; local: UserLocalSets | null }>({ user: null, local: null });
  const [sendHeight, setSendHeight] = useState(DEFAULT_SEND_HEIGHT);

  // Conversation state read by listeners registered once.
  const peer = useRef(String(userInfo.fromId));
  const generation = useRef(0);
  const pageIndex = useRef(0);
  const atEnd = useRef(false);
  const paging = useRef(false);
  const keepPosition = useRef(false);
  const direction = useRef<'up' | 'down'>('up');
  const lastTop = useRef(0);
  const converting = useRef(new Set<string>());
  // The newest page could not be loaded: the pane offers to ask again.
  const [historyFailed, setHistoryFailed] = useState(false);
  // Received messages of the peer wait here for the next append, which adds them with one
  // change of the list: a burst costs a few redraws and layouts of the list, not one per message.
  const inbox = useRef<Message[]>([]);
  const inboxReceived = useRef(false);
  const flushing = useRef<{ frame: number; timer: ReturnType<typeof setTimeout> | undefined } | null>(null);
  const lastFlush = useRef(-Infinity);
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
  const area = useRef<HTMLDivElement | null>(null);
  const [areaElement, setAreaElement] = useState<HTMLDivElement | null>(null);
  const setArea = useCallback((el: HTMLDivElement | null) => {
    area.current = el;
    setAreaElement(el);
  }, []);
  const list = useRef<HTMLDivElement>(null);
  // Whether the view was at the newest message when last seen (the last scroll, or a scroll of
  // ours to the bottom): rows that grow afterwards (a picture or a transcript that loads, a font)
  // must not leave it above the newest message.
  const stuck = useRef(true);
  const editor = useRef<RichEditorHandle>(null);
  const [editorValue, setEditorValue] = useState('');
  // What was typed lately, for the draft of its conversation: written a moment later, and at
  // once when the pane moves to another conversation, goes, or its window closes.
  const typed = useRef<{ peer: string; ops: DraftOp[] } | null>(null);
  const typedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const [menuAt, setMenuAt] = useState<PointRecord | null>(null);
  const [hidden, setHidden] = useState<string[]>(['']);
  const chosen = useRef<Message | null>(null);
  const [detailsAt, setDetailsAt] = useState<PointRecord | null>(null);
  const [details, setDetails] = useState<FriendDetails | null>(null);
  const detailsAsked = useRef(0);

  const atBottom = () => {
    const a = area.current;
    return !a || a.scrollTop + a.clientHeight + 2 >= a.scrollHeight;
  };
  const scrollToBottom = () => {
    const a = area.current;
    stuck.current = true;
    if (a) a.scrollTop = a.scrollHeight;
  };

  // Rows change size after they are drawn, and the pane with its window: a view that was at the
  // bottom is kept there.
  useEffect(() => {
    const a = area.current;
    const l = list.current;
    if (!a || !l || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (stuck.current && !atBottom()) a.scrollTop = a.scrollHeight;
    });
    observer.observe(a);
    observer.observe(l);
    return () => observer.disconnect();
  }, []);

  // After every change of the list: to the bottom, unless the position is to be kept.
  useLayoutEffect(() => {
    if (keepPosition.current) keepPosition.current = false;
    else scrollToBottom();
  }, [messages]);

  /** Drops the oldest messages beyond the held window, while the view is at the newest: they are
   * asked for again, page by page, when the user scrolls back to them. */
  const dropFarHistory = useCallback(() => {
    const held = messagesRef.current;
    const kept = heldWindow(held);
    if (kept === held) return;
    // The kept messages are the newest ones: the next older page starts behind them.
    pageIndex.current = kept.length;
    atEnd.current = false;
    setFirstIndex((i) => i + (held.length - kept.length));
    messagesRef.current = kept;
    setMessages(kept);
  }, []);

  /** Asks for the next older page. One from scrolling holds the messages in view where they
   * are (the list keeps the rows in view in place when rows are put in front of them); the first
   * page goes to the bottom. False when none was asked for. */
  const requestPage = useCallback(async (fromScroll: boolean) => {
    if (atEnd.current || paging.current) return false;
    const mine = generation.current;
    paging.current = true;
    let reply;
    let failure = '';
    try {
      reply = await MessageApi.record({ targetId: peer.current, index: pageIndex.current, num: PAGE_SIZE });
    } catch (e) {
      reply = null;
      failure = failureText(e);
    }
    if (mine !== generation.current) return true; // another conversation by now
    paging.current = false;
    if (reply?.code !== 0 || !Array.isArray(reply.data)) {
      // Index and end mark stay; the next scroll to the top asks again, and without the newest
      // page the pane offers it.
      keepPosition.current = false;
      if (pageIndex.current === 0) setHistoryFailed(true);
      failure ||= reply?.msg || '';
      toast('消息记录加载失败' + (failure ? '：' + failure : ''), true);
      return true;
    }
    setHistoryFailed(false);
    const page = reply.data.map(asMessage).filter((m): m is Message => m !== null);
    if (page.length === 0) {
      atEnd.current = true;
      keepPosition.current = false; // nothing changed: no position to keep
      return true;
    }
    pageIndex.current += PAGE_SIZE;
    const before = messagesRef.current;
    const next = withOlderPage(before, page);
    if (next !== before) {
      keepPosition.current = fromScroll;
      setFirstIndex((i) => i - (next.length - before.length));
      messagesRef.current = next;
      setMessages(next);
    } else {
      keepPosition.current = false;
    }
    return true;
  }, []);

  // Mount: own id, settings, listeners.
  useEffect(() => {
    const listeners = listenerSet();
    detach(() =>
      get_user_info().then((info) => {
        const id = String(info?.user_id ?? '');
        ownIdRef.current = id;
        setOwnId(id);
        // Typed before the user was known: that stays, as the draft; else the draft comes in.
        const held = editor.current?.getDraft() ?? [];
        if (draftOf(held)) noteTyped();
        else loadDraft();
        const object = getStorage<Record<string, unknown>>('user' + id);
        setSets({
          user: isRecord(object?.['user-sets']) ? (object!['user-sets'] as unknown as UserSets) : null,
          local: isRecord(object?.['user-local-sets']) ? (object!['user-local-sets'] as UserLocalSets) : null,
        });
      }),
    );

    listeners.listen('on-receive-msg', (payload) => void receive(payload));
    listeners.listen('on-hang-up', (payload) => {
      if (!isRecord(payload) || String(payload.toUserId ?? '') !== peer.current) return;
      const record = asMessage(payload.data);
      if (!record) return;
      setMessages((list) => [...list, record]);
      announceSent(peer.current, record);
    });
    // Sent to this peer from another window (the command window, another pane): shown here too.
    listeners.listen('on-send-msg', (payload) => {
      const sent = readSent(payload);
      if (sent && sent.toUserId === peer.current) enqueue(sent.message, false);
    });
    listeners.listen('closeMsgWindow', () => {
      if (label !== 'home') detach(() => host_window_get_current().close());
    });
    const onKeyDown = (e: KeyboardEvent) => {
      if ((e.key === 'Escape' || e.keyCode === 27) && label !== 'home') detach(() => host_window_get_current().close());
    };
    document.addEventListener('keydown', onKeyDown);
    window.addEventListener('pagehide', saveTyped);
    const chatPeer = fromIdOfChatLabel(label);
    if (chatPeer !== null) {
      listeners.listen('host://focus', () => detach(() => emitEvent('refresh-chat', { id: chatPeer })), label);
    }
    return () => {
      listeners.close();
      document.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('pagehide', saveTyped);
      saveTyped();
      if (flushing.current) {
        cancelAnimationFrame(flushing.current.frame);
        clearTimeout(flushing.current.timer);
        flushing.current = null;
      }
    };
    // Registered once; the listeners read the current conversation through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Start (again) for every new conversation object.
  useLayoutEffect(() => {
    saveTyped(); // the draft of the conversation before
    generation.current++;
    peer.current = String(userInfo.fromId);
    loadDraft();
    // After the press that chose the conversation, which would take the focus back (the card
    // itself takes it, as it is in the Tab order); not from what else holds it by then (the
    // card's menu opened by that press, a field).
    const focusing = setTimeout(() => (focusIsFree() || document.activeElement?.closest('.chat-card')) && editor.current?.focus(), 0);
    pageIndex.current = 0;
    atEnd.current = false;
    paging.current = false;
    keepPosition.current = false;
    direction.current = 'up';
    lastTop.current = 0;
    converting.current.clear();
    inbox.current = []; // what waits belongs to the conversation before
    setCounter(0);
    messagesRef.current = [];
    setMessages([]);
    setFirstIndex(FIRST_INDEX);
    setListKey((k) => k + 1);
    setHistoryFailed(false);
    setDetails(null);
    detailsAsked.current++;
    scrollToBottom();
    void requestPage(false);
    return () => clearTimeout(focusing);
  }, [userInfo, requestPage]);

  // Chosen again: a newest page that failed is asked for again.
  const retryHistory = useCallback(() => {
    if (pageIndex.current === 0 && !atEnd.current) void requestPage(false);
  }, [requestPage]);
  const seenReselected = useRef(reselected);
  useEffect(() => {
    if (reselected === seenReselected.current) return;
    seenReselected.current = reselected;
    if (historyFailed) retryHistory();
  }, [reselected, historyFailed, retryHistory]);
  // The server back after an outage: a newest page that failed meanwhile is asked for again.
  const historyFailedRef = useRef(historyFailed);
  historyFailedRef.current = historyFailed;
  useEffect(() => {
    const { listen, dispose } = hostListeners();
    listen(WS_CONNECTED_EVENT, () => historyFailedRef.current && retryHistory());
    return dispose;
  }, [retryHistory]);

  /** The editor takes the draft of the conversation shown (none empties it). */
  function loadDraft() {
    editor.current?.setDraft(readDraft(ownIdRef.current, peer.current)?.ops ?? []);
  }

  /** Writes what was typed lately as the draft of its conversation. */
  function saveTyped() {
    clearTimeout(typedTimer.current);
    typedTimer.current = undefined;
    const last = typed.current;
    typed.current = null;
    if (last) writeDraft(ownIdRef.current, last.peer, draftOf(last.ops));
  }

  /** Notes the editor's content for the draft of the conversation shown. */
  function noteTyped() {
    if (!ownIdRef.current) return; // the draft comes in, or this becomes it, once the user is known
    typed.current = { peer: peer.current, ops: editor.current?.getDraft() ?? [] };
    clearTimeout(typedTimer.current);
    typedTimer.current = setTimeout(saveTyped, DRAFT_SAVE_MS);
  }

  const onEditorChange = useCallback((html: string) => {
    setEditorValue(html);
    noteTyped();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  function receive(payload: unknown) {
    const message = asMessage(payload);
    if (!message) return;
    if (message.msgContent.type === 'retraction') {
      markRetracted(message.id, message.fromId);
      return;
    }
    if (message.fromId !== peer.current) return;
    enqueue(message, true);
  }

  /** Puts a message of this conversation in the inbox for the next append; `received` when the
   * peer sent it, so that the conversation is marked read. */
  function enqueue(message: Message, received: boolean) {
    inbox.current.push(message);
    if (received) inboxReceived.current = true;
    if (flushing.current) return;
    const f = { frame: 0, timer: undefined as ReturnType<typeof setTimeout> | undefined };
    flushing.current = f;
    const run = () => {
      if (flushing.current !== f) return;
      cancelAnimationFrame(f.frame);
      clearTimeout(f.timer);
      flushing.current = null;
      lastFlush.current = performance.now();
      flushInbox();
    };
    // The next frame, but not sooner than FLUSH_INTERVAL_MS after the last append: a long list is
    // laid out again at every append. The timer serves a window that draws no frames (hidden,
    // minimised).
    f.timer = setTimeout(() => {
      if (flushing.current !== f) return;
      f.frame = requestAnimationFrame(run);
      f.timer = setTimeout(run, FLUSH_FALLBACK_MS);
    }, Math.max(0, lastFlush.current + FLUSH_INTERVAL_MS - performance.now()));
  }

  /** Appends what waits in the inbox with one change of the list, drawn before the frame is. */
  function flushInbox() {
    // Only what the list does not hold yet: a pane hears of its own sends too.
    const held = new Set(messagesRef.current.map((m) => m.id));
    const batch = withAppended([], inbox.current.splice(0)).filter((m) => !held.has(m.id));
    if (inboxReceived.current) askToMarkRead();
    inboxReceived.current = false;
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
    if (stuck.current) dropFarHistory();
  }

  /** Marks the message retracted; with `fromId`, only when it is that sender's message. */
  function markRetracted(id: string, fromId?: string) {
    // Also a message that is still waiting to be appended.
    inbox.current = withRetraction(inbox.current, id, fromId);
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
    if (stuck.current && !wasStuck && messagesRef.current.length > HELD_MAX) dropFarHistory();
    if (atEnd.current) return;
    if (!keepPosition.current && a.scrollTop === 0 && !paging.current) {
      keepPosition.current = true;
      void requestPage(true);
    }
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
  }, []);

  const openMenu = useCallback((e: ReactMouseEvent, message: Message) => {
    e.preventDefault();
    const keys = menuKeysFor(message, ownIdRef.current);
    if (message.msgContent?.type === 'retraction') return;
    chosen.current = message;
    setHidden(['', ...MENU_OPTIONS.map((o) => o.key).filter((k) => !keys.includes(k))]);
    setMenuAt({ x: e.clientX, y: e.clientY });
  }, []);

  const choose = (option: MenuOption) => {
    const message = chosen.current;
    if (!message) return;
    const key = option.key as MenuKey;
    if (key === 'copy') {
      void copyText(message.msgContent.content).then((done) => {
        if (!done) toast('复制失败', true);
      });
    } else if (key === 'retraction') {
      detach(async () => {
        let reply;
        try {
          reply = await MessageApi.retraction({ msgId: message.id });
        } catch (e) {
          return toast('撤回失败：' + failureText(e), true);
        }
        if (reply?.code === 0) markRetracted(message.id);
        else toast(reply?.msg || '撤回失败', true);
      });
    } else if (key === 'voiceToText') {
      void voiceToText(message);
    }
  };

  async function voiceToText(message: Message) {
    const id = message.id;
    if (converting.current.has(id)) return;
    converting.current.add(id);
    const mine = generation.current;
    const update = (next: Message) => {
      const list = messagesRef.current;
      // Keeps the view unless the last message grows.
      keepPosition.current = list.length === 0 || list[list.length - 1].id !== id;
      setMessages((l) => withReplaced(l, next));
    };
    const current = messagesRef.current.find((m) => m.id === id) ?? message;
    update({ ...current, loading: true });
    let failure: string | null = null;
    try {
      const reply = await MessageApi.voiceToText({ msgId: id });
      const converted = reply?.code === 0 ? asMessage(reply.data) : null;
      if (mine !== generation.current) return;
      if (converted && converted.id === id) {
        const now = messagesRef.current.find((m) => m.id === id) ?? current;
        update({ ...now, ...converted, loading: false });
      } else {
        failure = reply?.msg || '';
      }
    } catch (e) {
      failure = failureText(e);
    } finally {
      converting.current.delete(id);
    }
    if (failure === null || mine !== generation.current) return;
    // The loading text goes, and the user learns why nothing came.
    const now = messagesRef.current.find((m) => m.id === id);
    if (now?.loading) update({ ...now, loading: false });
    toast('语音转文字失败' + (failure ? '：' + failure : ''), true);
  }

  const reedit = useCallback((message: Message) => {
    detach(async () => {
      const reply = await MessageApi.reedit({ msgId: message.id });
      const content = reply?.code === 0 && isRecord(reply.data) && isRecord(reply.data.msgContent) ? reply.data.msgContent.content : null;
      if (typeof content === 'string') editor.current?.insertEmojiOrText(content);
    });
  }, []);

  const openDetails = (e: ReactMouseEvent) => {
    setDetails(null);
    setDetailsAt({ x: e.clientX, y: e.clientY });
    const asked = ++detailsAsked.current;
    const forPeer = peer.current;
    detach(async () => {
      const reply = await FriendApi.details(forPeer);
      // A reply for an earlier opening or another conversation is dropped.
      if (asked !== detailsAsked.current || forPeer !== peer.current) return;
      if (reply?.code === 0 && isRecord(reply.data)) setDetails(reply.data as unknown as FriendDetails);
    });
  };

  const title = userInfo.remark || userInfo.name;
  const portrait = details?.portrait ?? '';
  return (
    <div className="common-chat-content">
      <CustomDragDiv className="chat-content-title">
        <img className="chat-content-portrait" src={userInfo.portrait} alt={userInfo.portrait} onClick={openDetails} draggable={false} role="button" tabIndex={0} aria-label="查看资料" />
        <span className="chat-content-name">{title}</span>
      </CustomDragDiv>
      {/* Toasts stand inside the top of the message area, clear of the title bar's controls. */}
      <div className="chat-content-show-frame" ref={setArea} onScroll={onScroll} data-toast-anchor="top">
        <div className="chat-content-list" ref={list}>
          {historyFailed && (
            <div className="chat-content-reload">
              <span>消息记录加载失败</span>
              <span className="reload" role="button" tabIndex={0} onClick={retryHistory}>
                重新加载
              </span>
            </div>
          )}
          {areaElement && (
            <Virtuoso
              key={listKey}
              customScrollParent={areaElement}
              data={messages}
              firstItemIndex={firstIndex}
              increaseViewportBy={DRAWN_BEYOND_PX}
              computeItemKey={messageKey}
              itemContent={(_, m) => (
                <MessageItem
                  message={m}
                  time={m.isShowTime ? formatTime(m.updateTime) : undefined}
                  ownId={ownId}
                  onMenu={openMenu}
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
        editorValue={editorValue}
        onEditorChange={onEditorChange}
        height={sendHeight}
        setHeight={setSendHeight}
        append={append}
      />
      <RightClickMenu position={menuAt} options={MENU_OPTIONS} filter={hidden} onMenuItemClick={choose} width={90} />
      <RightClickContent position={detailsAt}>
        <div className="user-details">
          <div className="user-details-title">
            <div className="user-details-proof">
              <img src="/id.png" alt="" width={30} height={30} draggable={false} />
              <span>托维用户证明</span>
            </div>
            <div className="user-details-account">
              {details && (details.sex === '女' ? <Icon name="nv" style={{ color: '#FFA0CF' }} /> : <Icon name="nan" style={{ color: '#4C9BFF' }} />)}
              <span>{details?.account ?? ''}</span>
            </div>
          </div>
          <div className="user-details-content">
            <img
              className="user-details-portrait"
              src={portrait || undefined}
              alt=""
              role="button"
              tabIndex={0}
              aria-label="查看头像"
              onClick={() => portrait && detach(() => openImageViewer(fileNameOfAddress(portrait), portrait))}
            />
            <div className="user-details-items">
              {[
                ['姓名 / Name', details?.name ?? ''],
                ['备注 / Remark', details?.remark ?? ''],
                ['生日 / Birthday', details?.birthday ? formatDate(details.birthday) : ''],
                ['签名 / Signature', details?.signature ?? ''],
              ].map(([l, v], i) => (
                <div className="item" key={l}>
                  <div className="item-label">{l}</div>
                  <div className={i === 3 ? 'item-value two-line' : 'item-value'}>{v}</div>
                </div>
              ))}
            </div>
          </div>
        </div>
      </RightClickContent>
    </div>
  );
});
