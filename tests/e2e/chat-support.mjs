// Two signed-in programs on one display, A and B, friends on the development chat server, each
// with the conversation with the other open in its home window's pane. Shared by the chat E2E
// files.
import assert from 'node:assert/strict';
import { launchTogether, signIn as signInAs, sleep, startDevServer, waitFor } from './harness.mjs';

/** Signs in through the login window, pointed at the test server first, and waits for the
 * settings in storage. */
export async function signIn(app, server, account, password) {
  const page = await signInAs(app, server, account, password);
  // The settings are mirrored into storage at start-up; the send key is read from there.
  await waitFor(() => page.evaluate(() => Object.keys(localStorage).some((k) => /^user\d+$/.test(k) && JSON.parse(localStorage.getItem(k))['user-sets'])), {
    message: 'the settings in storage',
  });
  return page;
}

/** Makes alice (爱丽丝, password alice123) and bob (鲍勃, bob123), friends, on a test server:
 * [alice, bob], each {id, account, name, token}. */
export async function aliceAndBob(server) {
  const users = await server.control('users', {
    users: [
      { account: 'alice', password: 'alice123', name: '爱丽丝' },
      { account: 'bob', password: 'bob123', name: '鲍勃' },
    ],
  });
  await server.control('friends', { a: users[0].id, b: users[1].id });
  return users;
}

/**
 * Starts the server and two programs; signs in A (alice) and B (bob), friends. options.env goes
 * to both programs. Returns {server, a, b, close()}, each side {app, page, user: {id, token, name}}.
 */
export async function startPair(options = {}) {
  const server = await startDevServer();
  const users = await aliceAndBob(server);
  let together;
  try {
    together = await launchTogether(2, { env: options.env });
    const [appA, appB] = together.apps;
    const pageA = await signIn(appA, server, 'alice', 'alice123');
    const pageB = await signIn(appB, server, 'bob', 'bob123');
    const a = { app: appA, page: pageA, user: users[0] };
    const b = { app: appB, page: pageB, user: users[1] };
    return {
      server,
      display: together.display,
      a,
      b,
      async close() {
        await together.kill();
        await server.close();
      },
    };
  } catch (e) {
    await together?.kill();
    await server.close();
    throw e;
  }
}

/** A call of the chat server's API as a user; its data, or a throw when refused. */
export async function api(server, user, path, body) {
  const r = await fetch(server.httpUrl + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json', 'x-token': user.token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = await r.json();
  assert.equal(envelope.code, 0, `${path}: ${JSON.stringify(envelope)}`);
  return envelope.data;
}

/** Opens the conversation with peer in the home window's pane (`chat-list-jump`, as the message
 * box does), and waits for its first page. A jump to the conversation already open leaves the
 * pane as it is; to start it afresh, the user leaves the chat page and comes back. */
export async function openConversation(side, peer) {
  const item = { id: 'c' + peer.id, fromId: peer.id, name: peer.name, remark: '', portrait: '', updateTime: '', lastMsgContent: { type: 'text', content: '' }, unreadNum: 0, isTop: false };
  if ((await side.page.evaluate(() => document.querySelector('.chat-content-name')?.textContent ?? null)) === peer.name) {
    await side.page.click('[data-nav="friend"]');
    await side.page.waitForFunction(() => !document.querySelector('.chat-content-name'));
  }
  await side.page.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-list-jump', payload }), item);
  await side.page.waitForFunction((name) => document.querySelector('.chat-content-name')?.textContent === name, {}, peer.name);
}

/** The pane's messages: id, bubble kind (its class), own side, text. */
export function bubbles(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.chat-content-item')].map((item) => {
      const bubble = item.querySelector('.chat-content-row > *');
      return {
        id: item.dataset.msgId,
        kind: bubble ? bubble.className.replace(/ right$/, '') : '',
        right: !!bubble && bubble.classList.contains('right'),
        text: bubble ? bubble.textContent : '',
      };
    }),
  );
}

/** Waits until the pane shows a message matching fn; returns it. */
export async function waitForBubble(page, fn, message = 'a message') {
  return waitFor(async () => (await bubbles(page)).find(fn), { timeout: 20000, message });
}

/** Answers the file dialog titled `title` of an app by typing a full path into it; with
 * `closed`, also waits until the dialog has gone. */
export async function answerDialog(app, title, filePath, { closed = false } = {}) {
  const find = async () => (await app.xdotool('search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', `^${title}$`)).trim().split('\n')[0];
  const win = await waitFor(() => find().catch(() => null), { message: `the dialog ${title}` });
  // Two programs may share the display: the dialog is brought forward and given the keyboard.
  await app.xdotool('windowactivate', win).catch(() => {});
  await waitFor(async () => (await app.xdotool('getwindowfocus')).trim() === win, { message: `the dialog ${title} given the keyboard` });
  await app.xdotool('key', 'ctrl+a');
  await app.xdotool('type', '--delay', '5', filePath);
  await app.xdotool('key', 'Return');
  if (closed) await waitFor(() => find().then(() => false, () => true), { message: `the dialog ${title} closed` });
}

/** The centre of the first element under selector (whose text is text, if given), once a press
 * there would reach it (not while a group still slides open over it). */
export async function reachableCentre(page, selector, text) {
  const box = await waitFor(
    async () => {
      const h = await page.evaluateHandle(
        (sel, t) => [...document.querySelectorAll(sel)].find((e) => t === undefined || e.textContent === t) ?? null,
        selector,
        text,
      );
      const el = h.asElement();
      if (!el) return null;
      await el.evaluate((e) => e.scrollIntoView({ block: 'nearest' }));
      const b = await el.boundingBox();
      if (!b || b.width === 0 || b.height === 0) return null;
      const reachable = await el.evaluate((e, x, y) => e.contains(document.elementFromPoint(x, y)), b.x + b.width / 2, b.y + b.height / 2);
      return reachable ? b : null;
    },
    { timeout: 10000, message: () => `${selector} ${text ?? ''} on screen` },
  );
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}
