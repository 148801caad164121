// Windows with and without a compositing manager. The test display's openbox composites nothing:
// there a transparent window shows black wherever its page draws nothing, so the frames fill their
// windows. A compositing manager (xcompmgr) started and stopped under the running program brings
// the transparent shadow margin and round corners back and takes them away again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { launch, selectionOwner, startDisplay, waitFor } from './harness.mjs';

const run = promisify(execFile);

let screen;
let app;

before(async () => {
  screen = await startDisplay();
  app = await launch({ display: screen });
});

after(async () => {
  await app?.kill();
  await screen?.stop();
});

/** The screen's pixels in a rectangle: get(x, y) → [r, g, b], x and y relative to it. */
async function grab({ x, y, width, height }) {
  const { stdout } = await run('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '-depth', '8', 'rgb:-'], {
    env: { ...process.env, DISPLAY: screen.display },
    encoding: 'buffer',
    maxBuffer: 64 * 1024 * 1024,
  });
  assert.equal(stdout.length, width * height * 3);
  return (px, py) => [...stdout.subarray((py * width + px) * 3, (py * width + px) * 3 + 3)];
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 8);
const black = (p) => p.every((v) => v < 24);

/** The four corner pixels of a window, the pixel at its middle, and what lies next to it on the
 * desktop (just left of its top left corner). */
async function corners(win) {
  const get = await grab({ x: win.x - 3, y: win.y - 3, width: win.width + 3, height: win.height + 3 });
  const [l, t, r, b] = [3, 3, win.width + 2, win.height + 2];
  return { corners: [get(l, t), get(r, t), get(l, b), get(r, b)], middle: get(l + (win.width >> 1), t + (win.height >> 1)), desktop: get(0, 0) };
}

/** Where the page's frame lies in its window (CSS pixels = screen pixels here). */
const frameRect = (page) =>
  page.$eval('.custom-box', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, right: window.innerWidth - r.right, bottom: window.innerHeight - r.bottom };
  });

test('without a compositing manager the frame fills the window (no black corners); one that starts and stops is followed', async () => {
  const login = await app.waitForWindow('login');
  await login.waitForSelector('.custom-box');
  const win = await waitFor(async () => (await app.xwindows()).find((w) => w.mapped && w.width === 360 && w.height === 510), { message: 'the login window' });

  // No compositing manager: every corner shows the page, none is black (nor the desktop).
  const flat = async () => {
    const seen = await corners(win);
    return seen.corners.every((p) => !black(p) && !near(p, seen.desktop)) ? seen : null;
  };
  const before = await waitFor(flat, { message: 'corners drawn by the page' });
  assert.ok(!black(before.middle));
  assert.deepEqual(await frameRect(login), { x: 0, y: 0, right: 0, bottom: 0 }, 'the frame fills the window');

  // A compositing manager starts: the shadow margin and the round corners come back, and the
  // desktop shows through the corners.
  const compositor = screen.spawn('xcompmgr', []);
  await waitFor(async () => (await selectionOwner(screen.display, '_NET_WM_CM_S0')) !== 0, { message: 'xcompmgr running' });
  let last;
  const composited = await waitFor(async () => {
    last = await corners(win);
    return !black(last.desktop) && last.corners.every((p) => near(p, last.desktop)) ? last : null;
  }, { message: () => `the desktop through the corners (${JSON.stringify(last)})` });
  assert.ok(!near(composited.middle, composited.desktop) && !black(composited.middle), 'the page itself is drawn');
  assert.deepEqual(await frameRect(login), { x: 5, y: 5, right: 5, bottom: 5 }, 'the frame inside its shadow margin');

  // It stops: the frame fills the window again.
  compositor.kill('SIGTERM');
  await waitFor(async () => (await selectionOwner(screen.display, '_NET_WM_CM_S0')) === 0, { message: 'xcompmgr gone' });
  await waitFor(flat, { message: 'corners drawn by the page again' });
  assert.deepEqual(await frameRect(login), { x: 0, y: 0, right: 0, bottom: 0 });
});
