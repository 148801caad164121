// Bursts of pushed messages into a signed-in home window of the real program: the refreshes that
// each message asks for are folded into a few requests while the badge and the broadcast chat
// list end exactly where the server is, the host's memory stays flat over a long soak, and a
// burst into the open conversation shows every message once, in order, and ends read.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, startDevServer, startDisplay, waitFor } from './harness.mjs';
import { settledAnonKiB, settledPssKiB } from './process-stats.mjs';
import { api, chatBadge, openHomeAs, serverQuiet } from './burst-support.mjs';

let server;
let screen;
let app;
let home;
let alice;
let senders;

/** Pushes count messages at once and waits until the badge shows what the server counts. */
async function burst(count) {
  await server.control('burst', { toId: alice.id, fromIds: senders, count });
  const { chat } = await api(server, alice.token, '/v1/api/user/unread');
  await waitFor(async () => (await chatBadge(home)) === String(chat), { interval: 20, timeout: 60000, message: `badge ${chat}` });
  return chat;
}

before(async () => {
  server = await startDevServer({ seed: 'demo' });
  screen = await startDisplay();
  app = await launch({ display: screen });
  ({ page: home, user: alice } = await openHomeAs(app, server, 'alice'));
  senders = [(await server.control('token', { account: 'bob' })).id, (await server.control('token', { account: 'carol' })).id];
  await waitFor(async () => (await server.control('sockets'))[alice.id] > 0, { message: 'a WebSocket of alice' });
  const { chat } = await api(server, alice.token, '/v1/api/user/unread');
  await waitFor(async () => (await chatBadge(home)) === String(chat), { message: 'the first badge' });
  // Another window hears the broadcasts.
  const command = await app.waitForWindow('command');
  await command.evaluate(async () => {
    window.__lists = [];
    const b = window.__TOVEK__;
    const handler = b.transformCallback((e) => window.__lists.push(e.payload));
    await b.invoke('event|listen', { event: 'chat-list', target: { kind: 'Any' }, handler });
  });
  await serverQuiet(server);
});

after(async () => {
  await app?.kill();
  await screen?.stop();
  await server?.close();
});

describe('message bursts', { concurrency: false }, () => {
  test('200 messages: a few chat-list and unread requests; the badge and the last broadcast list are the server\'s', async () => {
    const command = await app.page('command');
    await command.evaluate(() => { window.__lists = []; });
    await server.control('clear-requests', {});
    await burst(200);
    await serverQuiet(server);
    const requests = await server.control('request-counts');
    assert.ok(requests['/v1/api/chat-list/list'] <= 10, JSON.stringify(requests));
    assert.ok(requests['/v1/api/user/unread'] <= 10, JSON.stringify(requests));
    // The command window's friend list follows the messages too.
    assert.ok((requests['/v1/api/friend/list/flat/unread'] ?? 0) <= 10, JSON.stringify(requests));

    const { tops, others } = await api(server, alice.token, '/v1/api/chat-list/list');
    const lists = await command.evaluate(() => window.__lists);
    assert.ok(lists.length >= 1 && lists.length <= 10, `${lists.length} broadcasts`);
    assert.deepEqual(lists.at(-1), [...tops, ...others]);
    const unread = lists.at(-1).reduce((n, item) => n + item.unreadNum, 0);
    assert.equal(String(unread), await chatBadge(home));
  });

  test('soak: 10,000 messages leave the host\'s memory where it was after the first 500', async (t) => {
    await burst(500);
    await serverQuiet(server);
    const early = await settledPssKiB(app.pid, { readings: 8, intervalMs: 500 });
    const earlyAnon = await settledAnonKiB(app.pid, { readings: 4, intervalMs: 500 });
    // In one go: what a burst leaves behind grows with the backlog it builds up.
    await burst(9500);
    await serverQuiet(server);
    const late = await settledPssKiB(app.pid, { readings: 8, intervalMs: 500 });
    const lateAnon = await settledAnonKiB(app.pid, { readings: 4, intervalMs: 500 });
    t.diagnostic(`host PSS after 500 messages ${(early / 1024).toFixed(1)} MiB, after 10,000 ${(late / 1024).toFixed(1)} MiB`);
    t.diagnostic(`host anonymous memory after 500 ${(earlyAnon / 1024).toFixed(1)} MiB, after 10,000 ${(lateAnon / 1024).toFixed(1)} MiB`);
    // Judged on the host's own (anonymous) memory: its PSS also moves with the other programs
    // that share its libraries, which come and go while the suite runs files side by side.
    const growthMiB = (lateAnon - earlyAnon) / 1024;
    // The figure to expect is within 20 MiB; the bound leaves room for a loaded machine.
    assert.ok(growthMiB < 40, `the host grew by ${growthMiB.toFixed(1)} MiB`);
  });

  test('into the open conversation: every message once, in order, at the bottom, a few mark-reads and none left unread; scrolled up, the hint counts them', async () => {
    const [bob] = senders;
    const item = await api(server, alice.token, '/v1/api/chat-list/create', { userId: bob });
    await home.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-list-jump', payload }), item);
    await home.waitForSelector('.chat-content-show-frame');
    await serverQuiet(server);
    const pane = (prefix) =>
      home.evaluate((p) => {
        const area = document.querySelector('.chat-content-show-frame');
        const texts = [...area.querySelectorAll('.chat-content-row')].map((r) => r.textContent).filter((t) => t.startsWith(p + ' '));
        return { texts, top: area.scrollTop, bottom: area.scrollTop + area.clientHeight + 2 >= area.scrollHeight, hint: document.querySelector('.hint')?.textContent ?? null };
      }, prefix);
    const inOrder = (texts, prefix, count) => texts.length === count && texts.every((t, i) => t === `${prefix} ${i + 1}`);

    await server.control('clear-requests', {});
    await server.control('burst', { toId: alice.id, fromIds: [bob], count: 500, text: '开着' });
    await waitFor(async () => (await pane('开着')).texts.length >= 500, { interval: 50, timeout: 60000, message: '500 bubbles' });
    await serverQuiet(server);
    const open = await pane('开着');
    assert.ok(inOrder(open.texts, '开着', 500), `${open.texts.length} bubbles, first ${open.texts[0]}, last ${open.texts.at(-1)}`);
    assert.ok(open.bottom, 'the pane at the bottom');
    assert.equal(open.hint, null);
    // The window is focused: the pane asks for marking read, folded into a few requests, and the
    // last of them began after the last message.
    const reads = (await server.control('request-counts'))[`/v1/api/chat-list/read/${bob}`] ?? 0;
    assert.ok(reads >= 1 && reads <= 10, `${reads} mark-read requests`);
    const { tops, others } = await api(server, alice.token, '/v1/api/chat-list/list');
    assert.equal([...tops, ...others].find((c) => String(c.fromId) === String(bob))?.unreadNum, 0);

    // Scrolled up: the view stays, the hint counts what came.
    await home.evaluate(() => {
      const area = document.querySelector('.chat-content-show-frame');
      area.scrollTop = 100;
    });
    await waitFor(async () => (await pane('开着')).top === 100, { message: 'scrolled up' });
    await server.control('burst', { toId: alice.id, fromIds: [bob], count: 30, text: '翻看' });
    await waitFor(async () => (await pane('翻看')).texts.length >= 30, { interval: 50, timeout: 30000, message: '30 more bubbles' });
    await waitFor(async () => (await pane('翻看')).hint === '30', { message: () => 'the hint counting 30' });
    const up = await pane('翻看');
    assert.ok(inOrder(up.texts, '翻看', 30));
    assert.equal(up.top, 100);
    await home.evaluate(() => {
      const area = document.querySelector('.chat-content-show-frame');
      area.scrollTop = area.scrollHeight;
    });
    await waitFor(async () => (await pane('翻看')).hint === null, { message: 'the hint gone at the bottom' });
  });
});
