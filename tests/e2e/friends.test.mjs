// The friends page in the real program: two users, two programs on one display, one development
// chat server. A finds B and asks to be friends, B accepts, and A works with groups, remark,
// special care, the details card's buttons and finally deletes B.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, startDevServer, startDisplay, waitFor, signIn as signInAs } from './harness.mjs';
import { api as serverApi, reachableCentre } from './chat-support.mjs';

let server;
let screen;
const A = { account: 'amy', password: 'amy-pw', name: '艾米' };
const B = { account: 'ben', password: 'ben-pw', name: '<b>本</b>' }; // a name that is markup
let apps = [];
let pageA;
let pageB;

const control = (name, body) => server.control(name, body);

/** A call of the chat server's API with a session of the server's own (not the program's). */
const api = async (user, path, body) => serverApi(server, await control('token', { account: user.account }), path, body);

/** Bodies of the API requests made to path since the last clear. */
async function sent(path) {
  return (await control(`requests?path=${encodeURIComponent(path)}`)).map((r) => JSON.parse(r.body || 'null'));
}

const signIn = (app, { account, password }) => signInAs(app, server, account, password);

async function click(page, selector, text, button = 'left') {
  const { x, y } = await reachableCentre(page, selector, text);
  await page.mouse.click(x, y, { button });
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));

async function waitTexts(page, selector, expected) {
  let last;
  await waitFor(
    async () => {
      last = await texts(page, selector);
      return JSON.stringify(last) === JSON.stringify(expected);
    },
    { timeout: 10000, message: () => `${selector} to be ${JSON.stringify(expected)}, last ${JSON.stringify(last)}` },
  );
}

/** Shows the friends page afresh (leaving it drops its state; coming back loads it). */
async function openFriends(page) {
  await click(page, '[data-nav="chat"]');
  await page.waitForFunction(() => location.pathname === '/home/chat');
  await click(page, '[data-nav="friend"]');
  await page.waitForSelector('.friend-list');
}

async function openGroup(page, name) {
  const open = await page.evaluate(
    (n) => [...document.querySelectorAll('.accordion-title')].find((t) => t.querySelector('.ellipsis').textContent === n)?.classList.contains('open'),
    name,
  );
  if (!open) await click(page, '.accordion-title .ellipsis', name);
}

/** The friends whose cards show whole inside the open part of a group. */
const shownCards = (page, group) => page.evaluate((g) => {
  const title = [...document.querySelectorAll('.accordion-title')].find((t) => t.querySelector('.ellipsis').textContent === g);
  const box = title.nextElementSibling.getBoundingClientRect();
  return [...title.nextElementSibling.querySelectorAll('.friend-card')]
    .filter((c) => {
      const r = c.getBoundingClientRect();
      return r.height > 0 && r.top >= box.top && r.bottom <= box.bottom;
    })
    .map((c) => c.dataset.friendId);
}, group);

async function groupMenu(page, group, item) {
  await click(page, '.accordion-title .ellipsis', group, 'right');
  await click(page, '.right-click-content .option', item);
}

async function friendMenu(page, item) {
  await click(page, '.friend-content .button-icon-minor');
  await click(page, '.right-click-content .option', item);
}

/** Replaces the text of the focused field as a user does: select all, then type. */
async function retype(page, text) {
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.keyboard.type(text);
}

const detailsOf = (user, peer) => api(user, `/v1/api/friend/details/${peer.id}`);
const toasts = (page) => texts(page, '.toast');

before(async () => {
  server = await startDevServer();
  for (const u of [A, B]) Object.assign(u, await control('users', { account: u.account, password: u.password, name: u.name }));
  screen = await startDisplay();
  apps = await Promise.all([launch({ display: screen }), launch({ display: screen })]);
  pageA = await signIn(apps[0], A);
  pageB = await signIn(apps[1], B);
});

after(async () => {
  await Promise.all(apps.map((app) => app.kill()));
  await screen?.stop();
  await server?.close();
});

describe('friends', { concurrency: false }, () => {
  test('A finds B, sends a request with a text; B accepts; both lists show each other', async () => {
    await openFriends(pageA);
    await waitTexts(pageA, '.accordion-title', ['我的好友（0）']);
    await click(pageA, '.friend-list-top-title-end .button-icon-minor');
    await click(pageA, '.right-click-content .option', '添加好友');
    await pageA.waitForSelector('.user-search-modal');
    assert.equal(await pageA.$eval('.user-search-modal-content', (e) => e.textContent), '请输入关键词吧~');
    await pageA.click('.user-search-modal input');
    await pageA.keyboard.type('ben');
    await waitTexts(pageA, '.user-search-modal-content-item-name', [B.name]);
    // The hit fits the dialog's width: nothing to scroll sideways.
    const sideways = await pageA.$eval('.user-search-modal-content', (e) => ({ overflow: e.scrollWidth - e.clientWidth, bar: e.offsetHeight - e.clientHeight }));
    assert.deepEqual(sideways, { overflow: 0, bar: 0 });
    await click(pageA, '.user-search-modal-content-item .custom-button', '添加');
    await pageA.waitForSelector('.user-search-verify textarea');
    await pageA.click('.user-search-verify textarea');
    await pageA.keyboard.type('我是艾米');
    await click(pageA, '.user-search-verify .custom-button', '发送');
    await waitFor(async () => !(await pageA.$('.user-search-verify')), { message: 'the verification box to close' });

    const [request] = await waitFor(async () => {
      const list = await api(B, '/v1/api/notify/friend/list');
      return list.length ? list : null;
    }, { message: "the request in B's notifications" });
    assert.deepEqual({ fromId: request.fromId, content: request.content, status: request.status }, { fromId: A.id, content: '我是艾米', status: 'wait' });
    await click(pageA, '.user-search-modal-close .button-icon-container');
    await waitFor(async () => !(await pageA.$('.user-search-modal')), { message: 'the dialog to close' });

    await api(B, '/v1/api/friend/agree', { notifyId: request.id });
    await openFriends(pageA);
    await waitTexts(pageA, '.accordion-title', ['我的好友（1）']);
    // A closed group draws none of its friends; opened, it shows B.
    assert.deepEqual(await texts(pageA, '.friend-card-name'), []);
    await openGroup(pageA, '我的好友');
    await waitTexts(pageA, '.friend-card-name', [B.name]);
    await openFriends(pageB);
    await waitTexts(pageB, '.accordion-title', ['我的好友（1）']);
    await openGroup(pageB, '我的好友');
    await waitTexts(pageB, '.friend-card-name', [A.name]);
  });

  test('groups: add, rename, move a friend there, delete with its confirmation', async () => {
    await groupMenu(pageA, '我的好友', '添加分组');
    await pageA.waitForSelector('.friend-group-editor');
    assert.match(await pageA.$eval('.friend-group-editor-top', (e) => e.textContent), /添加分组/);
    // 确定 and 取消 stand under the input with room between them.
    const room = await pageA.$eval('.friend-group-editor', (e) =>
      e.querySelector('.friend-group-editor-operation').getBoundingClientRect().top - e.querySelector('.custom-input').getBoundingClientRect().bottom);
    assert.ok(room >= 8, `${room} px between the input and the buttons`);
    await pageA.click('.friend-group-editor input');
    await pageA.keyboard.type('同事');
    await click(pageA, '.friend-group-editor .custom-button', '确定');
    await waitTexts(pageA, '.accordion-title', ['我的好友（1）', '同事（0）']);

    await groupMenu(pageA, '同事', '重命名分组');
    assert.match(await pageA.$eval('.friend-group-editor-top', (e) => e.textContent), /修改分组/);
    assert.equal(await pageA.$eval('.friend-group-editor input', (e) => e.value), '同事');
    await pageA.click('.friend-group-editor input');
    await retype(pageA, '好同事');
    await click(pageA, '.friend-group-editor .custom-button', '确定');
    await waitTexts(pageA, '.accordion-title', ['我的好友（1）', '好同事（0）']);

    await openGroup(pageA, '我的好友');
    await click(pageA, `.friend-card[data-friend-id="${B.id}"]`);
    await pageA.waitForSelector('.friend-content .info-name');
    assert.equal(await pageA.$eval('.info-name', (e) => e.textContent), B.name);
    // The picker offers the group made and renamed while the page was open. The empty group is
    // open when the friend moves in: it grows to show the card.
    await openGroup(pageA, '好同事');
    await click(pageA, '.info-item-group .selected-box');
    await waitTexts(pageA, '.info-item-group .option', ['我的好友', '好同事']);
    await click(pageA, '.info-item-group .option', '好同事');
    await waitTexts(pageA, '.accordion-title', ['我的好友（0）', '好同事（1）']);
    assert.equal((await detailsOf(A, B)).groupName, '好同事');
    await waitFor(async () => JSON.stringify(await shownCards(pageA, '好同事')) === JSON.stringify([B.id]), { message: 'the card shown in the open group' });

    await groupMenu(pageA, '好同事', '删除分组');
    await pageA.waitForSelector('.confirm-modal');
    assert.equal(await pageA.$eval('.confirm-modal-txt', (e) => e.textContent), '确认删除分组?');
    await click(pageA, '.confirm-modal .custom-button', '确定');
    await waitTexts(pageA, '.accordion-title', ['我的好友（1）']);
    assert.ok((await toasts(pageA)).includes('删除分组成功~'));
    assert.equal((await detailsOf(A, B)).groupName, '我的好友');
  });

  test('remark (an unchanged one is not sent) and special care with its star', async () => {
    await control('clear-requests', {});
    await click(pageA, '.custom-editable-text span');
    await pageA.waitForSelector('.custom-editable-text input');
    await click(pageA, '.info-account'); // leaves the field unchanged
    await pageA.waitForSelector('.custom-editable-text span');
    assert.deepEqual(await sent('/v1/api/friend/set/remark'), []);

    await click(pageA, '.custom-editable-text span');
    await pageA.waitForSelector('.custom-editable-text input');
    await pageA.keyboard.type('本哥');
    await click(pageA, '.info-account');
    await waitFor(async () => (await detailsOf(A, B)).remark === '本哥', { message: 'the remark on the server' });
    await waitTexts(pageA, '.friend-card-name', [`本哥（${B.name}）`]);
    assert.deepEqual(await sent('/v1/api/friend/set/remark'), [{ friendId: B.id, remark: '本哥' }]);

    assert.equal(await pageA.$('.friend-content .icon-star'), null);
    await friendMenu(pageA, '特别关心');
    await pageA.waitForSelector('.friend-content .icon-star');
    assert.equal((await detailsOf(A, B)).isConcern, true);
    await friendMenu(pageA, '取消特别关心');
    await waitFor(async () => !(await pageA.$('.friend-content .icon-star')), { message: 'the star to go' });
    assert.equal((await detailsOf(A, B)).isConcern, false);
  });

  test('"发消息", "视频聊天" and "ta的说说" act for the friend on the card', async () => {
    await control('clear-requests', {});
    await click(pageA, '.friend-content .custom-button', '发消息');
    await pageA.waitForFunction(() => location.pathname === '/home/chat');
    assert.deepEqual(await sent('/v1/api/chat-list/create'), [{ userId: B.id }]);
    assert.equal(await pageA.$eval('.home-nav-option.selected', (e) => e.dataset.nav), 'chat');
    // The conversation now exists on the server, and its card on the chat list, under the
    // remark; the page came back without asking for the whole list again.
    await waitTexts(pageA, '.chat-card .chat-card-name', ['本哥']);
    assert.deepEqual(await sent('/v1/api/chat-list/list'), []);
    assert.ok((await api(A, '/v1/api/chat-list/list')).others.some((c) => c.fromId === B.id));

    await openFriends(pageA);
    await openGroup(pageA, '我的好友');
    await click(pageA, `.friend-card[data-friend-id="${B.id}"]`);
    await pageA.waitForSelector('.friend-content .info-name');
    await click(pageA, '.friend-content .custom-button', '视频聊天');
    await waitFor(async () => (await sent('/v1/api/video/invite')).length === 1, { message: 'the invitation' });
    assert.deepEqual(await sent('/v1/api/video/invite'), [{ userId: B.id, isOnlyAudio: false }]);
    const handOver = await pageA.evaluate((id) => JSON.parse(localStorage.getItem('user' + id))['video-chat'], A.id);
    assert.deepEqual(handOver, { userId: B.id, isSender: true, isOnlyAudio: false });
    await waitFor(() => pageA.evaluate(() => window.__TOVEK__.windows().includes('video-chat')), { message: 'the call window' });
    // The call window's page is not built yet: close it so that it cannot stand in the way.
    await pageA.evaluate(() => window.__TOVEK__.invoke('window|close', { label: 'video-chat' }));

    await click(pageA, '.friend-content .custom-button', 'ta的说说');
    await pageA.waitForFunction(() => location.pathname === '/home/talk/all');
    assert.deepEqual(await pageA.evaluate(() => history.state?.state), { targetId: B.id });
    assert.equal(await pageA.$eval('.home-nav-option.selected', (e) => e.dataset.nav), 'talk');
  });

  test('the friend search starts a chat; deleting the friend empties both lists', async () => {
    await openFriends(pageA);
    await pageA.click('.friend-list-top .custom-search-input input');
    await pageA.keyboard.type('本哥');
    await waitTexts(pageA, '.friend-search-card-content-item.name', [`本哥（${B.name})`]);
    await control('clear-requests', {});
    await click(pageA, '.friend-search-card');
    await pageA.waitForFunction(() => location.pathname === '/home/chat');
    assert.deepEqual(await sent('/v1/api/chat-list/create'), [{ userId: B.id }]);

    // A remark changed on the friends page shows on the conversation's card when the user comes
    // back: its one card is asked for, not the whole list.
    await openFriends(pageA);
    await openGroup(pageA, '我的好友');
    await click(pageA, `.friend-card[data-friend-id="${B.id}"]`);
    await click(pageA, '.custom-editable-text span');
    await pageA.waitForSelector('.custom-editable-text input');
    await retype(pageA, '阿本');
    await click(pageA, '.info-account');
    await waitFor(async () => (await detailsOf(A, B)).remark === '阿本', { message: 'the remark on the server' });
    await click(pageA, '[data-nav="chat"]');
    await waitTexts(pageA, '.chat-card .chat-card-name', ['阿本']);
    assert.deepEqual(await sent('/v1/api/chat-list/list'), []);
    assert.deepEqual(await sent(`/v1/api/chat-list/detail/${B.id}`), [null]);

    await openFriends(pageA);
    await openGroup(pageA, '我的好友');
    await click(pageA, `.friend-card[data-friend-id="${B.id}"]`);
    await pageA.waitForSelector('.friend-content .info-name');
    await friendMenu(pageA, '删除好友');
    await pageA.waitForSelector('.confirm-modal');
    assert.equal(await pageA.$eval('.confirm-modal-txt', (e) => e.textContent), '确认删除好友?');
    await click(pageA, '.confirm-modal .custom-button', '确定');
    await waitTexts(pageA, '.accordion-title', ['我的好友（0）']);
    await pageA.waitForSelector('.friend-empty img[src="/bg.png"]');
    assert.ok((await toasts(pageA)).includes('好友删除成功~'));
    await openFriends(pageB);
    await waitTexts(pageB, '.accordion-title', ['我的好友（0）']);
    // No markup of B's name ever became an element.
    assert.equal(await pageA.$('.friend-list b'), null);
  });
});
