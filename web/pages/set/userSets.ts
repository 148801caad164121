// Each settings page's own copy of the user's settings and the one way of saving a setting: on
// the server and in storage, where every window reads it when it acts on it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useToast } from '../../components';
import { UserSetApi } from '../../core/api';
import { failureText } from '../../core/http';
import { getUserStorage, updateUserStorage, type UserSets } from '../../core/storage';
import { isRecord } from '../../core/records';

export type SetsCopy = Partial<UserSets>;
export type SaveSetting = <K extends keyof UserSets>(key: K, value: UserSets[K]) => Promise<boolean>;

export const saveFailed = (reason: string) => `设置保存失败：${reason}`;


// Which settings this window has saved, and in what order: the server's copy asked for before a
// save must not undo it when it arrives after it.
let saves = 0;
const savedAt = new Map<keyof UserSets, number>();

/** A mark of the saves so far, to ask `savedSince` with later. */
export const settingsSaveMark = () => saves;

/** The settings saved in this window after the mark was taken. */
export const savedSince = (mark: number): (keyof UserSets)[] =>
  [...savedAt].filter(([, at]) => at > mark).map(([key]) => key);

const storeSetting = (key: keyof UserSets, value: unknown) => {
  savedAt.set(key, ++saves);
  return updateUserStorage<SetsCopy>('user-sets', (stored) => ({ ...(isRecord(stored) ? stored : {}), [key]: value }));
};

/** Why the server did not take the update, or null when it did. */
async function serverRefusal(key: keyof UserSets, value: unknown): Promise<string | null> {
  try {
    const reply = await UserSetApi.update({ key, value } as { key: keyof UserSets; value: never });
    if (reply?.code === 0) return null;
    return typeof reply?.msg === 'string' && reply.msg !== '' ? reply.msg : '服务器未接受';
  } catch (e) {
    return failureText(e);
  }
}

/**
 * The page's copy (empty until the stored one has been read) and `save`: the copy and storage
 * take the value at once, so other windows follow it; when the server refuses, both return to
 * the previous value (unless the key has changed again since) and a toast tells why. Resolves
 * whether the server took it.
 */
export function useUserSets(): {
  sets: SetsCopy;
  /** The newest copy, for handlers that run after later changes. */
  latestSets: () => SetsCopy;
  save: SaveSetting;
} {
  const toast = useToast();
  const [sets, setSets] = useState<SetsCopy>({});
  // The newest copy, so that quick successive changes accumulate.
  const copy = useRef<SetsCopy>({});
  const latest = useRef<Partial<Record<keyof UserSets, number>>>({});

  const show = useCallback((change: SetsCopy) => {
    copy.current = { ...copy.current, ...change };
    setSets(copy.current);
  }, []);

  useEffect(() => {
    let alive = true;
    getUserStorage<SetsCopy>('user-sets')
      .then((stored) => {
        // A change made before the read finished wins over the stored value.
        if (alive && isRecord(stored)) show({ ...stored, ...copy.current });
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, [show]);

  const save = useCallback<SaveSetting>(
    async (key, value) => {
      const previous = copy.current[key];
      const mine = (latest.current[key] ?? 0) + 1;
      latest.current[key] = mine;
      show({ [key]: value });
      const [refusal] = await Promise.all([serverRefusal(key, value), storeSetting(key, value).catch(() => {})]);
      if (refusal === null) return true;
      if (latest.current[key] === mine) {
        show({ [key]: previous });
        await storeSetting(key, previous).catch(() => {});
      }
      toast(saveFailed(refusal), true);
      return false;
    },
    [show, toast],
  );

  const latestSets = useCallback(() => copy.current, []);
  return { sets, latestSets, save };
}
