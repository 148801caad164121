// Messages that arrive for the conversation shown wait in an inbox and are appended together: a
// burst costs a few redraws and layouts of the list, not one per message.
import { useEffect, useRef, useState } from 'react';
import type { Message } from '../../core/records';
import { withAppended, withRetraction } from './conversation';

/** Received messages are appended at most this often (the first after a pause at once). */
export const FLUSH_INTERVAL_MS = 100;
/** How long received messages wait for a frame before they are appended without one. */
export const FLUSH_FALLBACK_MS = 100;

export interface IncomingBatch {
  /** Puts a message of this conversation in the inbox for the next append; `received` when the
   * peer sent it, so that the conversation is marked read. */
  enqueue(message: Message, received: boolean): void;
  /** Marks a message that still waits retracted (see `withRetraction`). */
  retract(id: string, fromId?: string): void;
  /** Empties the inbox: what waits belongs to the conversation before. */
  clear(): void;
}

/**
 * The inbox of a conversation pane. At the next frame, but not sooner than FLUSH_INTERVAL_MS after
 * the last append, `flush` gets what waits, each message once and in its order, and whether the peer
 * sent any of it. `flush` is read at each append; a pending append goes with the component.
 */
export function useIncomingBatch(flush: (batch: Message[], received: boolean) => void): IncomingBatch {
  const flushRef = useRef(flush);
  flushRef.current = flush;
  const inbox = useRef<Message[]>([]);
  const inboxReceived = useRef(false);
  const flushing = useRef<{ frame: number; timer: ReturnType<typeof setTimeout> | undefined } | null>(null);
  const lastFlush = useRef(-Infinity);

  const [batch] = useState<IncomingBatch>(() => {
    /** Hands what waits in the inbox over in one batch. */
    const flushInbox = () => {
      const waiting = withAppended([], inbox.current.splice(0));
      const received = inboxReceived.current;
      inboxReceived.current = false;
      flushRef.current(waiting, received);
    };
    return {
      enqueue(message, received) {
        inbox.current.push(message);
        if (received) inboxReceived.current = true;
        if (flushing.current) return;
        const f = { frame: 0, timer: undefined as ReturnType<typeof setTimeout> | undefined };
        flushing.current = f;
        const run = () => {
          if (flushing.current !== f) return;
          cancelAnimationFrame(f.frame);
          clearTimeout(f.timer);
          flushing.current = null;
          lastFlush.current = performance.now();
          flushInbox();
        };
        // The next frame, but not sooner than FLUSH_INTERVAL_MS after the last append: a long list is
        // laid out again at every append. The timer serves a window that draws no frames (hidden,
        // minimised).
        f.timer = setTimeout(() => {
          if (flushing.current !== f) return;
          f.frame = requestAnimationFrame(run);
          f.timer = setTimeout(run, FLUSH_FALLBACK_MS);
        }, Math.max(0, lastFlush.current + FLUSH_INTERVAL_MS - performance.now()));
      },
      retract(id, fromId) {
        inbox.current = withRetraction(inbox.current, id, fromId);
      },
      clear() {
        inbox.current = [];
      },
    };
  });

  useEffect(
    () => () => {
      if (flushing.current) {
        cancelAnimationFrame(flushing.current.frame);
        clearTimeout(flushing.current.timer);
        flushing.current = null;
      }
    },
    [],
  );

  return batch;
}
