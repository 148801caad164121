// The tray menu and the message box where the user sees them, on a display scaled by 1.5 with the
// tray at the top and then at the right edge; and the tray icon after 切换用户 while it flashes.
// Positions are what the X server has: physical pixels.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { launch, placementFault, signIn, sleep, startDevServer, startDisplay, startTrayer, staysFor, trayIconWindow, waitFor } from './harness.mjs';

const run = promisify(execFile);
const SCREEN = { width: 1920, height: 1200 };

let server;
let screen;
let trayer;
let app;
let home;
const A = { account: 'tia', password: 'tia-pw', name: '蒂娅' };
const B = { account: 'udo', password: 'udo-pw', name: '乌多' };

const control = (name, body) => server.control(name, body);
const visible = async (label) => (await app.invoke(home ?? 'login', 'window|is_visible', { label })).value === true;

async function iconShot(page, icon) {
  const r = await app.invoke(page, 'screenshot', { x: String(icon.x), y: String(icon.y), width: String(icon.width), height: String(icon.height) });
  assert.ok(r.ok, r.error);
  return r.value;
}

/** The pictures the icon shows over ms, sampled every 50 ms. */
async function iconPictures(page, icon, ms) {
  const seen = new Set();
  // About time: samples of a picture that changes every 400 ms.
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) seen.add(await iconShot(page, icon));
  return seen;
}

/** The screen's available area as the window manager publishes it, or the whole screen. */
async function workArea() {
  const { stdout } = await run('xprop', ['-root', '_NET_WORKAREA'], { env: { ...process.env, DISPLAY: screen.display } });
  const [x, y, width, height] = (stdout.match(/=\s*(.*)/)?.[1] ?? '').split(',').map((v) => Number(v.trim()));
  return Number.isFinite(height) ? { x, y, width, height } : { x: 0, y: 0, ...SCREEN };
}

/** The pop-up window of that logical width as mapped, fully inside the available area and clear
 * of the icon. */
async function assertBeside(logicalWidth, icon) {
  const win = await waitFor(async () => (await app.xwindows()).find((w) => w.mapped && w.width === logicalWidth * 1.5), { message: `a ${logicalWidth} px pop-up on screen` });
  assert.equal(placementFault(win, await workArea(), icon), '');
  return win;
}

async function hoverIcon(icon) {
  await app.xdotool('mousemove', '900', '600');
  await sleep(150); // about time: a hand's pace, so that the icon hears the leave before the enter
  await app.xdotool('mousemove', String(icon.x + Math.floor(icon.width / 2)), String(icon.y + Math.floor(icon.height / 2)));
}

async function bothPopups(edge) {
  const icon = await trayIconWindow(screen.display);
  await hoverIcon(icon);
  await waitFor(() => visible('massage-box'), { message: `the message box, tray at the ${edge}` });
  const box = await assertBeside(280, icon);
  // Next to it: at most a pixel of rounding between them.
  const gap = edge === 'top' ? box.y - (icon.y + icon.height) : icon.x - (box.x + box.width);
  assert.ok(gap >= 0 && gap <= 2, `next to the icon: ${gap} px apart`);

  await app.xdotool('click', '3');
  await waitFor(() => visible('tray_menu'), { message: `the tray menu, tray at the ${edge}` });
  await assertBeside(120, icon);
  const menu = await app.waitForWindow('tray_menu');
  // Every item in reach of the pointer: the menu's own page shows them whole.
  const items = await menu.$$eval('.tray-menu-operation-item', (els) => els.map((e) => {
    const r = e.getBoundingClientRect();
    return r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight && e.textContent;
  }));
  assert.deepEqual(items, ['打开主页面', '退出']);
  await app.xdotool('mousemove', '900', '600');
  await app.xdotool('click', '1');
  await waitFor(async () => !(await visible('tray_menu')), { message: 'the menu hides on a click elsewhere' });
}

before(async () => {
  server = await startDevServer();
  for (const u of [A, B]) Object.assign(u, await control('users', { account: u.account, password: u.password, name: u.name }));
  await control('friends', { a: A.id, b: B.id });
  // Unread before the sign-in: the icon flashes from the start.
  await control('messages', { from: B.id, to: A.id, count: 2, text: '你好' });
  screen = await startDisplay(SCREEN);
  trayer = await startTrayer(screen, ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '36', '--SetDockType', 'true']);
  app = await launch({ display: screen, env: { QT_SCALE_FACTOR: '1.5' } });
  await app.waitForWindow('login');
  home = await signIn(app, server, A.account, A.password);
  await app.waitForWindow('tray_menu');
  await (await app.waitForWindow('massage-box')).waitForSelector('.message-box-content-item');
});

after(async () => {
  await app?.kill();
  await screen?.stop();
  await server?.close();
});

describe('tray pop-ups at scale 1.5', { concurrency: false }, () => {
  test('tray at the top, then at the right: menu and message box inside the screen, beside the icon', async () => {
    await bothPopups('top');
    trayer.kill();
    trayer = await startTrayer(screen, ['--edge', 'right', '--align', 'center', '--widthtype', 'request', '--height', '36', '--SetDockType', 'true']);
    await waitFor(async () => (await trayIconWindow(screen.display)).x > SCREEN.width / 2, { message: 'the icon in the tray at the right' });
    await bothPopups('right');
  });

  test('切换用户 while the icon flashes: the default icon comes back', async () => {
    const icon = await trayIconWindow(screen.display);
    const flashing = await waitFor(async () => {
      const seen = await iconPictures('home', icon, 900);
      return seen.size === 2 && seen;
    }, { message: 'the icon flashing' });
    // The blank is one colour: its PNG is the shorter of the two.
    const [, picture] = [...flashing].sort((a, b) => a.length - b.length);
    await home.click('.home-nav-my');
    await home.waitForSelector('.user-info');
    await home.evaluate(() => [...document.querySelectorAll('.custom-button')].find((b) => b.textContent === '切换用户').click());
    const login = await app.waitForWindow('login');
    home = null;
    await waitFor(async () => JSON.stringify(await login.evaluate(() => window.__TOVEK__.windows())) === '["login"]', { message: 'only the login window left' });
    await waitFor(async () => (await iconShot('login', icon)) === picture, { message: 'the default icon back' });
    await staysFor(1200, async () => (await iconShot('login', icon)) === picture, { message: 'the default icon, not flashing' });
  });
});
