// One heavy user's data in the real program: a conversation of thousands of messages keeps a
// bounded number of message elements in the document while the user scrolls back through its
// history and returns to the newest; the long lists (friends, friend search hits, notices,
// talks) draw only what is on screen and still work with the mouse and keys. The server is
// filled through its own state (bench/fill.mjs).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, startDevServer, startDisplay, waitFor } from './harness.mjs';
import { reachableCentre, signIn } from './chat-support.mjs';
import { addFriends, addRequests, addUsers, fillMessages, fillUser, pushLive } from '../../bench/fill.mjs';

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
  // As many system notices, "通知 1" the oldest (shown last).
  const start = Date.now() - NOTICES * 60000;
  for (let n = 1; n <= NOTICES; n++) {
    server.state.systemNotices.push({ id: server.state.nextId(), userId: heavy.id, createTime: new Date(start + n * 60000).toISOString(), text: `通知 ${n}`, img: null, read: false });
  }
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

/** Turns the wheel over the middle of `selector` until `done()` answers truthy; returns that. */
async function wheelUntil(selector, deltaY, done, message) {
  const box = await (await page.$(selector)).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  return waitFor(
    async () => {
      const seen = await done();
      if (!seen) await page.mouse.wheel({ deltaY });
      return seen;
    },
    { timeout: 120000, interval: 20, message },
  );
}

const count = (selector) => page.evaluate((s) => document.querySelectorAll(s).length, selector);

/** Turns the wheel over `scroller` until an element under `named` reads `text`, and checks that
 * at most `bound` elements `drawn` stood in the document meanwhile. */
async function wheelToText(scroller, deltaY, drawn, named, text, bound) {
  let most = 0;
  await wheelUntil(scroller, deltaY, async () => {
    most = Math.max(most, await count(drawn));
    return page.evaluate((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent === t), named, text);
  }, `${text} drawn`);
  assert.ok(most <= bound, `at most ${bound} ${drawn} drawn, saw ${most}`);
}

describe('long lists draw what is on screen', () => {
  // Cards drawn at most: a screenful and a margin, however long the list.
  const BOUND = 60;

  test(`${FRIENDS} friends: the group opens with a click, the last friend is reached by the wheel and by the search, and opens with a click`, async () => {
    await click('[data-nav="friend"]');
    await page.waitForSelector('.friend-list .accordion-title');
    assert.equal(await count('.friend-card'), 0, 'a closed group draws no friend');
    await click('.accordion-title .ellipsis', '我的好友');
    await page.waitForSelector('.friend-card');
    const last = `${heavy.account}-f好友${FRIENDS}`;
    await wheelToText('.friend-list-items', 1500, '.friend-card', '.friend-card-name', last, BOUND);
    await click('.friend-card-name', last);
    await page.waitForFunction((n) => document.querySelector('.friend-content .info-name')?.textContent === n, {}, last);

    // The search: typed with the keyboard; every friend matches "好友", the last one is reached.
    await click('.friend-list-top .custom-search-input input');
    await page.keyboard.type('好友');
    await page.waitForSelector('.friend-search-card');
    await wheelUntil('.friend-list-items', 1500, () =>
      page.evaluate((n) => [...document.querySelectorAll('.friend-search-card-content-item.name')].some((e) => e.textContent === n), last),
    'the last hit drawn');
    assert.ok((await count('.friend-search-card')) <= BOUND);
    await click('.friend-search-card-content-item.name', last);
    // A hit starts the chat with that friend.
    await page.waitForFunction((n) => document.querySelector('.chat-content-name')?.textContent === n, {}, last);
  });

  test('back on the friends pane its groups show closed, then with a friend added while the pane was away', async () => {
    // The case before ended in the chat pane.
    await page.waitForSelector('.chat-content-name');
    const [late] = addUsers(server, 'late', 1);
    addFriends(server, heavy.id, [late]);
    await click('[data-nav="friend"]');
    await page.waitForSelector('.friend-list .accordion-title');
    await page.waitForFunction((n) => document.querySelector('.accordion-title')?.textContent === `我的好友（${n}）`, {}, FRIENDS + 1);
    assert.equal(await count('.friend-card'), 0, 'the group closed');
    await click('.accordion-title .ellipsis', '我的好友');
    await wheelToText('.friend-list-items', 1500, '.friend-card', '.friend-card-name', 'late好友1', BOUND);
    await click('.friend-card-name', 'late好友1');
    await page.waitForFunction(() => document.querySelector('.friend-content .info-name')?.textContent === 'late好友1');
  });

  test(`${NOTICES} friend requests: the last one is reached by the wheel and 同意 answers it`, async () => {
    await click('[data-nav="notify"]');
    await click('.notify-list-item', '好友通知');
    await page.waitForSelector('.friend-notify-item');
    // Newest first: the first request sent is the last.
    const first = `我是${heavy.account}-r-1`;
    await wheelToText('.friend-notify-content', 3000, '.friend-notify-item', '.friend-notify-item-message', first, BOUND);
    const rowOf = `[...document.querySelectorAll('.friend-notify-item')].find((e) => e.querySelector('.friend-notify-item-message').textContent === ${JSON.stringify(first)})`;
    const button = await page.evaluate(`(() => { const b = ${rowOf}.querySelector('.custom-button').getBoundingClientRect(); return { x: b.x + b.width / 2, y: b.y + b.height / 2 }; })()`);
    await page.mouse.click(button.x, button.y);
    await page.waitForFunction(`${rowOf}?.querySelector('.friend-notify-item-right').textContent === '已同意'`);
    assert.ok(server.state.isFriend(heavy.id, server.state.userByAccount(`${heavy.account}-r-1`).id));
  });

  test('back on the friend requests, a request that came while they were away shows first', async () => {
    await click('[data-nav="chat"]');
    await page.waitForSelector('.chat-list-items .chat-card');
    addRequests(server, heavy.id, 'later', 1);
    await click('[data-nav="notify"]');
    await click('.notify-list-item', '好友通知');
    await page.waitForFunction(() => document.querySelector('.friend-notify-item-message')?.textContent === '我是later-1');
    assert.equal(await page.$eval('.friend-notify-item-right', (e) => e.textContent), '同意');
  });

  test(`${TALKS} talks: paged in by the wheel, few drawn; back from a talk's details it shows the same place without a request`, async () => {
    await click('[data-nav="talk"]');
    await page.waitForSelector('.talks .talk');
    // Far enough down that some 120 talks are held.
    let most = 0;
    await wheelUntil('.talks', 2000, async () => {
      most = Math.max(most, await count('.talks .talk'));
      return page.evaluate(() => [...document.querySelectorAll('.talks [data-index]')].some((r) => Number(r.dataset.index) >= 120));
    }, 'the 120th talk drawn');
    assert.ok(most <= BOUND, `at most ${BOUND} talks drawn, saw ${most}`);
    await page.mouse.wheel({ deltaY: -700 });
    // The first talk whose top is inside the view, opened by a click on its text.
    const seen = () =>
      page.evaluate(() => {
        const el = document.querySelector('.talks');
        const box = el.getBoundingClientRect();
        const card = [...el.querySelectorAll('.talk')].find((c) => c.getBoundingClientRect().top >= box.top);
        const text = card.querySelector('.talk-content-text').getBoundingClientRect();
        return {
          text: card.querySelector('.talk-content-text').textContent,
          top: Math.round(card.getBoundingClientRect().top),
          at: { x: text.x + Math.min(text.width / 2, 40), y: text.y + text.height / 2 },
          scrollTop: el.scrollTop,
        };
      });
    const before = await waitFor(async () => {
      const a = await seen();
      await new Promise((r) => setTimeout(r, 150)); // settled: the same twice
      const b = await seen();
      return JSON.stringify(a) === JSON.stringify(b) ? b : null;
    }, { message: 'the list at rest' });
    await server.control('clear-requests', {});
    // Where it stands, untouched by any scrolling into view: the list is left as it was seen.
    await page.mouse.click(before.at.x, before.at.y);
    await page.waitForSelector('.talk-back');
    await click('.talk-back [role=button]');
    await waitFor(async () => {
      const now = await seen().catch(() => null);
      return now && now.text === before.text && Math.abs(now.top - before.top) <= 2;
    }, { message: () => `the talk ${before.text} at ${before.top} again` });
    const asked = await server.control(`requests?path=${encodeURIComponent('/v1/api/talk/list')}`);
    assert.deepEqual(asked, []);
  });

  test(`the chat list's search: ${FRIENDS} hits, few drawn; the last is reached by the wheel and opens its conversation`, async () => {
    await click('[data-nav="chat"]');
    await click('.chat-list-top .custom-search-input input');
    await page.keyboard.type('好友');
    await page.waitForSelector('.chat-list-items .friend-search-card');
    const last = `${heavy.account}-f好友${FRIENDS}`;
    await wheelToText('.chat-list-items', 1500, '.chat-list-items .friend-search-card', '.chat-list-items .friend-search-card-content-item.name', last, BOUND);
    await click('.chat-list-items .friend-search-card-content-item.name', last);
    await page.waitForFunction((n) => document.querySelector('.chat-content-name')?.textContent === n, {}, last);
    assert.equal(await page.$eval('.chat-list-top .custom-search-input input', (e) => e.value), '');
  });

  test(`${NOTICES} system notices: side by side as the maximised window's width holds them, few drawn; the oldest reached by the wheel`, async () => {
    await click('[data-nav="notify"]');
    await click('.notify-list-item', '系统通知');
    await page.waitForSelector('.system-notify-item');
    await click('.window-operation [aria-label="最大化"]');
    /** The drawn rows, and how many notices of 440 px (with their margins) the content's width holds. */
    const layout = () =>
      page.evaluate(() => {
        const content = document.querySelector('.system-notify-content');
        const box = content.getBoundingClientRect();
        const style = getComputedStyle(content);
        const holds = Math.floor((content.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)) / 440);
        const rows = [...content.querySelectorAll('.system-notify-row')].map((r) =>
          [...r.querySelectorAll('.system-notify-item')].map((i) => {
            const b = i.getBoundingClientRect();
            return { top: Math.round(b.top), inside: b.left >= box.left && b.right <= box.left + content.clientWidth };
          }));
        return { holds, rows };
      });
    const wide = await waitFor(async () => {
      const l = await layout();
      return l.holds >= 2 && l.rows[0]?.length === l.holds ? l : null;
    }, { message: 'the notices side by side in the maximised window' });
    for (const row of wide.rows.slice(0, -1)) {
      assert.equal(row.length, wide.holds);
      assert.ok(row.every((n) => n.top === row[0].top && n.inside), JSON.stringify(row));
    }
    await wheelToText('.system-notify-content', 3000, '.system-notify-item', '.system-notify-item-text', '通知 1', BOUND);
  });
});
