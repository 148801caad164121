/** A refresh of one kind (the chat list, the unread counts ...) that pushes and events ask for
 * far more often than it can be answered. At most one load is in flight and at most one waits
 * behind it, so a burst of N requests costs two or three loads, not N; a request that arrives
 * while nothing is loading starts one at once. Each load begins after the requests it answers,
 * so once the burst is over the last load applied saw everything the burst changed. */
export interface Refresher {
  /** Asks for a load: now when idle, otherwise once the load in flight has ended. */
  request(): void;
  /** Nothing is applied from now on and no further load starts. */
  dispose(): void;
}

export interface RefresherOptions {
  /** A load that has not ended after this long no longer holds up the next one (a stalled
   * request must not stop every later refresh). Its reply is still applied if nothing newer
   * has been by then. */
  staleMs?: number;
}

export const DEFAULT_STALE_MS = 15_000;

/**
 * load fetches; apply takes what it fetched. A load that fails applies nothing and keeps what
 * is shown. Replies are applied in the order their loads began: a reply whose load began before
 * one already applied is dropped.
 */
export function createRefresher<T>(
  load: () => Promise<T>,
  apply: (value: T) => void,
  { staleMs = DEFAULT_STALE_MS }: RefresherOptions = {},
): Refresher {
  let started = 0;
  let applied = 0;
  let inFlight = 0; // the sequence number of the load that holds the slot, 0 = idle
  let waiting = false;
  let disposed = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const release = (seq: number) => {
    if (inFlight !== seq) return;
    if (timer !== null) clearTimeout(timer);
    timer = null;
    inFlight = 0;
    if (waiting && !disposed) start();
  };

  const start = () => {
    waiting = false;
    const seq = ++started;
    inFlight = seq;
    timer = setTimeout(() => release(seq), staleMs);
    let pending: Promise<T>;
    try {
      pending = load();
    } catch (e) {
      pending = Promise.reject(e);
    }
    pending
      .then((value) => {
        if (disposed || seq <= applied) return;
        applied = seq;
        apply(value);
      })
      .catch(() => {})
      .finally(() => release(seq));
  };

  return {
    request() {
      if (disposed) return;
      if (inFlight) waiting = true;
      else start();
    },
    dispose() {
      disposed = true;
      waiting = false;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
