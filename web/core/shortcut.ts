import { ignoreFailure } from '../host/bridge';
import { emitEvent } from './events';
import { host_shortcut_register, host_shortcut_resume, host_shortcut_suspend, host_shortcut_unregister } from '../host/services';
import type { ShortcutEvent } from '../host/services';
import { isValidShortcut, sameAccelerator } from './accelerator';
import type { ShortcutKey } from './storage';

export type { ShortcutEvent } from '../host/services';

/** The settings' names for the five shortcuts, as the settings page shows them. */
export const SHORTCUT_LABELS: Record<ShortcutKey, string> = {
  screenshot: '截图',
  openUnreadMsg: '打开未读会话',
  hideOrShowHome: '隐藏/显示主面板',
  closeMsgWindow: '关闭会话窗口',
  command: '命令行模式',
};

/** Asks the host for the accelerator; each press raises eventName in every window. Rejects with
 * the host's refusal (unknown key, already taken by this or another program). */
function register(accelerator: string, eventName: ShortcutKey): Promise<void> {
  return host_shortcut_register(accelerator, (e: ShortcutEvent) => {
    if (e.state === 'Pressed') emitEvent(eventName, e).catch(ignoreFailure);
  });
}

/** Why a shortcut setting was not bound: a combination the settings page would refuse (a bare
 * key would be taken from every program), or one the host would not grant. */
export type BindFailure = 'invalid' | 'taken';

/** Registers accelerator with the host so that each press raises eventName in every window.
 * An empty accelerator binds nothing; resolves with why one was not bound, or null. */
export async function bindShortcut(accelerator: string | null | undefined, eventName: ShortcutKey): Promise<BindFailure | null> {
  if (!accelerator) return null;
  if (!isValidShortcut(accelerator)) return 'invalid';
  try {
    await register(accelerator, eventName);
    return null;
  } catch {
    return 'taken';
  }
}

/**
 * Binds the five shortcut settings in their order; resolves with one text that names each
 * setting left unbound and why, or null when every set one is bound. A combination that an
 * earlier setting already uses is named as such rather than as taken by another program.
 */
export async function bindShortcuts(sets: Partial<Record<ShortcutKey, unknown>>, keys: readonly ShortcutKey[]): Promise<string | null> {
  const problems: string[] = [];
  const bound: ShortcutKey[] = [];
  const results = keys.map((key) => {
    const value = sets[key];
    const text = typeof value === 'string' ? value : '';
    const earlier = bound.find((k) => sameAccelerator(String(sets[k] ?? ''), text));
    if (text) bound.push(key);
    if (earlier && isValidShortcut(text)) return Promise.resolve(`${SHORTCUT_LABELS[key]}的快捷键 ${text} 已用于“${SHORTCUT_LABELS[earlier]}”`);
    return bindShortcut(text, key).then((failure) =>
      failure === null ? null : `${SHORTCUT_LABELS[key]}的快捷键 ${text} ${failure === 'invalid' ? '无效' : '已被其他程序占用'}`,
    );
  });
  for (const problem of await Promise.all(results)) if (problem) problems.push(problem);
  return problems.length === 0 ? null : `${problems.join('；')}，未启用。可在“系统设置 - 快捷键”中修改`;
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
  eventName: ShortcutKey,
): Promise<void> {
  // The host refuses to release only a text it cannot read, which it never granted either: a
  // setting stored unreadable must still be replaceable.
  if (oldAccelerator) await host_shortcut_unregister(oldAccelerator).catch(ignoreFailure);
  if (!newAccelerator) return;
  try {
    await register(newAccelerator, eventName);
  } catch (refusal) {
    if (oldAccelerator) await register(oldAccelerator, eventName).catch(ignoreFailure);
    throw refusal;
  }
}

/**
 * Lets the keys of the program's global shortcuts reach the focused window (while a shortcut is
 * recorded, its combination must be typed, not acted on). Returns the function that takes them
 * back; it resolves once they are, with the accelerators another program took meanwhile.
 */
export function suspendShortcuts(): () => Promise<string[]> {
  const suspended = host_shortcut_suspend().then(
    () => true,
    (e) => (console.error('shortcuts not suspended', e), false),
  );
  let resumed: Promise<string[]> | null = null;
  return () =>
    (resumed ??= suspended.then((was) =>
      was
        ? host_shortcut_resume().then(
            (lost) => (Array.isArray(lost) ? lost.filter((t): t is string => typeof t === 'string') : []),
            (e) => (console.error('shortcuts not resumed', e), []),
          )
        : [],
    ));
}
