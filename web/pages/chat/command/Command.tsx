// The command window (`command`, route /command): a keyboard launcher above other windows. A
// command, then a friend, then messages, each confirmed with Enter; Backspace on an empty input
// goes back a step; Escape hides the window and keeps its state.
import { memo, useCallback, useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import FocusLock from 'react-focus-lock';
import { useVirtualizer } from '@tanstack/react-virtual';
import { ChatTime, CustomDragDiv, Empty, Icon, useCloseHides, useToast, hostListeners } from '../../../components';
import { ChatListApi, FriendApi, MessageApi } from '../../../core/api';
import { CHAT_READ_EVENT } from '../list/cards';
import type { FriendItem, Message } from '../../../core/records';
import { formatTime } from '../../../core/time';
import { detach, get_user_info, host_window_get_current } from '../../../host';
import { ChatMsg } from '../components';
import { PAGE_SIZE, asMessage, readSent, withRetraction, type SentMessage } from '../conversation';
import './command.css';
import { isRecord } from '../../../core/records';
import { emitEvent } from '../../../core/events';

export const COMMANDS = [
  { key: 'send', describe: '发送 消息给用户~' },
  { key: 'open', describe: '打开 用户聊天窗口~' },
] as const;

/** The steps of the window, in order: a command, then a friend, then messages to that friend. */
type Stage = 'command' | 'friend' | 'message';

const PLACEHOLDERS: Record<Stage, string> = { command: '请输入命令~', friend: '请输入用户名/备注/账号~', message: '请输入发送的消息~' };


/** The first friend whose name, remark or account is the text. */
export function findFriend(friends: FriendItem[], text: string): FriendItem | undefined {
  return friends.find((f) => f.name === text || f.remark === text || f.account === text);
}

/** Older messages appended below the list (newest first), without those it already holds. */
export function withOlderBelow(list: Message[], page: Message[]): Message[] {
  const held = new Set(list.map((m) => m.id));
  const older = page.filter((m) => !held.has(m.id) && held.add(m.id));
  return older.length ? [...list, ...older] : list;
}

/** A new message put on top, unless the list holds it already; a retraction turns the message
 * it retracts into a retraction line instead. */
function withNewOnTop(list: Message[], message: Message): Message[] {
  if (message.msgContent.type === 'retraction' && list.some((m) => m.id === message.id)) {
    return withRetraction(list, message.id, message.fromId);
  }
  return list.some((m) => m.id === message.id) ? list : [message, ...list];
}

const chooseOnEnter = (choose: () => void) => (e: ReactKeyboardEvent) => {
  if (e.key === 'Enter') choose();
};

/** One friend of the second stage; drawn again only when its own record changes. */
const FriendRow = memo(function FriendRow({ friend: f, onChoose }: { friend: FriendItem; onChoose: (name: string) => void }) {
  return (
    <div
      className="cmd-item command-friend"
      tabIndex={0}
      data-friend-id={f.friendId}
      onClick={() => onChoose(f.name)}
      onKeyDown={chooseOnEnter(() => onChoose(f.name))}
    >
      <img className="command-friend-portrait" src={f.portrait} alt="" draggable={false} loading="lazy" />
      <div className="command-friend-names">
        <div>
          <span className="command-friend-title">{f.remark || f.name}</span>
          <span className="command-friend-account">({f.account})</span>
        </div>
        <div className="command-friend-name">{f.name}</div>
      </div>
      {Number(f.unreadNum) > 0 && (
        <div className="command-friend-unread">
          <span>未读消息:</span>
          <span className="command-friend-unread-count">{f.unreadNum}</span>
        </div>
      )}
    </div>
  );
});

/** A friend's row before it is measured: 65 px and the 5 px gap below it. */
const FRIEND_ROW_HEIGHT = 70;

/** The friends of the second stage: only the rows in view and a margin are drawn. */
function FriendRows({ friends, onChoose }: { friends: FriendItem[]; onChoose: (name: string) => void }) {
  const area = useRef<HTMLDivElement>(null);
  const rows = useVirtualizer({
    count: friends.length,
    getScrollElement: () => area.current,
    estimateSize: () => FRIEND_ROW_HEIGHT,
    getItemKey: (i) => String(friends[i].friendId),
    paddingStart: 5,
    overscan: 8,
  });
  return (
    <CustomDragDiv className="command-friends" ref={area}>
      <div className="command-friend-rows" style={{ height: rows.getTotalSize() }}>
        {rows.getVirtualItems().map((v) => (
          <div key={v.key} className="command-friend-row" data-index={v.index} ref={rows.measureElement} style={{ transform: `translateY(${v.start}px)` }}>
            <FriendRow friend={friends[v.index]} onChoose={onChoose} />
          </div>
        ))}
      </div>
    </CustomDragDiv>
  );
}

const hideWindow = () => detach(() => host_window_get_current().hide());

export default function Command() {
  const toast = useToast();
  useCloseHides();
  const [ownId, setOwnId] = useState('');
  const [stage, setStage] = useState<Stage>('command');
  const [command, setCommand] = useState('');
  const [friend, setFriend] = useState<FriendItem | null>(null);
  const [input, setInput] = useState('');
  const [friends, setFriends] = useState<FriendItem[]>([]);
  const [messages, setMessages] = useState<Message[]>([]);
  const inputRef = useRef<HTMLInputElement>(null);
  const area = useRef<HTMLDivElement>(null);

  // Read by listeners registered once.
  const now = useRef({ stage, friend, input });
  now.current = { stage, friend, input };
  const history = useRef({ generation: 0, index: 0, ended: false, busy: false });
  const friendsAsked = useRef(0);
  // The friends of the list last loaded. A message from anyone else asks React for nothing: an
  // update that changes nothing is still kept, with its message, until the page draws again,
  // and this window sits hidden while a busy chat goes on.
  const listed = useRef(new Set<string>());

  const focusInput = () => inputRef.current?.focus();

  const loadFriends = useCallback((text: string) => {
    const mine = ++friendsAsked.current;
    detach(() =>
      FriendApi.listFlatUnread({ friendInfo: text.trim() }).then((reply) => {
        // Only the answer to the latest question counts.
        if (mine !== friendsAsked.current || reply?.code !== 0 || !Array.isArray(reply.data)) return;
        const list = reply.data.filter((f): f is FriendItem => isRecord(f) && f.friendId !== undefined);
        listed.current = new Set(list.map((f) => String(f.friendId)));
        setFriends(list);
      }),
    );
  }, []);

  /** The unread count of one friend's row, from what a message or a read says; the list is not
   * asked for again (it is, each time the window is shown). */
  const countUnread = useCallback((friendId: string, count: (n: number) => number) => {
    if (!listed.current.has(friendId)) return;
    setFriends((list) => {
      const i = list.findIndex((f) => String(f.friendId) === friendId);
      if (i < 0) return list;
      const n = Number(list[i].unreadNum);
      const next = [...list];
      next[i] = { ...list[i], unreadNum: count(Number.isFinite(n) && n > 0 ? n : 0) };
      return next;
    });
  }, []);

  const loadPage = useCallback(() => {
    const h = history.current;
    const peer = now.current.friend;
    // One page at a time: a second request would ask for the same index.
    if (!peer || h.ended || h.busy) return;
    h.busy = true;
    const generation = h.generation;
    detach(async () => {
      let reply;
      try {
        reply = await MessageApi.recordDesc({ targetId: peer.friendId, index: h.index, num: PAGE_SIZE });
      } finally {
        if (generation === h.generation) h.busy = false;
      }
      if (generation !== h.generation || reply?.code !== 0 || !Array.isArray(reply.data)) return;
      const page = reply.data.map(asMessage).filter((m): m is Message => m !== null);
      if (page.length === 0) {
        h.ended = true;
        return;
      }
      h.index += PAGE_SIZE;
      setMessages((list) => withOlderBelow(list, page));
    });
  }, []);

  const markRead = useCallback((friendId: string) => {
    detach(async () => {
      // Unread messages are left for the user while the window is out of sight.
      if (!(await host_window_get_current().isVisible())) return;
      try {
        await ChatListApi.read(friendId);
      } catch {
        return;
      }
      countUnread(String(friendId), () => 0);
      detach(() => emitEvent('on-unread-info', {}));
      // The home window clears the conversation's card (and the message box follows it).
      return emitEvent(CHAT_READ_EVENT, { fromId: String(friendId) });
    });
  }, [countUnread]);

  // Entering a stage.
  useEffect(() => {
    setInput('');
    if (stage === 'command') setCommand('');
    if (stage === 'friend') {
      setFriend(null);
      loadFriends('');
    }
    focusInput();
  }, [stage, loadFriends]);

  // A friend chosen for `send`: its history from the newest message.
  useEffect(() => {
    const h = history.current;
    h.generation++;
    h.index = 0;
    h.ended = false;
    h.busy = false;
    setMessages([]);
    if (!friend) return;
    markRead(friend.friendId);
    loadPage();
  }, [friend, markRead, loadPage]);

  useEffect(() => {
    const { listen, dispose, alive } = hostListeners();
    detach(() => get_user_info().then((info) => alive() && setOwnId(String(info?.user_id ?? ''))));
    listen('on-receive-msg', (payload) => {
      const message = asMessage(payload);
      if (message && message.msgContent.type !== 'retraction') countUnread(message.fromId, (n) => n + 1);
      const { stage: s, friend: f } = now.current;
      if (!message || s !== 'message' || !f || message.fromId !== String(f.friendId)) return;
      markRead(f.friendId);
      setMessages((list) => withNewOnTop(list, message));
    });
    // Sent from another window to the friend shown here: on top as well.
    listen('on-send-msg', (payload) => {
      const sent = readSent(payload);
      const { stage: s, friend: f } = now.current;
      if (sent && s === 'message' && f && sent.toUserId === String(f.friendId)) setMessages((list) => withNewOnTop(list, sent.message));
    });
    // Shown again: what arrived meanwhile is now in view.
    listen('host://focus', () => {
      const { stage: s, friend: f, input: text } = now.current;
      if (s === 'message' && f) markRead(f.friendId);
      // The unread counts as the server has them now (reads in other windows included).
      if (s === 'friend') loadFriends(text);
    }, host_window_get_current().label);
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Escape' || e.keyCode === 27) hideWindow();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      dispose();
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [loadFriends, markRead, countUnread]);

  const enterCommand = (text: string) => {
    const key = text.trim();
    if (COMMANDS.some((c) => c.key === key)) {
      setCommand(key);
      setStage('friend');
      focusInput();
    } else {
      toast('[ ' + key + ' ]命令不存在~', true, 2000);
    }
  };

  const enterFriend = (text: string) => {
    const key = text.trim();
    const found = findFriend(friends, key);
    if (!found) {
      toast('[ ' + key + ' ] 好友不存在~', true, 2000);
      return;
    }
    if (command === 'send') {
      setFriend(found);
      setStage('message');
      focusInput();
    } else if (command === 'open') {
      detach(() => emitEvent('chat-new', { fromId: found.friendId, remark: found.remark, name: found.name }));
    }
  };

  const enterFriendNow = useRef(enterFriend);
  enterFriendNow.current = enterFriend;
  const chooseFriend = useCallback((name: string) => enterFriendNow.current(name), []);

  const send = () => {
    const peer = friend;
    const content = input;
    // An empty message is not sent, as in the main editor.
    if (!peer || content.trim() === '') return;
    setInput('');
    const restore = () => setInput((current) => (current === '' ? content : current));
    detach(async () => {
      let reply;
      try {
        reply = await MessageApi.sendMsg({ toUserId: peer.friendId, msgContent: { type: 'text', content } });
      } catch (e) {
        restore();
        throw e;
      }
      const message = reply?.code === 0 ? asMessage(reply.data) : null;
      if (!message) {
        restore();
        return;
      }
      if (now.current.friend === peer) setMessages((list) => withNewOnTop(list, message));
      const sent: SentMessage = { toUserId: String(peer.friendId), message };
      return emitEvent('on-send-msg', sent);
    });
  };

  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      if (e.nativeEvent.isComposing) return;
      if (stage === 'command') enterCommand(input);
      else if (stage === 'friend') enterFriend(input);
      else send();
    } else if (e.key === 'Backspace' && input === '') {
      if (stage === 'friend') setStage('command');
      else if (stage === 'message') setStage('friend');
    }
  };

  const onChange = (value: string) => {
    setInput(value);
    if (stage === 'friend') loadFriends(value);
  };

  const onScroll = () => {
    const a = area.current;
    if (a && a.scrollHeight - a.scrollTop - a.clientHeight < 1) loadPage();
  };


  return (
    <FocusLock>
      <div className="command-container">
        <CustomDragDiv className="command">
          <CustomDragDiv className="command-header">
            {command && <div className="command-chip">{command}</div>}
            {friend && <div className="command-friend-chip">{friend.remark || friend.name}</div>}
            <input
              ref={inputRef}
              className="command-input"
              value={input}
              placeholder={PLACEHOLDERS[stage]}
              onChange={(e) => onChange(e.target.value)}
              onKeyDown={onKeyDown}
            />
            <img className="command-logo" src="/logo.png" alt="" width={55} height={55} draggable={false} data-drag-region="" />
          </CustomDragDiv>
          <CustomDragDiv className="command-content">
            {stage === 'command' &&
              COMMANDS.map((c) => (
                <div
                  key={c.key}
                  className="cmd-item"
                  tabIndex={0}
                  onClick={() => enterCommand(c.key)}
                  onKeyDown={chooseOnEnter(() => enterCommand(c.key))}
                >
                  <span className="cmd-item-key">{c.key}</span>
                  <span className="cmd-item-describe">{c.describe}</span>
                </div>
              ))}
            {stage === 'friend' &&
              (friends.length === 0 ? (
                <CustomDragDiv className="command-friends">
                  <div className="command-empty">
                    <Empty placeholder="好友搜索结果为空~" />
                  </div>
                </CustomDragDiv>
              ) : (
                <FriendRows friends={friends} onChoose={chooseFriend} />
              ))}
            {stage === 'message' && (
              <div className="chat-content" ref={area} onScroll={onScroll}>
                <div className="chat-content-show-frame">
                  {messages.map((m) => (
                    <div key={m.id} className="chat-content-item" data-msg-id={m.id}>
                      <ChatMsg msg={m} userId={ownId} />
                      {m.isShowTime && (
                        <ChatTime
                          value={
                            <>
                              <Icon name="xiangshang" size={10} style={{ marginRight: 2, color: '#737373' }} />
                              {formatTime(m.updateTime)}
                            </>
                          }
                        />
                      )}
                    </div>
                  ))}
                </div>
              </div>
            )}
          </CustomDragDiv>
          {/* Toasts stand over this line: the header and the lists are controls. */}
          <div className="command-tip" data-toast-anchor="bottom">
            按ESC键，退出命名行模式
          </div>
        </CustomDragDiv>
      </div>
    </FocusLock>
  );
}
