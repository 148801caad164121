// A session the server no longer accepts, in the shipped program: alice is signed in with a chat
// window of her own open; the server revokes her sessions. Her next click that reaches the server
// brings back the login window with her account filled in and the password field focused, one
// toast says why, and every signed-in window is gone. Signing in again brings the chat list back.
// Then the same through the WebSocket alone: the server cuts her socket and refuses the token
// when the program reconnects, with no click at all; and through a file upload alone, which the
// host carries out and the server answers with 401.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, pointAtServer, shippedProgramPath, startDevServer, waitFor } from './harness.mjs';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { aliceAndBob, answerDialog, api, reachableCentre } from './chat-support.mjs';

const TOAST = '登录已失效，请重新登录';

let server;
let app;
let alice;
let bob;

before(async () => {
  server = await startDevServer();
  [alice, bob] = await aliceAndBob(server);
  await api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: '在吗' } });
  app = await launch({ binary: shippedProgramPath });
  const login = await app.waitForWindow('login');
  await pointAtServer(login, server);
});

after(async () => {
  await app?.kill();
  await server?.close();
});

/** Labels of the windows whose pages exist. */
async function labels() {
  const out = [];
  for (const p of await app.pages()) {
    try {
      const label = await app.labelOf(p);
      if (label) out.push(label);
    } catch {
      // closing
    }
  }
  return out.sort();
}

async function click(page, selector, text, options) {
  const { x, y } = await reachableCentre(page, selector, text);
  await page.mouse.click(x, y, options);
}

/** Types into the focused window as a keyboard would, then Enter. */
async function typeAndEnter(text) {
  await app.xdotool('type', '--delay', '20', text);
  await app.xdotool('key', 'Return');
}

/** Signs in from the login window whose password field has the focus; the home window with
 * bob's conversation in its list. */
async function signInAgain() {
  await typeAndEnter('alice123');
  const home = await app.waitForWindow('home', { timeout: 30000 });
  await home.waitForSelector(`.chat-card[data-from-id="${bob.id}"]`, { timeout: 15000 });
  return home;
}

/** The login window as the end of the session leaves it: the only window, alice's account in
 * its field, the password field focused, one toast. */
async function expectSignInAsked() {
  await waitFor(async () => (await labels()).join() === 'login', { timeout: 20000, message: () => 'the login window alone' });
  const login = await app.waitForWindow('login');
  const shown = await waitFor(
    () =>
      login.evaluate(() => {
        const account = document.querySelector('.custom-username-input input');
        const password = document.querySelector('.custom-pwd-input input');
        const toasts = [...document.querySelectorAll('.toast')].map((t) => t.textContent);
        return account && toasts.length ? { account: account.value, focused: document.activeElement === password, toasts } : null;
      }),
    { message: 'the login form with its toast' },
  );
  assert.deepEqual(shown, { account: 'alice', focused: true, toasts: [TOAST] });
  return login;
}

test('revoked on the server, a click on a pane: the login window, account filled, one toast; signing in again restores the chat list', async () => {
  // The first sign-in as a user makes it (the field typed, Enter pressed).
  const login = await app.waitForWindow('login');
  await click(login, '.custom-username-input input');
  await app.xdotool('type', '--delay', '20', 'alice');
  await click(login, '.custom-pwd-input input');
  let home = await signInAgain();

  // A conversation in a window of its own, besides the hidden windows of the signed-in program.
  await click(home, `.chat-card[data-from-id="${bob.id}"]`, undefined, { button: 'right' });
  await click(home, '.right-click-content .option', '打开独立窗口');
  await app.waitForWindow(`chat-${bob.id}`);
  await waitFor(async () => (await labels()).length >= 5, { message: 'home, its hidden windows and the chat window' });

  await server.control('revoke', { userId: alice.id });
  await click(home, '[data-nav="friend"]');
  await expectSignInAsked();

  home = await signInAgain();
  assert.ok(await home.$(`.chat-card[data-from-id="${bob.id}"] .chat-card-name`));
});

test('the WebSocket refused for the token, with no click: the same end', async () => {
  await waitFor(async () => (await server.control('sockets'))[alice.id] === 1, { message: "alice's WebSocket" });
  await server.control('revoke', { userId: alice.id, dropSockets: true });
  await expectSignInAsked();
  await signInAgain();
});

test('a file upload answered with HTTP 401, the rest of the server still answering: the same end', async () => {
  const home = await app.waitForWindow('home');
  await click(home, `.chat-card[data-from-id="${bob.id}"]`);
  const file = await waitFor(
    () =>
      home.evaluate(() => {
        const button = document.querySelectorAll('.chat-content-send-frame-operation .button-icon-minor')[1]; // 文件
        const r = button?.getBoundingClientRect();
        return r && r.width > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;
      }),
    { message: "the pane's file button" },
  );
  const dir = mkdtempSync(join(tmpdir(), 'session-end-'));
  const path = join(dir, 'report.bin');
  writeFileSync(path, 'a file the server refuses to take');
  await server.control('faults', { path: '/v1/api/message/send/file', kind: 'status', status: 401, count: 1 });
  await home.mouse.click(file.x, file.y);
  await answerDialog(app, '打开', path);
  await expectSignInAsked();
  await server.control('faults', { clear: true });
  rmSync(dir, { recursive: true, force: true });
  await signInAgain();
});
