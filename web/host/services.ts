import { Channel, fromBase64, host_invoke } from './bridge';
import type { ResourceId } from './app';

// ---- HTTP ---------------------------------------------------------------------------------

export interface HttpRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body?: Uint8Array | null;
}

export interface HttpResponse<Body = Uint8Array> {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: Body;
}

interface FetchSendReply {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

/** The most bytes a request body may hold. The bridge carries a raw body as Base64 of at most
 * 64 MiB, the request's headers included: 64 KiB of that is kept for them. */
export const MAX_BODY_BYTES = ((64 * 1024 * 1024 - 64 * 1024) / 4) * 3;

/** Wire: "http|fetch" {clientConfig: {method, url, headers, data: null}} → rid; a request with a
 * body sends the bytes as the raw body and {clientConfig: {method, url, headers}} as its headers
 * (Base64 inside JSON would hold a body, a large picture, to the bridge's 16 MiB for a message);
 * "http|fetch_send" {rid} → status line and headers; "http|fetch_read_body" {rid, address: true}
 * → base64, or for a large body {address} of this program's origin, read with XMLHttpRequest and
 * then "http|fetch_release" {address}; "http|fetch_cancel" {rid}. Every status resolves; only a
 * transport failure rejects. */
/** The body comes as its bytes, or with `as` "text" decoded as UTF-8: a large body read at its
 * address is then decoded by the browser as it arrives, where the page's own decoder would take
 * longer than the reading itself (tens of milliseconds for a megabyte of Chinese names). */
export async function host_http_fetch(request: HttpRequest, signal?: AbortSignal): Promise<HttpResponse>;
export async function host_http_fetch(request: HttpRequest, signal: AbortSignal | undefined, as: 'text'): Promise<HttpResponse<string>>;
export async function host_http_fetch(
  request: HttpRequest,
  signal?: AbortSignal,
  as?: 'text',
): Promise<HttpResponse<Uint8Array | string>> {
  const clientConfig = { method: request.method, url: request.url, headers: request.headers };
  const rid = await (request.body
    ? host_invoke<number>('http|fetch', request.body, { headers: { clientConfig } })
    : host_invoke<number>('http|fetch', { clientConfig: { ...clientConfig, data: null } }));
  const cancel = () => void host_invoke('http|fetch_cancel', { rid });
  if (signal?.aborted) cancel();
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    const head = await host_invoke<FetchSendReply>('http|fetch_send', { rid });
    const reply = await host_invoke<string | { address?: unknown }>('http|fetch_read_body', { rid: head.rid, address: true });
    let body: Uint8Array | string;
    if (typeof reply !== 'string') body = await readServed(reply?.address, as === 'text' ? 'text' : 'arraybuffer', signal);
    else body = as === 'text' ? new TextDecoder().decode(fromBase64(reply)) : fromBase64(reply);
    return { status: head.status, statusText: head.statusText, url: head.url, headers: head.headers, body };
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}

/** A reply body the host serves at an address of this program's origin: megabytes of it come
 * this way at a fraction of the cost of Base64 inside the bridge's text. Released once read. */
function readServed(address: unknown, as: 'text' | 'arraybuffer', signal?: AbortSignal): Promise<Uint8Array | string> {
  return new Promise<Uint8Array | string>((resolve, reject) => {
    if (typeof address !== 'string' || !address.startsWith(location.origin + '/')) return reject(new Error('reply body at an unknown address'));
    // Qt 6.4's fetch() does not reach the program's scheme; XMLHttpRequest does.
    const request = new XMLHttpRequest();
    const stop = () => request.abort();
    const done = () => {
      signal?.removeEventListener('abort', stop);
      void host_invoke('http|fetch_release', { address }).catch(() => {});
    };
    request.open('GET', address);
    request.responseType = as;
    // UTF-8 whatever type the host serves the bytes with.
    if (as === 'text') request.overrideMimeType('text/plain; charset=utf-8');
    request.onload = () => {
      done();
      const { response } = request;
      if (request.status !== 200) reject(new Error(`error reading response: status ${request.status}`));
      else if (typeof response === 'string') resolve(response);
      else if (response instanceof ArrayBuffer) resolve(new Uint8Array(response));
      else reject(new Error('error reading response'));
    };
    request.onerror = request.onabort = () => {
      done();
      reject(new Error('error reading response'));
    };
    signal?.addEventListener('abort', stop, { once: true });
    request.send();
  });
}

// ---- Transfers ----------------------------------------------------------------------------

export interface TransferProgress {
  progress: number;
  total: number;
}

export interface TransferRequest {
  id: number;
  url: string;
  filePath: string;
  headers: Record<string, string>;
  /** The host gives the transfer up when no byte moves for this long. */
  idleTimeoutMs?: number;
  /** Download: the size the file was announced with; the host stops past it and keeps nothing. */
  maxBytes?: number;
  onProgress?: (progress: TransferProgress) => void;
}

function transfer<T>(op: 'upload' | 'download', r: TransferRequest): Promise<T> {
  const channel = new Channel<TransferProgress>(r.onProgress);
  return host_invoke<T>(`upload|${op}`, {
    id: r.id,
    url: r.url,
    filePath: r.filePath,
    headers: r.headers,
    ...(r.idleTimeoutMs ? { idleTimeout: r.idleTimeoutMs } : {}),
    ...(r.maxBytes ? { maxBytes: r.maxBytes } : {}),
    onProgress: channel,
  }).finally(() => channel.close());
}

/** Wire: "upload|upload" {id, url, filePath, headers, onProgress: channel} → reply text. */
export const host_transfer_upload = (r: TransferRequest) => transfer<string>('upload', r);
/** Wire: "upload|download" {id, url, filePath, headers, maxBytes?, onProgress: channel}. */
export const host_transfer_download = (r: TransferRequest) => transfer<void>('download', r);

// ---- WebSocket ----------------------------------------------------------------------------

export type WsMessage =
  | { type: 'Text'; data: string }
  | { type: 'Binary' | 'Ping' | 'Pong'; data: number[] }
  | { type: 'Close'; data: { code: number; reason: string } | null };

/** Wire: "websocket|connect" {url, onMessage: channel, config: {relay?}} → connection id once
 * open. Each incoming message arrives on the channel as a WsMessage (binary ones are not carried);
 * a read error as one plain text. The close or the error is the connection's last message: the
 * channel goes with it. With `relay` ({frame type: event}), a text message holding a JSON object
 * of such a `type` does not come here: the host emits that event to every window itself, with the
 * object's `content` (null when it has none) as payload. */
export function host_ws_connect(
  url: string,
  onMessage: (message: WsMessage | string) => void,
  relay?: Record<string, string>,
): Promise<number> {
  const channel: Channel<WsMessage | string> = new Channel<WsMessage | string>((message) => {
    if (typeof message === 'string' || message?.type === 'Close') channel.close();
    onMessage(message);
  });
  return host_invoke<number>('websocket|connect', { url, onMessage: channel, config: relay ? { relay } : {} }).catch((e) => {
    channel.close();
    throw e;
  });
}

/** Wire: "websocket|send" {id, message}. */
export const host_ws_send = (id: number, message: WsMessage) =>
  host_invoke<void>('websocket|send', { id, message });

// ---- Files and dialogs --------------------------------------------------------------------

export interface FileInfo {
  size: number;
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  mtime: number | null;
}

/** Wire: "fs|stat" {path}. Only picked or dropped paths are answered. */
export const host_fs_stat = (path: string) => host_invoke<FileInfo>('fs|stat', { path });

/** Wire: "fs|write_file" with the bytes as raw body and the header path (percent-encoded). */
export const host_fs_write_file = (path: string, data: Uint8Array) =>
  host_invoke<void>('fs|write_file', data, { headers: { path: encodeURIComponent(path) } });

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  recursive?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface PickedFile {
  path: string;
  name?: string;
}

/** Wire: "dialog|open" {options} → a list of {path} when multiple, one {path}, or null. */
export const host_dialog_open = (options: OpenDialogOptions = {}) =>
  host_invoke<PickedFile[] | PickedFile | null>('dialog|open', { options });

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Wire: "dialog|save" {options} → the chosen path or null. */
export const host_dialog_save = (options: SaveDialogOptions = {}) =>
  host_invoke<string | null>('dialog|save', { options });

// ---- Clipboard, shell, autostart ----------------------------------------------------------

/** Wire: "clipboard-manager|write_image" {image: resource id}. */
export const host_clipboard_write_image = (image: ResourceId) =>
  host_invoke<void>('clipboard-manager|write_image', { image });

/** Wire: "clipboard-manager|write_text" {text}. */
export const host_clipboard_write_text = (text: string) => host_invoke<void>('clipboard-manager|write_text', { text });

/** Wire: "shell|open" {path}. Only http, https, mailto and tel addresses. */
export const host_shell_open = (path: string) => host_invoke<void>('shell|open', { path });

export const host_autostart_enable = () => host_invoke<void>('autostart|enable', {});
export const host_autostart_disable = () => host_invoke<void>('autostart|disable', {});
export const host_autostart_is_enabled = () => host_invoke<boolean>('autostart|is_enabled', {});

// ---- Global shortcuts ---------------------------------------------------------------------

export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: 'Pressed' | 'Released';
}

/** Wire: "global-shortcut|register" {shortcuts, handler: channel}. */
export function host_shortcut_register(
  shortcuts: string | string[],
  handler: (event: ShortcutEvent) => void,
): Promise<void> {
  const list = Array.isArray(shortcuts) ? shortcuts : [shortcuts];
  const channel = new Channel<ShortcutEvent>(handler);
  return host_invoke<void>('global-shortcut|register', { shortcuts: list, handler: channel }).catch((e) => {
    channel.close();
    throw e;
  });
}

/** Wire: "global-shortcut|unregister" {shortcuts}. */
export const host_shortcut_unregister = (shortcuts: string | string[]) =>
  host_invoke<void>('global-shortcut|unregister', { shortcuts: Array.isArray(shortcuts) ? shortcuts : [shortcuts] });

/** Wire: "global-shortcut|suspend" {}: every global shortcut of the program lets its keys
 * through until resumed, or until the calling page goes. */
export const host_shortcut_suspend = () => host_invoke<void>('global-shortcut|suspend', {});

/** Wire: "global-shortcut|resume" {}: takes the keys back; answers the accelerators that another
 * program took meanwhile (those are no longer registered). */
export const host_shortcut_resume = () => host_invoke<string[]>('global-shortcut|resume', {});

/** Wire: "global-shortcut|is_registered" {shortcut}. */
export const host_shortcut_is_registered = (shortcut: string) =>
  host_invoke<boolean>('global-shortcut|is_registered', { shortcut });

// ---- Desktop notifications ----------------------------------------------------------------

/** What becomes of a notification: an action chosen ("default": a click on it), closed (the
 * service's reason: 1 expired, 2 dismissed, 3 closed by a call), or replaced by a newer one. */
export type NoticeEvent = { action: string } | { closed: number } | { replaced: true };

export interface DesktopNotice {
  title: string;
  body: string;
  /** The id of one of this page's notifications that the new one takes the place of. */
  replaces?: number;
}

/** Wire: "notification|show" {title, body, replaces, onAction: channel} → the notification's id.
 * Rejects where no notification service answers on the session bus. */
export function host_notification_show(notice: DesktopNotice, onEvent: (event: NoticeEvent) => void): Promise<number> {
  const channel: Channel<NoticeEvent> = new Channel<NoticeEvent>((event) => {
    if (event && typeof event === 'object' && !('action' in event)) channel.close();
    onEvent(event);
  });
  return host_invoke<number>('notification|show', { ...notice, onAction: channel }).catch((e) => {
    channel.close();
    throw e;
  });
}

/** Wire: "notification|close" {id}: one of this page's notifications. */
export const host_notification_close = (id: number) => host_invoke<void>('notification|close', { id });
