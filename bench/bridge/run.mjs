#!/usr/bin/env node
// Bridge round-trip benchmark: the time of a trivial call ("app|version") from the login page
// to the host and back, over many sequential calls. Prints the median and the 99th percentile.
//
//   node bench/bridge/run.mjs [calls=10000]   (after scripts/build.sh; uses tests/e2e's harness)
import { launch } from '../../tests/e2e/harness.mjs';

const calls = Number(process.argv[2] ?? 10000);
const app = await launch();
try {
  const page = await app.waitForWindow('login');
  const times = await page.evaluate(async (n) => {
    const b = window.__TOVEK__;
    for (let i = 0; i < 200; i++) await b.invoke('app|version', {}); // warm-up
    const t = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      const start = performance.now();
      await b.invoke('app|version', {});
      t[i] = performance.now() - start;
    }
    return Array.from(t);
  }, calls);
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(`${calls} round trips of app|version: median ${(at(0.5) * 1000).toFixed(0)} µs, p99 ${(at(0.99) * 1000).toFixed(0)} µs, max ${(times[times.length - 1] * 1000).toFixed(0)} µs`);
} finally {
  await app.kill();
}
