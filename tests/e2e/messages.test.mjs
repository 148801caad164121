// Bursts of pushed messages into a signed-in home window of the real program: each message
// changes its one card (no whole chat-list fetch), the refreshes it asks for are folded into a few
// requests while the badge and the broadcast cards end exactly where the server is, the host's memory stays flat over a long soak, and a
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
    window.__cards = [];
    const b = window.__TOVEK__;
    const handler = b.transformCallback((e) => window.__lists.push(e.payload));
    await b.invoke('event|listen', { event: 'chat-list', target: { kind: 'Any' }, handler });
    const onCard = b.transformCallback((e) => window.__cards.push(e.payload));
    await b.invoke('event|listen', { event: 'chat-card', target: { kind: 'Any' }, handler: onCard });
  });
  await serverQuiet(server);
});

after(async () => {
  await app?.kill();
  await screen?.stop();
  await server?.close();
});

describe('message bursts', { concurrency: false }, () => {
  test('200 messages: no chat-list and a few unread and card requests; the badge and the last broadcast cards are the server\'s', async () => {
    const command = await app.page('command');
    await command.evaluate(() => { window.__lists = []; window.__cards = []; });
    await server.control('clear-requests', {});
    await burst(200);
    await serverQuiet(server);
    const requests = await server.control('request-counts');
    // A push changes its one card: the whole list (megabytes for a long one) is not fetched.
    assert.equal(requests['/v1/api/chat-list/list'] ?? 0, 0, JSON.stringify(requests));
    const details = Object.entries(requests).filter(([p]) => p.startsWith('/v1/api/chat-list/detail/')).reduce((n, [, c]) => n + c, 0);
    assert.ok(details <= 10, JSON.stringify(requests));
    assert.ok((requests['/v1/api/user/unread'] ?? 0) >= 1 && requests['/v1/api/user/unread'] <= 10, JSON.stringify(requests));
    // The command window's friend list follows the messages too.
    assert.ok((requests['/v1/api/friend/list/flat/unread'] ?? 0) <= 10, JSON.stringify(requests));

    const { tops, others } = await api(server, alice.token, '/v1/api/chat-list/list');
    const served = [...tops, ...others];
    assert.equal((await command.evaluate(() => window.__lists)).length, 0, 'no whole-list broadcast');
    const broadcast = await command.evaluate(() => window.__cards);
    assert.ok(broadcast.length >= 1, `${broadcast.length} card broadcasts`);
    // The last card told of each sender is the server's: its last message and its unread count.
    for (const id of senders) {
      const told = broadcast.filter((c) => String(c.fromId) === String(id)).at(-1);
      const card = served.find((c) => String(c.fromId) === String(id));
      assert.ok(told && card, `a card of ${id}`);
      assert.deepEqual([told.unreadNum, told.lastMsgContent], [card.unreadNum, card.lastMsgContent]);
    }
    const unread = served.reduce((n, item) => n + item.unreadNum, 0);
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
    // The pane draws only the rows near the view: every message is seen by walking it up from the
    // bottom, each drawn stretch consecutive, none drawn twice, until the first is seen.
    const walkUp = (prefix) =>
      home.evaluate(async (p) => {
        const area = document.querySelector('.chat-content-show-frame');
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const seen = new Set();
        const faults = [];
        const until = Date.now() + 30000;
        while (Date.now() < until) {
          await frame();
          const nums = [...area.querySelectorAll('.chat-content-row')].map((r) => r.textContent).filter((t) => t.startsWith(p + ' ')).map((t) => Number(t.slice(p.length + 1)));
          if (nums.some((n, i) => i > 0 && n !== nums[i - 1] + 1)) faults.push(nums.join(','));
          nums.forEach((n) => seen.add(n));
          if (seen.has(1)) break;
          area.scrollTop = Math.max(0, area.scrollTop - area.clientHeight / 2);
          await new Promise((r) => setTimeout(r, 30));
        }
        return { seen: [...seen].sort((a, b) => a - b), faults };
      }, prefix);
    const allOnce = ({ seen, faults }, count) => faults.length === 0 && seen.length === count && seen.every((n, i) => n === i + 1);
    const toBottom = () =>
      home.evaluate(() => {
        const area = document.querySelector('.chat-content-show-frame');
        area.scrollTop = area.scrollHeight;
      });

    await server.control('clear-requests', {});
    await server.control('burst', { toId: alice.id, fromIds: [bob], count: 500, text: '开着' });
    await waitFor(async () => (await pane('开着')).texts.at(-1) === '开着 500', { interval: 50, timeout: 60000, message: 'the 500th bubble' });
    await serverQuiet(server);
    const open = await pane('开着');
    assert.equal(open.texts.at(-1), '开着 500');
    assert.ok(open.bottom, 'the pane at the bottom');
    assert.equal(open.hint, null);
    // The window is focused: the pane asks for marking read, folded into a few requests, and the
    // last of them began after the last message.
    const reads = (await server.control('request-counts'))[`/v1/api/chat-list/read/${bob}`] ?? 0;
    assert.ok(reads >= 1 && reads <= 10, `${reads} mark-read requests`);
    const { tops, others } = await api(server, alice.token, '/v1/api/chat-list/list');
    assert.equal([...tops, ...others].find((c) => String(c.fromId) === String(bob))?.unreadNum, 0);

    const walked = await walkUp('开着');
    assert.ok(allOnce(walked, 500), JSON.stringify({ seen: walked.seen.length, faults: walked.faults.slice(0, 3) }));
    await toBottom();
    await waitFor(async () => (await pane('开着')).bottom, { message: 'back at the bottom' });

    // Scrolled up: the view stays, the hint counts what came.
    const top = await home.evaluate(() => {
      const area = document.querySelector('.chat-content-show-frame');
      area.scrollTop = area.scrollHeight - area.clientHeight - 600;
      return area.scrollTop;
    });
    await waitFor(async () => (await pane('开着')).top === top, { message: 'scrolled up' });
    await server.control('burst', { toId: alice.id, fromIds: [bob], count: 30, text: '翻看' });
    await waitFor(async () => (await pane('翻看')).hint === '30', { timeout: 30000, message: () => 'the hint counting 30' });
    await serverQuiet(server);
    const up = await pane('翻看');
    assert.equal(up.hint, '30');
    assert.equal(up.top, top);
    await toBottom();
    await waitFor(async () => (await pane('翻看')).texts.at(-1) === '翻看 30', { message: 'the newest at the bottom' });
    assert.ok(allOnce(await walkUp('翻看'), 30));
    await toBottom();
    await waitFor(async () => (await pane('翻看')).hint === null, { message: 'the hint gone at the bottom' });
  });
});
