// jsdom lays nothing out: the windowed lists would find no view to draw rows into. This gives
// the scrolling elements matching `selector` a view of `height` px and the rows (the elements
// the lists mark with data-index) `rowHeight` px each; with 0, every row fits and all are drawn.
// What stands inside such an element starts at the top of its content (the scrolled-away part
// above the view). Undone by vi.restoreAllMocks().
import { act, fireEvent } from '@testing-library/react';
import { vi } from 'vitest';

export function giveListsAView(selector: string, { height = 600, rowHeight = 0 } = {}) {
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.matches(selector) ? height : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.dataset.index !== undefined ? rowHeight : 0;
  });
  const rect = HTMLElement.prototype.getBoundingClientRect;
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    if (this.matches(selector)) return new DOMRect(0, 0, 0, height);
    const scroller = this.parentElement?.closest<HTMLElement>(selector);
    return scroller ? new DOMRect(0, -scroller.scrollTop, 0, 0) : rect.call(this);
  });
}

/** Scrolls a windowed list's scrolling element to `top`, as the wheel would. */
export async function scrollListTo(scroller: HTMLElement, top: number) {
  await act(async () => {
    scroller.scrollTop = top;
    fireEvent.scroll(scroller);
  });
}
