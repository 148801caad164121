import { host_invoke, toBase64 } from './bridge';
import type { PhysicalRect } from './window';

export type ResourceId = number;

/** Wire: "process|exit" {code}. */
export const host_process_exit = (code = 0) => host_invoke<void>('process|exit', { code });

/** PNG (or other encoded) bytes → an image in this page's resource table.
 * Wire: "image|from_bytes" {bytes: base64} → resource id. */
export const host_image_from_bytes = (bytes: Uint8Array) =>
  host_invoke<ResourceId>('image|from_bytes', { bytes: toBase64(bytes) });

/** Wire: "image|new" {rgba: base64, width, height} → resource id. */
export const host_image_new = (rgba: Uint8Array, width: number, height: number) =>
  host_invoke<ResourceId>('image|new', { rgba: toBase64(rgba), width, height });

/** Wire: "path|resolve_directory" {path, directory: "Resource"} → absolute path inside the
 * resource directory. */
export const host_path_resolve = (path: string) =>
  host_invoke<string>('path|resolve_directory', { path, directory: 'Resource' });

export interface TrayIcon {
  id: string;
  rid: ResourceId;
}

/** Wire: "tray|get_by_id" {id} → resource id of the icon, or null when there is none. */
export async function host_tray_get_by_id(id: string): Promise<TrayIcon | null> {
  const rid = await host_invoke<ResourceId | null>('tray|get_by_id', { id });
  return rid === null ? null : { id, rid };
}

/** Wire: "tray|set_icon" {rid, icon: resource id or null}. Null leaves a blank icon. */
export const host_tray_set_icon = (tray: TrayIcon, icon: ResourceId | null) =>
  host_invoke<void>('tray|set_icon', { rid: tray.rid, icon });

/** Wire: "tray|set_tooltip" {rid, tooltip}. */
export const host_tray_set_tooltip = (tray: TrayIcon, tooltip: string | null) =>
  host_invoke<void>('tray|set_tooltip', { rid: tray.rid, tooltip });

/** Wire: "tray|is_shown" {rid} → whether a tray shows the icon now. The icon waits for a tray
 * that starts later; each change is announced to every window as `tray_shown` (true or false). */
export const host_tray_is_shown = (tray: TrayIcon) => host_invoke<boolean>('tray|is_shown', { rid: tray.rid });

/** Wire: "tray|rect" {rid} → where the icon is (physical pixels), or null while no tray shows it. */
export const host_tray_rect = (tray: TrayIcon) => host_invoke<PhysicalRect | null>('tray|rect', { rid: tray.rid });
