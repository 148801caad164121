#!/usr/bin/env node
// Bridge round-trip benchmark: the time of a trivial call (a tray lookup by an unknown id, which
// answers null; a read-only command granted to every window) from the login page
// to the host and back, over many sequential calls, side by side with the same round trip over a
// raw QWebChannel in a bare web view (bench_bare_bridge; bench/bare.mjs: the fair floor runs the
// program's scene graph and switches, and where Qt's defaults differ, that window runs too). The
// programs run at once on one display and take turns in blocks, so that the load of the machine
// falls on all alike. Prints the median and the 99th percentile of each (per call, over batches of
// 10 calls), the ratio to each bare window and the load average.
//
//   node bench/bridge/run.mjs [calls=10000]   (after scripts/build.sh; uses tests/e2e's harness)
//   BENCH_PROGRAM=<another build of tovek> node bench/bridge/run.mjs   (to compare builds)
import { launch, startDisplay, waitFor } from '../../tests/e2e/harness.mjs';
import { bareKinds, launchBare, loadNote } from '../bare.mjs';

const calls = Number(process.argv[2] ?? 10000);
const BLOCK = 1000;
const CMD = 'tray|get_by_id';
const ARGS = { id: 'bench' };

// Pages that are not cross-origin isolated read the clock in steps of 100 µs: each figure is the
// mean of a batch of sequential calls, which resolves a few µs.
const BATCH = 10;

// Times `n` sequential calls of the page's bridge object (named by `name`) after a warm-up: one
// per-call time for each batch.
function timeCalls(page, name, n) {
  return page.evaluate(async (name, n, cmd, args, batch) => {
    const b = window[name];
    for (let i = 0; i < 200; i++) await b.invoke(cmd, args); // warm-up
    const t = [];
    for (let i = 0; i < n; i += batch) {
      const start = performance.now();
      for (let j = 0; j < batch; j++) await b.invoke(cmd, args);
      t.push((performance.now() - start) / batch);
    }
    return t;
  }, name, n, CMD, ARGS, BATCH);
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] * 1000;
  return { median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1] * 1000 };
}

const screen = await startDisplay();
console.log(`start: ${loadNote()}`);
const apps = [];
try {
  const bares = await bareKinds('bench_bare_bridge', screen);
  const tovek = await launch({ display: screen, ...(process.env.BENCH_PROGRAM ? { binary: process.env.BENCH_PROGRAM } : {}) });
  apps.push(tovek);
  const pages = [['tovek', await tovek.waitForWindow('login'), '__TOVEK__']];
  for (const kind of bares) {
    const bare = await launchBare('bench_bare_bridge', kind, { display: screen });
    apps.push(bare);
    const page = await waitFor(async () => (await bare.pages()).find((p) => p.url().startsWith('bench:')), { timeout: 30000, message: 'the bare page' });
    await page.waitForFunction(() => window.__BENCH__ && window.__BENCH__.ready(), { timeout: 30000 });
    pages.push([kind.kind, page, '__BENCH__']);
  }

  const times = Object.fromEntries(pages.map(([kind]) => [kind, []]));
  for (let done = 0; done < calls; done += BLOCK) {
    const n = Math.min(BLOCK, calls - done);
    for (const [kind, page, name] of [...pages].reverse()) times[kind].push(...(await timeCalls(page, name, n)));
  }
  const us = (x) => `${x.toFixed(0)} µs`;
  const t = summary(times.tovek);
  console.log(`${calls} round trips of ${CMD} (per call, batches of ${BATCH}): median ${us(t.median)}, p99 ${us(t.p99)}, max ${us(t.max)}`);
  for (const kind of bares) {
    const b = summary(times[kind.kind]);
    console.log(`${calls} round trips over a raw QWebChannel (${kind.kind}): median ${us(b.median)}, p99 ${us(b.p99)}, max ${us(b.max)}; ratio median ${(t.median / b.median).toFixed(2)}, p99 ${(t.p99 / b.p99).toFixed(2)}`);
  }
} finally {
  for (const app of apps) await app.kill();
  await screen.stop();
  console.log(`end: ${loadNote()}`);
}
