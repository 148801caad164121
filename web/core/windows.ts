// Every window after the first is opened here, so that labels, sizes and flags live in one
// place. A window's page is chosen by the route in its url.
import { emitEvent, emitEventTo, listenEvent, listenEventOnce } from './events';
import {
  HostWindow,
  host_window_create,
  host_window_get_all,
  host_window_get_by_label,
  host_window_get_current,
  host_window_prepare,
} from '../host/window';
import type { WindowOptions } from '../host/window';
import { host_tray_get_by_id, host_tray_set_tooltip } from '../host/app';
import { logFailure } from '../host/bridge';
import { get_user_info } from '../host/commands';
import { getUserStorage, setStorage, setUserStorage, type UserStorageKey } from './storage';
import { ACCOUNT_SUB_KEY, SESSION_EXPIRED_KEY, type ExpiredSession } from './session';
import type { Id } from './records';
import { CALL_WINDOW, runningCallPeer, type VideoChatParams } from './calls';

export const trayMenuWidth = 120;
export const trayMenuHeight = 160;
export const messageBoxWidth = 280;
export const messageBoxHeight = 90;

/** Hand-over to the screenshot window (sub-key `screenshot`). */
export interface ScreenshotParams {
  /** The window that receives the capture; "" for the clipboard only. */
  toUserWindowLabel: string;
}

/** Hand-over to the image viewer (sub-key `image-viewer-url`). */
export interface ImageViewerParams {
  fileName: string;
  url: string;
}

const CHAT_PREFIX = 'chat-';
/** Whether an id can name a chat window: the label is read back by splitting it at "-", and the
 * host takes only letters, digits and a few signs in labels. */
export const isLabelSafeId = (id: unknown): id is Id => typeof id === 'string' && /^[A-Za-z0-9_]+$/.test(id);
/** The label of the peer's own chat window, or null for an id that cannot name one. */
export const chatWindowLabel = (fromId: Id) => (isLabelSafeId(fromId) ? CHAT_PREFIX + fromId : null);
/** The peer's id of a separate chat window's label (the field after the first "-"), or null for
 * another label. */
export function fromIdOfChatLabel(label: string): Id | null {
  if (!label.startsWith(CHAT_PREFIX)) return null;
  const id = label.split('-')[1];
  return isLabelSafeId(id) ? id : null;
}

/** Logical pixels below the bottom of this window's screen: windows prepared out of sight. */
const offScreenY = () => window.screen.height + 100;


function setTrayTooltip(text: string): void {
  host_tray_get_by_id('tray')
    .then((tray) => (tray ? host_tray_set_tooltip(tray, text) : undefined))
    .catch(logFailure);
}

/** Creates a window. With waitWebview, resolves once its web view exists (the listener is in
 * place before the request, so the report cannot be missed). False when the host refused. */
async function create(options: WindowOptions, waitWebview = false): Promise<boolean> {
  let ready: () => void = () => {};
  const webviewCreated = new Promise<void>((resolve) => (ready = resolve));
  const unlisten = waitWebview
    ? await listenEventOnce('host://webview-created', () => ready(), { target: options.label })
    : undefined;
  try {
    await host_window_create(options);
  } catch (e) {
    unlisten?.();
    logFailure(e);
    return false;
  }
  if (waitWebview) await webviewCreated;
  return true;
}

async function showFocus(w: HostWindow): Promise<void> {
  await w.show();
  await w.setFocus();
}

function showRestoreFocus(w: HostWindow): void {
  w.show().catch(logFailure);
  w.unminimize().catch(logFailure);
  w.setFocus().catch(logFailure);
}

const FRAMELESS = { decorations: false, shadow: false, transparent: true } as const;

export async function openLogin(): Promise<void> {
  setTrayTooltip('tovek');
  const existing = host_window_get_by_label('login');
  if (existing) return showFocus(existing).catch(logFailure);
  const created = await create(
    {
      label: 'login',
      url: '/login',
      title: '托维',
      width: 360,
      height: 510,
      center: true,
      resizable: false,
      fullscreen: false,
      ...FRAMELESS,
    },
    true,
  );
  if (!created) return;
  // The calling window goes last: once it is closed, the requests its page has not yet handed
  // over are lost with it.
  const self = host_window_get_current().label;
  const others = host_window_get_all().filter((w) => w.label !== 'login');
  for (const w of [...others.filter((w) => w.label !== self), ...others.filter((w) => w.label === self)]) {
    w.close().catch(logFailure);
  }
}

/** Ends the signed-in session: the login window opens with the account filled in and says why;
 * every other window closes. Call once per session. */
export async function endSession(): Promise<void> {
  let account = '';
  try {
    const stored = await getUserStorage<unknown>(ACCOUNT_SUB_KEY);
    if (typeof stored === 'string') account = stored;
  } catch {
    // Nothing stored for this user: the field stays empty.
  }
  const handOver: ExpiredSession = { account };
  setStorage(SESSION_EXPIRED_KEY, handOver);
  await openLogin();
}

const HOME_WINDOW: WindowOptions & { label: string } = {
  label: 'home',
  url: '/home',
  title: 'tovek',
  width: 1010,
  height: 750,
  minWidth: 900,
  minHeight: 600,
  center: true,
  ...FRAMELESS,
};

/** Has the host make the home window's page ahead, hidden, so that a sign-in only shows it.
 * Idempotent; refused while a home window is open (a switch of user closes it a moment later). */
export function prepareHome(): void {
  host_window_prepare(HOME_WINDOW).catch(() => {});
}

export async function openHome(): Promise<void> {
  get_user_info()
    .then((info) => setTrayTooltip(info.username || 'tovek'))
    .catch(logFailure);
  const created = await create(HOME_WINDOW, true);
  if (!created) return;
  host_window_get_by_label('login')?.close().catch(logFailure);
}

/** Brings the window of options.label forward when it is open, or creates it. */
function openOnce(options: WindowOptions & { label: string }): Promise<void> {
  const existing = host_window_get_by_label(options.label);
  if (existing) return Promise.resolve(showRestoreFocus(existing));
  return create(options).then(() => {});
}

export function openRegister(): Promise<void> {
  return openOnce({
    label: 'register',
    url: '/register',
    title: '注册',
    width: 640,
    height: 500,
    center: true,
    focus: true,
    resizable: false,
    ...FRAMELESS,
  });
}

export function openAbout(): Promise<void> {
  return openOnce({
    label: 'about',
    url: '/about',
    title: '关于tovek',
    width: 360,
    height: 510,
    center: true,
    focus: true,
    resizable: false,
    ...FRAMELESS,
  });
}

const popupOptions = (label: string, url: string, width: number, height: number): WindowOptions => ({
  label,
  url,
  title: 'tovek',
  width,
  height,
  x: 0,
  y: offScreenY(),
  skipTaskbar: true,
  alwaysOnTop: true,
  focus: true,
  center: false,
  resizable: false,
  ...FRAMELESS,
});

/** A pop-up window that the calling page keeps hidden: on losing focus, and whenever any window
 * is created (itself included). Its own page places and shows it. */
async function openHiddenPopup(options: WindowOptions): Promise<void> {
  const w = new HostWindow(options.label!);
  await listenEvent('host://blur', () => void w.hide().catch(logFailure), { target: w.label });
  await listenEvent('host://window-created', () => void w.hide().catch(logFailure));
  await create(options);
}

export const openTrayMenu = () => openHiddenPopup(popupOptions('tray_menu', '/tray', trayMenuWidth, trayMenuHeight));

export const openMessageBox = () =>
  openHiddenPopup(popupOptions('massage-box', '/messagebox', messageBoxWidth, messageBoxHeight));

export async function openCommand(): Promise<void> {
  const existing = host_window_get_by_label('command');
  if (existing) {
    try {
      await existing.show();
      await existing.setFocus();
      await existing.unminimize();
    } catch (e) {
      logFailure(e);
    }
    return;
  }
  const w = new HostWindow('command');
  // Prepared hidden and centred, and hidden again whenever another window is created.
  await listenEvent('host://window-created', async () => {
    try {
      await w.hide();
      await w.center();
    } catch (e) {
      logFailure(e);
    }
  });
  await create({
    label: 'command',
    url: '/command',
    title: '命名行模式',
    width: 800,
    height: 500,
    x: 0,
    y: offScreenY(),
    alwaysOnTop: true,
    skipTaskbar: true,
    resizable: false,
    ...FRAMELESS,
  });
}

export async function openChatWindow(fromId: Id, title: string): Promise<void> {
  const label = chatWindowLabel(fromId);
  if (label === null) return;
  const existing = host_window_get_by_label(label);
  if (existing) return showRestoreFocus(existing);
  const created = await create({
    label,
    url: '/chat',
    title,
    width: 760,
    height: 800,
    minWidth: 600,
    minHeight: 600,
    center: true,
    decorations: false,
    shadow: false,
    transparent: true,
  });
  if (!created) return;
  await listenEvent(
    'host://destroyed',
    () => void emitEvent('chat-destroyed', { fromId: fromIdOfChatLabel(label) }).catch(logFailure),
    { target: label },
  );
}

/** Stores the hand-over under subKey for the window's page, then brings the window forward when
 * it is open, or creates it. */
async function openWithHandOver(
  subKey: UserStorageKey,
  params: VideoChatParams | ScreenshotParams | ImageViewerParams,
  options: WindowOptions & { label: string },
  bringForward: (w: HostWindow) => Promise<void> = showFocus,
): Promise<void> {
  await setUserStorage(subKey, params);
  const existing = host_window_get_by_label(options.label);
  // A window that went while this page's list of windows was on its way is made anew.
  if (existing && (await bringForward(existing).then(() => true, () => false))) return;
  await create(options);
}

/** How long an opener waits for a call window whose call is over to close. Its page shows why
 * the call ended for 2 s, and may wait for the server's answer to its hang-up. */
export const ENDING_CALL_WAIT_MS = 15_000;

/** Resolves once the window of label is gone, or after ms. */
async function windowGone(label: string, ms: number): Promise<void> {
  let done: () => void = () => {};
  const gone = new Promise<void>((resolve) => (done = resolve));
  const unlisten = await listenEvent('host://destroyed', () => done(), { target: label }).catch(() => undefined);
  const poll = setInterval(() => host_window_get_by_label(label) || done(), 100);
  const limit = setTimeout(done, ms);
  await gone;
  clearInterval(poll);
  clearTimeout(limit);
  unlisten?.();
}

/**
 * Opens the call window for a call with userId. While the window holds a running call, that call
 * stays (its window is brought forward) and the result is its peer ('' when unknown); a window
 * whose call is over is waited for, then the new call gets a window of its own. Null: the new
 * call's window opens.
 */
export async function openVideoChat(userId: Id, isSender: boolean, isOnlyAudio = false): Promise<Id | null> {
  // A call this side places comes forward with the keyboard. An invitation arrives while the user
  // may be typing elsewhere: its window shows on top without the keyboard and asks the window
  // manager for the user's attention; answering is one click on it.
  const bringForward = isSender ? showFocus : (w: HostWindow) => w.show();
  if (host_window_get_by_label(CALL_WINDOW)) {
    const running = await runningCallPeer();
    if (running !== null) {
      const w = host_window_get_by_label(CALL_WINDOW);
      if (w && (await bringForward(w).then(() => true, () => false))) return running;
    } else {
      await windowGone(CALL_WINDOW, ENDING_CALL_WAIT_MS);
    }
  }
  const params: VideoChatParams = { userId, isSender, isOnlyAudio };
  await openWithHandOver(
    'video-chat',
    params,
    {
      label: CALL_WINDOW,
      url: '/videochat',
      title: 'tovek',
      width: isOnlyAudio ? 370 : 750,
      height: 600,
      center: true,
      focus: isSender,
      resizable: false,
      ...FRAMELESS,
    },
    bringForward,
  );
  if (!isSender) await new HostWindow(CALL_WINDOW).requestUserAttention().catch(logFailure);
  return null;
}

/** Asks the screenshot window to start: it takes the picture of the screen while it is hidden and
 * shows itself with that picture as its backdrop. */
export const SCREENSHOT_START = 'screenshot-start';

export async function openScreenshot(toUserWindowLabel: string): Promise<void> {
  const params: ScreenshotParams = { toUserWindowLabel };
  await setUserStorage('screenshot', params);
  if (host_window_get_by_label('screenshot')) {
    await emitEventTo('screenshot', SCREENSHOT_START, null);
    return;
  }
  // Made hidden: its page shows it once the picture is its backdrop.
  await create({
    label: 'screenshot',
    url: '/screenshot',
    width: 500,
    height: 500,
    fullscreen: true,
    alwaysOnTop: true,
    transparent: true,
    focus: true,
    center: false,
    resizable: false,
    shadow: false,
    visible: false,
  });
}

export async function openImageViewer(fileName: string, url: string): Promise<void> {
  const params: ImageViewerParams = { fileName, url };
  await openWithHandOver('image-viewer-url', params, {
    label: 'image-viewer',
    url: '/imageviewer',
    title: 'tovek',
    width: 800,
    height: 650,
    center: true,
    focus: true,
    decorations: false,
    resizable: false,
  });
}
