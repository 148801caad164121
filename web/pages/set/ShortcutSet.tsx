import { Fragment, useRef } from 'react';
import { CustomLine, useToast } from '../../components';
import { failureText } from '../../core/http';
import { SHORTCUT_LABELS, rebindShortcut } from '../../core/shortcut';
import type { ShortcutKey } from '../../core/storage';
import { sameAccelerator } from '../../core/accelerator';
import { SetItem, SetOption, SetPage } from './layout';
import { ShortcutInput } from './ShortcutInput';
import { useUserSets } from './userSets';

export const SHORTCUT_ROWS: { label: string; key: ShortcutKey }[] = (
  ['screenshot', 'openUnreadMsg', 'hideOrShowHome', 'closeMsgWindow', 'command'] as const
).map((key) => ({ label: SHORTCUT_LABELS[key], key }));

export const shortcutInUse = (text: string, label: string) => `快捷键 ${text} 已用于“${label}”`;
export const shortcutRefused = (text: string, reason: string) => `快捷键 ${text} 不可用：${reason}`;

export default function ShortcutSet() {
  const toast = useToast();
  const { sets, latestSets, save } = useUserSets();
  // Changes are made one after the other: each re-binding starts from the bindings the one
  // before it left.
  const queue = useRef<Promise<unknown>>(Promise.resolve());

  const change = async (key: ShortcutKey, text: string): Promise<boolean> => {
    const previous = latestSets()[key] ?? '';
    const other = SHORTCUT_ROWS.find((r) => r.key !== key && sameAccelerator(latestSets()[r.key] ?? '', text));
    if (other) {
      toast(shortcutInUse(text, other.label), true);
      return false;
    }
    try {
      await rebindShortcut(previous, text, key);
    } catch (e) {
      toast(shortcutRefused(text, failureText(e)), true);
      return false;
    }
    if (await save(key, text)) return true;
    // The setting stays as it was, and so does its binding.
    await rebindShortcut(text, previous, key).catch(() => {});
    return false;
  };

  const onChange = (key: ShortcutKey) => (text: string) => {
    const done = queue.current.then(() => change(key, text));
    queue.current = done.catch(() => {});
    return done;
  };

  return (
    <SetPage name="shortcut-set" title="快捷键">
      <SetItem>
        {SHORTCUT_ROWS.map((row, i) => (
          <Fragment key={row.key}>
            {i > 0 && <CustomLine width={1} />}
            <SetOption name={row.label}>
              <ShortcutInput value={sets[row.key] ?? ''} onChange={onChange(row.key)} />
            </SetOption>
          </Fragment>
        ))}
      </SetItem>
    </SetPage>
  );
}
