// The chat page of the home window: the conversation list with its friend search on the left,
// the conversation pane (or a placeholder) on the right. The list marks conversations read while
// the user looks at them and sends every list it loads to the other windows (`chat-list`).
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type MouseEvent as ReactMouseEvent } from 'react';
import { useStore } from 'react-redux';
import { useVirtualizer } from '@tanstack/react-virtual';
import {
  CustomDragDiv,
  CustomSearchInput,
  Empty,
  hostListeners,
  LoadFailed,
  RightClickMenu,
  useListLoad,
  WindowedRows,
  type MenuOption,
  type PointRecord,
} from '../../../components';
import { ChatListApi } from '../../../core/api';
import type { ChatListItem, FriendItem, Id } from '../../../core/records';
import { deleteChatWindowUser, setCurrentChatId, useAppDispatch, useChatData, type RootState } from '../../../core/store';
import { openChatWindow } from '../../../core/windows';
import { detach, host_window_get_by_label } from '../../../host';
import { createRefresher, type Refresher } from '../../../core/coalesce';
import { ChatContent } from '../ChatContent';
import { FriendSearchCard } from '../components';
import { cardsOf as items, chatCards } from './cards';
import { ChatCard, useCardKeys } from './ChatCard';
import { useDraftPreviews } from './useDraftPreviews';
import { useFriendSearch } from './useFriendSearch';
import './chat-list.css';
import { idText, isRecord } from '../../../core/records';
import { emitEvent } from '../../../core/events';
import { WsClient } from '../../../core/ws';

export { badgeText } from './ChatCard';

/** The rows' heights before they are measured: a card with its gap, a label with its margins. */
const CARD_HEIGHT = 70;
const LABEL_HEIGHT = 26;
/** A friend search hit's height before it is drawn. */
const HIT_HEIGHT = 65;
const hitKey = (f: FriendItem) => f.friendId;
/** Rows drawn beyond each edge of the view, so that a scroll shows drawn cards. */
const OVERSCAN_ROWS = 8;

/** Received messages ask the home window for its state at most this often. */
const QUERY_SPACING_MS = 100;

export const MENU: MenuOption[] = [
  { key: 'top', label: '置顶' },
  { key: 'unTop', label: '取消置顶' },
  { key: 'newChatWindow', label: '打开独立窗口' },
  { key: 'deleteChat', label: '从聊天列表中移除' },
];

export default function Chat() {
  const store = useStore<RootState>();
  const dispatch = useAppDispatch();
  const { currentChatId, currentChatUserInfo } = useChatData();

  const { tops, others } = useSyncExternalStore(chatCards.subscribe, chatCards.get);
  const [selectedId, setSelectedIdState] = useState<Id>(currentChatId);
  const selectedRef = useRef<Id>(currentChatId);
  const [pane, setPaneState] = useState<ChatListItem | null>(currentChatUserInfo);
  // Presses on the card of the conversation already shown: the pane loads a failed history again.
  const [reselected, setReselected] = useState(0);
  // The user's drafts by peer, kept up to date from every window.
  const drafts = useDraftPreviews();
  const paneRef = useRef<ChatListItem | null>(currentChatUserInfo);
  const { text, hits, search, clear: clearSearch } = useFriendSearch();
  const menuItem = useRef<ChatListItem | null>(null);
  const [menuAt, setMenuAt] = useState<PointRecord | null>(null);
  const [hidden, setHidden] = useState<string[]>(['']);
  // Conversations that have their own window, as this page saw them: the home window's own
  // listener may drop the store's record before `chat-destroyed` reaches this page.
  const windowed = useRef(new Set<Id>());

  const setSelected = (id: Id) => {
    selectedRef.current = id;
    setSelectedIdState(id);
  };
  const setPane = (item: ChatListItem | null) => {
    paneRef.current = item;
    setPaneState(item);
  };

  // Every reload of the page goes through one refresher: messages arrive in bursts, and an older
  // list never replaces a newer one. A failed load keeps the cards and says so.
  const { reload, failed } = useListLoad(
    () => ChatListApi.list(),
    (reply) => {
      if (reply?.code !== 0 || !isRecord(reply.data)) return false;
      chatCards.load(items(reply.data.tops), items(reply.data.others));
      return true;
    },
  );

  // Marking read, folded per conversation like the reloads: a burst of messages in the open pane
  // asks for it once per message, and a few reads (the last begun after the last ask) do the same.
  const readers = useRef(new Map<Id, Refresher>());
  useEffect(() => {
    const held = readers.current;
    return () => {
      held.forEach((r) => r.dispose());
      held.clear();
    };
  }, []);
  const markRead = useCallback(
    (fromId: Id) => {
      if (!fromId) return;
      let reader = readers.current.get(fromId);
      if (!reader) {
        reader = createRefresher(
          () => ChatListApi.read(fromId),
          () => {
            chatCards.read(fromId);
            detach(() => emitEvent('on-unread-info', {}));
          },
        );
        readers.current.set(fromId, reader);
      }
      reader.request();
    },
    [],
  );

  /** Shows a conversation: in its own window when it has one, else in the pane. `before` is the
   * selected id before this selection. */
  const select = useCallback((item: ChatListItem, before: Id = selectedRef.current) => {
    const fromId = item.fromId;
    setSelected(fromId);
    if (store.getState().chatData.chatWindowUsers[fromId]) {
      setPane(null);
      detach(() => openChatWindow(fromId, 'tovek'));
      return;
    }
    if (fromId === before && paneRef.current) return;
    setPane(item);
    const stored = store.getState().chatData;
    if (stored.currentChatId !== fromId || stored.currentChatUserInfo !== item) dispatch(setCurrentChatId(fromId, item));
  }, [dispatch, store]);

  // The store's conversation: marked read and selected when its id changes; shown when the
  // record changes (another window's jump, a friend's "发消息"), the value at mount included.
  const seenId = useRef<Id | undefined>(undefined);
  const seenInfo = useRef<ChatListItem | null | undefined>(undefined);
  useEffect(() => {
    const before = selectedRef.current;
    if (currentChatId !== seenId.current) {
      seenId.current = currentChatId;
      markRead(currentChatId);
      setSelected(currentChatId);
    }
    if (currentChatUserInfo !== seenInfo.current) {
      seenInfo.current = currentChatUserInfo;
      if (currentChatUserInfo) select(currentChatUserInfo, before);
    }
  }, [currentChatId, currentChatUserInfo, markRead, select]);

  useEffect(() => {
    const note = () => Object.keys(store.getState().chatData.chatWindowUsers).forEach((id) => windowed.current.add(id));
    note();
    return store.subscribe(note);
  }, [store]);

  // Listeners, for the life of the page.
  useEffect(() => {
    const { listen, dispose, alive } = hostListeners();

    listen('host://focus', () => markRead(selectedRef.current), 'home');
    listen('refresh-chat', (p) => markRead(isRecord(p) ? idText(p.id) : ''), 'home');
    // Senders of received messages wait for the home window's state; one query is in flight at
    // a time, at most one per QUERY_SPACING_MS, and answers for everything that arrived before it
    // was asked.
    const senders: Id[] = [];
    let asking = false;
    let askedAt = -Infinity;
    const drain = async () => {
      asking = true;
      while (senders.length && alive()) {
        const wait = askedAt + QUERY_SPACING_MS - performance.now();
        if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
        askedAt = performance.now();
        const batch = senders.splice(0);
        const home = host_window_get_by_label('home');
        let focused = false;
        let maximized = false;
        try {
          [focused, maximized] = home ? await Promise.all([home.isFocused(), home.isMaximized()]) : [false, false];
        } catch {
          // Unknown window state: the list is reloaded, nothing is marked read.
        }
        if (!alive()) break;
        // The cards changed with the messages (the home window's own listener); a message in
        // view is read. Reads of the same conversation fold.
        for (const fromId of new Set(batch)) {
          if (fromId !== '' && fromId === selectedRef.current && focused && maximized) markRead(fromId);
        }
      }
      asking = false;
    };
    listen('on-receive-msg', (message) => {
      senders.push(isRecord(message) ? idText(message.fromId) : '');
      if (!asking) detach(drain);
    });
    // A call record is written by the call window: its one card shows it even when no pane of
    // that conversation is open to announce it.
    listen('on-hang-up', (p) => chatCards.fetch(isRecord(p) ? idText(p.toUserId) : ''));
    listen('chat-destroyed', (p) => {
      const fromId = isRecord(p) ? idText(p.fromId) : '';
      if (!fromId) return;
      const hadWindow = windowed.current.delete(fromId) || !!store.getState().chatData.chatWindowUsers[fromId];
      if (hadWindow && fromId === selectedRef.current) {
        // The full record: a window opened from the command window was recorded with a part of it.
        detach(async () => {
          let item: ChatListItem | null = null;
          try {
            const reply = await ChatListApi.detail(fromId);
            if (reply?.code === 0 && isRecord(reply.data)) item = items([reply.data])[0] ?? null;
          } catch {
            item = null;
          }
          item ??= [...chatCards.get().tops, ...chatCards.get().others].find((c) => c.fromId === fromId) ?? null;
          if (!alive() || !item || item.fromId !== selectedRef.current) return;
          if (store.getState().chatData.chatWindowUsers[fromId]) return; // opened again meanwhile
          setPane(item);
          dispatch(setCurrentChatId(fromId, item));
        });
      }
      dispatch(deleteChatWindowUser(fromId));
    });
    listen('chat-new', (p) => {
      // The conversation now lives in its own window: not twice on screen.
      const fromId = (isRecord(p) ? idText(p.fromId) : '') || menuItem.current?.fromId || '';
      if (fromId && fromId === selectedRef.current) setPane(null);
    });

    // While the push connection is open the window's cards are current: a message, a send or a
    // read changes its one card, and a reconnect loads them whole. Coming back to the page then
    // asks for no list (megabytes for a heavy user, read on the thread that draws the next pane
    // the user goes to). Without the connection they may be stale: the page asks, and says so
    // when that fails.
    if (!chatCards.loaded || !WsClient.connected) reload();
    return () => {
      dispose();
    };
  }, [dispatch, markRead, reload, store]);

  const chooseHit = (friend: FriendItem) => {
    clearSearch();
    const friendId = idText(friend.friendId);
    detach(() =>
      ChatListApi.create({ userId: friendId }).then((reply) => {
        if (reply?.code !== 0 || !isRecord(reply.data)) return;
        const item = chatCards.begun(reply.data);
        if (!item) return;
        setPane(item);
        dispatch(setCurrentChatId(item.fromId, item));
      }),
    );
  };

  const openMenu = useCallback((e: ReactMouseEvent, item: ChatListItem) => {
    e.preventDefault();
    menuItem.current = item;
    setHidden(['', item.isTop ? 'top' : 'unTop']);
    setMenuAt({ x: e.clientX, y: e.clientY });
  }, []);

  const choose = (option: MenuOption) => {
    const item = menuItem.current;
    if (!item) return;
    switch (option.key) {
      case 'top':
      case 'unTop':
        detach(() =>
          ChatListApi.top({ chatListId: item.id, isTop: option.key === 'top' }).then((reply) => {
            if (reply?.code === 0) reload();
          }),
        );
        break;
      case 'newChatWindow':
        detach(() => emitEvent('chat-new', item));
        break;
      case 'deleteChat':
        detach(() =>
          ChatListApi.delete({ chatListId: item.id }).then((reply) => {
            if (reply?.code !== 0) return;
            if (item.fromId === selectedRef.current) {
              // Nothing of it stays selected, in the page or in the store.
              setPane(null);
              setSelected('');
              dispatch(setCurrentChatId('', null));
            }
            reload();
          }),
        );
        break;
    }
  };

  const press = useCallback((item: ChatListItem) => {
    if (item.fromId === selectedRef.current && paneRef.current) setReselected((n) => n + 1);
    select(item);
  }, [select]);

  const ids = useMemo(() => [...tops, ...others].map((c) => c.fromId), [tops, others]);
  const keyOf = useCardKeys(ids);
  // The rows of the item area: labels and cards. Only those on screen (and a margin) are drawn.
  const rows = useMemo<(string | ChatListItem)[]>(
    () => [...(tops.length ? ['置顶'] : []), ...tops, ...(others.length ? ['全部'] : []), ...others],
    [tops, others],
  );
  const area = useRef<HTMLDivElement>(null);
  const rowKey = useCallback((i: number) => {
    const row = rows[i];
    return typeof row === 'string' ? 'label-' + row : keyOf(row.fromId);
  }, [rows, keyOf]);
  const view = useVirtualizer({
    count: rows.length,
    getScrollElement: () => area.current,
    estimateSize: (i) => (typeof rows[i] === 'string' ? LABEL_HEIGHT : CARD_HEIGHT),
    getItemKey: rowKey,
    overscan: OVERSCAN_ROWS,
  });
  const card = (item: ChatListItem) => (
    <ChatCard
      item={item}
      selected={item.fromId === selectedId}
      // The draft of the conversation in the pane is in its editor, in view.
      draft={item.fromId === pane?.fromId ? undefined : drafts[item.fromId]}
      onPress={press}
      onMenu={openMenu}
    />
  );

  return (
    <div className="chat">
      <div className="chat-list">
        <CustomDragDiv className="chat-list-top">
          <div className="chat-list-top-title">聊天列表</div>
          <CustomSearchInput value={text} onChange={search} />
        </CustomDragDiv>
        <RightClickMenu position={menuAt} options={MENU} filter={hidden} onMenuItemClick={choose} />
        <div className="chat-list-items" ref={area}>
          {text !== '' ? (
            hits.length ? (
              // Only the hits in view are drawn: every friend may match.
              <WindowedRows items={hits} scroller={area.current} estimate={HIT_HEIGHT} itemKey={hitKey}>
                {(f) => <FriendSearchCard info={f} onClick={() => chooseHit(f)} />}
              </WindowedRows>
            ) : (
              <Empty />
            )
          ) : (
            <>
              {failed && <LoadFailed onReload={reload} />}
              {rows.length > 0 && (
                <div className="chat-list-rows" style={{ height: view.getTotalSize() }}>
                  {view.getVirtualItems().map((v) => {
                    const row = rows[v.index];
                    return (
                      <div key={v.key} className="chat-list-row" data-index={v.index} ref={view.measureElement} style={{ transform: `translateY(${v.start}px)` }}>
                        {typeof row === 'string' ? <div className="chat-list-items-label">{row}</div> : card(row)}
                      </div>
                    );
                  })}
                </div>
              )}
              {!failed && tops.length === 0 && others.length === 0 && <Empty placeholder="暂时没有新消息~" />}
            </>
          )}
        </div>
      </div>
      {pane ? (
        <ChatContent userInfo={pane} reselected={reselected} />
      ) : (
        <CustomDragDiv className="chat-placeholder">
          <img src="/bg.png" alt="" height={120} draggable={false} />
        </CustomDragDiv>
      )}
    </div>
  );
}
