#!/usr/bin/env node
// Screenshot benchmark, on a 1920 × 1080 screen (3840 × 2160 with --4k) showing a busy,
// photo-like picture. Two ways a page gets a picture of the screen:
// - the `screenshot` command as the page sees it (invoke → Base64 PNG text back in the page);
// - the screenshot window's way: the picture of the screen taken once ("screen|freeze", as the
//   window opens), then the selection cut from it ("screen|cut": clipboard, PNG served by address)
//   and loaded by the page as bytes, which is what the asking window does with it.
// Prints the median of N runs for the full screen and for small areas, beside the median round
// trip of a trivial call in the same run; then the command's own time on the same screen, without
// the bridge (build/bench/bench_screenshot_command).
//
//   node bench/screenshot/run.mjs [runs=15] [--4k]   (after scripts/build.sh; uses tests/e2e's harness)
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, startDisplay, waitFor } from '../../tests/e2e/harness.mjs';

const args = process.argv.slice(2);
const uhd = args.includes('--4k');
const runs = Number(args.find((a) => /^\d+$/.test(a)) ?? 15);
const [W, H] = uhd ? [3840, 2160] : [1920, 1080];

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

  // The screenshot window's grants: a window of that label, showing a page of the test build.
  const cutter = await app.createWindow('login', { label: 'screenshot', url: '/__test/uikit', width: 200, height: 200, visible: false });

  const load = loadavg()[0].toFixed(1);
  const areas = [
    [`${W}×${H}`, { x: '0', y: '0', width: String(W), height: String(H) }],
    ['200×150', { x: '700', y: '400', width: '200', height: '150' }],
    ['10×10', { x: '955', y: '535', width: '10', height: '10' }],
  ];
  // Each way: [name, call] where call(area) resolves with the PNG's size once the page has it.
  const measure = (target, way) => target.evaluate(async (runs, areas, way) => {
    const b = window.__TOVEK__;
    const load = (address) => new Promise((resolve, reject) => {
      const x = new XMLHttpRequest();
      x.open('GET', address);
      x.responseType = 'arraybuffer';
      x.onload = () => resolve(x.response.byteLength);
      x.onerror = () => reject(new Error('not loaded'));
      x.send();
    });
    const calls = {
      trivial: () => b.invoke('get_user_info', {}).then(() => 0),
      command: (a) => b.invoke('screenshot', a).then((text) => Math.floor((text.length * 3) / 4)),
      cut: (a) => b.invoke('screen|cut', a).then((piece) => load(piece.url)),
    };
    const time = async (a) => {
      const t = [];
      let size = 0;
      for (let i = 0; i < 3; i++) await calls[way](a); // warm-up
      for (let i = 0; i < runs; i++) {
        const start = performance.now();
        size = await calls[way](a);
        t.push(performance.now() - start);
      }
      t.sort((x, y) => x - y);
      return { median: t[Math.floor(t.length / 2)], min: t[0], size };
    };
    if (way === 'trivial') return { bridge: await time({}) };
    const out = {};
    if (way === 'cut') {
      const start = performance.now();
      await b.invoke('screen|freeze', {});
      out.freeze = performance.now() - start;
    }
    for (const [name, a] of areas) out[name] = await time(a).catch((e) => ({ error: String(e) }));
    return out;
  }, runs, areas, way);
  const bridge = (await measure(page, 'trivial')).bridge;
  const command = await measure(page, 'command');
  const cut = await measure(cutter, 'cut');
  console.log(`screenshot of a busy ${W}×${H} screen, median of ${runs} runs from the page (load average ${load} on ${(await import('node:os')).cpus().length} cores):`);
  console.log(`  get_user_info (bridge round trip): ${bridge.median.toFixed(2)} ms`);
  const row = (name, r) => console.log(`    ${name.padEnd(10)} ${r.median.toFixed(1).padStart(7)} ms (min ${r.min.toFixed(1)} ms, PNG ${Math.round(r.size / 1024)} KiB)`);
  console.log('  `screenshot` command, Base64 PNG back on the bridge:');
  for (const [name] of areas) command[name].error ? console.log(`    ${name.padEnd(10)} failed: ${command[name].error}`) : row(name, command[name]);
  console.log(`  screenshot window: screen|freeze once (${cut.freeze.toFixed(1)} ms), then screen|cut and the PNG loaded by address:`);
  for (const [name] of areas) row(name, cut[name]);
  // The command alone, while the program keeps the display (and its picture) alive.
  const commandAlone = join(dirname(fileURLToPath(import.meta.url)), '../../build/bench/bench_screenshot_command');
  const own = await new Promise((res) => execFile(commandAlone, [String(runs)], {
    env: { ...process.env, DISPLAY: screen.display, QT_QPA_PLATFORM: 'xcb' },
  }, (error, stdout) => res(error ? `(${commandAlone}: ${error.message})` : stdout.trimEnd())));
  console.log(`the command alone in one process, median of ${runs}:`);
  console.log(own.replace(/^/gm, '  '));
} finally {
  await app?.kill();
  await screen.stop();
  rmSync(dir, { recursive: true, force: true });
}
