#!/usr/bin/env node
// Bridge round-trip benchmark: the time of a trivial call (a tray lookup by an unknown id, which
// answers null; a read-only command granted to every window) from the login page
// to the host and back, over many sequential calls, side by side with the same round trip over a
// raw QWebChannel in a bare web view (bench_bare_bridge). Both programs run at once on one display
// and take turns in blocks, so that the load of the machine falls on both alike. Prints the median
// and the 99th percentile of each (per call, over batches of 10 calls), and the ratio.
//
//   node bench/bridge/run.mjs [calls=10000]   (after scripts/build.sh; uses tests/e2e's harness)
//   BENCH_PROGRAM=<another build of tovek> node bench/bridge/run.mjs   (to compare builds)
import { join } from 'node:path';
import { buildDir, launch, startDisplay, waitFor } from '../../tests/e2e/harness.mjs';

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
const apps = [];
try {
  const tovek = await launch({ display: screen, ...(process.env.BENCH_PROGRAM ? { binary: process.env.BENCH_PROGRAM } : {}) });
  apps.push(tovek);
  const bare = await launch({ binary: join(buildDir, 'bench/bench_bare_bridge'), display: screen });
  apps.push(bare);
  const tovekPage = await tovek.waitForWindow('login');
  const barePage = await waitFor(async () => (await bare.pages()).find((p) => p.url().startsWith('bench:')), { timeout: 30000, message: 'the bare page' });
  await barePage.waitForFunction(() => window.__BENCH__ && window.__BENCH__.ready(), { timeout: 30000 });

  const times = { tovek: [], bare: [] };
  for (let done = 0; done < calls; done += BLOCK) {
    const n = Math.min(BLOCK, calls - done);
    times.bare.push(...(await timeCalls(barePage, '__BENCH__', n)));
    times.tovek.push(...(await timeCalls(tovekPage, '__TOVEK__', n)));
  }
  const t = summary(times.tovek);
  const b = summary(times.bare);
  const us = (x) => `${x.toFixed(0)} µs`;
  console.log(`${calls} round trips of ${CMD} (per call, batches of ${BATCH}): median ${us(t.median)}, p99 ${us(t.p99)}, max ${us(t.max)}`);
  console.log(`${calls} round trips over a raw QWebChannel (bare web view): median ${us(b.median)}, p99 ${us(b.p99)}, max ${us(b.max)}`);
  console.log(`ratio to the raw channel: median ${(t.median / b.median).toFixed(2)}, p99 ${(t.p99 / b.p99).toFixed(2)}`);
} finally {
  for (const app of apps) await app.kill();
  await screen.stop();
}
