// The messages a conversation pane holds: the newest page first, older pages as the user scrolls
// back, the oldest dropped again while the view is at the newest, and a newest page that failed
// asked for again.
import { useCallback, useEffect, useRef, useState, type Dispatch, type MutableRefObject, type SetStateAction } from 'react';
import { hostListeners, useToast } from '../../components';
import { MessageApi } from '../../core/api';
import { failureText } from '../../core/http';
import type { Message } from '../../core/records';
import { WS_CONNECTED_EVENT } from '../../core/ws';
import { PAGE_SIZE, asMessage, heldWindow, withOlderPage } from './conversation';

/** The list's index of the first message held when nothing was paged in: pages put in front count
 * down from it, messages dropped from the front up (the list keeps the sizes of the rows by it). */
export const FIRST_INDEX = 1_000_000_000;

/** The messages held, as the pane's other parts change them. */
export interface HeldMessages {
  /** The list as last drawn. */
  messagesRef: MutableRefObject<Message[]>;
  setMessages: Dispatch<SetStateAction<Message[]>>;
  /** Set when the next change of the list must leave the view where it is (taken by that change). */
  keepPosition: MutableRefObject<boolean>;
}

export interface HistoryPaging extends HeldMessages {
  messages: Message[];
  /** The list's index of the first message held. */
  firstIndex: number;
  /** A new one for every conversation: the rows' sizes of the one before do not carry over. */
  listKey: number;
  /** The newest page could not be loaded: the pane offers to ask again. */
  failed: boolean;
  /** Asks again for a newest page that failed. */
  retry(): void;
  /** Starts the conversation of `peer` afresh: nothing held, the newest page asked for. */
  restart(): void;
  /** The view reached the top: the next older page, holding the messages in view where they are. */
  scrolledToTop(): void;
  /** Drops the oldest messages beyond the held window (while the view is at the newest). */
  dropFarHistory(): void;
  /** Whether the oldest page came. */
  hasAll(): boolean;
}

/**
 * The history of the conversation with `peer`, for the pane's `generation` of it (a reply for an
 * earlier one is dropped). `reselected` grows when the user chooses the conversation again: a
 * newest page that failed is asked for again then, and when the push connection is back.
 */
export function useHistoryPaging(peer: MutableRefObject<string>, generation: MutableRefObject<number>, reselected: number): HistoryPaging {
  const toast = useToast();
  const [messages, setMessages] = useState<Message[]>([]);
  const messagesRef = useRef<Message[]>([]);
  messagesRef.current = messages;
  // Only the rows in view (and a margin) are drawn; the list holds a window of the conversation.
  const [firstIndex, setFirstIndex] = useState(FIRST_INDEX);
  const [listKey, setListKey] = useState(0);
  const pageIndex = useRef(0);
  const atEnd = useRef(false);
  const paging = useRef(false);
  const keepPosition = useRef(false);
  const [failed, setFailed] = useState(false);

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
      if (pageIndex.current === 0) setFailed(true);
      failure ||= reply?.msg || '';
      toast('消息记录加载失败' + (failure ? '：' + failure : ''), true);
      return true;
    }
    setFailed(false);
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

  const restart = useCallback(() => {
    pageIndex.current = 0;
    atEnd.current = false;
    paging.current = false;
    keepPosition.current = false;
    messagesRef.current = [];
    setMessages([]);
    setFirstIndex(FIRST_INDEX);
    setListKey((k) => k + 1);
    setFailed(false);
    void requestPage(false);
  }, [requestPage]);

  const scrolledToTop = useCallback(() => {
    if (atEnd.current || keepPosition.current || paging.current) return;
    keepPosition.current = true;
    void requestPage(true);
  }, [requestPage]);

  const hasAll = useCallback(() => atEnd.current, []);

  // Chosen again: a newest page that failed is asked for again.
  const retry = useCallback(() => {
    if (pageIndex.current === 0 && !atEnd.current) void requestPage(false);
  }, [requestPage]);
  const seenReselected = useRef(reselected);
  useEffect(() => {
    if (reselected === seenReselected.current) return;
    seenReselected.current = reselected;
    if (failed) retry();
  }, [reselected, failed, retry]);
  // The server back after an outage: a newest page that failed meanwhile is asked for again.
  const failedRef = useRef(failed);
  failedRef.current = failed;
  useEffect(() => {
    const { listen, dispose } = hostListeners();
    listen(WS_CONNECTED_EVENT, () => failedRef.current && retry());
    return dispose;
  }, [retry]);

  return {
    messages,
    messagesRef,
    setMessages,
    keepPosition,
    firstIndex,
    listKey,
    failed,
    retry,
    restart,
    scrolledToTop,
    dropFarHistory,
    hasAll,
  };
}
