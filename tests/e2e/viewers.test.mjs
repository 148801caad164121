// The screenshot window and the image viewer in the real program, signed in against the
// development chat server: the screenshot window shows the picture of the screen taken before it
// showed (no compositing manager runs here), and a selection dragged with the pointer is cut from
// it, reaches the asking window and the X clipboard; the viewer shows the picture it is opened for
// and saves its exact bytes where the save dialog says.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, sleep, startDevServer, startDisplay, waitFor, signIn as signInAs } from './harness.mjs';
import { openConversation } from './chat-support.mjs';

const W = 1280;
const H = 800;

let server;
let screen;
let app;
let home;
let alice;
let tmp;

/** Runs a program on the test display with input bytes; its output as bytes. */
const runBytes = (file, args, input) => runBytesOn(screen.display, file, args, input);

/** Runs a program on a display with input bytes; its output as bytes. */
function runBytesOn(display, file, args, input) {
  return new Promise((resolve, reject) => {
    const p = spawn(file, args, { env: { ...process.env, DISPLAY: display }, stdio: [input ? 'pipe' : 'ignore', 'pipe', 'pipe'] });
    const out = [];
    let err = '';
    const timer = setTimeout(() => p.kill('SIGKILL'), 15000);
    p.stdout.on('data', (d) => out.push(d));
    p.stderr.on('data', (d) => (err += d));
    p.on('error', reject);
    p.on('close', (code) => {
      clearTimeout(timer);
      if (code === 0) resolve(Buffer.concat(out));
      else reject(new Error(`${file} ${args.join(' ')} exited ${code}: ${err}`));
    });
    if (input) {
      // A program that ends before it has read all of its input (it failed, or was killed for
      // taking too long) closes the pipe: its exit status says what happened, not EPIPE.
      p.stdin.on('error', () => {});
      p.stdin.end(input);
    }
  });
}

/** Raw RGB bytes of an encoded picture, with its size. */
async function rgbOf(png) {
  const size = (await runBytes('identify', ['-format', '%w %h', 'png:-'], png)).toString().split(' ').map(Number);
  return { width: size[0], height: size[1], rgb: await runBytes('convert', ['png:-', '-depth', '8', 'rgb:-'], png) };
}

/** The root window's pixels in an area, as the X server shows them now. */
async function rootArea(x, y, width, height) {
  const png = await runBytes('import', ['-window', 'root', '-crop', `${width}x${height}+${x}+${y}`, '+repage', 'png:-']);
  return rgbOf(png);
}

/** The bytes a page of the program loads from an address of the program. */
async function pictureAt(page, address) {
  const base64 = await page.evaluate((a) => new Promise((resolve, reject) => {
    const x = new XMLHttpRequest();
    x.open('GET', a);
    x.responseType = 'arraybuffer';
    x.onload = () => {
      const bytes = new Uint8Array(x.response);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      resolve(btoa(text));
    };
    x.onerror = () => reject(new Error('not loaded'));
    x.send();
  }), address);
  return Buffer.from(base64, 'base64');
}

/** Signs in through the login window, pointed at the test server. */
const signIn = (account, password) => signInAs(app, server, account, password);

/** The full-screen X window of the screenshot page, or undefined. */
async function screenshotXWindow() {
  return (await app.xwindows()).find((w) => w.width === W && w.height === H);
}

const screenshotMapped = async () => !!(await screenshotXWindow())?.mapped;

before(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'tovek-viewers-'));
  server = await startDevServer({ seed: 'demo' });
  alice = await server.control('token', { account: 'alice' });
  screen = await startDisplay({ width: W, height: H });
  app = await launch({ display: screen });
  home = await signIn('alice', 'alice123');
});

after(async () => {
  await app?.kill();
  await screen?.stop();
  await server?.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

describe('screenshot window', { concurrency: false }, () => {
  test('the shortcut shows it; Escape hides it; no capture goes anywhere', async () => {
    const r = await fetch(`${server.httpUrl}/v1/api/user-set`, { headers: { 'x-token': alice.token } });
    const accelerator = (await r.json()).data.sets.screenshot;
    assert.ok(accelerator, 'alice has a screenshot shortcut');
    await waitFor(() => home.evaluate((a) => window.__TOVEK__.invoke('global-shortcut|is_registered', { shortcut: a }), accelerator),
      { message: 'the screenshot shortcut registered' });
    await app.xdotool('key', accelerator.toLowerCase().split(' + ').join('+'));
    await waitFor(screenshotMapped, { message: 'the screenshot window shown by the shortcut' });
    const shot = await app.waitForWindow('screenshot');
    await shot.waitForSelector('#screenshot.empty');
    // With no conversation open, the capture would go to the clipboard only.
    const handOver = await home.evaluate(() => window.__tovekCore.getUserStorage('screenshot'));
    assert.deepEqual(handOver, { toUserWindowLabel: '' });
    await app.xdotool('key', 'Escape');
    await waitFor(async () => !(await screenshotMapped()), { message: 'hidden by Escape' });
  });

  test('a dragged and confirmed selection: the screen as it is, to the asking window and the clipboard', async () => {
    await home.evaluate(() => {
      window.__shots = [];
      const b = window.__TOVEK__;
      return b.invoke('event|listen', {
        event: 'screenshot_result',
        target: { kind: 'Any' },
        handler: b.transformCallback((e) => window.__shots.push(e.payload)),
      });
    });
    // The screen before the window shows: without a compositing manager (none runs here) a
    // see-through window would show black; the window shows this picture, darkened by half.
    const [bx, by, bw, bh] = [40, 80, 400, 300];
    const before = await rootArea(bx, by, bw, bh);
    await home.evaluate(() => window.__tovekCore.openScreenshot('home'));
    await waitFor(screenshotMapped, { message: 'the screenshot window shown by its opener' });
    const shot = await app.waitForWindow('screenshot');
    await shot.waitForSelector('#screenshot.empty .backdrop');
    const shown = await waitFor(async () => {
      const now = await rootArea(bx, by, bw, bh);
      let off = 0;
      for (let i = 0; i < now.rgb.length; i++) off += Math.abs(now.rgb[i] - before.rgb[i] / 2);
      return off / now.rgb.length < 3 ? now : null;
    }, { message: 'the picture of the screen, darkened, as the backdrop' });
    let bright = 0;
    for (let i = 0; i < shown.rgb.length; i += 3) if (shown.rgb[i] + shown.rgb[i + 1] + shown.rgb[i + 2] > 30) bright++;
    assert.ok(bright > bw * bh * 0.2, 'the backdrop is not black');
    // Across the home window's left edge: part desktop, part window.
    const [x0, y0, x1, y1] = [60, 100, 360, 300];
    await app.xdotool('mousemove', '--sync', String(x0), String(y0));
    await app.xdotool('mousedown', '1');
    for (const f of [0.25, 0.5, 0.75, 1]) {
      await app.xdotool('mousemove', '--sync', String(Math.round(x0 + (x1 - x0) * f)), String(Math.round(y0 + (y1 - y0) * f)));
    }
    await app.xdotool('mouseup', '1');
    const box = await shot.waitForFunction(() => {
      const r = document.querySelector('#rectangle');
      const tools = document.querySelectorAll('.toolbar .tool');
      if (!r || tools.length !== 2) return null;
      const t = tools[1].getBoundingClientRect();
      return { rect: [r.style.left, r.style.top, r.style.width, r.style.height].map(parseFloat), ok: [t.left + t.width / 2, t.top + t.height / 2] };
    }).then((h) => h.jsonValue());
    assert.deepEqual(box.rect, [x0, y0, x1 - x0, y1 - y0]);

    await app.xdotool('mousemove', '--sync', String(Math.round(box.ok[0])), String(Math.round(box.ok[1])));
    await app.xdotool('click', '1');
    const shots = await waitFor(async () => {
      const list = await home.evaluate(() => window.__shots);
      return list.length ? list : null;
    }, { message: 'screenshot_result in the asking window' });
    assert.equal(shots.length, 1);
    assert.match(shots[0], /^tovek:\/\/app\/\.published\/[0-9a-f]{32}$/, 'the picture\'s address');
    // The answer may reach the asking window before the X server has the window unmapped and
    // the windows below painted again.
    await waitFor(async () => !(await screenshotMapped()), { message: 'the window hidden' });
    await waitFor(() => shot.evaluate(() => document.querySelector('#rectangle') === null), { message: 'the page empty again' });

    const picture = await rgbOf(await pictureAt(home, shots[0]));
    assert.deepEqual([picture.width, picture.height], [x1 - x0, y1 - y0]);
    const screenNow = await waitFor(async () => {
      const now = await rootArea(x0, y0, x1 - x0, y1 - y0);
      return now.rgb.equals(picture.rgb) && now;
    }, { message: 'the screen at that area as the picture shows it' });
    // The overlay would show as black (no compositor): the area must have content to tell.
    let lit = 0;
    for (let i = 0; i < screenNow.rgb.length; i += 3) if (screenNow.rgb[i] + screenNow.rgb[i + 1] + screenNow.rgb[i + 2] > 60) lit++;
    assert.ok(lit > picture.width * picture.height * 0.2, 'the area shows something');

    const clip = await waitFor(async () => {
      try {
        return await runBytes('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o']);
      } catch {
        return null;
      }
    }, { message: 'a PNG on the X clipboard' });
    const clipped = await rgbOf(clip);
    assert.deepEqual([clipped.width, clipped.height], [x1 - x0, y1 - y0]);
    assert.ok(clipped.rgb.equals(picture.rgb), 'the clipboard holds the same picture');
  });
});

/** A busy picture (smooth fields and noise, about as hard to compress as a photograph) as PPM. */
function busyPicture(width, height) {
  const head = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const px = Buffer.alloc(width * height * 3);
  const across = Array.from({ length: width }, (_, x) => 128 + 100 * Math.sin(x / 173));
  const down = Array.from({ length: height }, (_, y) => 100 * Math.cos(y / 131));
  let seed = 7;
  for (let y = 0, i = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const base = across[x] + down[y];
      px[i++] = (base + (seed >>> 26)) & 255;
      px[i++] = (base * 0.7 + ((seed >>> 20) & 63)) & 255;
      px[i++] = (255 - base + ((seed >>> 14) & 63)) & 255;
    }
  }
  return Buffer.concat([head, px]);
}

describe('a 4K screen', { concurrency: false }, () => {
  test('a busy 3840 × 2160 screen: the whole picture reaches the asking editor and the clipboard', async () => {
    const [W4, H4] = [3840, 2160];
    const big = await startDisplay({ width: W4, height: H4 });
    let app4k;
    try {
      const picture = join(tmp, 'busy.ppm');
      writeFileSync(picture, busyPicture(W4, H4));
      await new Promise((res, rej) => {
        const p = big.spawn('display', ['-window', 'root', picture]);
        p.on('error', rej);
        p.on('exit', res);
      });
      app4k = await launch({ display: big });
      const page = await signInAs(app4k, server, 'bob', 'bob123');
      await openConversation({ page }, { id: alice.id, name: '爱丽丝' });
      // The left group: 表情, 文件, 截图.
      const button = await page.$$eval('.chat-content-send-frame-operation .operation-left .button-icon-minor', (list) => {
        const r = list[2].getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });
      await page.mouse.click(button.x, button.y);
      const shot = await app4k.waitForWindow('screenshot');
      await shot.waitForSelector('#screenshot.empty .backdrop');
      await waitFor(async () => (await app4k.xwindows()).find((w) => w.mapped && w.width === W4 && w.height === H4), { message: 'the screenshot window on the screen' });
      // A click without a drag selects the whole screen; the toolbar sits inside at its bottom right.
      await app4k.xdotool('mousemove', '--sync', '1000', '700');
      await app4k.xdotool('click', '1');
      const ok = await shot.waitForFunction(() => {
        const tools = document.querySelectorAll('.toolbar .tool');
        if (tools.length !== 2) return null;
        const t = tools[1].getBoundingClientRect();
        return [t.left + t.width / 2, t.top + t.height / 2];
      }).then((h) => h.jsonValue());
      await app4k.xdotool('mousemove', '--sync', String(Math.round(ok[0])), String(Math.round(ok[1])));
      await app4k.xdotool('click', '1');

      const size = await waitFor(() => page.evaluate(() => {
        const img = document.querySelector('.chat-content-send-frame-msg .ql-editor img');
        return img && img.complete && img.naturalWidth ? { width: img.naturalWidth, height: img.naturalHeight, length: img.getAttribute('src').length } : null;
      }), { timeout: 60000, message: 'the whole screen in the editor' });
      assert.deepEqual([size.width, size.height], [W4, H4]);
      // Larger than the bridge takes as one message: it came by address.
      assert.ok(size.length > 16 * 1024 * 1024, `a data address of ${size.length} characters`);
      const clip = await waitFor(async () => {
        try {
          return await runBytesOn(big.display, 'xclip', ['-selection', 'clipboard', '-t', 'image/png', '-o']);
        } catch {
          return null;
        }
      }, { timeout: 30000, message: 'the PNG on the clipboard' });
      assert.deepEqual([clip.readUInt32BE(16), clip.readUInt32BE(20)], [W4, H4]);
      console.log(`4K screenshot: PNG ${(clip.length / 1048576).toFixed(1)} MiB, ${size.length} characters as a data address`);
    } finally {
      await app4k?.kill();
      await big.stop();
    }
  });
});

describe('image viewer', { concurrency: false }, () => {
  const makePng = async (spec) => runBytes('convert', ['-size', '64x48', spec, 'png:-']);

  /** Clicks the viewer's save button and answers the save dialog with path. */
  async function saveTo(viewer, path) {
    await viewer.click('.react-viewer-icon-download');
    const win = (await app.xdotool('search', '--sync', '--onlyvisible', '--name', '^托维$')).trim().split('\n')[0];
    await app.xdotool('windowactivate', '--sync', win);
    await waitFor(async () => (await app.xdotool('getwindowfocus')).trim() === win, { message: 'the save dialog given the keyboard' });
    await app.xdotool('key', 'ctrl+a');
    await app.xdotool('type', '--delay', '5', path);
    await app.xdotool('key', 'Return');
  }

  const shown = (viewer) =>
    viewer.evaluate(() => {
      const img = document.querySelector('.react-viewer-canvas img');
      return img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null;
    });

  test('shows the picture it is opened for, each time; saves the exact bytes; Escape closes it, with or without a picture', async () => {
    // A picture on the chat server (alice's new portrait) and a pasted one as a data URL.
    const serverPng = await makePng('gradient:red-blue');
    const up = await fetch(`${server.httpUrl}/v1/api/user/upload/portrait`, {
      method: 'POST',
      headers: { 'x-token': alice.token, name: 'pic.png', type: 'image/png', size: String(serverPng.length) },
      body: serverPng,
    });
    const serverUrl = (await up.json()).data;
    assert.match(serverUrl, /^http:\/\/127\.0\.0\.1:\d+\/media\/.+\/pic\.png$/);
    const pastedPng = await makePng('plasma:fractal');
    const dataUrl = `data:image/png;base64,${pastedPng.toString('base64')}`;

    await home.evaluate((u) => window.__tovekCore.openImageViewer('pic.png', u), serverUrl);
    const viewer = await app.waitForWindow('image-viewer');
    await waitFor(async () => (await shown(viewer)) === serverUrl, { message: 'the server picture shown' });

    const first = join(tmp, 'first.png');
    await saveTo(viewer, first);
    await waitFor(() => existsSync(first) && readFileSync(first).equals(serverPng), { message: 'the server picture saved' });

    // Opened again for another picture while it is open: the same window shows the new one.
    await home.evaluate((u) => window.__tovekCore.openImageViewer('img.png', u), dataUrl);
    await waitFor(async () => (await shown(viewer)) === dataUrl, { message: 'the second picture shown' });
    assert.deepEqual(await home.evaluate(() => window.__TOVEK__.windows().filter((l) => l === 'image-viewer')), ['image-viewer']);

    const second = join(tmp, 'second.png');
    await saveTo(viewer, second);
    await waitFor(() => existsSync(second) && readFileSync(second).equals(pastedPng), { message: 'the pasted picture saved' });

    await app.xdotool('key', 'Escape');
    await waitFor(async () => !(await home.evaluate(() => window.__TOVEK__.windows().includes('image-viewer'))),
      { message: 'the viewer closed by Escape' });

    // Opened with no picture: Escape closes it all the same.
    await home.evaluate(() => window.__tovekCore.openImageViewer('', ''));
    const empty = await app.waitForWindow('image-viewer');
    await empty.waitForSelector('.image-viewer .top-bar');
    await waitFor(async () => (await app.invoke(home, 'window|is_focused', { label: 'image-viewer' })).value === true, { message: 'the empty viewer focused' });
    await app.xdotool('key', 'Escape');
    await waitFor(async () => !(await home.evaluate(() => window.__TOVEK__.windows().includes('image-viewer'))),
      { message: 'the empty viewer closed by Escape' });
  });
});
