// A tray that starts after the program (as a panel does at login when the program starts with the
// session), and one that restarts: the program's icon docks each time, shows a flashing that began
// meanwhile, and Escape puts the home window away by whether a tray shows the icon.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { launch, signIn, sleep, startDevServer, startDisplay, startTrayer, waitFor } from './harness.mjs';
import { api } from './chat-support.mjs';

const run = promisify(execFile);

let server;
let screen;
let app;
const A = { account: 'late-amy', password: 'amy-pw', name: '艾米' };
const B = { account: 'late-ben', password: 'ben-pw', name: '本' };

before(async () => {
  server = await startDevServer();
  Object.assign(A, ...(await server.control('users', { users: [A] })));
  Object.assign(B, ...(await server.control('users', { users: [B] })));
  await server.control('friends', { a: A.id, b: B.id });
  // The program first, on a display without a tray.
  screen = await startDisplay();
  app = await launch({ display: screen });
});

// The program, then its display with the trays started on it, then the chat server.
after(async () => {
  for (const stop of [() => app?.kill(), () => screen?.stop(), () => server?.close()]) await stop();
});

const x = async (...args) => (await run(args[0], args.slice(1), { env: { ...process.env, DISPLAY: screen.display } })).stdout;

/** The icon's X window as the X server has it: mapped or not, where, and whether a tray holds it
 * (its parent is not the root window). */
async function iconWindow() {
  const ids = (await x('xdotool', 'search', '--name', '^tray$').catch(() => '')).split('\n').filter(Boolean);
  if (ids.length === 0) return null;
  const info = await x('xwininfo', '-id', ids[0]);
  const tree = await x('xwininfo', '-id', ids[0], '-tree');
  const num = (re) => Number((info.match(re) || [])[1]);
  return {
    id: ids[0],
    x: num(/Absolute upper-left X:\s+(-?\d+)/),
    y: num(/Absolute upper-left Y:\s+(-?\d+)/),
    width: num(/Width:\s+(\d+)/),
    height: num(/Height:\s+(\d+)/),
    mapped: /IsViewable/.test(info),
    inTray: !/Parent window id: \S+ \(the root window\)/.test(tree),
  };
}

/** Waits for the icon to be held and shown by the tray at the bottom right of the screen. */
async function docked() {
  const icon = await waitFor(async () => {
    const w = await iconWindow();
    return w?.mapped && w.inTray && w.width > 1 ? w : null;
  }, { message: 'the icon docked in the tray' });
  assert.ok(icon.y >= 800 - 24 && icon.x >= 640, `the icon at ${icon.x},${icon.y}, in the tray at the bottom right`);
  return icon;
}

const isShown = async () => {
  const rid = await app.invoke('home', 'tray|get_by_id', { id: 'tray' });
  return (await app.invoke('home', 'tray|is_shown', { rid: rid.value })).value;
};
const windowIs = async (op) => (await app.invoke('home', `window|${op}`, { label: 'home' })).value === true;

/** The icon's pictures over ms, sampled every 50 ms: how many distinct ones and how often it changed. */
async function watchIcon(icon, ms) {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const r = await app.invoke('home', 'screenshot', { x: String(icon.x), y: String(icon.y), width: String(icon.width), height: String(icon.height) });
    assert.ok(r.ok, r.error);
    seen.push(r.value);
    await sleep(50); // about time: samples of a picture that changes every 400 ms
  }
  let changes = 0;
  for (let i = 1; i < seen.length; i++) if (seen[i] !== seen[i - 1]) changes++;
  return { distinct: new Set(seen).size, changes };
}

const flashing = (icon) => waitFor(async () => {
  const w = await watchIcon(icon, 1300);
  return w.distinct >= 2 && w.changes >= 2;
}, { timeout: 20000, message: 'the icon flashing' });

/** Brings home forward with a real left click on the icon. */
async function clickIcon(icon) {
  await x('xdotool', 'mousemove', String(icon.x + Math.floor(icon.width / 2)), String(icon.y + Math.floor(icon.height / 2)));
  await x('xdotool', 'click', '1');
}

test('a tray that starts after the program takes its icon, shows the flashing, and Escape then hides home; after a restart it docks again', async () => {
  const home = await signIn(app, server, A.account, A.password);
  const box = await app.waitForWindow('massage-box');
  await box.waitForSelector('.message-box-container');

  // No tray yet: no icon on the screen, and Escape minimises (a hidden home could not come back).
  assert.equal((await iconWindow())?.mapped ?? false, false);
  assert.equal(await isShown(), false);
  await waitFor(() => windowIs('is_focused'), { message: 'home focused' });
  await x('xdotool', 'key', 'Escape');
  await waitFor(() => windowIs('is_minimized'), { message: 'home minimised by Escape' });
  assert.equal(await windowIs('is_visible'), true);

  // A message meanwhile: unread, with no tray to flash in.
  await api(server, B, '/v1/api/message/send/to/user', { toUserId: A.id, msgContent: { type: 'text', content: '在吗？' } });
  await box.waitForSelector('.message-box-content-item', { timeout: 15000 });

  // The panel starts: the icon docks and flashes for the message that came before it.
  let trayer = await startTrayer(screen);
  let icon = await docked();
  await waitFor(isShown, { message: 'the pages told the icon is shown' });
  await flashing(icon);

  // The icon brings home back; Escape now hides it. (Resting on the icon opens the message box,
  // which may take the focus: a click in home gives it back.)
  await clickIcon(icon);
  await waitFor(async () => (await windowIs('is_visible')) && !(await windowIs('is_minimized')), { message: 'home back through the icon' });
  const nav = await home.$eval('.home-nav-option', (e) => {
    const r = e.getBoundingClientRect();
    return { x: window.screenX + r.x + r.width / 2, y: window.screenY + r.y + r.height / 2 };
  });
  await x('xdotool', 'mousemove', String(Math.round(nav.x)), String(Math.round(nav.y)), 'click', '1');
  await waitFor(() => windowIs('is_focused'), { message: 'home focused' });
  await x('xdotool', 'key', 'Escape');
  await waitFor(async () => !(await windowIs('is_visible')), { message: 'home hidden by Escape' });
  assert.equal(await windowIs('is_minimized'), false);

  // The panel goes away: the icon leaves the screen and the pages learn it.
  trayer.kill('SIGKILL');
  await waitFor(async () => !(await iconWindow())?.mapped, { message: 'the icon gone with its tray' });
  await waitFor(async () => (await isShown()) === false, { message: 'the pages told the icon is not shown' });

  // ... and comes back: the icon docks again, still flashing, and brings home back.
  trayer = await startTrayer(screen);
  icon = await docked();
  await flashing(icon);
  await clickIcon(icon);
  await waitFor(() => windowIs('is_visible'), { message: 'home back through the docked icon' });
});
