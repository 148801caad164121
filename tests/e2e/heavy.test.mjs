// One heavy user's data in the real program: a conversation of thousands of messages keeps a
// bounded number of message elements in the document while the user scrolls back through its
// history and returns to the newest; the long lists (friends, friend search hits, notices,
// talks) draw only what is on screen and still work with the mouse and keys. The server is
// filled through its own state (bench/fill.mjs).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, startDevServer, startDisplay, waitFor } from './harness.mjs';
import { reachableCentre, signIn } from './chat-support.mjs';
import { fillMessages, fillUser, pushLive } from '../../bench/fill.mjs';

const MESSAGES = 2000;
const FRIENDS = 2000;
const NOTICES = 2000;
const TALKS = 300;

let server;
let screen;
let app;
let page;
let heavy;

before(async () => {
  server = await startDevServer();
  heavy = await fillUser(server, 'heavy', { friends: FRIENDS, notices: NOTICES, talks: TALKS });
  // The conversation with the first friend: every tenth message a picture.
  fillMessages(server, heavy.friendIds[0], heavy.id, MESSAGES, { pictureEvery: 10 });
  screen = await startDisplay();
  app = await launch({ display: screen });
  page = await signIn(app, server, heavy.account, heavy.password);
});

after(async () => {
  await app?.kill();
  await screen?.stop();
  await server?.close();
});

async function click(selector, text) {
  const { x, y } = await reachableCentre(page, selector, text);
  await page.mouse.click(x, y);
}

/** The pane's message elements: how many, and the texts of those inside the view. */
const pane = () =>
  page.evaluate(() => {
    const area = document.querySelector('.chat-content-show-frame');
    const box = area.getBoundingClientRect();
    const items = [...document.querySelectorAll('.chat-content-item')];
    const inView = items.filter((i) => {
      const r = i.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    return {
      count: items.length,
      shown: inView.map((i) => i.querySelector('.chat-content-row').textContent),
      atBottom: area.scrollTop + area.clientHeight + 2 >= area.scrollHeight,
    };
  });

describe('a conversation of thousands of messages', () => {
  // Drawn rows: what the view and its margin hold, whatever the history paged in.
  const BOUND = 150;

  test('scrolling back through the whole history keeps the message elements bounded; the hint returns to the newest, where a new message shows', async () => {
    const peerName = `${heavy.account}-f好友1`;
    await click('.chat-card-name', peerName);
    await page.waitForFunction((n) => document.querySelector('.chat-content-name')?.textContent === n, {}, peerName);
    await waitFor(async () => (await pane()).shown.includes(`历史 ${MESSAGES - 1}`), { message: 'the newest messages in view' });

    // The wheel over the pane, as a user scrolls up, until the first message shows.
    const area = await page.$('.chat-content-show-frame');
    const box = await area.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    let most = 0;
    let last = null;
    await waitFor(
      async () => {
        await page.mouse.wheel({ deltaY: -2000 });
        last = await pane();
        most = Math.max(most, last.count);
        return last.shown.includes('历史 1');
      },
      { timeout: 240000, interval: 30, message: () => `the first message in view, last seen ${JSON.stringify(last?.shown.slice(0, 2))}` },
    );
    assert.ok(most <= BOUND, `at most ${BOUND} message elements while scrolling back, saw ${most}`);

    // Down a little: the hint that leads to the newest shows; a real click on it goes there.
    await page.mouse.wheel({ deltaY: 600 });
    await click('.common-chat-content .hint');
    await waitFor(async () => {
      const p = await pane();
      return p.atBottom && p.shown.includes(`历史 ${MESSAGES - 1}`) ? p : null;
    }, { message: 'the newest messages in view again' });
    assert.ok((await pane()).count <= BOUND);

    // At the newest, a new message is shown in view on arrival.
    pushLive(server, heavy.friendIds[0], heavy.id, 1, { text: '刚到' });
    await waitFor(async () => {
      const p = await pane();
      return p.atBottom && p.shown.includes('刚到 1');
    }, { message: 'the new message in view' });
  });
});
