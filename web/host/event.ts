import { bridge, host_invoke } from './bridge';

/** Which window a listener hears: every window, or events that concern one window. */
export type EventTarget = { kind: 'Any' } | { kind: 'Window'; label: string };

export interface HostEvent<T> {
  event: string;
  /** The listener's id. */
  id: number;
  payload: T;
  /** The window the event was emitted to or concerns, when it has one. */
  windowLabel?: string;
}

export type EventCallback<T> = (event: HostEvent<T>) => void;
export type UnlistenFn = () => void;

function toTarget(target?: string | EventTarget): EventTarget {
  if (target === undefined) return { kind: 'Any' };
  return typeof target === 'string' ? { kind: 'Window', label: target } : target;
}

/** Wire: "event|listen" {event, target, handler: callback id} → listener id. */
export async function host_event_listen<T = unknown>(
  event: string,
  handler: EventCallback<T>,
  options?: { target?: string | EventTarget },
): Promise<UnlistenFn> {
  const b = bridge();
  const handlerId = b.transformCallback(handler);
  const eventId = await host_invoke<number>('event|listen', {
    event,
    target: toTarget(options?.target),
    handler: handlerId,
  });
  return () => {
    b.unregisterCallback(handlerId);
    void host_event_unlisten(event, eventId);
  };
}

/** Wire: "event|unlisten" {event, eventId}. */
export function host_event_unlisten(event: string, eventId: number): Promise<void> {
  return host_invoke('event|unlisten', { event, eventId });
}

export async function host_event_once<T = unknown>(
  event: string,
  handler: EventCallback<T>,
  options?: { target?: string | EventTarget },
): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await host_event_listen<T>(
    event,
    (e) => {
      if (fired) return;
      fired = true;
      unlisten?.();
      handler(e);
    },
    options,
  );
  if (fired) unlisten();
  return unlisten;
}

/** Wire: "event|emit" {event, payload}: every listener of that name, in every window. */
export function host_event_emit(event: string, payload?: unknown): Promise<void> {
  return host_invoke('event|emit', { event, payload: payload ?? null });
}

/** Wire: "event|emit_to" {target, event, payload}: the listeners of one window. */
export function host_event_emit_to(label: string, event: string, payload?: unknown): Promise<void> {
  return host_invoke('event|emit_to', { target: label, event, payload: payload ?? null });
}
