import { useEffect, useRef, useState } from 'react';
import { detach, host_window_get_current, type UnlistenFn } from '../host';
import { emitEvent, listenEvent, type EventName, type EventPayload } from '../core/events';

function safely(fn?: () => void): void {
  try {
    fn?.();
  } catch {
    // The bridge is gone with the page; the host drops its listeners then.
  }
}

/** Wall-clock time in ms, finer than a millisecond, on the same clock in every window: a press and
 * the opening of a pop-up by that same press may fall in one millisecond. */
export const pressClock = () => performance.timeOrigin + performance.now();

/** Announces a press in a drag area to every window; pop-ups close on it. It carries the press's
 * time (`at`, by `pressClock`). Failures are ignored: the press itself has already been handled
 * by the host. */
export function emitDragClick(): void {
  const at = pressClock();
  detach(() => emitEvent('drag-click', { at }));
}

/** Calls `handler` whenever `drag-click` arrives from any window while the component is mounted,
 * with the press's time when the payload carries one. A failed registration leaves the caller
 * closable by focus alone. */
export function useDragClick(handler: (pressedAt?: number) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useHostListener(() =>
    listenEvent(
      'drag-click',
      (e) => ref.current(typeof e.payload?.at === 'number' ? e.payload.at : undefined),
      { target: { kind: 'Any' } },
    ),
  );
}

/** True while the page's own window is maximised, learnt after each resize of that window.
 * Starts false: a window already maximised at mount is learnt at its next resize. */
export function useWindowMaximized(): boolean {
  const [maximized, setMaximized] = useState(false);
  // Resizes can come in bursts; only the answer to the latest question counts.
  const asked = useRef(0);
  useHostListener((alive) => {
    const win = host_window_get_current();
    return win.listen('host://resize', () => {
      const seq = ++asked.current;
      win
        .isMaximized()
        .then((m) => {
          if (alive() && seq === asked.current) setMaximized(!!m);
        })
        .catch(() => {});
    });
  });
  return maximized;
}

/** While mounted, a close asked for by the window manager (Alt+F4, the taskbar's or the window
 * menu's Close) calls `handler` instead of destroying the page's own window: the handler does what
 * the page's own close button does. */
export function useCloseRequest(handler: () => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useHostListener(() => host_window_get_current().listen('host://close-requested', () => ref.current()));
}

/** For a window that is made once and then only hidden and shown again (the tray menu, the message
 * box, the command window): the window manager's close hides it. */
export function useCloseHides(): void {
  useCloseRequest(() => detach(() => host_window_get_current().hide()));
}

/** For a pop-up window beside the tray (the tray menu, the message box), hidden when it loses the
 * focus: the window manager's close and Escape hide it, and the control the keyboard was on lets
 * the focus go as the window loses it, so that the next showing starts with none. */
export function useTrayPopup(): void {
  useCloseHides();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') detach(() => host_window_get_current().hide());
    };
    const letGo = () => (document.activeElement as HTMLElement | null)?.blur?.();
    document.addEventListener('keydown', onKey);
    window.addEventListener('blur', letGo);
    return () => {
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('blur', letGo);
    };
  }, []);
}

/** Holds a host listener while the component is mounted. A failed registration, or no bridge,
 * leaves the component without it; one that answers after unmount is dropped at once. */
function useHostListener(listen: (alive: () => boolean) => Promise<UnlistenFn>): void {
  useEffect(() => {
    let alive = true;
    let unlisten: UnlistenFn | undefined;
    detach(() => listen(() => alive).then((u) => (alive ? (unlisten = u) : safely(u))));
    return () => {
      alive = false;
      safely(unlisten);
    };
    // Registered once per mount; handlers read current values through refs.
  }, []);
}

/**
 * Host listeners registered together and dropped together, for an effect's lifetime: `listen`
 * registers one (its handler runs only until `dispose`, and a registration that completes after
 * `dispose` is undone at once); `alive()` tells other replies of the effect whether it still runs.
 */
export function hostListeners() {
  let alive = true;
  const held: UnlistenFn[] = [];
  const listen = <E extends EventName>(event: E, react: (payload: EventPayload<E>) => void, target?: string) =>
    detach(() =>
      listenEvent(event, (e) => alive && react(e.payload), target ? { target } : undefined).then((u) =>
        alive ? held.push(u) : u(),
      ),
    );
  const dispose = () => {
    alive = false;
    held.splice(0).forEach((u) => detach(u));
  };
  return { listen, dispose, alive: () => alive };
}
