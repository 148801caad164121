// The settings pane of the home window in the real program, against the development chat
// server: each general and notification setting reaches the server and storage (where the other
// windows read it), start at login writes and removes the XDG autostart entry, and a recorded
// shortcut is re-bound system-wide (or refused when another X client holds it).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { launch, painted, repo, shippedProgramPath, signIn as signInAs, startDevServer, startDisplay, staysFor, waitFor } from './harness.mjs';
import { grabKey } from './xgrab.mjs';

const execFileP = promisify(execFile);

let server;
let screen;
let app;
let home;
let other; // another window of the program, reading the same storage
let alice; // {id, token}: a session of the server's own, for checking what it holds

async function serverSets() {
  const r = await fetch(server.httpUrl + '/v1/api/user-set', { headers: { 'x-token': alice.token } });
  const envelope = await r.json();
  assert.equal(envelope.code, 0, JSON.stringify(envelope));
  return envelope.data.sets;
}

const storedSets = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? '{}')['user-sets'], 'user' + alice.id);
const toasts = () => home.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));

const signIn = (account, password) => signInAs(app, server, account, password);

async function openSetPage(label, titleClass) {
  await home.evaluate((l) => [...document.querySelectorAll('.set-list-item')].find((e) => e.textContent === l).click(), label);
  await home.waitForSelector(`.${titleClass}`);
}

/** Clicks the switch of a row as the user does (on its drawn label). */
async function clickSwitch(row) {
  await home.click(`[data-option="${row}"] .switch-label`);
}

const switchOn = (row) => home.$eval(`[data-option="${row}"] input[type=checkbox]`, (i) => i.checked);

async function homeMapped() {
  const w = (await app.xwindows()).find((x) => x.title === 'tovek' && x.width >= 900);
  return !!w?.mapped;
}

before(async () => {
  server = await startDevServer({ seed: 'demo' });
  alice = await server.control('token', { account: 'alice' });
  screen = await startDisplay();
  app = await launch({ display: screen });
  home = await signIn('alice', 'alice123');
  // The home window has mirrored the server's settings; the hidden command window exists.
  await waitFor(async () => (await storedSets(home))?.hideOrShowHome === 'Ctrl + Alt + W', { message: 'settings stored at start-up' });
  other = await app.waitForWindow('command');
  await home.click('[data-nav="set"]');
  await home.waitForSelector('.general-title');
});

after(async () => {
  await app?.kill();
  await screen?.stop();
  await server?.close();
});

describe('settings', { concurrency: false }, () => {
  test('general and notification settings reach the server, storage and the other windows at once', async () => {
    assert.equal(new URL(home.url()).pathname, '/home/set/general');
    // Other windows read storage when they act; a change reaches them as a storage event.
    await other.evaluate(() => {
      window.__settingsSeen = [];
      window.addEventListener('storage', (e) => window.__settingsSeen.push(e.key));
    });

    await home.click('[data-option="发送消息"] .selected-box');
    await home.evaluate(() => [...document.querySelectorAll('.custom-select .option')].find((o) => o.textContent === 'Alt + Enter').click());
    const key = 'user' + alice.id;
    await waitFor(async () => (await serverSets()).sendMsgShortcut === 'Alt + Enter', { message: 'send key on the server' });
    assert.equal((await storedSets(other)).sendMsgShortcut, 'Alt + Enter');
    await waitFor(() => other.evaluate((k) => window.__settingsSeen.includes(k), key), { message: 'a storage event in the command window' });

    await openSetPage('消息通知', 'message-notify-set-title');
    for (const [row, setting] of [['好友消息', 'friendMsgNotify'], ['消息提示音', 'msgTone'], ['音视频提示音', 'audioVideoTone']]) {
      const before = (await serverSets())[setting];
      assert.equal(await switchOn(row), before, `${row} shows the stored setting`);
      await clickSwitch(row);
      await waitFor(async () => (await serverSets())[setting] === !before, { message: `${setting} on the server` });
      assert.equal((await storedSets(other))[setting], !before, `${setting} read by another window`);
      assert.equal(await switchOn(row), !before);
    }
    // Each switch changed its own key only.
    assert.deepEqual(await storedSets(other), await serverSets());

    // A refused update: a toast, and the switch and storage go back.
    await server.control('fail', { path: '/v1/api/user-set/update', code: 500, msg: '服务器维护中' });
    await clickSwitch('消息提示音');
    await waitFor(async () => (await toasts()).includes('设置保存失败：服务器维护中'), { message: 'the refusal told' });
    assert.equal(await switchOn('消息提示音'), (await serverSets()).msgTone);
    assert.equal((await storedSets(other)).msgTone, (await serverSets()).msgTone);
  });

  test('开机自启 writes and removes a valid autostart entry; a refused write puts the switch back', async () => {
    await openSetPage('通用', 'general-title');
    const folder = join(app.home, '.config', 'autostart');
    const entry = join(folder, '托维.desktop');
    assert.equal(await switchOn('开机自启'), false);

    await clickSwitch('开机自启');
    await waitFor(() => existsSync(entry), { message: 'the autostart entry' });
    await execFileP('desktop-file-validate', [entry]); // throws on an invalid entry
    assert.match(readFileSync(entry, 'utf8'), /^Exec=\S*tovek(-e2e)?"? --flag1$/m);
    await waitFor(async () => (await serverSets()).bootstrap === true, { message: 'bootstrap on the server' });
    assert.equal((await storedSets(home)).bootstrap, true);
    assert.equal(await switchOn('开机自启'), true);

    await clickSwitch('开机自启');
    await waitFor(() => !existsSync(entry), { message: 'the entry removed' });
    await waitFor(async () => (await serverSets()).bootstrap === false, { message: 'bootstrap off on the server' });
    assert.equal((await storedSets(home)).bootstrap, false);

    // A file where the folder should be: the entry cannot be written.
    rmSync(folder, { recursive: true, force: true });
    writeFileSync(folder, 'not a folder');
    try {
      await clickSwitch('开机自启');
      await waitFor(async () => (await toasts()).some((t) => t.startsWith('开机自启设置失败：')), { message: 'the failure told' });
      assert.equal(await switchOn('开机自启'), false);
      assert.equal((await storedSets(home)).bootstrap, false);
      assert.equal((await serverSets()).bootstrap, false);
    } finally {
      rmSync(folder, { force: true });
    }
  });

  test('a recorded shortcut is re-bound system-wide; one held by another X client is refused', async () => {
    await openSetPage('快捷键', 'shortcut-set-title');
    const row = '[data-option="隐藏/显示主面板"]';
    const shown = () => home.$eval(`${row} .shortcut-input-text`, (e) => e.textContent);
    assert.equal(await shown(), 'Ctrl + Alt + W');
    const registered = (acc) => home.evaluate((a) => window.__TOVEK__.invoke('global-shortcut|is_registered', { shortcut: a }), acc);
    const activateHome = async () => {
      const w = (await app.xwindows()).find((x) => x.title === 'tovek' && x.width >= 900 && x.mapped);
      await app.xdotool('windowactivate', '--sync', String(w.id));
    };
    /** Whether another X client could take the combination now (nothing of ours holds it). */
    const free = async (character) => {
      try {
        await (await grabKey(app.display, character, ['control', 'mod1'])).release();
        return true;
      } catch {
        return false;
      }
    };
    const startRecording = async () => {
      await activateHome();
      await home.click(`${row} .shortcut-input-container`);
      await home.waitForSelector(`${row} .shortcut-input-container.edit input`);
    };
    const leaveField = () => home.click(`${row} .set-item-option-name`);
    /** Records ctrl+alt+<character> with the real keyboard and leaves the field. */
    async function record(character) {
      await startRecording();
      // The program lets its own shortcuts go while the field records.
      await waitFor(() => free(character), { message: `ctrl+alt+${character} let go while recording` });
      await app.xdotool('key', `ctrl+alt+${character}`);
      await home.waitForFunction((r, t) => document.querySelector(`${r} .shortcut-input-container.edit input`)?.value === t, {}, row, `Ctrl + Alt + ${character.toUpperCase()}`);
      await leaveField();
    }

    // The row's own combination, typed while it records: recorded, not acted on (the window
    // stays), and bound again once the field is left.
    await record('w');
    assert.ok(await homeMapped(), 'the bound action did not run');
    await waitFor(async () => !(await free('w')), { message: 'Ctrl+Alt+W held again' });
    assert.equal(await shown(), 'Ctrl + Alt + W');
    assert.equal(await registered('Ctrl + Alt + W'), true);
    // Another row's combination: "已用于", and no capture started.
    await record('a');
    await waitFor(async () => (await toasts()).includes('快捷键 Ctrl + Alt + A 已用于“截图”'), { message: 'the combination in use told' });
    assert.equal(await shown(), 'Ctrl + Alt + W');
    assert.equal(await home.evaluate(() => window.__TOVEK__.windows().includes('screenshot')), false);

    await record('k');
    await waitFor(async () => (await serverSets()).hideOrShowHome === 'Ctrl + Alt + K', { message: 'the new shortcut on the server' });
    assert.equal((await storedSets(home)).hideOrShowHome, 'Ctrl + Alt + K');
    assert.equal(await registered('Ctrl + Alt + K'), true);
    assert.equal(await registered('Ctrl + Alt + W'), false);

    assert.ok(await homeMapped());
    await app.xdotool('key', 'ctrl+alt+k');
    await waitFor(async () => !(await homeMapped()), { message: 'hidden by the new shortcut' });
    // The old combination does nothing now.
    await app.xdotool('key', 'ctrl+alt+w');
    await staysFor(800, async () => !(await homeMapped()), { message: 'the old shortcut shows nothing' });
    await app.xdotool('key', 'ctrl+alt+k');
    await waitFor(homeMapped, { message: 'shown by the new shortcut' });

    // Another program holds Ctrl+Alt+J: refused, told, not saved; Ctrl+Alt+K still works. The X
    // server hands the keys of a grab to its holder, so they reach the field only as the page's
    // own key events.
    const grab = await grabKey(app.display, 'j', ['control', 'mod1']);
    try {
      await home.bringToFront();
      await startRecording();
      for (const k of ['Control', 'Alt', 'j']) await home.keyboard.down(k);
      for (const k of ['j', 'Alt', 'Control']) await home.keyboard.up(k);
      await leaveField();
      await waitFor(async () => (await toasts()).includes('快捷键 Ctrl + Alt + J 不可用：已被其他程序占用'),
        { message: () => 'the refusal told' });
      assert.equal(await shown(), 'Ctrl + Alt + K');
      assert.equal((await storedSets(home)).hideOrShowHome, 'Ctrl + Alt + K');
      assert.equal((await serverSets()).hideOrShowHome, 'Ctrl + Alt + K');
      await app.xdotool('key', 'ctrl+alt+k');
      await waitFor(async () => !(await homeMapped()), { message: 'hidden by the kept shortcut' });
      await app.xdotool('key', 'ctrl+alt+k');
      await waitFor(homeMapped, { message: 'shown again' });
    } finally {
      await grab.release();
    }
  });

  test('at sign-in, a bare key from the server is not bound and one another program holds is refused: one toast says which', async () => {
    const bob = await server.control('token', { account: 'bob' });
    const update = async (key, value) => {
      const r = await fetch(server.httpUrl + '/v1/api/user-set/update', {
        method: 'POST',
        headers: { 'x-token': bob.token, 'Content-Type': 'application/json' },
        body: JSON.stringify({ key, value }),
      });
      assert.equal((await r.json()).code, 0);
    };
    // Clear of Alice's program, which runs on the same display.
    for (const [key, value] of [['screenshot', 'A'], ['command', 'Ctrl + Alt + Y'], ['hideOrShowHome', 'Ctrl + Shift + F1'], ['openUnreadMsg', ''], ['closeMsgWindow', '']]) {
      await update(key, value);
    }
    const grab = await grabKey(app.display, 'y', ['control', 'mod1']);
    const second = await launch({ display: screen, binary: shippedProgramPath });
    try {
      const bobHome = await signInAs(second, server, 'bob', 'bob123');
      const expected = '命令行模式的快捷键 Ctrl + Alt + Y 已被其他程序占用；截图的快捷键 A 无效，未启用。可在“系统设置 - 快捷键”中修改';
      await bobHome.waitForFunction((t) => [...document.querySelectorAll('.toast')].some((e) => e.textContent === t), { timeout: 15000 }, expected);
      const isRegistered = (acc) => bobHome.evaluate((a) => window.__TOVEK__.invoke('global-shortcut|is_registered', { shortcut: a }), acc);
      assert.deepEqual([await isRegistered('A'), await isRegistered('Ctrl + Alt + Y'), await isRegistered('Ctrl + Shift + F1')], [false, false, true]);
      // The A key still types: no capture starts.
      await second.xdotool('key', 'a');
      await staysFor(800, async () => !(await bobHome.evaluate(() => window.__TOVEK__.windows().includes('screenshot'))), { message: 'no capture' });
      // Said once.
      assert.equal(await bobHome.$$eval('.toast', (l, t) => l.filter((e) => e.textContent === t).length, expected), 1);
    } finally {
      await grab.release();
      await second.kill();
    }
  });

  test('screenshots of the settings pages', async () => {
    mkdirSync(join(repo, 'artifacts'), { recursive: true });
    for (const [label, titleClass, file] of [['快捷键', 'shortcut-set-title', 'set-shortcut'], ['通用', 'general-title', 'set-general'], ['消息通知', 'message-notify-set-title', 'set-notify']]) {
      await openSetPage(label, titleClass);
      await painted(home);
      await home.screenshot({ path: join(repo, `artifacts/${file}.png`) });
    }
  });
});
