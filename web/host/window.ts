import { bridge, host_invoke } from './bridge';
import { EventCallback, UnlistenFn, host_event_listen, host_event_once } from './event';

/** The window record pages create windows with (keys in the host's spelling). */
export interface WindowOptions {
  label?: string;
  url?: string;
  title?: string;
  width?: number;
  height?: number;
  minWidth?: number | null;
  minHeight?: number | null;
  maxWidth?: number | null;
  maxHeight?: number | null;
  x?: number | null;
  y?: number | null;
  center?: boolean;
  transparent?: boolean;
  decorations?: boolean;
  resizable?: boolean;
  shadow?: boolean;
  focus?: boolean;
  visible?: boolean;
  fullscreen?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  [key: string]: unknown;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

/** A rectangle in physical pixels, as the host reports screens and the tray icon. */
export interface PhysicalRect {
  position: PhysicalPosition;
  size: { width: number; height: number };
}

/** A screen: its place and size, its work area (what panels and docks leave to windows) and its
 * scale factor. */
export interface Monitor extends PhysicalRect {
  name: string;
  scaleFactor: number;
  workArea: PhysicalRect;
}

/** Wire: "window|monitor_from_point" {value: {x, y}} (physical) → the screen holding the point,
 * or null when none does. */
export const host_monitor_from_point = (x: number, y: number) =>
  host_invoke<Monitor | null>('window|monitor_from_point', { value: { x, y } });

/** Wire: "window|compositing" → whether a compositing manager runs: only then do the transparent
 * parts of a window show what lies below (without one they are black). Each change reaches every
 * window as `host://compositing` (true or false). */
export const host_compositing = () => host_invoke<boolean>('window|compositing', {});

/** A window by label. Operations go to "window|<op>" with {label, ...}. */
export class HostWindow {
  constructor(readonly label: string) {}

  #op<T = void>(op: string, extra?: Record<string, unknown>): Promise<T> {
    return host_invoke<T>(`window|${op}`, { label: this.label, ...extra });
  }

  show() { return this.#op('show'); }
  hide() { return this.#op('hide'); }
  /** Destroys the window. */
  close() { return this.#op('close'); }
  setFocus() { return this.#op('set_focus'); }
  minimize() { return this.#op('minimize'); }
  unminimize() { return this.#op('unminimize'); }
  maximize() { return this.#op('maximize'); }
  unmaximize() { return this.#op('unmaximize'); }
  toggleMaximize() { return this.#op('internal_toggle_maximize'); }
  center() { return this.#op('center'); }
  startDragging() { return this.#op('start_dragging'); }
  isMaximized() { return this.#op<boolean>('is_maximized'); }
  isMinimized() { return this.#op<boolean>('is_minimized'); }
  isFocused() { return this.#op<boolean>('is_focused'); }
  isVisible() { return this.#op<boolean>('is_visible'); }
  scaleFactor() { return this.#op<number>('scale_factor'); }
  /** Logical pixels. */
  setPosition(x: number, y: number) { return this.#op('set_position', { value: { x, y } }); }
  /** Logical pixels. */
  setSize(width: number, height: number) { return this.#op('set_size', { value: { width, height } }); }
  setAlwaysOnTop(alwaysOnTop: boolean) { return this.#op('set_always_on_top', { value: alwaysOnTop }); }
  /** Marks the window (its taskbar entry) until the user comes to it. */
  requestUserAttention() { return this.#op('request_user_attention', { value: 'Informational' }); }

  /** Listens to events that concern this window (host://resize, host://destroyed, ...). */
  listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return host_event_listen(event, handler, { target: { kind: 'Window', label: this.label } });
  }
  once<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
    return host_event_once(event, handler, { target: { kind: 'Window', label: this.label } });
  }
}

/** Wire: "webview|create_webview_window" {options}. Rejects when the label is in use. */
export async function host_window_create(options: WindowOptions): Promise<HostWindow> {
  await host_invoke('webview|create_webview_window', { options });
  return new HostWindow(options.label ?? 'main');
}

/** Wire: "webview|prepare_webview_window" {options}. Makes the window's page ahead, hidden; a
 * later host_window_create with the very same options opens it at once. */
export async function host_window_prepare(options: WindowOptions): Promise<void> {
  await host_invoke('webview|prepare_webview_window', { options });
}

/** Answered from the window list the host keeps in every page: no round trip. */
export function host_window_get_by_label(label: string): HostWindow | null {
  return bridge().windows().includes(label) ? new HostWindow(label) : null;
}

export function host_window_get_all(): HostWindow[] {
  return bridge().windows().map((label) => new HostWindow(label));
}

export function host_window_get_current(): HostWindow {
  return new HostWindow(bridge().label);
}

type W = HostWindow | string;
const win = (w: W) => (typeof w === 'string' ? new HostWindow(w) : w);

export const host_window_show = (w: W) => win(w).show();
export const host_window_hide = (w: W) => win(w).hide();
export const host_window_close = (w: W) => win(w).close();
export const host_window_set_focus = (w: W) => win(w).setFocus();
export const host_window_minimize = (w: W) => win(w).minimize();
export const host_window_unminimize = (w: W) => win(w).unminimize();
export const host_window_maximize = (w: W) => win(w).maximize();
export const host_window_unmaximize = (w: W) => win(w).unmaximize();
export const host_window_toggle_maximize = (w: W) => win(w).toggleMaximize();
export const host_window_center = (w: W) => win(w).center();
export const host_window_start_dragging = (w: W) => win(w).startDragging();
export const host_window_is_maximized = (w: W) => win(w).isMaximized();
export const host_window_is_minimized = (w: W) => win(w).isMinimized();
export const host_window_is_focused = (w: W) => win(w).isFocused();
export const host_window_is_visible = (w: W) => win(w).isVisible();
export const host_window_scale_factor = (w: W) => win(w).scaleFactor();
export const host_window_set_position = (w: W, x: number, y: number) => win(w).setPosition(x, y);
export const host_window_set_size = (w: W, width: number, height: number) => win(w).setSize(width, height);
export const host_window_set_always_on_top = (w: W, on: boolean) => win(w).setAlwaysOnTop(on);
