// Key combinations as the shortcut settings write them: key names joined by " + ", the modifiers
// first and exactly one key last ("Ctrl + Shift + A").

const MODIFIERS = new Set(['Ctrl', 'Alt', 'Shift', 'Command']);
const FUNCTION_KEYS = new Set(Array.from({ length: 12 }, (_, i) => `F${i + 1}`));
const KEYS = new Set([
  ...'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789',
  ...FUNCTION_KEYS,
  'Enter',
  'Escape',
  'Space',
  'ArrowUp',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
]);

/**
 * Whether a combination may be set: modifiers, then exactly one key (names compared exactly).
 * A key alone would swallow its ordinary use system-wide, so it needs a modifier unless it is
 * one of F1 to F12.
 */
export function isValidShortcut(text: string): boolean {
  let key = '';
  let modified = false;
  for (const part of text.split('+').map((p) => p.trim())) {
    if (key) return false;
    if (MODIFIERS.has(part)) modified = true;
    else if (KEYS.has(part)) key = part;
    else return false;
  }
  return key !== '' && (modified || FUNCTION_KEYS.has(key));
}

/** The name a pressed key (KeyboardEvent.key) has in a combination. */
export function keyName(key: string): string {
  if (key === ' ') return 'Space';
  if (key === 'Control') return 'Ctrl';
  if (key === 'Meta') return 'Command';
  return key.charAt(0).toUpperCase() + key.slice(1);
}

// What the host reads each modifier as (it also takes these spellings).
const MODIFIER_ALIASES: Record<string, string> = {
  CTRL: 'CTRL',
  CONTROL: 'CTRL',
  COMMANDORCONTROL: 'CTRL',
  COMMANDORCTRL: 'CTRL',
  CMDORCTRL: 'CTRL',
  CMDORCONTROL: 'CTRL',
  ALT: 'ALT',
  OPTION: 'ALT',
  SHIFT: 'SHIFT',
  SUPER: 'SUPER',
  COMMAND: 'SUPER',
  CMD: 'SUPER',
};

/** Whether two accelerators name the same keys as the host reads them ("Ctrl+Alt+A" and
 * "Alt + Control + a" do). Empty texts name nothing and match nothing. */
export function sameAccelerator(a: string, b: string): boolean {
  const canonical = (text: string) => {
    const parts = text.split('+').map((p) => p.trim().toUpperCase());
    const key = parts.pop() ?? '';
    const mods = [...new Set(parts.map((p) => MODIFIER_ALIASES[p] ?? p))].sort();
    return [...mods, key].join('+');
  };
  return a.trim() !== '' && b.trim() !== '' && canonical(a) === canonical(b);
}
