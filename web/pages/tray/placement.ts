// Every window places the tray menu on a right click of the tray icon: the report reaches all of
// them, and whichever runs first shows the menu at once.
import { trayMenuHeight } from '../../core/windows';
import { host_event_listen, host_window_get_by_label } from '../../host';

/** The pointer's position in physical pixels, as the tray reports it. */
export interface TrayEventPosition {
  x: number;
  y: number;
}

/** The menu's top-left corner in logical pixels: its left edge at the pointer, its bottom edge
 * on the pointer (so above it, whatever side the taskbar is on). */
export function trayMenuPosition(pointer: TrayEventPosition, scaleFactor: number): { x: number; y: number } {
  return { x: pointer.x / scaleFactor, y: pointer.y / scaleFactor - trayMenuHeight };
}

function isPosition(value: unknown): value is TrayEventPosition {
  const p = value as TrayEventPosition | null;
  return !!p && Number.isFinite(p.x) && Number.isFinite(p.y);
}

/** Places and shows the menu; nothing when no home or menu window exists (no one signed in). */
export async function placeTrayMenu(pointer: unknown): Promise<void> {
  if (!isPosition(pointer)) return;
  const home = host_window_get_by_label('home');
  if (!home) return;
  const factor = await home.scaleFactor();
  const menu = host_window_get_by_label('tray_menu');
  if (!menu) return;
  const { x, y } = trayMenuPosition(pointer, factor > 0 ? factor : 1);
  await menu.setAlwaysOnTop(true);
  await menu.setPosition(x, y);
  await menu.show();
  await menu.setFocus();
}

/** Registered once per window when its script loads, for the life of the page. */
export function listenForTrayMenu(): void {
  try {
    host_event_listen<unknown>('tray_menu', (e) => {
      placeTrayMenu(e.payload).catch(() => {});
    }).catch(() => {});
  } catch {
    // No host bridge (a plain browser tab): there is no tray either.
  }
}
