// A block of rows of which only those in view of their scrolling element (and a margin) are
// drawn: a list of thousands costs what a screenful costs. The block may stand anywhere inside
// the scrolling element, below other content (a group's title, other groups).
import { useVirtualizer, type VirtualItem } from '@tanstack/react-virtual';
import { useEffect, useLayoutEffect, useRef, useState, type Key, type MutableRefObject, type ReactNode } from 'react';

/** The rows' measured places, kept to draw the list again as it was (after a visit elsewhere). */
export type MeasuredRows = VirtualItem[];

export interface WindowedRowsProps<T> {
  items: readonly T[];
  /** The element that scrolls the block (an ancestor of it); nothing is drawn while it is null. */
  scroller: HTMLElement | null;
  /** A row's height before it is drawn (its margins included); drawn rows are measured. */
  estimate: number;
  itemKey: (item: T) => Key;
  children: (item: T, index: number) => ReactNode;
  /** Rows drawn beyond each edge of the view. */
  overscan?: number;
  /** Rows measured by an earlier drawing of the same list: they stand at their places at once,
   * so that a kept scroll position shows what it showed. */
  measured?: MeasuredRows;
  /** Where the scroller stands when the block first draws (a kept position); the list moves the
   * scroller there when it takes it. */
  initialOffset?: number;
  /** Set to a function that gives the rows measured so far (for `measured`). */
  takeMeasured?: MutableRefObject<(() => MeasuredRows) | null>;
  className?: string;
}

/** Where the block starts in the scroller's content, in pixels. */
function offsetIn(block: HTMLElement, scroller: HTMLElement) {
  return block.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
}

export function WindowedRows<T>(props: WindowedRowsProps<T>) {
  const { items, scroller, estimate, itemKey, children, overscan = 6, measured, initialOffset, takeMeasured, className } = props;
  const block = useRef<HTMLDivElement>(null);
  const [offset, setOffset] = useState(0);

  // After every render (content above may have changed with it), and whenever anything in the
  // scroller changes size (a group above sliding open or shut).
  useLayoutEffect(() => {
    if (!block.current || !scroller) return;
    const o = Math.round(offsetIn(block.current, scroller));
    if (o !== offset) setOffset(o);
  });
  useEffect(() => {
    if (!scroller || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (block.current) setOffset(Math.round(offsetIn(block.current, scroller)));
    });
    for (const child of Array.from(scroller.children)) observer.observe(child);
    return () => observer.disconnect();
  }, [scroller, items]);

  const rows = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller,
    estimateSize: () => estimate,
    getItemKey: (i) => itemKey(items[i]),
    overscan,
    scrollMargin: offset,
    initialMeasurementsCache: measured,
    initialOffset,
  });
  if (takeMeasured) takeMeasured.current = () => rows.takeSnapshot();

  return (
    // data-count: how many rows the list holds, drawn or not.
    <div ref={block} className={className} data-count={items.length} style={{ position: 'relative', height: rows.getTotalSize() }}>
      {rows.getVirtualItems().map((row) => (
        <div
          key={row.key}
          data-index={row.index}
          ref={rows.measureElement}
          // flow-root: the row's margins belong to it, so that its measured height holds them.
          style={{ position: 'absolute', top: 0, left: 0, width: '100%', display: 'flow-root', transform: `translateY(${row.start - offset}px)` }}
        >
          {children(items[row.index], row.index)}
        </div>
      ))}
    </div>
  );
}
