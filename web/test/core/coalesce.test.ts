import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createRefresher, type Refresher } from '../../core/coalesce';

/** A load whose answers the test hands out: loads[i].answer(v) or .fail(). */
interface Load {
  answer(value: number): void;
  fail(): void;
}

let loads: Load[];
let shown: number[];
let refresher: Refresher;

const load = () =>
  new Promise<number>((resolve, reject) => {
    loads.push({ answer: resolve, fail: () => reject(new Error('down')) });
  });
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  loads = [];
  shown = [];
  refresher = createRefresher(load, (v) => shown.push(v), { staleMs: 1000 });
});

afterEach(() => {
  refresher.dispose();
  vi.useRealTimers();
});

describe('createRefresher', () => {
  test('idle: a request loads at once; during a load, any number of requests make one more load after it', async () => {
    refresher.request();
    expect(loads).toHaveLength(1);
    for (let i = 0; i < 50; i++) refresher.request();
    expect(loads).toHaveLength(1);
    loads[0].answer(1);
    await settle();
    expect(shown).toEqual([1]);
    expect(loads).toHaveLength(2);
    loads[1].answer(2);
    await settle();
    expect(shown).toEqual([1, 2]);
    expect(loads).toHaveLength(2);
    // Idle again: the next request is served at once.
    refresher.request();
    expect(loads).toHaveLength(3);
  });

  test('a failed load shows nothing and keeps what is shown; the waiting load still runs', async () => {
    refresher.request();
    loads[0].answer(1);
    await settle();
    refresher.request();
    refresher.request();
    loads[1].fail();
    await settle();
    expect(shown).toEqual([1]);
    expect(loads).toHaveLength(3);
    loads[2].answer(3);
    await settle();
    expect(shown).toEqual([1, 3]);
  });

  test('a load that throws at once frees the slot like a failed one', async () => {
    let calls = 0;
    const r = createRefresher(
      () => {
        calls++;
        if (calls === 1) throw new Error('no bridge');
        return Promise.resolve(calls);
      },
      (v) => shown.push(v),
    );
    r.request();
    await settle();
    r.request();
    await settle();
    expect(shown).toEqual([2]);
    r.dispose();
  });

  test.each([
    ['after', [2]],
    ['before', [1, 2]],
  ] as const)(
    'a stalled load stops holding up the next one; its answer arriving %s the newer one',
    async (when, expected) => {
      refresher.request();
      refresher.request();
      expect(loads).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(999);
      expect(loads).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(loads).toHaveLength(2);
      if (when === 'after') {
        loads[1].answer(2);
        await settle();
        loads[0].answer(1);
      } else {
        loads[0].answer(1);
        await settle();
        loads[1].answer(2);
      }
      await settle();
      // An answer whose load began before the one already shown never replaces it.
      expect(shown).toEqual(expected);
    },
  );

  test('after dispose nothing is applied and nothing more loads', async () => {
    refresher.request();
    refresher.request();
    refresher.dispose();
    loads[0].answer(1);
    await settle();
    refresher.request();
    expect(shown).toEqual([]);
    expect(loads).toHaveLength(1);
  });
});
