#!/usr/bin/env node
// Screenshot benchmark: the `screenshot` command as the page sees it (invoke → Base64 PNG text
// back in the page), on a 1920 × 1080 screen showing a busy, photo-like picture. Prints the
// median of N calls for the full screen and for small areas, beside the median round trip of a
// trivial call in the same run; then the command's own time on the same screen, without the
// bridge (build/bench/bench_screenshot_command).
//
//   node bench/screenshot/run.mjs [runs=15]   (after scripts/build.sh; uses tests/e2e's harness)
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, startDisplay, waitFor } from '../../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 15);
const W = 1920, H = 1080;

// Smooth colour fields of several scales, fine texture and sensor-like noise: about as hard to
// compress as a photograph, and the same picture every run.
function photoLike() {
  const header = Buffer.from(`P6\n${W} ${H}\n255\n`);
  const px = Buffer.alloc(W * H * 3);
  let seed = 12345;
  const noise = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) / 255 - 0.5;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 3;
      const base = [
        128 + 90 * Math.sin(x / 151 + Math.cos(y / 97)) + 20 * Math.sin((x + y) / 13),
        120 + 80 * Math.cos(y / 173 - x / 311) + 25 * Math.sin(x / 7.3) * Math.cos(y / 9.1),
        110 + 100 * Math.sin((x - 2 * y) / 229) + 15 * Math.cos(y / 5.7),
      ];
      for (let c = 0; c < 3; c++) px[i + c] = Math.max(0, Math.min(255, Math.round(base[c] + 24 * noise())));
    }
  }
  return Buffer.concat([header, px]);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const dir = mkdtempSync(join(tmpdir(), 'tovek-bench-shot-'));
const screen = await startDisplay({ width: W, height: H, windowManager: false });
let app;
try {
  const picture = join(dir, 'photo.ppm');
  writeFileSync(picture, photoLike());
  // ImageMagick's display sets it as the root window's background and leaves (with status 1
  // even when it worked; the PNG sizes printed below show the picture is there).
  await new Promise((res, rej) => {
    const p = screen.spawn('display', ['-window', 'root', picture]);
    p.on('error', rej);
    p.on('exit', res);
  });

  app = await launch({ display: screen });
  const page = await app.waitForWindow('login');
  // Only the picture on the screen: the login window is unmapped (its page keeps running).
  const login = await waitFor(async () => (await app.xwindows()).find((w) => w.mapped && w.width > 1 && w.height > 1), { message: 'login window' });
  await app.xdotool('windowunmap', '--sync', String(login.id));

  const load = loadavg()[0].toFixed(1);
  const results = await page.evaluate(async (runs, areas) => {
    const b = window.__TOVEK__;
    const time = async (cmd, args) => {
      const t = [];
      let size = 0;
      for (let i = 0; i < 3; i++) await b.invoke(cmd, args); // warm-up
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        const r = await b.invoke(cmd, args);
        t.push(performance.now() - start);
        if (typeof r === 'string') size = r.length;
      }
      t.sort((a, c) => a - c);
      return { median: t[Math.floor(t.length / 2)], min: t[0], size };
    };
    const out = { bridge: await time('get_user_info', {}) };
    for (const [name, a] of areas) out[name] = await time('screenshot', a);
    return out;
  }, runs, [
    ['1920×1080', { x: '0', y: '0', width: '1920', height: '1080' }],
    ['200×150', { x: '700', y: '400', width: '200', height: '150' }],
    ['10×10', { x: '955', y: '535', width: '10', height: '10' }],
  ]);
  console.log(`screenshot of a busy ${W}×${H} screen, median of ${runs} calls from the page (load average ${load} on ${(await import('node:os')).cpus().length} cores):`);
  console.log(`  get_user_info (bridge round trip): ${results.bridge.median.toFixed(2)} ms`);
  for (const [name, r] of Object.entries(results)) {
    if (name === 'bridge') continue;
    const png = Math.round((r.size * 3) / 4 / 1024);
    console.log(`  ${name.padEnd(10)} ${r.median.toFixed(1).padStart(7)} ms (min ${r.min.toFixed(1)} ms, PNG ${png} KiB)`);
  }
  // The command alone, while the program keeps the display (and its picture) alive.
  const command = join(dirname(fileURLToPath(import.meta.url)), '../../build/bench/bench_screenshot_command');
  const own = await new Promise((res) => execFile(command, [String(runs)], {
    env: { ...process.env, DISPLAY: screen.display, QT_QPA_PLATFORM: 'xcb' },
  }, (error, stdout) => res(error ? `(${command}: ${error.message})` : stdout.trimEnd())));
  console.log(`the command alone in one process, median of ${runs}:`);
  console.log(own.replace(/^/gm, '  '));
} finally {
  await app?.kill();
  await screen.stop();
  rmSync(dir, { recursive: true, force: true });
}
