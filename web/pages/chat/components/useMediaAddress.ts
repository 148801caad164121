import { useCallback, useEffect, useRef, useState } from 'react';
import { MessageApi } from '../../../core/api';
import { fromServer, probePicture } from '../../../core/media';
import type { Id } from '../../../core/records';

/** The pauses before each new try of a picture or recording that failed to load; after the last
 * the bubble gives up and offers "重新加载". The peer's message comes before its upload ends: a
 * large picture (a busy 4K screenshot, 18 MB) may take most of this minute to be there, and
 * shows within a few seconds once it is. */
export const MEDIA_RETRY_MS = [1000, 1000, 2000, 2000, 3000, 3000, 4000, 4000, 5000, 5000, 5000, 5000, 5000, 5000, 5000];

/**
 * `waiting`: no address yet (asked, being measured, or before a new try); `loading`: the address
 * is given to the element; `loaded`; `too-large`: a picture beyond the pixel limit, never decoded;
 * `gave-up`: every try failed, or the address lies outside the server's origin (never requested).
 */
export type MediaPhase = 'waiting' | 'loading' | 'loaded' | 'too-large' | 'gave-up';

export interface MediaAddress {
  /** The address the element loads: "" until it may (a picture: once its size is known fit). */
  address: string;
  /** The server's address of the media, also for a picture too large to show. */
  source: string;
  phase: MediaPhase;
  /** Key of the media element: a new value makes a new element, which loads the address again. */
  generation: number;
  /** The element has loaded: no further tries. */
  loaded: () => void;
  /** The element failed to load: it is tried anew after the next pause, while tries remain. */
  failed: () => void;
  /** Starts afresh after giving up: the address is asked again and the tries count from 0. */
  reload: () => void;
}

/**
 * The address of a message's picture or recording, asked of the server whenever `value` changes.
 * Only a successful reply (code 0) with a text under the server's origin is taken as an address.
 * With `measure` (pictures), the picture's header is read first and a picture beyond the pixel
 * limit is not handed to the element. A broken element is made anew only after its error, a few
 * times with growing pauses.
 */
export function useMediaAddress(msgId: Id, value: unknown, { measure = false } = {}): MediaAddress {
  const [source, setSource] = useState('');
  const [address, setAddress] = useState('');
  const [phase, setPhase] = useState<MediaPhase>('waiting');
  const [generation, setGeneration] = useState(0);
  const [round, setRound] = useState(0);
  const retries = useRef(0);
  // Once loaded, an element's later errors start no new try.
  const done = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);

  const failed = useCallback(() => {
    if (timer.current !== null || done.current) return;
    if (retries.current >= MEDIA_RETRY_MS.length) {
      setPhase('gave-up');
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      retries.current += 1;
      setGeneration((g) => g + 1);
    }, MEDIA_RETRY_MS[retries.current]);
  }, []);

  useEffect(() => {
    // A reply for an earlier message value is dropped.
    let current = true;
    stopTimer();
    retries.current = 0;
    done.current = false;
    setSource('');
    setPhase('waiting');
    Promise.resolve()
      .then(() => MessageApi.getMedia({ msgId }))
      .then((reply) => {
        if (!current || reply?.code !== 0 || typeof reply.data !== 'string' || reply.data === '') return;
        if (fromServer(reply.data)) setSource(reply.data);
        else setPhase('gave-up');
      })
      .catch(() => {});
    return () => {
      current = false;
      stopTimer();
    };
  }, [msgId, value, round, stopTimer]);

  // Each try: a picture is measured before the element gets its address.
  useEffect(() => {
    setAddress('');
    if (source === '') return;
    if (!measure) {
      setAddress(source);
      setPhase('loading');
      return;
    }
    const abort = new AbortController();
    setPhase('waiting');
    void probePicture(source, abort.signal).then((verdict) => {
      if (abort.signal.aborted) return;
      if (verdict === 'show') {
        setAddress(source);
        setPhase('loading');
      } else if (verdict === 'too-large') setPhase('too-large');
      else failed();
    });
    return () => abort.abort();
  }, [source, generation, measure, failed]);

  const loaded = useCallback(() => {
    stopTimer();
    done.current = true;
    setPhase('loaded');
  }, [stopTimer]);

  const reload = useCallback(() => setRound((r) => r + 1), []);

  return { address, source, phase, generation, loaded, failed, reload };
}
