import { host_event_emit } from '../host/event';
import { host_shortcut_register, host_shortcut_unregister } from '../host/services';
import type { ShortcutEvent } from '../host/services';

export type { ShortcutEvent } from '../host/services';

const ignore = () => {};

/** Asks the host for the accelerator; each press raises eventName in every window. Rejects with
 * the host's refusal (unknown key, already taken by this or another program). */
function register(accelerator: string, eventName: string): Promise<void> {
  return host_shortcut_register(accelerator, (e: ShortcutEvent) => {
    if (e.state === 'Pressed') host_event_emit(eventName, e).catch(ignore);
  });
}

/** Registers accelerator with the host so that each press raises eventName in every window.
 * An empty accelerator binds nothing; a refusal (unknown key, already taken) is ignored. */
export function bindShortcut(accelerator: string | null | undefined, eventName: string): void {
  if (!accelerator) return;
  register(accelerator, eventName).catch(ignore);
}

/**
 * Replaces one binding. The old accelerator is released before the new one is asked for, so
 * that committing the same combination again works. Rejects with the host's refusal; then the
 * old accelerator is bound again (when the host still grants it), so a refused change leaves the
 * shortcut as it was.
 */
export async function rebindShortcut(
  oldAccelerator: string | null | undefined,
  newAccelerator: string | null | undefined,
  eventName: string,
): Promise<void> {
  // The host refuses to release only a text it cannot read, which it never granted either: a
  // setting stored unreadable must still be replaceable.
  if (oldAccelerator) await host_shortcut_unregister(oldAccelerator).catch(ignore);
  if (!newAccelerator) return;
  try {
    await register(newAccelerator, eventName);
  } catch (refusal) {
    if (oldAccelerator) await register(oldAccelerator, eventName).catch(ignore);
    throw refusal;
  }
}
