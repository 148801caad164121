import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Message } from '../../core/records';
import { FLUSH_FALLBACK_MS, FLUSH_INTERVAL_MS, useIncomingBatch } from './useIncomingBatch';

const msg = (id: string, type = 'text'): Message => ({ id, fromId: '8', msgContent: { type, content: 'm' + id }, isShowTime: false, updateTime: '' });
const ids = (batch: Message[]) => batch.map((m) => (m.msgContent.type === 'retraction' ? `${m.id}(retracted)` : m.id));

let frames: FrameRequestCallback[];
let flushed: { batch: string[]; received: boolean }[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
  // Frames come only when the test draws one: a hidden window draws none.
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  flushed = [];
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function mount() {
  return renderHook(() => useIncomingBatch((batch, received) => flushed.push({ batch: ids(batch), received })));
}

const drawFrame = () => frames.splice(0).forEach((f) => f(performance.now()));

describe('incoming batches', () => {
  test('a burst comes at the next frame as one batch, in order, each message once; the next waits out the interval after it', () => {
    const { result } = mount();
    result.current.enqueue(msg('1'), false);
    result.current.enqueue(msg('2'), true);
    result.current.enqueue(msg('1'), true);
    vi.advanceTimersByTime(0);
    expect(flushed).toEqual([]); // nothing before the frame
    drawFrame();
    expect(flushed).toEqual([{ batch: ['1', '2'], received: true }]);

    // Sent by this user from another window: not received, so not to be marked read.
    result.current.enqueue(msg('3'), false);
    vi.advanceTimersByTime(FLUSH_INTERVAL_MS - 1);
    drawFrame();
    expect(flushed).toHaveLength(1);
    vi.advanceTimersByTime(1);
    drawFrame();
    expect(flushed).toEqual([
      { batch: ['1', '2'], received: true },
      { batch: ['3'], received: false },
    ]);
  });

  test('a window that draws no frames gets the batch by the timer; the frame that comes late appends nothing more', () => {
    const { result } = mount();
    result.current.enqueue(msg('1'), true);
    vi.advanceTimersByTime(FLUSH_FALLBACK_MS - 1);
    expect(flushed).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(flushed).toEqual([{ batch: ['1'], received: true }]);
    drawFrame();
    expect(flushed).toHaveLength(1);
  });

  test('a retraction reaches a message that waits; a cleared inbox and an unmounted pane append nothing', () => {
    const { result, unmount } = mount();
    result.current.enqueue(msg('1'), true);
    result.current.enqueue(msg('2'), true);
    result.current.retract('2', '9'); // not that sender's message
    result.current.retract('1', '8');
    vi.advanceTimersByTime(0);
    drawFrame();
    expect(flushed).toEqual([{ batch: ['1(retracted)', '2'], received: true }]);

    vi.advanceTimersByTime(FLUSH_INTERVAL_MS);
    result.current.enqueue(msg('3'), true);
    result.current.clear();
    vi.advanceTimersByTime(0);
    drawFrame();
    expect(flushed[1]).toEqual({ batch: [], received: true }); // still marked read: it was received

    result.current.enqueue(msg('4'), true);
    unmount();
    vi.advanceTimersByTime(10 * FLUSH_INTERVAL_MS);
    drawFrame();
    expect(flushed).toHaveLength(2);
  });
});
