// Bursts of pushed messages into a signed-in home window of the real program: the refreshes that
// each message asks for are folded into a few requests while the badge and the broadcast chat
// list end exactly where the server is, and the host's memory stays flat over a long soak.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, startDevServer, startDisplay, waitFor } from './harness.mjs';
import { settledPssKiB } from './process-stats.mjs';
import { api, chatBadge, openHomeAs } from './burst-support.mjs';

let server;
let screen;
let app;
let home;
let alice;
let senders;

/** Waits until the server has seen no API request for a second. */
async function quiet() {
  let last = '';
  await waitFor(async () => {
    const now = JSON.stringify(await server.control('request-counts'));
    const same = now === last;
    last = now;
    return same;
  }, { interval: 1000, timeout: 60000, message: 'no more requests' });
}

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
  await quiet();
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
    await quiet();
    const requests = await server.control('request-counts');
    assert.ok(requests['/v1/api/chat-list/list'] <= 10, JSON.stringify(requests));
    assert.ok(requests['/v1/api/user/unread'] <= 10, JSON.stringify(requests));

    const { tops, others } = await api(server, alice.token, '/v1/api/chat-list/list');
    const lists = await command.evaluate(() => window.__lists);
    assert.ok(lists.length >= 1 && lists.length <= 10, `${lists.length} broadcasts`);
    assert.deepEqual(lists.at(-1), [...tops, ...others]);
    const unread = lists.at(-1).reduce((n, item) => n + item.unreadNum, 0);
    assert.equal(String(unread), await chatBadge(home));
  });

  test('soak: 10,000 messages leave the host\'s memory where it was after the first 500', async (t) => {
    await burst(500);
    await quiet();
    const early = await settledPssKiB(app.pid, { readings: 8, intervalMs: 500 });
    // In one go: what a burst leaves behind grows with the backlog it builds up.
    await burst(9500);
    await quiet();
    const late = await settledPssKiB(app.pid, { readings: 8, intervalMs: 500 });
    const growthMiB = (late - early) / 1024;
    t.diagnostic(`host PSS after 500 messages ${(early / 1024).toFixed(1)} MiB, after 10,000 ${(late / 1024).toFixed(1)} MiB`);
    // The figure to expect is within 20 MiB; the bound leaves room for a loaded machine.
    assert.ok(growthMiB < 40, `the host grew by ${growthMiB.toFixed(1)} MiB`);
  });
});
