// The program as one desktop program among others: ended by the session (signals) it keeps what
// its pages stored; started again for the same user it brings the running one forward instead of
// a second copy, while another user (another HOME) runs beside it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { buildDir, launch, makeHome, repo, signIn, startDevServer, startDisplay, visibleWindows, waitFor } from './harness.mjs';
import { answerDialog, api, bubbles, openConversation, reachableCentre, waitForBubble } from './chat-support.mjs';

const execFileP = promisify(execFile);

let server;
let screen;

before(async () => {
  server = await startDevServer({ seed: 'demo' });
  screen = await startDisplay();
});

after(async () => {
  await screen?.stop();
  await server?.close();
});

/** Waits for the program to end by itself; its exit code and signal. */
async function ended(app, what) {
  let result = null;
  app.exited.then((r) => { result = r; });
  await waitFor(() => result, { timeout: 20000, message: what });
  return result;
}

describe('ended by a signal', { concurrency: false }, () => {
  test('what a page stored just before SIGTERM, SIGINT or SIGHUP is there after a restart', async () => {
    const home = makeHome();
    try {
      // Stored in the signed-in home window, then in the login window of each later start; the
      // signal follows the write at once, before the web engine's own delayed write.
      let app = await launch({ home, display: screen });
      let page = await signIn(app, server, 'alice', 'alice123');
      let stored = null;
      for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP', null]) {
        if (stored) {
          app = await launch({ home, display: screen });
          page = await app.waitForWindow('login');
          assert.equal(await page.evaluate(() => localStorage.getItem('e2e-kept')), stored, `kept through ${signal}`);
        }
        if (!signal) break;
        stored = `${signal}-${Date.now()}`;
        await page.evaluate((v) => localStorage.setItem('e2e-kept', v), stored);
        process.kill(app.pid, signal);
        const { code } = await ended(app, `the program ending on ${signal}`);
        assert.equal(code, 0, `a clean end on ${signal}`);
        await app.kill({ keepHome: true });
      }
      await app.kill({ keepHome: true });
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});

describe('one program per user', { concurrency: false }, () => {
  test('a second start for the same HOME brings the hidden home window forward and ends; another HOME runs beside', async () => {
    const first = await launch({ display: screen });
    let other;
    try {
      const page = await signIn(first, server, 'bob', 'bob123');
      // The home window: 1010 × 750, the only one of that size.
      const homeWindow = async () => (await first.xwindows()).find((w) => w.mapped && w.width === 1010 && w.height === 750);
      const shown = await waitFor(homeWindow, { message: 'the home window on the screen' });
      // Put away as its own close button does (Escape hides it too).
      await first.invoke('home', 'window|hide', { label: 'home' });
      await waitFor(async () => !(await homeWindow()), { message: 'the home window hidden' });

      const second = await launch({ home: first.home, display: screen, connect: false });
      const { code } = await ended(second, 'the second start to end');
      assert.equal(code, 0, second.stderr);
      await second.kill({ keepHome: true });
      const back = await waitFor(homeWindow, { message: 'the home window shown again' });
      assert.equal(back.id, shown.id);
      const active = await waitFor(async () => Number((await first.xdotool('getactivewindow')).trim()) === back.id,
        { message: 'the home window active' });
      assert.ok(active);
      assert.ok(first.running, 'the first program runs on');
      assert.equal(await page.evaluate(() => window.__TOVEK__.label), 'home');

      // Another user: a program of its own on the same display.
      other = await launch({ display: screen });
      await other.waitForWindow('login');
      assert.ok((await visibleWindows(other)).length >= 1, 'its login window shows');
      assert.ok(first.running && other.running);
    } finally {
      await other?.kill();
      await first.kill();
    }
  });
});

describe('file dialogs', { concurrency: false }, () => {
  test('speak Chinese and start in the home folder, or the picture folder for pictures', async () => {
    const app = await launch({ display: screen });
    try {
      // Reachable only from where each dialog should start: typed as bare names.
      mkdirSync(join(app.home, 'Pictures'));
      writeFileSync(join(app.home, 'Pictures', 'portrait-pick.png'), readFileSync(join(repo, 'web/public/logo.png')));
      writeFileSync(join(app.home, 'send-pick.txt'), 'from home');
      const home = await signIn(app, server, 'alice', 'alice123');
      const bob = await server.control('token', { account: 'bob' });
      const alice = await server.control('token', { account: 'alice' });
      const portraitBefore = (await (await fetch(`${server.httpUrl}/v1/api/user/info`, { headers: { 'x-token': alice.token } })).json()).data.portrait;

      // The chat's file button: the host's open dialog.
      await openConversation({ page: home }, { id: bob.id, name: '鲍勃' });
      const fileButton = await home.$$eval('.chat-content-send-frame-operation .button-icon-minor', (list) => {
        const r = list[1].getBoundingClientRect(); // 文件
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });
      await home.mouse.click(fileButton.x, fileButton.y);
      await answerDialog(app, '打开', 'send-pick.txt', { closed: true });
      await waitFor(async () => (await bubbles(home)).some((m) => m.text.includes('send-pick.txt')), { message: 'the file picked from home sent' });

      // The portrait's file input: the web engine's chooser.
      const avatar = await reachableCentre(home, '.home-nav-my');
      await home.mouse.click(avatar.x, avatar.y);
      const edit = await reachableCentre(home, '.custom-button', '编辑信息');
      await home.mouse.click(edit.x, edit.y);
      const drop = await reachableCentre(home, '.portrait-drop');
      await home.mouse.click(drop.x, drop.y);
      await answerDialog(app, '打开', 'portrait-pick.png', { closed: true });
      await waitFor(async () => {
        const r = await fetch(`${server.httpUrl}/v1/api/user/info`, { headers: { 'x-token': alice.token } });
        return (await r.json()).data.portrait !== portraitBefore;
      }, { message: 'the portrait picked from the picture folder uploaded' });
    } finally {
      await app.kill();
    }
  });
});

/** A session bus of the test's own with a notification service that records every call:
 * {address, calls (the recorded lines), click(id), stop()}. */
async function notificationService() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let address = '';
  bus.stdout.on('data', (d) => { address += d; });
  const stop = async () => {
    for (const p of [recorder, bus]) if (p && p.exitCode === null && p.signalCode === null) p.kill('SIGTERM');
  };
  let recorder;
  try {
    await waitFor(() => address.includes('\n'), { message: 'the session bus address' });
    address = address.trim();
    recorder = spawn(join(buildDir, 'tests/cpp/tools/notification_recorder'), [], {
      env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    const calls = [];
    let text = '';
    recorder.stdout.on('data', (d) => {
      text += d;
      const lines = text.split('\n');
      text = lines.pop();
      for (const line of lines) if (line) calls.push(JSON.parse(line));
    });
    await waitFor(() => calls.some((c) => c.ready), { message: 'the notification service on the bus' });
    return { address, calls, click: (id) => recorder.stdin.write(`click ${id}\n`), stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

describe('no tray', { concurrency: false }, () => {
  test('a message while home is not active: a desktop notification and the attention hint; a click opens the conversation', async () => {
    const service = await notificationService();
    const app = await launch({ display: screen, env: { DBUS_SESSION_BUS_ADDRESS: service.address } });
    try {
      const [amy, ben] = await server.control('users', {
        users: [
          { account: 'nt-amy', password: 'amy-pw', name: '艾米' },
          { account: 'nt-ben', password: 'ben-pw', name: '<b>本</b>' },
        ],
      });
      await server.control('friends', { a: amy.id, b: ben.id });
      const home = await signIn(app, server, 'nt-amy', 'amy-pw');
      await app.waitForWindow('massage-box');
      const homeX = await waitFor(async () => (await app.xwindows()).find((w) => w.mapped && w.width === 1010 && w.height === 750), { message: 'the home window' });
      const homeStates = async () =>
        (await execFileP('xprop', ['-id', String(homeX.id), '_NET_WM_STATE'], { env: { ...process.env, DISPLAY: app.display }, timeout: 15000 })).stdout;
      // The close button: without a tray icon to come back through, home is minimised.
      const close = await reachableCentre(home, '.window-operation [aria-label="关闭"]');
      await home.mouse.click(close.x, close.y);
      await waitFor(async () => (await app.invoke('home', 'window|is_minimized', { label: 'home' })).value === true, { message: 'home minimised' });

      await api(server, ben, '/v1/api/message/send/to/user', { toUserId: amy.id, msgContent: { type: 'text', content: '<i>你好</i>' } });
      const notice = await waitFor(() => service.calls.find((c) => c.call === 'Notify'), { message: () => `a notification: ${JSON.stringify(service.calls)} ${app.stderr.slice(-600)}` });
      // The sender's name as it is; the preview as text, escaped for a service that reads markup.
      assert.equal(notice.summary, '<b>本</b>');
      assert.equal(notice.body, '&lt;i&gt;你好&lt;/i&gt;');
      assert.equal(notice.appName, '托维');
      assert.ok(notice.actions.includes('default'));
      await waitFor(async () => /_NET_WM_STATE_DEMANDS_ATTENTION/.test(await homeStates()), { message: 'home marked for attention' });

      service.click(notice.id);
      await waitFor(async () => !/_NET_WM_STATE_HIDDEN/.test(await homeStates()), { message: 'home shown again' });
      await home.waitForFunction(() => document.querySelector('.chat-content-name')?.textContent === '<b>本</b>', { timeout: 15000 });
      await waitForBubble(home, (m) => m.text === '<i>你好</i>', 'the message in the open conversation');
      // Read there: the notification goes.
      await waitFor(() => service.calls.find((c) => c.call === 'CloseNotification' && c.id === notice.id), { message: 'the notification closed once read' });
    } finally {
      await app.kill();
      await service.stop();
    }
  });
});
