import { useCallback, useEffect, useRef } from 'react';
import { createRefresher, type Refresher } from '../core/coalesce';

/**
 * A refresher (core/coalesce) that lives as long as the component: made on the first request,
 * disposed when the component unmounts. Returns the function that asks for a load. The first
 * load and apply given are used for the component's whole life: they should only call stable
 * functions (state setters, host calls).
 */
export function useRefresher<T>(load: () => Promise<T>, apply: (value: T) => void): () => void {
  const refresher = useRef<Refresher | null>(null);
  const fns = useRef({ load, apply });
  useEffect(
    () => () => {
      refresher.current?.dispose();
      refresher.current = null;
    },
    [],
  );
  return useCallback(() => {
    refresher.current ??= createRefresher(fns.current.load, fns.current.apply);
    refresher.current.request();
  }, []);
}
