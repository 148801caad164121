// The chat list of a user with 10,000 conversations in the real program: only the cards on
// screen are drawn, the wheel reaches the last one, and an incoming message changes its one card
// (on top, with its badge) without the list being fetched again. The whole list, megabytes, comes
// to the page at an address of the program, not through the bridge's text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, signIn, startDevServer, waitFor } from './harness.mjs';
import { reachableCentre } from './chat-support.mjs';
import { fillUser, pushLive } from '../../bench/fill.mjs';
import { serverQuiet } from './burst-support.mjs';

const CHATS = 10000;
let server;
let app;
let page;
let heavy;

before(async () => {
  server = await startDevServer();
  heavy = await fillUser(server, 'heavy', { friends: CHATS, chats: CHATS });
  app = await launch();
  page = await signIn(app, server, heavy.account, heavy.password);
  await waitFor(async () => (await server.control('sockets'))[heavy.id] > 0, { message: 'the WebSocket' });
});

after(async () => {
  await app?.kill();
  await server?.close();
});

/** The drawn cards' peers in list order, and whether each is inside the list's visible box. */
const drawn = () =>
  page.evaluate(() => {
    const box = document.querySelector('.chat-list-items').getBoundingClientRect();
    return [...document.querySelectorAll('.chat-card')].map((c) => {
      const r = c.getBoundingClientRect();
      return { id: c.dataset.fromId, seen: r.bottom > box.top && r.top < box.bottom };
    });
  });

test('10,000 conversations: the cards on screen are drawn, newest first; the wheel reaches the oldest', async () => {
  const newest = heavy.friendIds.at(-1);
  const oldest = heavy.friendIds[0];
  await waitFor(async () => (await drawn())[0]?.id === newest, { timeout: 30000, message: 'the newest card first' });
  const first = await drawn();
  assert.ok(first.length < 60, `${first.length} cards drawn`);
  assert.ok(first.filter((c) => c.seen).length >= 5, 'a screenful of cards');

  // The user scrolls with the wheel over the list until the end.
  const box = await page.$eval('.chat-list-items', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  await page.mouse.move(box.x, box.y);
  await waitFor(
    async () => {
      await page.mouse.wheel({ deltaY: 200000 });
      return (await drawn()).some((c) => c.id === oldest && c.seen);
    },
    { timeout: 60000, interval: 200, message: 'the oldest card on screen' },
  );
  assert.ok((await drawn()).length < 60);
  // Back to the top for the next case.
  await page.$eval('.chat-list-items', (e) => (e.scrollTop = 0));
  await waitFor(async () => (await drawn())[0]?.id === newest, { message: 'back at the top' });
});

test('the message box, made after the list was told, holds every unread conversation; the list was asked of the server once', async () => {
  const box = await app.waitForWindow('massage-box');
  await waitFor(
    () => box.evaluate((n) => document.querySelector('.message-box-rows')?.style.height === `${70 * n}px`, CHATS),
    { timeout: 30000, message: `${CHATS} unread rows in the message box` },
  );
  await serverQuiet(server);
  assert.equal((await server.control('request-counts'))['/v1/api/chat-list/list'], 1);
});

test('an incoming message puts its one card on top with its badge; no list is fetched', async () => {
  const peer = heavy.friendIds[1];
  await server.control('clear-requests', {});
  pushLive(server, peer, heavy.id, 1);
  await waitFor(
    async () => {
      const [top] = await drawn();
      return top?.id === peer && top.seen && (await page.$eval(`.chat-card[data-from-id="${peer}"] .chat-card-badge`, (e) => e.textContent).catch(() => null)) === '2';
    },
    { timeout: 30000, message: 'the card on top with 2 unread' },
  );
  assert.equal(await page.$eval(`.chat-card[data-from-id="${peer}"] .chat-card-preview`, (e) => e.textContent), '实时 1');
  // What every window asked for the message, once they are done.
  await serverQuiet(server);
  const counts = await server.control('request-counts');
  assert.equal(counts['/v1/api/chat-list/list'] ?? 0, 0);
  assert.equal(counts['/v1/api/friend/list/flat/unread'] ?? 0, 0);
});

test('the whole list, asked for again by pinning a card, is read at an address of the program once and then no longer served', async () => {
  const peer = heavy.friendIds.at(-2);
  await page.evaluate(() => {
    const open = XMLHttpRequest.prototype.open;
    window.__opened = [];
    XMLHttpRequest.prototype.open = function (method, address, ...rest) {
      window.__opened.push(String(address));
      return open.call(this, method, address, ...rest);
    };
  });
  await server.control('clear-requests', {});
  const card = await reachableCentre(page, `.chat-card[data-from-id="${peer}"]`);
  await page.mouse.click(card.x, card.y, { button: 'right' });
  const pin = await reachableCentre(page, '.right-click-content .option', '置顶');
  await page.mouse.click(pin.x, pin.y);
  await waitFor(
    () => page.evaluate((id) => document.querySelector('.chat-list-items-label')?.textContent === '置顶' && document.querySelector('.chat-card')?.dataset.fromId === id, peer),
    { timeout: 30000, message: 'the pinned card on top of the list loaded again' },
  );
  assert.equal((await server.control('request-counts'))['/v1/api/chat-list/list'], 1);
  const served = await page.evaluate(() => window.__opened.filter((a) => a.startsWith(location.origin + '/.published/')));
  assert.equal(served.length, 1, JSON.stringify(served));
  // Read once, it is released: the address answers nothing now.
  const again = await page.evaluate(
    (address) =>
      new Promise((resolve) => {
        const r = new XMLHttpRequest();
        r.open('GET', address);
        r.onload = () => resolve(r.status);
        r.onerror = () => resolve('error');
        r.send();
      }),
    served[0],
  );
  assert.equal(again, 'error');
});
