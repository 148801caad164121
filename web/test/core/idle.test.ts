import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { afterFirstPaint } from '../../core/idle';

/** A paint observer as the page sees it: entries painted so far, and the observers told of new ones. */
let painted: string[];
let observers: FakeObserver[];

class FakeObserver {
  static supportedEntryTypes = ['navigation', 'paint'];
  constructor(private readonly callback: () => void) {}
  observe(options: { type: string; buffered?: boolean }) {
    expect(options.type).toBe('paint');
    observers.push(this);
    if (options.buffered && painted.length) queueMicrotask(() => this.callback());
  }
  disconnect() {
    observers = observers.filter((o) => o !== this);
  }
  paint() {
    this.callback();
  }
}

function paint(name: string) {
  painted.push(name);
  for (const o of [...observers]) o.paint();
}

beforeEach(() => {
  painted = [];
  observers = [];
  vi.useFakeTimers();
  vi.stubGlobal('PerformanceObserver', FakeObserver);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('afterFirstPaint', () => {
  test('waits for the first paint, runs once, and stops observing', async () => {
    const work = vi.fn();
    afterFirstPaint(work);
    await vi.advanceTimersByTimeAsync(500);
    expect(work).not.toHaveBeenCalled();
    paint('first-paint');
    paint('first-contentful-paint');
    await vi.advanceTimersByTimeAsync(2000);
    expect(work).toHaveBeenCalledTimes(1);
    expect(observers).toEqual([]);
  });

  test('a window painted before the call runs the work at once', async () => {
    painted.push('first-paint');
    const work = vi.fn();
    afterFirstPaint(work);
    await vi.advanceTimersByTimeAsync(0);
    expect(work).toHaveBeenCalledTimes(1);
  });

  test('a window that never paints (hidden) runs it at the latest time, once', async () => {
    const work = vi.fn();
    afterFirstPaint(work, 300);
    await vi.advanceTimersByTimeAsync(299);
    expect(work).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(work).toHaveBeenCalledTimes(1);
    paint('first-paint');
    expect(work).toHaveBeenCalledTimes(1);
    expect(observers).toEqual([]);
  });

  test('cancelled, it never runs', async () => {
    const work = vi.fn();
    const cancel = afterFirstPaint(work);
    cancel();
    paint('first-paint');
    await vi.advanceTimersByTimeAsync(5000);
    expect(work).not.toHaveBeenCalled();
  });

  test('where paints cannot be observed, it runs at once', () => {
    vi.stubGlobal('PerformanceObserver', class extends FakeObserver {
      static supportedEntryTypes = ['navigation'];
    });
    const work = vi.fn();
    afterFirstPaint(work);
    expect(work).toHaveBeenCalledTimes(1);
  });
});
