import { host_event_emit } from '../host/event';
import { host_shortcut_register, host_shortcut_unregister } from '../host/services';
import type { ShortcutEvent } from '../host/services';

export type { ShortcutEvent } from '../host/services';

const ignore = () => {};

/** Registers accelerator with the host so that each press raises eventName in every window.
 * An empty accelerator binds nothing; a refusal (unknown key, already taken) is ignored. */
export function bindShortcut(accelerator: string | null | undefined, eventName: string): void {
  if (!accelerator) return;
  host_shortcut_register(accelerator, (e: ShortcutEvent) => {
    if (e.state === 'Pressed') host_event_emit(eventName, e).catch(ignore);
  }).catch(ignore);
}

/** Replaces one binding; the two requests go out one after the other without waiting. */
export function rebindShortcut(
  oldAccelerator: string | null | undefined,
  newAccelerator: string | null | undefined,
  eventName: string,
): void {
  if (oldAccelerator) host_shortcut_unregister(oldAccelerator).catch(ignore);
  bindShortcut(newAccelerator, eventName);
}
