// Notifications, the tray menu and the message box in the real program, docked in trayer: one
// program for Amy, the chat server's API for Ben. The tone is counted where the program reads
// it: the program runs from a folder of its own whose audio/remind-short.wav is a FIFO, and every
// read of it is one tone played.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, chmodSync, mkdirSync, mkdtempSync, openSync, closeSync, rmSync, constants } from 'node:fs';
import { open } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { endsWithin, launch, placementFault, programPath, signIn as signInAs, sleep, startDevServer, startDisplay, startTrayer, staysFor, trayIconWindow, waitFor } from './harness.mjs';
import { api as serverApi } from './chat-support.mjs';
import { wav } from './media-fixtures.mjs';

const run = promisify(execFile);

let server;
let screen;
let app;
let home;
let icon;
let binDir;
const A = { account: 'amy', password: 'amy-pw', name: '艾米' };
const B = { account: 'ben', password: 'ben-pw', name: '<b>本</b>' };

const control = (name, body) => server.control(name, body);

/** A call of the chat server's API with a session of the server's own (not the program's). */
const api = async (user, path, body) => serverApi(server, await control('token', { account: user.account }), path, body);

const sent = async (path) => (await control(`requests?path=${encodeURIComponent(path)}`)).map((r) => JSON.parse(r.body || 'null'));

/** Counts the tone's plays: each open of the FIFO by the program is one. */
function toneCounter(fifo) {
  const plays = [];
  let stopped = false;
  const tone = wav({ seconds: 0.1, hz: 0 }); // silent: what the program reads as the tone
  const loop = (async () => {
    while (!stopped) {
      const fh = await open(fifo, 'w'); // waits for the program to open it for reading
      if (!stopped) plays.push(Date.now());
      try {
        await fh.write(tone);
      } catch { /* the reader went away */ }
      await fh.close();
      // About time: the reader sees the end of the file only while no writer is open, and nothing
      // here tells when it has: let it finish before waiting for the next one.
      await sleep(150);
    }
  })();
  return {
    plays,
    async stop() {
      stopped = true;
      // Releases the writer still waiting for a reader.
      const fd = openSync(fifo, constants.O_RDONLY | constants.O_NONBLOCK);
      await loop.catch(() => {});
      closeSync(fd);
    },
  };
}
let tones;

async function iconShot() {
  const r = await app.invoke('home', 'screenshot', { x: String(icon.x), y: String(icon.y), width: '22', height: '22' });
  assert.ok(r.ok, r.error);
  return r.value;
}

/** The icon's pictures over ms, sampled every 50 ms: the distinct ones and how often it changed. */
async function watchIcon(ms) {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    seen.push(await iconShot());
    await sleep(50); // about time: samples of a picture that changes every 400 ms
  }
  let changes = 0;
  for (let i = 1; i < seen.length; i++) if (seen[i] !== seen[i - 1]) changes++;
  return { distinct: new Set(seen), changes };
}

/** The icon shows picture again and keeps it: the flashing is over. */
async function stillIcon(picture) {
  await waitFor(async () => (await iconShot()) === picture, { message: 'the icon\'s picture back' });
  await staysFor(1200, async () => (await iconShot()) === picture, { message: 'the icon still, not flashing' });
}

const visible = async (label) => (await app.invoke('home', 'window|is_visible', { label })).value === true;
const pointer = { x: 0, y: 0 };
async function pointAtIcon() {
  await app.xdotool('mousemove', '600', '300');
  await sleep(150); // about time: a hand's pace, so that the icon hears the leave before the enter
  Object.assign(pointer, { x: icon.x + 6, y: icon.y + 7 });
  await app.xdotool('mousemove', String(pointer.x), String(pointer.y));
}

const signIn = () => signInAs(app, server, A.account, A.password);

before(async () => {
  server = await startDevServer();
  for (const u of [A, B]) Object.assign(u, await control('users', { account: u.account, password: u.password, name: u.name }));
  binDir = mkdtempSync(join(tmpdir(), 'tovek-tone-'));
  copyFileSync(programPath, join(binDir, 'tovek'));
  chmodSync(join(binDir, 'tovek'), 0o755);
  mkdirSync(join(binDir, 'audio'));
  await run('mkfifo', [join(binDir, 'audio', 'remind-short.wav')]);
  tones = toneCounter(join(binDir, 'audio', 'remind-short.wav'));
  screen = await startDisplay();
  await startTrayer(screen);
  app = await launch({ display: screen, binary: join(binDir, 'tovek') });
  icon = await trayIconWindow(screen.display);
  home = await signIn();
  const box = await app.waitForWindow('massage-box');
  await box.waitForSelector('.message-box-container');
  await app.waitForWindow('tray_menu');
});

after(async () => {
  await app?.kill();
  await tones?.stop();
  await screen?.stop();
  await server?.close();
  if (binDir) rmSync(binDir, { recursive: true, force: true });
});

describe('tray, message box and notifications', { concurrency: false }, () => {
  test('notifications: lists, one read request per switch, accepting a request makes friends', async () => {
    await control('notice', { userId: A.id, text: '欢迎使用托维' });
    await api(B, '/v1/api/notify/friend/apply', { userId: A.id, content: '我是本' });
    await control('clear-requests', {});
    await home.click('[data-nav="notify"]');
    await home.waitForSelector('.system-notify-item-text');
    assert.deepEqual(await home.$$eval('.system-notify-item-text', (els) => els.map((e) => e.textContent)), ['欢迎使用托维']);
    await waitFor(async () => (await sent('/v1/api/notify/read')).length === 1, { message: 'the read request' });

    const kind = (label) => home.evaluate((l) => [...document.querySelectorAll('.notify-list-item')].find((e) => e.textContent === l).click(), label);
    await kind('好友通知');
    await home.waitForSelector('.friend-notify-item');
    const row = () => home.$eval('.friend-notify-item', (e) => ({
      name: e.querySelector('.friend-notify-item-name').textContent,
      phrase: e.querySelector('.friend-notify-item-phrase').textContent,
      right: e.querySelector('.friend-notify-item-right').textContent,
    }));
    assert.deepEqual(await row(), { name: B.name, phrase: '请求加你为好友', right: '同意' });
    await kind('系统通知');
    await home.waitForSelector('.system-notify-item');
    await kind('好友通知');
    await waitFor(async () => (await sent('/v1/api/notify/read')).length === 4, { message: 'a read request per switch' });
    await staysFor(300, async () => (await sent('/v1/api/notify/read')).length === 4, { message: 'no read request more' });
    assert.deepEqual((await sent('/v1/api/notify/read')).map((b) => b.notifyType), ['system', 'friend', 'system', 'friend']);

    await home.waitForSelector('.friend-notify-item .custom-button');
    await home.click('.friend-notify-item .custom-button');
    await waitFor(async () => (await row()).right === '已同意', { message: 'the request accepted' });
    const friendIds = async (user) => (await api(user, '/v1/api/friend/list/flat')).map((f) => f.friendId);
    assert.deepEqual(await friendIds(A), [B.id]);
    assert.deepEqual(await friendIds(B), [A.id]);
  });

  test('a message while home is hidden: the icon flashes, the tone plays, the box opens above it', async () => {
    const picture = await iconShot();
    assert.ok((await app.invoke('home', 'window|hide', { label: 'home' })).ok);
    const before = tones.plays.length;
    const sentAt = Date.now();
    await api(B, '/v1/api/message/send/to/user', { toUserId: A.id, msgContent: { type: 'text', content: '在吗？' } });
    await waitFor(async () => tones.plays.length > before, { timeout: 5000, message: 'the tone' });
    const delay = tones.plays[before] - sentAt;
    assert.ok(delay >= 450 && delay < 3000, `tone ${delay} ms after the message`);

    const watched = await watchIcon(2000);
    assert.ok(watched.distinct.has(picture), 'the picture shows between blanks');
    assert.ok(watched.distinct.size >= 2, 'the icon goes blank');
    assert.ok(watched.changes >= 3 && watched.changes <= 7, `${watched.changes} changes in 2 s (every 400 ms)`);
    assert.equal(tones.plays.length, before + 1, 'one tone per message');

    await pointAtIcon();
    await waitFor(() => visible('massage-box'), { message: 'the box shown on hover' });
    const box = await app.waitForWindow('massage-box');
    const rows = await box.$$eval('.message-box-content-item', (els) => els.map((e) => [e.querySelector('.chat-card-name').textContent, e.querySelector('.chat-card-preview').textContent, e.querySelector('.chat-card-badge').textContent]));
    assert.deepEqual(rows, [[B.name, '在吗？', '1']]);
    const area = await box.evaluate(() => ({ x: screen.availLeft, y: screen.availTop, width: screen.availWidth, height: screen.availHeight }));
    const win = await waitFor(async () => (await app.xwindows()).find((w) => w.mapped && w.width === 280), { message: 'the box on screen' });
    // Whole on the screen, clear of the icon (the available area takes in trayer: no window
    // manager reserved its place).
    assert.equal(placementFault(win, area, icon), '');
    assert.equal(win.y + win.height, icon.y, 'just above the icon');
    assert.equal(win.height, 160);

    // The box hears every list the home window tells, and every card it changes.
    await box.evaluate(async () => {
      window.__lists = [];
      const bridge = window.__TOVEK__;
      const handler = bridge.transformCallback((e) => window.__lists.push([e.payload].flat()));
      for (const event of ['chat-list', 'chat-card']) await bridge.invoke('event|listen', { event, target: { kind: 'Any' }, handler });
    });

    // A row brings the home window forward on the chat pane, with that conversation open.
    await box.click('.message-box-content-item');
    await waitFor(async () => (await visible('home')) && (await app.invoke('home', 'window|is_focused', { label: 'home' })).value === true, { message: 'home shown and focused' });
    await home.waitForFunction(() => location.pathname === '/home/chat');
    await home.waitForFunction((name) => document.querySelector('.chat-content-name')?.textContent === name, {}, B.name);
    assert.deepEqual(await home.$$eval('.chat-card.selected', (els) => els.map((e) => [e.dataset.fromId, e.querySelector('.chat-card-name').textContent])), [[B.id, B.name]]);
    await waitFor(async () => !(await visible('massage-box')), { message: 'the box hides' });

    // Reading it ends the flashing: its card, or the next list, no longer has it unread.
    const heard = await waitFor(() => box.evaluate((id) => window.__lists.find((l) => l.some((c) => c.fromId === id && c.unreadNum === 0)), B.id), { message: 'the conversation read' });
    assert.deepEqual(heard.map((c) => [c.fromId, c.unreadNum]), [[B.id, 0]]);
    await waitFor(async () => (await box.$$('.message-box-content-item')).length === 0, { message: 'the box emptied' });
    await stillIcon(picture);

    // Another message while home is hidden flashes again.
    assert.ok((await app.invoke('home', 'window|hide', { label: 'home' })).ok);
    await api(B, '/v1/api/message/send/to/user', { toUserId: A.id, msgContent: { type: 'text', content: '还有一句' } });
    await box.waitForSelector('.message-box-content-item');
    await waitFor(async () => (await watchIcon(900)).distinct.size >= 2, { message: 'flashing again' });

    // 忽略全部: the list empties, the flashing stops, the server has nothing unread.
    await pointAtIcon();
    await waitFor(() => visible('massage-box'), { message: 'the box again' });
    await box.click('.message-box-ignore');
    await waitFor(async () => !(await visible('massage-box')), { message: 'the box hides after 忽略全部' });
    await waitFor(async () => (await box.$$('.message-box-content-item')).length === 0, { message: 'the box emptied by 忽略全部' });
    await stillIcon(picture);
    const list = await api(A, '/v1/api/chat-list/list');
    assert.deepEqual([...list.tops, ...list.others].map((c) => c.unreadNum), [0]);
  });

  test('right click: the menu at the pointer; 打开主页面 restores a minimised home', async () => {
    assert.ok((await app.invoke('home', 'window|minimize', { label: 'home' })).ok);
    await pointAtIcon();
    await app.xdotool('click', '3');
    await waitFor(() => visible('tray_menu'), { message: 'the tray menu' });
    const win = await waitFor(async () => (await app.xwindows()).find((w) => w.mapped && w.width === 120), { message: 'the menu on screen' });
    const menu = await app.waitForWindow('tray_menu');
    const area = await menu.evaluate(() => ({ x: screen.availLeft, y: screen.availTop, width: screen.availWidth, height: screen.availHeight }));
    assert.equal(placementFault(win, area, icon), '');
    assert.equal(win.y + win.height, icon.y, 'just above the icon');
    assert.equal(await menu.$eval('.tray-menu-name', (e) => e.textContent), A.name);
    await menu.evaluate(() => [...document.querySelectorAll('.tray-menu-operation-item')].find((e) => e.textContent === '打开主页面').click());
    await waitFor(async () => {
      const minimized = await app.invoke('home', 'window|is_minimized', { label: 'home' });
      const focused = await app.invoke('home', 'window|is_focused', { label: 'home' });
      return (await visible('home')) && minimized.value === false && focused.value === true && !(await visible('tray_menu'));
    }, { message: 'home restored and focused, the menu hidden' });
  });

  test('unread pop-up off: no flashing, no tone, hovering opens nothing; 退出 ends with 0', async () => {
    await home.evaluate((key) => {
      const user = JSON.parse(localStorage.getItem(key));
      user['user-sets'].friendMsgNotify = false;
      localStorage.setItem(key, JSON.stringify(user));
    }, 'user' + A.id);
    const picture = await iconShot();
    assert.ok((await app.invoke('home', 'window|hide', { label: 'home' })).ok);
    const before = tones.plays.length;
    await control('clear-requests', {});
    await api(B, '/v1/api/message/send/to/user', { toUserId: A.id, msgContent: { type: 'text', content: '还在吗？' } });
    // The push changes its one card; once it shows, the program has heard the message.
    await waitFor(() => home.evaluate((id) => document.querySelector(`.chat-card[data-from-id="${id}"] .chat-card-preview`)?.textContent === '还在吗？', B.id), { message: 'the card updated' });
    const watched = await watchIcon(1500);
    assert.deepEqual([...watched.distinct], [picture]);
    assert.equal(tones.plays.length, before);
    await pointAtIcon();
    await staysFor(800, async () => !(await visible('massage-box')), { message: 'the box hidden' });

    await app.xdotool('click', '3');
    await waitFor(() => visible('tray_menu'), { message: 'the tray menu' });
    const menu = await app.waitForWindow('tray_menu');
    await menu.evaluate(() => [...document.querySelectorAll('.tray-menu-operation-item')].find((e) => e.textContent === '退出').click()).catch(() => {});
    const { code } = await endsWithin(app, 10000);
    assert.equal(code, 0);
  });
});
