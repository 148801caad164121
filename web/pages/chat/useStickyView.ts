// The message area's scroll position: at the newest message after every change of the list
// (unless the change must keep it), and kept there while rows and the pane change size.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import type { Message } from '../../core/records';

export interface StickyView {
  /** The scrolling message area, and its setter as a ref callback. */
  area: RefObject<HTMLDivElement | null>;
  areaElement: HTMLDivElement | null;
  setArea(el: HTMLDivElement | null): void;
  /** The list inside the area (watched for size changes). */
  list: RefObject<HTMLDivElement>;
  /** Whether the view was at the newest message when last seen (the last scroll, or a scroll of
   * ours to the bottom). */
  stuck: MutableRefObject<boolean>;
  atBottom(): boolean;
  scrollToBottom(): void;
}

/** Keeps the view of `messages` at the newest; a change made while `keepPosition` is set leaves
 * it where it is (and clears the mark). */
export function useStickyView(messages: Message[], keepPosition: MutableRefObject<boolean>): StickyView {
  const area = useRef<HTMLDivElement | null>(null);
  const [areaElement, setAreaElement] = useState<HTMLDivElement | null>(null);
  const setArea = useCallback((el: HTMLDivElement | null) => {
    area.current = el;
    setAreaElement(el);
  }, []);
  const list = useRef<HTMLDivElement>(null);
  // Rows that grow after the view was at the newest message (a picture or a transcript that loads,
  // a font) must not leave it above the newest message.
  const stuck = useRef(true);

  const atBottom = useCallback(() => {
    const a = area.current;
    return !a || a.scrollTop + a.clientHeight + 2 >= a.scrollHeight;
  }, []);
  const scrollToBottom = useCallback(() => {
    const a = area.current;
    stuck.current = true;
    if (a) a.scrollTop = a.scrollHeight;
  }, []);

  // Rows change size after they are drawn, and the pane with its window: a view that was at the
  // bottom is kept there.
  useEffect(() => {
    const a = area.current;
    const l = list.current;
    if (!a || !l || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (stuck.current && !atBottom()) a.scrollTop = a.scrollHeight;
    });
    observer.observe(a);
    observer.observe(l);
    return () => observer.disconnect();
  }, [atBottom]);

  // After every change of the list: to the bottom, unless the position is to be kept.
  useLayoutEffect(() => {
    if (keepPosition.current) keepPosition.current = false;
    else scrollToBottom();
  }, [messages, keepPosition, scrollToBottom]);

  return { area, areaElement, setArea, list, stuck, atBottom, scrollToBottom };
}
