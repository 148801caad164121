// Native commands and the tray icon against the real program: the session record shared by
// windows, screen capture under Xvfb, the tray icon docked in trayer and driven by xdotool.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, sleep, startDisplay, startTrayer, staysFor, trayIconWindow, waitFor } from './harness.mjs';

/** Subscribes a page to an event; deliveries (with the page's arrival time) collect in window.__got[event]. */
function listen(page, event) {
  return page.evaluate((event) => {
    window.__got = window.__got || {};
    window.__got[event] = [];
    const b = window.__TOVEK__;
    const handler = b.transformCallback((e) => window.__got[event].push({ payload: e.payload, keys: Object.keys(e.payload), at: Date.now() }));
    return b.invoke('event|listen', { event, target: { kind: 'Any' }, handler });
  }, event);
}
const got = (page, event) => page.evaluate((event) => (window.__got && window.__got[event]) || [], event);

test('session record is shared by windows; commands reject bad names and arguments', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await app.createWindow('login', { label: 'e2e-other', url: '/e2e-other', width: 300, height: 200 });

    const saved = await app.invoke('login', 'save_user_info', { userid: 'u7', username: '韩梅梅', token: 'tok-7', portrait: '' });
    assert.deepEqual(saved, { ok: true, value: 0 });
    const read = await app.invoke('e2e-other', 'get_user_info', { unrelated: true });
    assert.deepEqual(read, { ok: true, value: { user_id: 'u7', username: '韩梅梅', token: 'tok-7', portrait: '' } });

    for (const name of ['Get_user_info', 'get_user_info ']) {
      const r = await app.invoke('e2e-other', name, {});
      assert.equal(r.ok, false);
      assert.match(r.error, new RegExp(`Command ${name} not found`));
    }
    const bad = await app.invoke('login', 'save_user_info', { token: 5, username: 'x', portrait: 'p' });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /invalid args `userid` for command `save_user_info`: command save_user_info missing required key userid/);
    const five = await app.invoke('login', 'save_user_info', { userid: 5, username: 'x', token: 't', portrait: 'p' });
    assert.match(five.error, /invalid args `userid`.*whole number `5`/);
    // Nothing changed by the rejected calls.
    assert.equal((await app.invoke('login', 'get_user_info', {})).value.token, 'tok-7');

    // Every default_window_icon call is a new resource of the calling page.
    const a = await app.invoke('login', 'default_window_icon', {});
    const b = await app.invoke('login', 'default_window_icon', {});
    assert.ok(a.ok && b.ok);
    assert.equal(typeof a.value, 'number');
    assert.notEqual(a.value, b.value);

    // audio answers null at once, whatever the file.
    for (const filename of ['remind-short.wav', '../remind.wav', 'missing.mp3']) {
      const t0 = Date.now();
      assert.deepEqual(await app.invoke('login', 'audio', { filename }), { ok: true, value: null });
      assert.ok(Date.now() - t0 < 1000);
    }
    assert.ok(login);
  } finally {
    await app.kill();
  }
});

test('screenshot captures a window of a known colour as an RGBA PNG in unpadded Base64', async () => {
  const app = await launch();
  try {
    await app.waitForWindow('login');
    const page = await app.createWindow('login', { label: 'e2e-shot', url: '/e2e-shot', title: 'e2e-shot', width: 300, height: 200, x: 200, y: 150 });
    await page.evaluate(() => {
      const d = document.createElement('div');
      d.style.cssText = 'position:fixed;inset:0;z-index:2147483647;background:rgb(200,30,60)';
      document.body.appendChild(d);
    });
    const win = await waitFor(async () => (await app.xwindows()).find((w) => w.title === 'e2e-shot' && w.mapped), { message: 'shot window' });
    // The colours of a captured PNG, decoded by the page.
    const coloursOf = (b64) => page.evaluate(async (data) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const pixels = g.getImageData(0, 0, c.width, c.height).data;
      const seen = new Set();
      for (let i = 0; i < pixels.length; i += 4) seen.add(`${pixels[i]},${pixels[i + 1]},${pixels[i + 2]},${pixels[i + 3]}`);
      return [...seen];
    }, b64);
    // The page's paint has reached the screen: its middle shows the colour.
    await waitFor(async () => {
      const middle = await app.invoke('login', 'screenshot', { x: String(win.x + 150), y: String(win.y + 100), width: '1', height: '1' });
      return middle.ok && (await coloursOf(middle.value))[0] === '200,30,60,255';
    }, { message: 'the window\'s colour on the screen' });

    const rect = { x: String(win.x + 40), y: String(win.y + 30), width: '120', height: '80' };
    const r = await app.invoke('login', 'screenshot', rect);
    assert.ok(r.ok, r.error);
    assert.ok(!r.value.includes('='));
    assert.match(r.value, /^[A-Za-z0-9+/]+$/);
    const png = Buffer.from(r.value, 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.equal(png.readUInt32BE(16), 120);
    assert.equal(png.readUInt32BE(20), 80);
    assert.equal(png[24], 8, 'bit depth');
    assert.equal(png[25], 6, 'RGBA');

    // Every pixel is the window's colour, fully opaque.
    assert.deepEqual(await coloursOf(r.value), ['200,30,60,255']);

    // Clipped at the display's edges; an empty area is refused.
    const edge = await app.invoke('login', 'screenshot', { x: '-50', y: '0', width: '100', height: '10' });
    assert.ok(edge.ok);
    assert.equal(Buffer.from(edge.value, 'base64').readUInt32BE(16), 50);
    for (const bad of [{ x: '1280', y: '0', width: '10', height: '10' }, { x: '0', y: '0', width: '0', height: '10' }]) {
      const e = await app.invoke('login', 'screenshot', bad);
      assert.deepEqual(e, { ok: false, error: 'Area size is invalid' });
    }
    for (const x of [' 10', '10.5', '2147483648']) {
      assert.equal((await app.invoke('login', 'screenshot', { x, y: '0', width: '5', height: '5' })).ok, false, x);
    }
    assert.ok((await app.invoke('login', 'screenshot', { x: '+10', y: '0', width: '5', height: '5' })).ok);
  } finally {
    await app.kill();
  }
});

test('tray icon in trayer: hover, right, middle and left clicks', async () => {
  const screen = await startDisplay();
  let app;
  try {
    await startTrayer(screen);
    app = await launch({ display: screen });
    const login = await app.waitForWindow('login');
    const other = await app.createWindow('login', { label: 'e2e-tray', url: '/e2e-tray', width: 300, height: 200, x: 50, y: 50 });
    const pages = [login, other];
    for (const page of pages) for (const event of ['tray_enter', 'tray_leave', 'tray_menu']) await listen(page, event);

    const icon = await trayIconWindow(screen.display);
    assert.equal(icon.width, 22);
    const at = { x: icon.x + 6, y: icon.y + 7 };

    // Entering: tray_enter in every window, with the pointer's position as numbers x, y.
    await app.xdotool('mousemove', String(at.x), String(at.y));
    for (const page of pages) {
      const events = await waitFor(async () => (await got(page, 'tray_enter')).length >= 1 && got(page, 'tray_enter'), { message: 'tray_enter' });
      assert.equal(events.length, 1);
      assert.deepEqual(events[0].keys, ['x', 'y']);
      assert.deepEqual(events[0].payload, at);
    }
    // Moving over the icon reports nothing; leaving reports tray_leave within ~50 ms.
    await app.xdotool('mousemove', String(at.x + 3), String(at.y + 2));
    await staysFor(200, async () => (await got(login, 'tray_leave')).length === 0, { message: 'no tray_leave' });
    // A running xdotool takes the move at once: the time measured is the program's, not the
    // start of an xdotool process.
    const pointer = screen.spawn('xdotool', ['-'], { stdio: ['pipe', 'ignore', 'ignore'] });
    await sleep(200); // about time: the process is up before the clock starts
    const t0 = Date.now();
    pointer.stdin.write('mousemove 600 400\n');
    for (const page of pages) {
      const events = await waitFor(async () => (await got(page, 'tray_leave')).length >= 1 && got(page, 'tray_leave'), { message: 'tray_leave' });
      assert.equal(events.length, 1);
      assert.deepEqual(events[0].payload, { x: 600, y: 400 });
      // The pointer is watched every 15 ms; a loaded machine may add to that, but a leave seen only
      // by a slower check (or the next hover) takes far longer.
      assert.ok(events[0].at - t0 <= 300, `tray_leave ${events[0].at - t0} ms after the pointer left`);
    }
    pointer.stdin.end();
    assert.equal((await got(login, 'tray_enter')).length, 1);

    // A right click: tray_menu twice (press and release) in every window.
    await app.xdotool('mousemove', String(at.x), String(at.y));
    await waitFor(async () => (await got(login, 'tray_enter')).length === 2, { message: 'second tray_enter' });
    await app.xdotool('click', '3');
    for (const page of pages) {
      const events = await waitFor(async () => (await got(page, 'tray_menu')).length >= 2 && got(page, 'tray_menu'), { message: 'tray_menu' });
      assert.deepEqual(events.map((e) => e.payload), [at, at]);
    }
    // A middle click: nothing reaches the pages.
    await app.xdotool('click', '2');
    await staysFor(400, async () => {
      for (const page of pages) if ((await got(page, 'tray_menu')).length !== 2) return false;
      return true;
    }, { message: 'no tray_menu from a middle click' });

    // A left click while only login exists, hidden and minimised: it comes back with the focus.
    assert.ok((await app.invoke('login', 'window|close', { label: 'e2e-tray' })).ok);
    await waitFor(async () => (await login.evaluate(() => window.__TOVEK__.windows())).join() === 'login', { message: 'only login' });
    assert.ok((await app.invoke('login', 'window|minimize', { label: 'login' })).ok);
    assert.ok((await app.invoke('login', 'window|hide', { label: 'login' })).ok);
    await waitFor(async () => (await app.invoke('login', 'window|is_visible', { label: 'login' })).value === false, { message: 'login hidden' });
    await app.xdotool('click', '1');
    await waitFor(async () => {
      const visible = await app.invoke('login', 'window|is_visible', { label: 'login' });
      const minimized = await app.invoke('login', 'window|is_minimized', { label: 'login' });
      // The keyboard focus as the X server has it.
      const focus = Number((await app.xdotool('getwindowfocus', '-f')).trim());
      const loginWindow = (await app.xwindows()).find((w) => w.title === '托维' && w.mapped);
      // …and as the host reports it.
      const focused = await app.invoke('login', 'window|is_focused', { label: 'login' });
      return visible.value === true && minimized.value === false && loginWindow && focus === loginWindow.id && focused.value === true;
    }, { message: 'login shown, restored and focused', timeout: 5000 });
    assert.equal((await got(login, 'tray_menu')).length, 2, 'a left click is not a menu click');

    // Pages find the icon and change its picture and tooltip; a null picture keeps the slot.
    const rid = await app.invoke('login', 'tray|get_by_id', { id: 'tray' });
    assert.equal(typeof rid.value, 'number');
    const iconShot = async () => {
      const r = await app.invoke('login', 'screenshot', { x: String(icon.x), y: String(icon.y), width: '22', height: '22' });
      assert.ok(r.ok, r.error);
      return r.value;
    };
    const withPicture = await iconShot();
    assert.ok((await app.invoke('login', 'tray|set_icon', { rid: rid.value, icon: null })).ok);
    // The icon repaints in its own time: wait for the change rather than for a fixed while.
    await waitFor(async () => (await iconShot()) !== withPicture, { message: 'the icon without its picture' });
    assert.equal((await trayIconWindow(screen.display)).width, 22);
    const restored = await app.invoke('login', 'default_window_icon', {});
    assert.ok((await app.invoke('login', 'tray|set_icon', { rid: rid.value, icon: restored.value })).ok);
    await waitFor(async () => (await iconShot()) === withPicture, { message: 'the same picture again' });
    assert.ok((await app.invoke('login', 'tray|set_tooltip', { rid: rid.value, tooltip: '托维 - 3 条未读' })).ok);
  } finally {
    await app?.kill();
    await screen.stop(); // and trayer with it
  }
});

test('without a tray manager the program starts quietly; its icon waits off the screen', async () => {
  const app = await launch();
  try {
    await app.waitForWindow('login');
    const rid = await app.invoke('login', 'tray|get_by_id', { id: 'tray' });
    assert.ok(rid.ok && typeof rid.value === 'number', JSON.stringify(rid));
    assert.deepEqual(await app.invoke('login', 'tray|is_shown', { rid: rid.value }), { ok: true, value: false });
    assert.deepEqual(await app.invoke('login', 'tray|rect', { rid: rid.value }), { ok: true, value: null });
    assert.doesNotMatch(app.stderr, /tray is unavailable/);
    assert.deepEqual((await app.xwindows()).filter((w) => w.title === 'tray' && w.mapped), []);
  } finally {
    await app.kill();
  }
});
