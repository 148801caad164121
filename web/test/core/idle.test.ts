import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { afterFirstPaint } from '../../core/idle';
import { installPaints, paint, paintObservers } from '../paints';

beforeEach(() => vi.useFakeTimers());

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('afterFirstPaint', () => {
  test('waits for the first paint, runs once, and stops observing', async () => {
    installPaints();
    const work = vi.fn();
    afterFirstPaint(work);
    await vi.advanceTimersByTimeAsync(500);
    expect(work).not.toHaveBeenCalled();
    paint('first-paint');
    paint('first-contentful-paint');
    await vi.advanceTimersByTimeAsync(2000);
    expect(work).toHaveBeenCalledTimes(1);
    expect(paintObservers()).toBe(0);
  });

  test('a window painted before the call runs the work at once', async () => {
    installPaints({ alreadyPainted: true });
    const work = vi.fn();
    afterFirstPaint(work);
    await vi.advanceTimersByTimeAsync(0);
    expect(work).toHaveBeenCalledTimes(1);
  });

  test('a window that never paints (hidden) runs it at the latest time, once', async () => {
    installPaints();
    const work = vi.fn();
    afterFirstPaint(work, 300);
    await vi.advanceTimersByTimeAsync(299);
    expect(work).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(work).toHaveBeenCalledTimes(1);
    paint();
    expect(work).toHaveBeenCalledTimes(1);
    expect(paintObservers()).toBe(0);
  });

  test('cancelled, it never runs', async () => {
    installPaints();
    const work = vi.fn();
    afterFirstPaint(work)();
    paint();
    await vi.advanceTimersByTimeAsync(5000);
    expect(work).not.toHaveBeenCalled();
  });

  test('where paints cannot be observed, it runs at once', () => {
    installPaints({ observable: false });
    const work = vi.fn();
    afterFirstPaint(work);
    expect(work).toHaveBeenCalledTimes(1);
  });
});
