import { useCallback, useEffect, useRef, useState } from 'react';
import { createRefresher, type Refresher } from '../core/coalesce';
import { afterNextFrame } from '../core/idle';
import { WS_CONNECTED_EVENT } from '../core/ws';
import { hostListeners } from './hostHooks';

export const LOAD_FAILED_TEXT = '加载失败';
export const LIST_RELOAD_TEXT = '重新加载';

type Outcome<T> = { ok: true; reply: T } | { ok: false };

/**
 * A list loaded from the server, through a refresher (core/coalesce): bursts of reloads fold, an
 * older reply never replaces a newer one. `take` applies a reply and says whether it was a good
 * one; a refusal, an unreadable reply or a failed request keeps what the list shows and marks it
 * failed, until a later load succeeds. A failed list loads again when the push connection opens
 * again. `load` and `take` are read at each load, so they may use the component's current values.
 */
export function useListLoad<T>(
  load: () => Promise<T>,
  take: (reply: T) => boolean,
): { reload: () => void; loadOnOpen: (kept: boolean) => void; failed: boolean } {
  const [failed, setFailed] = useState(false);
  const failedRef = useRef(false);
  const fns = useRef({ load, take });
  fns.current = { load, take };
  const refresher = useRef<Refresher | null>(null);
  const cancelOpenLoad = useRef<(() => void) | null>(null);

  useEffect(
    () => () => {
      cancelOpenLoad.current?.();
      refresher.current?.dispose();
      refresher.current = null;
    },
    [],
  );

  const reload = useCallback(() => {
    refresher.current ??= createRefresher<Outcome<T>>(
      () => {
        let loading: Promise<T>;
        try {
          loading = fns.current.load();
        } catch (e) {
          loading = Promise.reject(e);
        }
        return loading.then(
          (reply) => ({ ok: true, reply }),
          () => ({ ok: false }),
        );
      },
      (outcome) => {
        const bad = !(outcome.ok && fns.current.take(outcome.reply));
        failedRef.current = bad;
        setFailed(bad);
      },
    );
    refresher.current.request();
  }, []);

  // A page that shows a kept list draws it first: the fresh reply (megabytes for a heavy user) is
  // read on the page's thread, and would hold back the frame that shows the page.
  const loadOnOpen = useCallback(
    (kept: boolean) => {
      cancelOpenLoad.current?.();
      cancelOpenLoad.current = null;
      if (kept) cancelOpenLoad.current = afterNextFrame(reload);
      else reload();
    },
    [reload],
  );

  useEffect(() => {
    const { listen, dispose } = hostListeners();
    listen(WS_CONNECTED_EVENT, () => {
      if (failedRef.current) reload();
    });
    return dispose;
  }, [reload]);

  return { reload, loadOnOpen, failed };
}

/** Said in a list whose last load failed, above what it still shows; the button loads it again. */
export function LoadFailed({ onReload }: { onReload: () => void }) {
  return (
    <div className="load-failed" role="alert">
      <span>{LOAD_FAILED_TEXT}</span>
      <button type="button" className="load-failed-reload" onClick={onReload}>
        {LIST_RELOAD_TEXT}
      </button>
    </div>
  );
}

/** A list that its window keeps while the page that shows it is away. A long list costs its load
 * (a reply of megabytes to fetch and read): the page shows the kept one at once when it comes back,
 * and loads as it always does, so the fresh list replaces it when its reply arrives. */
export interface KeptList<T> {
  value: T;
}

export const keptList = <T,>(value: T): KeptList<T> => ({ value });

/** State that starts from what `kept` holds and writes through to it. */
export function useKept<T>(kept: KeptList<T>): [T, (next: T) => void] {
  const [value, setValue] = useState(kept.value);
  const set = useCallback(
    (next: T) => {
      kept.value = next;
      setValue(next);
    },
    [kept],
  );
  return [value, set];
}
