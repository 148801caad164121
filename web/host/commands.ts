import { host_invoke } from './bridge';
import type { ResourceId } from './app';

// The five application commands the native side answers. Every argument is sent as a named
// JSON text; the host rejects a call whose arguments are missing or not texts before it runs.

/** The signed-in session as the native side keeps it (memory only). */
export interface UserInfo {
  user_id: string;
  username: string;
  token: string;
  portrait: string;
}

/** The longest text the host keeps in a field of the session record, in UTF-16 units. */
export const SESSION_FIELD_LIMIT = 8192;

/** The name cut to the limit without splitting a surrogate pair. */
function fitName(name: string): string {
  if (typeof name !== 'string' || name.length <= SESSION_FIELD_LIMIT) return name;
  const cut = /[\uD800-\uDBFF]/.test(name[SESSION_FIELD_LIMIT - 1]) ? SESSION_FIELD_LIMIT - 1 : SESSION_FIELD_LIMIT;
  return name.slice(0, cut);
}

/** Replaces the session record. Answers 0. A name longer than the host keeps is cut (the server
 * may send any name; a refusal would leave the user unable to sign in), a portrait address that
 * long is dropped (a cut one would point elsewhere). A user without a portrait (none or null in
 * the server's reply) gets the default one, "": the host takes only texts. */
export const save_user_info = (userid: string, username: string, token: string, portrait: string | null | undefined) =>
  host_invoke<number>('save_user_info', {
    userid,
    username: fitName(username),
    token,
    portrait: typeof portrait !== 'string' || portrait.length > SESSION_FIELD_LIMIT ? '' : portrait,
  });

/** A copy of the session record; four empty texts before the first sign-in of the process. */
export const get_user_info = () => host_invoke<UserInfo>('get_user_info', {});

/** The program's default window icon as an image in this page's resource table, or null. */
export const default_window_icon = () => host_invoke<ResourceId | null>('default_window_icon', {});

/** Physical pixels as decimal texts, measured from the primary display's top-left corner. */
export interface ScreenshotRect {
  x: string;
  y: string;
  width: string;
  height: string;
}

/** The area as a base64 PNG (no padding). */
export const screenshot = (rect: ScreenshotRect) =>
  host_invoke<string>('screenshot', { x: rect.x, y: rect.y, width: rect.width, height: rect.height });

/** Plays "audio/<filename>" from the program's folder (at most 3 s); answers before it plays. */
export const audio = (filename: string) => host_invoke<null>('audio', { filename });

/** A picture of the screen served to the pages by address (physical pixels). */
export interface ScreenPicture {
  url: string;
  width: number;
  height: number;
  /** Of a cut: the PNG's size in bytes. */
  size?: number;
}

/** Wire: "screen|freeze": takes the picture of the screen, served as the screenshot window's
 * backdrop. */
export const host_screen_freeze = () => host_invoke<ScreenPicture>('screen|freeze', {});

/** Wire: "screen|cut" {x, y, width, height}: an area of that picture (as `screenshot` reads and
 * clips it) on the clipboard, and served as PNG. */
export const host_screen_cut = (rect: ScreenshotRect) =>
  host_invoke<ScreenPicture>('screen|cut', { x: rect.x, y: rect.y, width: rect.width, height: rect.height });

/** Wire: "screen|release": the picture is no longer needed. */
export const host_screen_release = () => host_invoke<void>('screen|release', {});
