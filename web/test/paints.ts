// A page's paint timeline for tests: `installPaints()` puts a PerformanceObserver in place that
// knows paint entries; `paint()` is the window's next paint, told to every observer.
import { vi } from 'vitest';

let painted: string[] = [];
let observers: FakePaintObserver[] = [];

class FakePaintObserver {
  static supportedEntryTypes = ['navigation', 'paint'];
  constructor(private readonly callback: () => void) {}
  observe(options: { type: string; buffered?: boolean }) {
    if (options.type !== 'paint') throw new Error(`observed ${options.type}`);
    observers.push(this);
    // Buffered: paints before the call are told too.
    if (options.buffered && painted.length) queueMicrotask(() => this.callback());
  }
  disconnect() {
    observers = observers.filter((o) => o !== this);
  }
  notify() {
    this.callback();
  }
}

export function installPaints(options: { alreadyPainted?: boolean; observable?: boolean } = {}) {
  painted = options.alreadyPainted ? ['first-paint'] : [];
  observers = [];
  vi.stubGlobal(
    'PerformanceObserver',
    options.observable === false ? class extends FakePaintObserver { static supportedEntryTypes = ['navigation']; } : FakePaintObserver,
  );
}

export function paint(name = 'first-paint') {
  painted.push(name);
  for (const o of [...observers]) o.notify();
}

/** How many observers are still waiting for a paint. */
export const paintObservers = () => observers.length;
