#!/usr/bin/env node
// Start-up benchmark: the real program until the login page's first contentful paint, side by side
// with a bare Qt WebEngine window loading a one-line page from a custom scheme (bench/bare.mjs:
// the fair floor runs the program's scene graph and switches; where Qt's defaults differ, that
// window runs too). Prints each run, the medians and the ratio to each bare window
// (DOMContentLoaded too: it fires after the page's script ran), the summed PSS of each process
// tree once its page has painted, and the machine's load average.
//
//   node bench/startup/run.mjs [runs=5]      (after scripts/build.sh; uses tests/e2e's harness)
import { join } from 'node:path';
import { launch, startDisplay, buildDir, waitFor } from '../../tests/e2e/harness.mjs';
import { descendants, pssKiB } from '../../tests/e2e/process-stats.mjs';
import { bareKinds, launchBare, loadNote } from '../bare.mjs';

const runs = Number(process.argv[2] ?? 5);
const programs = {
  // TOVEK_BENCH_BINARY: another build of the program, e.g. to compare before and after a change.
  tovek: process.env.TOVEK_BENCH_BINARY ?? join(buildDir, 'src/main/tovek'),
};
// TOVEK_BENCH_COMPARE: a second build of the program, run alternately with the others (before and
// after a change, on equal load).
if (process.env.TOVEK_BENCH_COMPARE) programs.compare = process.env.TOVEK_BENCH_COMPARE;

function treePss(root) {
  const tree = [root, ...descendants(root).map((p) => p.pid)];
  return { kb: tree.reduce((sum, pid) => sum + pssKiB(pid), 0), processes: tree.length };
}

async function once(kind, display, bare) {
  const started = Date.now();
  const app = bare ? await launchBare('bench_bare_webview', bare, { display }) : await launch({ binary: programs[kind], display });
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
console.log(`start: ${loadNote()}`);
const bares = await bareKinds('bench_bare_webview', screen);
const kinds = [...Object.keys(programs), ...bares.map((b) => b.kind)];
const results = Object.fromEntries(kinds.map((k) => [k, []]));
try {
  for (let i = 0; i < runs; i++) {
    // Alternate the order, so that no kind always runs right after the same other.
    for (const kind of i % 2 ? kinds : [...kinds].reverse()) {
      const r = await once(kind, screen, bares.find((b) => b.kind === kind));
      results[kind].push(r);
      console.log(`run ${i + 1} ${kind.padEnd(7)} ${String(r.ms).padStart(5)} ms to first contentful paint (${r.dcl} ms to DOMContentLoaded), PSS ${(r.pss.kb / 1024).toFixed(1)} MiB in ${r.pss.processes} processes`);
    }
  }
} finally {
  await screen.stop();
}
const m = (kind, f) => median(results[kind].map(f));
const figures = {
  'first contentful paint': { f: (r) => r.ms, unit: (x) => `${x} ms` },
  DOMContentLoaded: { f: (r) => r.dcl, unit: (x) => `${x} ms` },
  'PSS once painted': { f: (r) => r.pss.kb, unit: (x) => `${(x / 1024).toFixed(1)} MiB` },
};
for (const [name, { f, unit }] of Object.entries(figures)) {
  for (const program of Object.keys(programs)) {
    const mine = m(program, f);
    const against = bares.map((b) => `${b.kind} ${unit(m(b.kind, f))}, ratio ${(mine / m(b.kind, f)).toFixed(2)}`).join('; ');
    console.log(`median ${name}: ${program === 'tovek' ? 'tovek' : 'compared build'} ${unit(mine)} vs ${against}`);
  }
}
console.log(`end: ${loadNote()}`);
