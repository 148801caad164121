// Start-up of the home window and its reactions to cross-window events, shortcut events and
// Escape. The home window is the only one that connects the WebSocket, so every push enters the
// program here.
import { useEffect, useRef, useState, type MutableRefObject } from 'react';
import { useStore } from 'react-redux';
import { useHistory } from 'react-router-dom';
import { useToast } from '../../components';
import { useRefresher } from '../../components/refresher';
import { ChatListApi, UserApi, UserSetApi } from '../../core/api';
import type { ChatListItem, UnreadCounts } from '../../core/records';
import { listenEvent, type EventName, type EventPayload } from '../../core/events';
import { answerBusy } from '../../core/calls';
import { afterFirstPaint } from '../../core/idle';
import { SESSION_REFUSED_EVENT } from '../../core/session';
import { bindShortcuts } from '../../core/shortcut';
import { SHORTCUT_KEYS, updateUserStorage, type UserSets } from '../../core/storage';
import { savedSince, settingsSaveMark } from '../set/userSets';
import {
  addChatWindowUser,
  deleteChatWindowUser,
  setCurrentChatId,
  setCurrentOption,
  setUserInfo,
  type RootState,
} from '../../core/store';
import {
  endSession,
  isLabelSafeId,
  openChatWindow,
  openCommand,
  openMessageBox,
  openScreenshot,
  openTrayMenu,
  openVideoChat,
} from '../../core/windows';
import { WS_CONNECTED_EVENT, WsClient } from '../../core/ws';
import {
  get_user_info,
  detach,
  ignoreFailure,
  host_tray_get_by_id,
  host_tray_is_shown,
  host_window_get_by_label,
  host_window_get_current,
  type HostWindow,
  type UnlistenFn,
  type UserInfo,
} from '../../host';
import { idText, isRecord } from '../../core/records';
import { asMessage } from '../chat/conversation';
import { CHAT_READ_ALL_EVENT, CHAT_READ_EVENT, CHAT_UNREAD_ASK_EVENT, cardsOf, chatCards } from '../chat/list/cards';

/** Long enough to read which shortcuts were left unbound. */
const SHORTCUT_NOTICE_MS = 8000;
/** The hidden windows are made by this long after the first frame, whether or not a chat list
 * has been drawn by then (a list that fails, or a slow server). */
export const HIDDEN_WINDOWS_LATEST_MS = 3000;




export const emptySession = (): UserInfo => ({ user_id: '', username: '', token: '', portrait: '' });

/** Hides the window, or minimises it while no tray shows the icon: a hidden window could only
 * come back through the tray icon's left click. Asked at each press: a tray may start or go away
 * at any time. */
async function hideOrMinimize(w: HostWindow): Promise<void> {
  let shown = false;
  try {
    const tray = await host_tray_get_by_id('tray');
    shown = !!tray && (await host_tray_is_shown(tray)) === true;
  } catch {
    shown = false;
  }
  await (shown ? w.hide() : w.minimize());
}

/** Puts this page's window away (see hideOrMinimize); a failure leaves it as it is. */
export function hideCurrentWindow(): void {
  detach(() => hideOrMinimize(host_window_get_current()));
}

/** The unread counts by navigation key and the function that reloads them. Reloads asked for
 * while one is loading are folded into one that follows it (a burst of messages costs a few
 * loads); an older answer never replaces a newer one. */
export function useUnreadCounts(): [UnreadCounts, () => void] {
  const [counts, setCounts] = useState<UnreadCounts>({});
  const load = useRefresher(
    () => UserApi.unread(),
    (reply) => {
      if (reply?.code === 0 && isRecord(reply.data)) setCounts(reply.data as UnreadCounts);
    },
  );
  return [counts, load];
}

/** The chat list, tops first, sent to every window; folded like the unread counts. */
export function useChatListBroadcast(): () => void {
  return useRefresher(
    () => ChatListApi.list(),
    (reply) => {
      if (reply?.code !== 0 || !isRecord(reply.data)) return;
      // Told to every window as `chat-list`.
      chatCards.load(cardsOf(reply.data.tops), cardsOf(reply.data.others));
    },
  );
}

/** Binds the five shortcuts from the server's settings and mirrors the settings in storage. A
 * setting saved on the settings pages while the request was on its way keeps its new value: the
 * reply may have left the server before the save reached it. A shortcut left unbound (a bare
 * key, or one another program holds) is said once. */
function loadSettings(tell: (text: string) => void): void {
  const asked = settingsSaveMark();
  detach(() =>
    UserSetApi.getUserSet().then((reply) => {
      if (reply?.code !== 0 || !isRecord(reply.data) || !isRecord(reply.data.sets)) return;
      const sets = reply.data.sets as unknown as UserSets;
      const newer = new Set<string>(savedSince(asked));
      // A setting saved meanwhile was bound again by its save.
      const keys = SHORTCUT_KEYS.filter((key) => !newer.has(key));
      detach(() => bindShortcuts(sets, keys).then((problem) => problem && tell(problem)));
      return updateUserStorage<unknown>('user-sets', (stored) => {
        const merged: Record<string, unknown> = { ...sets };
        for (const key of newer) if (isRecord(stored) && key in stored) merged[key] = stored[key];
        return merged;
      });
    }),
  );
}

/**
 * The start-up sequence and the reactions of the home page, registered once for the life of the
 * page. Every reaction reads the store as it is at that moment (the selected navigation entry
 * and conversation change after the listeners are registered).
 */
export function useHomeStartup(session: MutableRefObject<UserInfo>, loadUnreadCounts: () => void): void {
  const store = useStore<RootState>();
  const history = useHistory();
  // The latest functions, read by listeners registered once.
  const load = useRef(loadUnreadCounts);
  load.current = loadUnreadCounts;
  const broadcastChatList = useChatListBroadcast();
  const toast = useToast();
  const toastRef = useRef(toast);
  toastRef.current = toast;

  useEffect(() => {
    let alive = true;
    // The session this page was loaded for ends once, however many refusals come. A refusal
    // heard before the session record has arrived waits for it.
    let ended = false;
    const refused = new Set<string>();
    const endIfRefused = () => {
      const token = session.current.token;
      if (ended || token === '' || !refused.has(token)) return;
      ended = true;
      detach(endSession);
    };
    const unlisteners: UnlistenFn[] = [];
    const drop = (u: UnlistenFn) => detach(u);
    let stopWaiting = () => {};

    const listen = <E extends EventName>(event: E, react: (payload: EventPayload<E>) => void): Promise<unknown> => {
      try {
        return listenEvent(event, (e) => {
          if (alive) react(e.payload);
        })
          .then((u) => (alive ? unlisteners.push(u) : drop(u)))
          .catch(ignoreFailure);
      } catch {
        return Promise.resolve();
      }
    };
    const state = () => store.getState();
    let connections = 0;
    const home = () => host_window_get_by_label('home');

    // Shortcut events (raised in every window by the global shortcuts bound below).
    const registrations = [
      listen('hideOrShowHome', () => {
        const w = home();
        if (!w) return;
        detach(async () => {
          // Only a window the user has in front of them goes away; a minimised, hidden or
          // covered one comes forward with the first press.
          const inFront = (await w.isVisible()) && !(await w.isMinimized()) && (await w.isFocused());
          if (inFront) {
            await w.hide();
          } else {
            await w.show();
            await w.unminimize();
            await w.setFocus();
          }
        });
      }),
      listen('screenshot', () => {
        const { homeData, chatData } = state();
        // With a conversation open in the pane, the pane takes the capture itself.
        if (homeData.currentOption !== 'chat' || !chatData.currentChatId) detach(() => openScreenshot(''));
      }),
      listen('command', () => detach(openCommand)),
    ];

    let user: Promise<UserInfo>;
    try {
      user = get_user_info();
    } catch {
      user = Promise.reject(new Error('host bridge unavailable'));
    }

    registrations.push(
      listen('on-receive-msg', (message) => {
        // The one card of the message; the whole list is not asked for again.
        const received = asMessage(message);
        // The user's own message, sent from elsewhere, does not say to whom: the whole list.
        if (received && received.fromId === session.current.user_id) broadcastChatList();
        else if (received) chatCards.message(received, true);
        const { homeData, chatData } = state();
        const fromId = isRecord(message) ? idText(message.fromId) : '';
        // A message of the conversation open in the pane is read there: the counts stay.
        if (homeData.currentOption !== 'chat' || fromId !== chatData.currentChatId) load.current();
      }),
      listen('chat-destroyed', (payload) => {
        const fromId = isRecord(payload) ? idText(payload.fromId) : '';
        if (fromId) store.dispatch(deleteChatWindowUser(fromId));
      }),
      listen('chat-new', (item) => {
        if (!isRecord(item)) return;
        const fromId = idText(item.fromId);
        // An id that cannot name a window would leave a record of a window that never opens.
        if (!isLabelSafeId(fromId)) return;
        // From the command window only a part of the card comes; the list fills it in later.
        store.dispatch(addChatWindowUser({ ...item, fromId } as ChatListItem));
        const remark = typeof item.remark === 'string' ? item.remark : '';
        const name = typeof item.name === 'string' ? item.name : '';
        detach(() => openChatWindow(fromId, remark || name || 'tovek'));
      }),
      listen('on-unread-info', () => load.current()),
      listen('on-send-msg', (payload) => {
        if (!isRecord(payload)) return;
        const toUserId = idText(payload.toUserId);
        const sent = asMessage(payload.message);
        if (sent && toUserId) chatCards.message(sent, false, toUserId);
        else chatCards.fetch(toUserId); // a retraction: what the card shows now is the server's
      }),
      // Connected again after a break: what the pushes missed meanwhile, the whole list.
      listen(WS_CONNECTED_EVENT, () => {
        if (connections++ > 0) broadcastChatList();
      }),
      // Read in another window (the command window).
      listen(CHAT_READ_EVENT, (payload) => chatCards.read(isRecord(payload) ? idText(payload.fromId) : '')),
      listen(CHAT_READ_ALL_EVENT, () => chatCards.readAll()),
      // A window made after the list was told (the message box) asks for what it missed.
      listen(CHAT_UNREAD_ASK_EVENT, (payload) => chatCards.answerUnread(isRecord(payload) && typeof payload.label === 'string' ? payload.label : '')),
      listen('on-receive-notify', () => {
        if (state().homeData.currentOption === 'notify') return;
        broadcastChatList();
        load.current();
      }),
      listen('on-receive-video', (signal) => {
        if (!isRecord(signal) || signal.type !== 'invite') return;
        const fromId = idText(signal.fromId);
        if (!fromId) return;
        const audioOnly = signal.isOnlyAudio === true;
        // Another call is running: it stays, and the caller is told that this user is busy.
        detach(async () => {
          const running = await openVideoChat(fromId, false, audioOnly);
          if (running !== null && running !== fromId) await answerBusy(fromId, audioOnly);
        });
      }),
      listen('chat-list-jump', (item) => {
        if (!isRecord(item)) return;
        const fromId = idText(item.fromId);
        if (!fromId) return;
        const w = home();
        if (w) {
          detach(() => w.show());
          detach(() => w.unminimize());
          detach(() => w.setFocus());
        }
        store.dispatch(setCurrentChatId(fromId, { ...item, fromId }));
        store.dispatch(setCurrentOption('chat'));
        history.push('/home/chat');
      }),
      // A refusal of an earlier session (a reply that was still on its way) ends nothing.
      listen(SESSION_REFUSED_EVENT, (payload) => {
        if (isRecord(payload) && typeof payload.token === 'string') refused.add(payload.token);
        endIfRefused();
      }),
    );

    const onKeyDown = (e: KeyboardEvent) => {
      // Hidden, never closed: the page keeps every listener and the WebSocket.
      if (e.key === 'Escape' || e.keyCode === 27) hideCurrentWindow();
    };
    document.addEventListener('keydown', onKeyDown);

    // Every listener is in place before the WebSocket connects.
    Promise.all([user, ...registrations])
      .then(([info]) => {
        if (!alive || !isRecord(info)) return;
        const record: UserInfo = {
          user_id: String(info.user_id ?? ''),
          username: String(info.username ?? ''),
          token: String(info.token ?? ''),
          portrait: String(info.portrait ?? ''),
        };
        store.dispatch(setUserInfo(record.user_id, record.username, undefined, record.portrait));
        session.current = record;
        endIfRefused();
        if (!record.token || ended) return;
        load.current();
        // After the first frame: connecting makes the host load its TLS library, and each
        // hidden window is a web view to build, both on the UI thread that shows the frame. The
        // hidden windows wait for the first chat list drawn as well: their pages start on the
        // renderer that parses and draws it, and the host's thread that brings it.
        afterFirstPaint(() => {
          if (!alive || ended) return;
          detach(() => WsClient.connect(record.token));
          stopWaiting = chatCards.whenShown(() => {
            if (!alive || ended) return;
            chatCards.othersMade();
            detach(openTrayMenu);
            detach(openMessageBox);
            // One its shortcut opened meanwhile stays as the user left it.
            if (!host_window_get_by_label('command')) detach(openCommand);
          }, HIDDEN_WINDOWS_LATEST_MS);
        });
        loadSettings((text) => alive && toastRef.current(text, true, SHORTCUT_NOTICE_MS));
      })
      .catch(ignoreFailure);

    return () => {
      alive = false;
      stopWaiting();
      document.removeEventListener('keydown', onKeyDown);
      unlisteners.splice(0).forEach(drop);
    };
    // Registered once for the life of the page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
