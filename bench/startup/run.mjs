#!/usr/bin/env node
// Start-up benchmark: the real program until the login page's first contentful paint, side by side
// with a bare Qt WebEngine window loading a one-line page from a custom scheme. Prints each run,
// the medians and their ratio (DOMContentLoaded too: it fires before React's first render, so it
// flatters the program), and the summed PSS of each process tree once its page has painted.
//
//   node bench/startup/run.mjs [runs=5]      (after scripts/build.sh; uses tests/e2e's harness)
import { join } from 'node:path';
import { launch, startDisplay, buildDir, waitFor } from '../../tests/e2e/harness.mjs';
import { descendants, pssKiB } from '../../tests/e2e/process-stats.mjs';

const runs = Number(process.argv[2] ?? 5);
const programs = {
  // TOVEK_BENCH_BINARY: another build of the program, e.g. to compare before and after a change.
  tovek: process.env.TOVEK_BENCH_BINARY ?? join(buildDir, 'src/main/tovek'),
  bare: join(buildDir, 'bench/bench_bare_webview'),
};
// TOVEK_BENCH_COMPARE: a second build of the program, run alternately with the others (before and
// after a change, on equal load).
if (process.env.TOVEK_BENCH_COMPARE) programs.compare = process.env.TOVEK_BENCH_COMPARE;

function treePss(root) {
  const tree = [root, ...descendants(root).map((p) => p.pid)];
  return { kb: tree.reduce((sum, pid) => sum + pssKiB(pid), 0), processes: tree.length };
}

async function once(kind, display) {
  const started = Date.now();
  const app = await launch({ binary: programs[kind], display });
  try {
    const page = await waitFor(async () => (await app.pages()).find((p) => /^(tovek|bench):/.test(p.url())), { timeout: 30000, message: 'page' });
    // Paint entries stay in the page's timeline, so a paint before DevTools attached still counts.
    await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0, { timeout: 30000 });
    const t = await page.evaluate(() => ({
      fcp: performance.timeOrigin + performance.getEntriesByName('first-contentful-paint')[0].startTime,
      dcl: performance.timing.domContentLoadedEventEnd,
    }));
    await new Promise((r) => setTimeout(r, 500));
    return { ms: Math.round(t.fcp - started), dcl: t.dcl - started, pss: treePss(app.pid) };
  } finally {
    await app.kill();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const screen = await startDisplay();
const results = Object.fromEntries(Object.keys(programs).map((k) => [k, []]));
try {
  for (let i = 0; i < runs; i++) {
    for (const kind of Object.keys(programs).reverse()) {
      const r = await once(kind, screen);
      results[kind].push(r);
      console.log(`run ${i + 1} ${kind.padEnd(7)} ${String(r.ms).padStart(5)} ms to first contentful paint (${r.dcl} ms to DOMContentLoaded), PSS ${(r.pss.kb / 1024).toFixed(1)} MiB in ${r.pss.processes} processes`);
    }
  }
} finally {
  await screen.stop();
}
const mt = median(results.tovek.map((r) => r.ms));
const mb = median(results.bare.map((r) => r.ms));
const pt = median(results.tovek.map((r) => r.pss.kb)) / 1024;
const pb = median(results.bare.map((r) => r.pss.kb)) / 1024;
const dt = median(results.tovek.map((r) => r.dcl));
const db = median(results.bare.map((r) => r.dcl));
console.log(`median first contentful paint: tovek ${mt} ms, bare web view ${mb} ms, ratio ${(mt / mb).toFixed(2)}`);
console.log(`median DOMContentLoaded: tovek ${dt} ms, bare web view ${db} ms, ratio ${(dt / db).toFixed(2)}`);
console.log(`median PSS once painted: tovek ${pt.toFixed(1)} MiB, bare web view ${pb.toFixed(1)} MiB, ratio ${(pt / pb).toFixed(2)}`);
if (results.compare) {
  const mc = median(results.compare.map((r) => r.ms));
  const pc = median(results.compare.map((r) => r.pss.kb)) / 1024;
  console.log(`compared build: first contentful paint ${mc} ms, ratio ${(mc / mb).toFixed(2)}; PSS ${pc.toFixed(1)} MiB, ratio ${(pc / pb).toFixed(2)}`);
}
