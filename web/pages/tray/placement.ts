// The tray's pop-ups (the menu and the message box) open next to the tray icon, on the side of it
// that faces the middle of the screen, and always whole inside the available area of the screen
// the pointer is on, whichever edge the tray sits on. Every window places the tray menu on a right
// click of the tray icon: the report reaches all of them, and whichever runs first shows it.
import { trayMenuHeight, trayMenuWidth } from '../../core/windows';
import {
  HostWindow,
  host_monitor_from_point,
  host_tray_get_by_id,
  host_tray_rect,
  host_window_get_by_label,
  type PhysicalRect,
} from '../../host';
import { listenEvent } from '../../core/events';

/** The pointer's position in physical pixels, as the tray reports it. */
export interface TrayEventPosition {
  x: number;
  y: number;
}

/** A rectangle in physical pixels. */
export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The pointer's screen: whole, its available area, and its scale factor. */
export interface TrayScreen {
  bounds: Box;
  workArea: Box;
  scaleFactor: number;
}

/** How the pop-up lines up with the pointer along the tray: "start" puts its left edge at the
 * pointer (its bottom edge, for a tray on a side), "center" centres it on the pointer. */
export type TrayAlign = 'start' | 'center';

type Edge = 'top' | 'bottom' | 'left' | 'right';

const clamp = (v: number, low: number, high: number) => Math.max(low, Math.min(v, high));

/** The edge of the screen the icon sits at: the one whose panel the available area leaves out,
 * else the nearest one. In a corner, where a side is about as near as the top or bottom, the top
 * or bottom: trays run along them far more often. */
function trayEdge(icon: Box, screen: TrayScreen): Edge {
  const cx = icon.x + icon.width / 2;
  const cy = icon.y + icon.height / 2;
  const area = screen.workArea;
  if (cy >= area.y + area.height) return 'bottom';
  if (cy < area.y) return 'top';
  if (cx >= area.x + area.width) return 'right';
  if (cx < area.x) return 'left';
  const b = screen.bounds;
  const vertical: [Edge, number] = b.y + b.height - cy <= cy - b.y ? ['bottom', b.y + b.height - cy] : ['top', cy - b.y];
  const horizontal: [Edge, number] = b.x + b.width - cx <= cx - b.x ? ['right', b.x + b.width - cx] : ['left', cx - b.x];
  return vertical[1] <= 2 * horizontal[1] ? vertical[0] : horizontal[0];
}

/**
 * The pop-up's top-left corner in logical pixels. Beside the icon (the pointer alone when the
 * tray does not say where its icon is), never over it, and whole inside the available area; only
 * a pop-up larger than the room beside the icon covers it. Whole pixels, rounded away from the
 * icon and into the area.
 */
export function besideTray(
  pointer: TrayEventPosition,
  icon: Box | null,
  screen: TrayScreen,
  size: { width: number; height: number },
  align: TrayAlign,
): { x: number; y: number } {
  const f = screen.scaleFactor > 0 ? screen.scaleFactor : 1;
  const toLogical = (b: Box) => ({ left: b.x / f, top: b.y / f, right: (b.x + b.width) / f, bottom: (b.y + b.height) / f });
  const anchor = icon ?? { x: pointer.x, y: pointer.y, width: 0, height: 0 };
  const at = toLogical(anchor);
  const area = toLogical(screen.workArea);
  const p = { x: pointer.x / f, y: pointer.y / f };
  const { width: w, height: h } = size;
  const left = Math.ceil(area.left);
  const top = Math.ceil(area.top);
  const right = Math.floor(area.right - w);
  const bottom = Math.floor(area.bottom - h);
  const along = (pointerAt: number, length: number) => (align === 'center' ? pointerAt - length / 2 : pointerAt);

  switch (trayEdge(anchor, screen)) {
    case 'bottom':
      return {
        x: clamp(Math.round(along(p.x, w)), left, right),
        y: Math.max(Math.floor(Math.min(at.top, area.bottom) - h), top),
      };
    case 'top':
      return {
        x: clamp(Math.round(along(p.x, w)), left, right),
        y: Math.max(Math.min(Math.ceil(Math.max(at.bottom, area.top)), bottom), top),
      };
    case 'left':
      return {
        x: Math.max(Math.min(Math.ceil(Math.max(at.right, area.left)), right), left),
        y: clamp(Math.round(align === 'center' ? p.y - h / 2 : p.y - h), top, bottom),
      };
    case 'right':
      return {
        x: Math.max(Math.floor(Math.min(at.left, area.right) - w), left),
        y: clamp(Math.round(align === 'center' ? p.y - h / 2 : p.y - h), top, bottom),
      };
  }
}

const box = (r: PhysicalRect): Box => ({ x: r.position.x, y: r.position.y, width: r.size.width, height: r.size.height });

const finite = (...values: unknown[]) => values.every((v) => typeof v === 'number' && Number.isFinite(v));
const isBox = (r: PhysicalRect | null | undefined): r is PhysicalRect =>
  !!r && finite(r.position?.x, r.position?.y, r.size?.width, r.size?.height);

/** The screen under the pointer; where the host cannot say, this page's own screen. */
async function screenAt(pointer: TrayEventPosition, win: HostWindow): Promise<TrayScreen> {
  const monitor = await host_monitor_from_point(pointer.x, pointer.y).catch(() => null);
  if (monitor && isBox(monitor) && isBox(monitor.workArea) && finite(monitor.scaleFactor)) {
    return { bounds: box(monitor), workArea: box(monitor.workArea), scaleFactor: monitor.scaleFactor };
  }
  const f = (await win.scaleFactor().catch(() => 1)) || 1;
  const s = window.screen as Screen & { availLeft?: number; availTop?: number };
  return {
    bounds: { x: 0, y: 0, width: s.width * f, height: s.height * f },
    workArea: { x: (s.availLeft ?? 0) * f, y: (s.availTop ?? 0) * f, width: s.availWidth * f, height: s.availHeight * f },
    scaleFactor: f,
  };
}

async function trayIconBox(): Promise<Box | null> {
  try {
    const tray = await host_tray_get_by_id('tray');
    const r = tray ? await host_tray_rect(tray) : null;
    return isBox(r) && r.size.width > 0 && r.size.height > 0 ? box(r) : null;
  } catch {
    return null;
  }
}

/** Places a pop-up window of that logical size beside the tray icon, on top, shown and focused. */
export async function showBesideTray(
  win: HostWindow,
  pointer: TrayEventPosition,
  size: { width: number; height: number },
  align: TrayAlign,
): Promise<void> {
  const [screen, icon] = await Promise.all([screenAt(pointer, win), trayIconBox()]);
  const { x, y } = besideTray(pointer, icon, screen, size, align);
  await win.setAlwaysOnTop(true);
  await win.setPosition(x, y);
  await win.show();
  await win.setFocus();
}

export function isPosition(value: unknown): value is TrayEventPosition {
  const p = value as TrayEventPosition | null;
  return !!p && Number.isFinite(p.x) && Number.isFinite(p.y);
}

/** Places and shows the menu; nothing when no home or menu window exists (no one signed in). */
export async function placeTrayMenu(pointer: unknown): Promise<void> {
  if (!isPosition(pointer)) return;
  if (!host_window_get_by_label('home')) return;
  const menu = host_window_get_by_label('tray_menu');
  if (!menu) return;
  await showBesideTray(menu, pointer, { width: trayMenuWidth, height: trayMenuHeight }, 'start');
}

/** Registered once per window when its script loads, for the life of the page. */
export function listenForTrayMenu(): void {
  try {
    listenEvent('tray_menu', (e) => {
      placeTrayMenu(e.payload).catch(() => {});
    }).catch(() => {});
  } catch {
    // No host bridge (a plain browser tab): there is no tray either.
  }
}
