import { useCallback, useEffect, useRef, useState } from 'react';
import { MessageApi } from '../../../core/api';
import type { Id } from '../../../core/records';

/** How often a bubble may make its picture or recording element anew after a failed load. */
export const MAX_MEDIA_RESETS = 61;
export const MEDIA_RESET_MS = 1000;

export interface MediaAddress {
  /** The media address, "" until the server has given one. */
  address: string;
  /** Key of the media element: a new value makes a new element, which loads the address again. */
  generation: number;
  /** The element has loaded: no further re-sets. */
  loaded: () => void;
  /** The element failed to load: it is made anew a second later, while re-sets remain. */
  failed: () => void;
}

/**
 * The address of a message's picture or recording, asked of the server whenever `value` changes.
 * Only a successful reply (code 0) with a text is taken as an address. A broken element is made
 * anew only after its error, one second later, at most 61 times in the bubble's life.
 */
export function useMediaAddress(msgId: Id, value: unknown): MediaAddress {
  const [address, setAddress] = useState('');
  const [generation, setGeneration] = useState(0);
  const resets = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  useEffect(() => {
    // A reply for an earlier message value is dropped.
    let current = true;
    stopTimer();
    setAddress('');
    Promise.resolve()
      .then(() => MessageApi.getMedia({ msgId }))
      .then((reply) => {
        if (current && reply?.code === 0 && typeof reply.data === 'string' && reply.data !== '') setAddress(reply.data);
      })
      .catch(() => {});
    return () => {
      current = false;
      stopTimer();
    };
  }, [msgId, value, stopTimer]);

  const failed = useCallback(() => {
    if (timer.current !== null || resets.current >= MAX_MEDIA_RESETS) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      resets.current += 1;
      setGeneration((g) => g + 1);
    }, MEDIA_RESET_MS);
  }, []);

  return { address, generation, loaded: stopTimer, failed };
}
