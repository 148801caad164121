// Every event the windows hear, by its name on the wire, with what it carries: the one place a
// name is checked and a payload typed. Listeners still check what they read where the payload
// comes from the server (relayed by the host) or from the native side.
import {
  host_event_emit,
  host_event_emit_to,
  host_event_listen,
  host_event_once,
  type EventCallback,
  type EventTarget,
  type UnlistenFn,
} from '../host/event';
import type { ShortcutEvent } from '../host/services';
import type { ChatListItem, Id, Message, VideoSignal } from './records';
import type { ShortcutKey } from './storage';

/** A pointer on the screen, in physical pixels, as the tray reports it. */
export interface ScreenPoint {
  x: number;
  y: number;
}

/** The host's own events about windows (emitted by the host framework). */
interface HostWindowEvents {
  'host://focus': null;
  'host://blur': null;
  'host://resize': unknown;
  'host://close-requested': null;
  'host://destroyed': null;
  'host://window-created': { label: string };
  'host://webview-created': { label: string };
  /** Whether a compositing manager runs. */
  'host://compositing': boolean;
  /** Files dropped on a window. */
  'host://drag-drop': { paths: string[]; position: ScreenPoint };
}

/** Events of the program itself, between its windows and from its native side. */
interface ProgramEvents {
  // The server's pushes, relayed to every window by the host as they came.
  'on-receive-msg': unknown;
  'on-receive-notify': unknown;
  'on-receive-video': VideoSignal | null;
  /** The WebSocket opened (again): lists that failed to load meanwhile load again. */
  'ws-connected': Record<string, never>;
  /** The server refused this session's token. */
  'session-refused': { token: string };

  /** A message sent to `toUserId` from any window; without `message` (a retraction) the lists
   * only learn that the conversation changed. */
  'on-send-msg': { toUserId: Id; message?: Message };
  /** A call's record, written by the call window. */
  'on-hang-up': { toUserId: Id; data: unknown };
  /** Unread counts changed: the home window asks for them again. */
  'on-unread-info': Record<string, never> | undefined;
  /** The home window's whole list of conversations. */
  'chat-list': ChatListItem[];
  /** One changed conversation card. */
  'chat-card': ChatListItem;
  /** A window asks the home window for the unread cards (it listens for them now). */
  'chat-unread-ask': { label: string };
  /** The home window's unread cards in the list's order, to the window that asked. */
  'chat-unread': ChatListItem[];
  /** A conversation read in another window. */
  'chat-read': { fromId: Id };
  /** Every conversation read in another window (the message box's "忽略全部"). */
  'chat-read-all': Record<string, never> | undefined;
  /** Show this conversation in the home window. */
  'chat-list-jump': ChatListItem;
  /** Open this conversation in its own window. */
  'chat-new': Pick<ChatListItem, 'fromId' | 'remark' | 'name'> | ChatListItem;
  /** A conversation's own window closed. */
  'chat-destroyed': { fromId: Id | null };
  /** A conversation's window came to the front: mark it read. */
  'refresh-chat': { id: Id };
  /** The profile saved: the name and portrait (never the token). */
  'user-info-reload': { userid: Id; username: string; portrait: string };
  /** A press in a drag area, at `pressClock()` time: pop-ups close. */
  'drag-click': { at: number };

  /** The screenshot window starts a capture. */
  'screenshot-start': null;
  /** To the window that asked for a capture: the picture's address, or "" for none. */
  screenshot_result: string;

  // The tray icon (native).
  tray_menu: ScreenPoint;
  tray_enter: ScreenPoint;
  tray_leave: ScreenPoint;
  tray_shown: boolean;
}

/** A global shortcut's press, raised in every window under the shortcut's key. */
type ShortcutEvents = { [K in ShortcutKey]: ShortcutEvent };

export interface WindowEvents extends HostWindowEvents, ProgramEvents, ShortcutEvents {}

export type EventName = keyof WindowEvents;
export type EventPayload<E extends EventName> = WindowEvents[E];

/** The payload argument: optional where the event may carry none. */
type PayloadArg<E extends EventName> = undefined extends WindowEvents[E] ? [payload?: WindowEvents[E]] : [payload: WindowEvents[E]];

type Listen = <E extends EventName>(
  event: E,
  handler: EventCallback<EventPayload<E>>,
  options?: { target?: string | EventTarget },
) => Promise<UnlistenFn>;

/** Listens to `event` in every window, or to the events of one window (`target`). */
export const listenEvent: Listen = host_event_listen;
/** The same, for the first time the event comes only. */
export const listenEventOnce: Listen = host_event_once;

/** Tells every window. */
export function emitEvent<E extends EventName>(event: E, ...[payload]: PayloadArg<E>): Promise<void> {
  return host_event_emit(event, payload);
}

/** Tells the window `label` only. */
export function emitEventTo<E extends EventName>(label: string, event: E, ...[payload]: PayloadArg<E>): Promise<void> {
  return host_event_emit_to(label, event, payload);
}
