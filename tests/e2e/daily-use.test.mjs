// Faults a user meets in an ordinary day, in the real program against the development chat server:
// the server away for a while, failures of the talk pages, stale lists and details.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { endsWithin, launch, pointAtServer, sleep, startDevServer, startDisplay, startTrayer, trayIconWindow, waitFor } from './harness.mjs';
import { aliceAndBob, answerDialog, api, openConversation, reachableCentre, signIn } from './chat-support.mjs';

const dir = mkdtempSync(join(tmpdir(), 'tovek-daily-'));
after(() => rmSync(dir, { recursive: true, force: true }));

/** The text of the list's failure line in the area, or null. */
const failureIn = (page, area) => page.evaluate((a) => document.querySelector(`${a} .load-failed`)?.textContent ?? null, area);

/** Resolves once the page has noticed that its push connection is gone (its own log line): the
 * chat list trusts its cards while the connection is open. */
function connectionLost(page) {
  return new Promise((resolve) => {
    const seen = (m) => {
      if (m.text() !== '关闭连接') return;
      page.off('console', seen);
      resolve();
    };
    page.on('console', seen);
  });
}

/** Presses a navigation entry of the home window with the mouse. */
async function goTo(page, nav) {
  await page.click(`.home-nav-option[data-nav="${nav}"]`);
  await page.waitForSelector(`.home-nav-option.selected[data-nav="${nav}"]`);
}

test('the server away: the lists opened meanwhile say they failed, and load by themselves once it is back', async () => {
  // The data (accounts, sessions) survives the stop, as a real server's does.
  const files = { dataFile: join(dir, 'outage.db'), keyFile: join(dir, 'outage.pem') };
  let server = await startDevServer(files);
  const ports = { httpPort: Number(new URL(server.httpUrl).port), wsPort: Number(new URL(server.wsUrl).port) };
  const [alice, bob] = await aliceAndBob(server);
  await api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: '在吗' } });
  const app = await launch();
  try {
    const page = await signIn(app, server, 'alice', 'alice123');
    const bobCard = `.chat-card[data-from-id="${bob.id}"]`;
    await page.waitForSelector(bobCard);
    await goTo(page, 'set');

    const lost = connectionLost(page);
    await server.close();
    await lost;
    await goTo(page, 'chat');
    await waitFor(async () => (await failureIn(page, '.chat-list-items')) === '加载失败重新加载', { message: 'the chat list to say it failed' });
    // The cards loaded before stay (the home window keeps them across panes), the failure told with them.
    assert.ok(await page.$(bobCard), 'the last good list stays');
    assert.ok(!(await page.$eval('.chat-list-items', (e) => e.textContent)).includes('暂时没有新消息~'), 'a failure is not an empty list');
    await goTo(page, 'talk');
    await waitFor(async () => (await failureIn(page, '.all-talk-container')) === '加载失败重新加载', { message: 'the talk list to say it failed' });
    assert.ok(!(await page.$eval('.all-talk-container', (e) => e.textContent)).includes('暂时无人发表说说~'), 'a failure is not an empty list');
    await goTo(page, 'notify');
    await waitFor(async () => (await failureIn(page, '.system-notify-content')) === '加载失败重新加载', { message: 'the notices to say they failed' });
    await goTo(page, 'friend');
    await waitFor(async () => (await failureIn(page, '.friend-list-items')) === '加载失败重新加载', { message: 'the friend list to say it failed' });
    assert.ok(!(await page.$eval('.friend-list-items', (e) => e.textContent)).includes('暂无好友'), 'a failure is not an empty list');

    server = await startDevServer({ ...files, ...ports });
    // The push connection comes back by itself (a retry every 5 s); the pane shown reloads then.
    await page.waitForFunction(() => [...document.querySelectorAll('.friend-list-items .accordion-title')].some((t) => t.textContent === '我的好友（1）'), { timeout: 30000 });
    assert.equal(await failureIn(page, '.friend-list-items'), null);

    // A reload of a list that shows its cards fails (the reply is cut off): the cards stay and
    // the list says so; a message still changes its one card; 重新加载 loads the list. The list
    // is fetched whole when the user asks (here by pinning a card), not per message.
    await goTo(page, 'chat');
    await page.waitForSelector(bobCard);
    const preview = () => page.$eval(`${bobCard} .chat-card-preview`, (e) => e.textContent);
    assert.equal(await preview(), '在吗');
    await server.control('faults', { path: '/v1/api/chat-list/list', kind: 'drop' });
    await mouse(page, bobCard, undefined, 'right');
    await mouse(page, '.right-click-content .option', '置顶');
    await waitFor(async () => (await failureIn(page, '.chat-list-items')) === '加载失败重新加载', { message: 'the failed reload to be told' });
    assert.equal(await preview(), '在吗', 'the last good list stays');
    await api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: '还在吗' } });
    await waitFor(async () => (await preview()) === '还在吗', { message: 'the message in its card' });
    assert.equal(await failureIn(page, '.chat-list-items'), '加载失败重新加载', 'a message does not hide the failure');
    await server.control('faults', { clear: true });
    await page.click('.chat-list-items .load-failed-reload');
    await waitFor(async () => (await failureIn(page, '.chat-list-items')) === null, { message: 'the list loaded again' });
    assert.equal(await preview(), '还在吗');

    // The conversation open when the server goes away again: its history fails with the list,
    // and both load once the server is back.
    await mouse(page, bobCard);
    await page.waitForFunction((n) => document.querySelector('.chat-content-name')?.textContent === n, {}, bob.name);
    await goTo(page, 'set');
    const lostAgain = connectionLost(page);
    await server.close();
    await lostAgain;
    await goTo(page, 'chat');
    const historyFailed = () => page.evaluate(() => document.querySelector('.chat-content-reload')?.textContent ?? null);
    await waitFor(async () => (await historyFailed()) === '消息记录加载失败重新加载', { message: 'the history to say it failed' });
    await waitFor(async () => (await failureIn(page, '.chat-list-items')) === '加载失败重新加载', { message: 'the list to say it failed' });
    server = await startDevServer({ ...files, ...ports });
    await waitFor(async () => (await historyFailed()) === null, { timeout: 30000, message: 'the history to load once the server is back' });
    await waitFor(async () => (await page.$$eval('.chat-content-list *', (l) => l.map((e) => e.textContent))).some((t) => t === '还在吗'), { message: 'the messages shown' });
    await waitFor(async () => (await failureIn(page, '.chat-list-items')) === null, { message: 'the list loaded' });
  } finally {
    await app.kill();
    await server.close();
  }
});

/** Presses, with the mouse, the first element under selector whose text is text. */
async function press(page, selector, text) {
  await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent === t), {}, selector, text);
  const handle = await page.evaluateHandle((s, t) => [...document.querySelectorAll(s)].find((e) => e.textContent === t), selector, text);
  await handle.asElement().click();
}

const toasts = (page) => page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));
const waitToast = (page, text) => waitFor(async () => (await toasts(page)).includes(text), { message: `the toast "${text}"` });
const talkTexts = (page) => page.$$eval('.talks .talk .talk-content-text', (l) => l.map((e) => e.textContent));

test('talks: a refused comment or deletion says so; a comment typed with a new line is kept without it; a deleted talk stays gone; cards and 评论 work from the keyboard', async () => {
  const server = await startDevServer();
  const [alice] = await aliceAndBob(server);
  for (const text of ['第三条', '第一条', '第二条']) await api(server, alice, '/v1/api/talk/create', { text, permission: [] });
  const app = await launch();
  try {
    const page = await signIn(app, server, 'alice', 'alice123');
    await goTo(page, 'talk');
    await waitFor(async () => (await talkTexts(page)).length === 3, { message: 'the talks' });
    // Into a talk and back first: the list's history entry then holds every talk.
    await press(page, '.talks .talk .talk-content-text', '第二条');
    await page.waitForSelector('.talk-back [role=button]');
    await page.click('.talk-back [role=button]');
    await page.waitForFunction(() => location.pathname === '/home/talk/all');
    await waitFor(async () => (await talkTexts(page)).length === 3, { message: 'the talks again' });
    await press(page, '.talks .talk .talk-content-text', '第一条');
    await page.waitForSelector('.talk-comment');
    const talkId = await page.$eval('.talk-static', (e) => e.dataset.talkId);

    await page.click('.talk-comment');
    await page.waitForSelector('.comment-box textarea');
    await page.click('.comment-box textarea');
    await page.keyboard.type('好看');
    await page.keyboard.press('Enter');
    const typed = () => page.$eval('.comment-box textarea', (e) => e.value);
    assert.equal(await typed(), '好看\n');
    await server.control('faults', { path: '/v1/api/talk-comment/create', kind: 'reply', count: 1, body: { code: 403, msg: '评论已关闭', data: null } });
    await press(page, '.comment-box .custom-button', '发送');
    await waitToast(page, '评论失败：评论已关闭');
    assert.equal(await typed(), '好看\n', 'the text stays for another try');
    await press(page, '.comment-box .custom-button', '发送');
    await waitToast(page, '评论成功~');
    const comments = await api(server, alice, '/v1/api/talk-comment/list', { talkId });
    assert.deepEqual(comments.map((c) => c.content), ['好看']);

    await server.control('faults', { path: '/v1/api/talk/delete', kind: 'status', status: 500, count: 1 });
    await page.click('.talk-delete');
    await press(page, '.confirm-modal .custom-button', '确定');
    await waitToast(page, '删除失败：服务器返回错误 500');
    assert.equal(await page.evaluate(() => location.pathname), '/home/talk/detail');
    await press(page, '.confirm-modal .custom-button', '确定');
    await waitToast(page, '删除成功~');
    await page.waitForFunction(() => location.pathname === '/home/talk/all');
    assert.deepEqual(await talkTexts(page), ['第二条', '第三条']);
    // The mouse's back button goes through the history: to the details of the deleted talk, then
    // to the list as it was before the deletion, which held it. Neither shows it.
    const home = (await app.xwindows()).find((w) => w.title === 'tovek' && w.width >= 900 && w.mapped);
    await app.xdotool('mousemove', String(home.x + 300), String(home.y + 300));
    for (const entry of ['its details', 'the list before']) {
      const key = await page.evaluate(() => history.state?.key);
      await app.xdotool('click', '8');
      await page.waitForFunction((k) => history.state?.key !== k, {}, key);
      await page.waitForFunction(() => location.pathname === '/home/talk/all' && document.querySelector('.talks .talk'));
      assert.deepEqual(await talkTexts(page), ['第二条', '第三条'], `back to ${entry}`);
    }
    // One deleted from the list itself, then into another talk's details and back: neither
    // deleted talk comes back.
    const third = await page.evaluateHandle(() => [...document.querySelectorAll('.talks .talk')].find((c) => c.textContent.includes('第三条')).querySelector('.talk-delete'));
    await third.asElement().click();
    await press(page, '.confirm-modal .custom-button', '确定');
    await waitFor(async () => (await talkTexts(page)).length === 1, { message: 'the talk deleted from the list' });
    // Back by the mouse's button from another talk's details: to this list's history entry,
    // which still holds both deleted talks.
    await press(page, '.talks .talk .talk-content-text', '第二条');
    await page.waitForSelector('.talk-back [role=button]');
    await app.xdotool('click', '8');
    await page.waitForFunction(() => location.pathname === '/home/talk/all' && document.querySelector('.talks .talk'));
    assert.deepEqual(await talkTexts(page), ['第二条'], 'back by the button');
    await press(page, '.talks .talk .talk-content-text', '第二条');
    await page.waitForSelector('.talk-back [role=button]');
    await page.click('.talk-back [role=button]');
    await page.waitForFunction(() => location.pathname === '/home/talk/all');
    await page.waitForSelector('.talks .talk');
    assert.deepEqual(await talkTexts(page), ['第二条']);
    // The keyboard alone: Tab to the card, Enter opens it; Tab to 评论, Space opens the box.
    await page.mouse.click(5, 300);
    await tabTo(page, '.talks .talk', { max: 40 });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => location.pathname === '/home/talk/detail');
    await tabTo(page, '.talk-comment', { max: 40 });
    await page.keyboard.press('Space');
    await page.waitForSelector('.comment-box textarea');
  } finally {
    await app.kill();
    await server.close();
  }
});

/** Presses Tab (Shift+Tab when back) until the focused element matches selector; the classes
 * passed on the way. */
async function tabTo(page, selector, { max = 20, back = false } = {}) {
  const passed = [];
  for (let i = 0; i < max; i++) {
    if (back) await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    if (back) await page.keyboard.up('Shift');
    const [hit, cls] = await page.evaluate((s) => [!!document.activeElement?.matches(s), document.activeElement?.className ?? ''], selector);
    passed.push(cls);
    if (hit) return passed;
  }
  throw new Error(`Tab never reached ${selector}; passed ${JSON.stringify(passed)}`);
}

const focusedIs = (page, selector) => page.evaluate((s) => !!document.activeElement?.matches(s), selector);

/** Presses the centre of the element under selector (with text) with the mouse button. */
async function mouse(page, selector, text, button = 'left') {
  const { x, y } = await reachableCentre(page, selector, text);
  await page.mouse.click(x, y, { button });
}

test('the keyboard alone: Tab reaches the login button, 注册账号 and the chat cards; dialogs start in their first field; Enter confirms a group name and a remark', async () => {
  const server = await startDevServer();
  const [alice, bob] = await aliceAndBob(server);
  await api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: '在吗' } });
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await pointAtServer(login, server);
    await login.click('.custom-username-input input');
    await login.keyboard.type('alice');
    await tabTo(login, '.custom-pwd-input input');
    await login.keyboard.type('alice123');
    // The button, then 注册账号, which Enter opens.
    await tabTo(login, '.login-button');
    await tabTo(login, '.login-register');
    await login.keyboard.press('Enter');
    await app.waitForWindow('register');
    await login.bringToFront();
    await login.click('.custom-pwd-input input');
    await tabTo(login, '.login-button');
    await login.keyboard.press('Space');
    const page = await app.waitForWindow('home', { timeout: 30000 });
    await page.waitForSelector(`.chat-card[data-from-id="${bob.id}"]`);

    // A chat card, from the search field, opened with Enter.
    await page.click('.chat-list-top input');
    await tabTo(page, `.chat-card[data-from-id="${bob.id}"]`);
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => document.querySelector('.chat-content-name')?.textContent === n, {}, bob.name);

    // The add-friend dialog opens with the keyboard in its search field.
    await goTo(page, 'friend');
    await mouse(page, '.friend-list-top-title-end .button-icon-minor');
    await mouse(page, '.right-click-content .option', '添加好友');
    await page.waitForSelector('.user-search-modal');
    await waitFor(() => focusedIs(page, '.user-search-modal input'), { message: 'the search field focused' });
    await mouse(page, '.user-search-modal-close .button-icon-container');
    await page.waitForFunction(() => !document.querySelector('.user-search-modal'));

    // A new group: its editor starts in the name field, Enter creates it.
    await page.waitForSelector('.accordion-title');
    await mouse(page, '.accordion-title .ellipsis', '我的好友', 'right');
    await mouse(page, '.right-click-content .option', '添加分组');
    await waitFor(() => focusedIs(page, '.friend-group-editor input'), { message: 'the group name field focused' });
    await page.keyboard.type('工作');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.querySelector('.friend-group-editor'));
    await waitFor(async () => (await page.$$eval('.accordion-title .ellipsis', (l) => l.map((e) => e.textContent))).includes('工作'), { message: 'the new group listed' });

    // The remark: reached with Tab, opened with Enter, saved with Enter.
    await mouse(page, '.accordion-title .ellipsis', '我的好友');
    await mouse(page, `.friend-card[data-friend-id="${bob.id}"]`);
    await page.waitForSelector('.info-item-remark .custom-editable-text');
    await tabTo(page, '.custom-editable-text [role=button]', { max: 40 });
    await page.keyboard.press('Enter');
    await waitFor(() => focusedIs(page, '.custom-editable-text input'), { message: 'the remark field focused' });
    await page.keyboard.type('老鲍');
    await page.keyboard.press('Enter');
    await waitFor(async () => (await page.$eval(`.friend-card[data-friend-id="${bob.id}"] .friend-card-name`, (e) => e.textContent)) === `老鲍（${bob.name}）`, { message: 'the remark saved' });
    const details = await api(server, alice, `/v1/api/friend/details/${bob.id}`);
    assert.equal(details.remark, '老鲍');
  } finally {
    await app.kill();
    await server.close();
  }
});

test('the keyboard alone elsewhere: portraits, the new-messages hint, emojis, settings entries and shortcut fields, the message box and the tray menu', async () => {
  const server = await startDevServer();
  const [alice, bob] = await aliceAndBob(server);
  const say = (content) => api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content } });
  for (let i = 1; i <= 30; i++) await say(`第${i}句`);
  const screen = await startDisplay();
  await startTrayer(screen);
  const app = await launch({ display: screen });
  try {
    const page = await signIn(app, server, 'alice', 'alice123');
    const icon = await trayIconWindow(screen.display);
    const visible = async (label) => (await app.invoke('home', 'window|is_visible', { label })).value === true;
    const focused = async (label) => (await app.invoke('home', 'window|is_focused', { label })).value === true;
    const focusedText = (p) => p.evaluate(() => document.activeElement?.textContent ?? null);
    const bobCard = `.chat-card[data-from-id="${bob.id}"]`;
    await page.waitForSelector(bobCard);
    await mouse(page, bobCard);
    await page.waitForFunction((n) => document.querySelector('.chat-content-name')?.textContent === n, {}, bob.name);
    await waitFor(async () => (await page.$$('.chat-content-list [data-msg-id]')).length > 5, { message: 'the messages' });
    const hint = () => page.evaluate(() => document.querySelector('.hint')?.textContent ?? null);
    const atNewest = () => page.evaluate(() => {
      const el = document.querySelector('.chat-content-show-frame');
      return el.scrollTop + el.clientHeight + 2 >= el.scrollHeight;
    });
    /** Hovers the tray icon until the message box shows with the keyboard. */
    const openBox = async () => {
      await app.xdotool('mousemove', '600', '300');
      await sleep(150); // the icon hears an enter only after a leave
      await app.xdotool('mousemove', String(icon.x + 6), String(icon.y + 7));
      await waitFor(async () => (await visible('massage-box')) && (await focused('massage-box')), { message: 'the message box shown with the keyboard' });
      return app.waitForWindow('massage-box');
    };
    const openMenu = async () => {
      await app.xdotool('mousemove', String(icon.x + 6), String(icon.y + 7));
      await app.xdotool('click', '3');
      await waitFor(async () => (await visible('tray_menu')) && (await focused('tray_menu')), { message: 'the tray menu shown with the keyboard' });
      return app.waitForWindow('tray_menu');
    };
    let emoji = null;
    /** The picture viewer shows; Escape closes it. */
    const viewerShown = async () => {
      await waitFor(() => visible('image-viewer'), { message: 'the picture in the viewer' });
      const viewer = await app.waitForWindow('image-viewer');
      // The window may be gone before DevTools answers for the key.
      await viewer.keyboard.press('Escape').catch((e) => assert.match(e.message, /Target closed/));
      await waitFor(async () => !(await app.evaluate('home', () => window.__TOVEK__.windows().includes('image-viewer'))), { message: 'the viewer closed' });
      await page.bringToFront();
    };
    const shortcutRow = (name) => `[data-option="${name}"] .shortcut-input-container`;
    const sets = async () => (await api(server, alice, '/v1/api/user-set')).sets;
    const unread = async () => {
      const list = await api(server, alice, '/v1/api/chat-list/list');
      return [...list.tops, ...list.others].map((c) => c.unreadNum);
    };

    // [what, how it is reached, the key, what the user sees after]. The home window's keys go to
    // its page; the tray menu and the message box, which the program shows with the keyboard,
    // get theirs from the X server.
    const inPage = (key) => () => page.keyboard.press(key);
    const inX = (key) => () => app.xdotool('key', key);
    const cases = [
      ['the conversation portrait', async () => {
        await page.click('.ql-editor');
        await tabTo(page, '.chat-content-portrait', { back: true, max: 40 });
      }, inPage('Enter'), async () => {
        await waitFor(async () => (await page.evaluate(() => document.querySelector('.user-details-account')?.textContent ?? null)) === 'bob', { message: 'the peer details' });
      }],
      ['the portrait in the details', async () => {
        await tabTo(page, '.user-details-portrait');
      }, inPage('Space'), viewerShown],
      ['the new-messages hint', async () => {
        const { x, y } = await reachableCentre(page, '.chat-content-show-frame');
        await page.mouse.move(x, y);
        for (let i = 0; i < 5; i++) await page.mouse.wheel({ deltaY: -400 });
        await waitFor(async () => !(await atNewest()), { message: 'scrolled up' });
        await say('最新的一句');
        await waitFor(async () => (await hint()) === '1', { message: 'the hint counting one' });
        await page.click('.ql-editor');
        await tabTo(page, '.hint', { back: true });
      }, inPage('Enter'), async () => {
        await waitFor(async () => (await hint()) === null && (await atNewest()), { message: 'the newest message in view, the hint gone' });
      }],
      ['an emoji of the panel', async () => {
        await page.click('.ql-editor');
        await tabTo(page, '[aria-label="表情"]', { back: true });
        await page.keyboard.press('Enter');
        await page.waitForSelector('.biao-qing');
        await tabTo(page, '.biao-qing');
        emoji = await focusedText(page);
      }, inPage('Enter'), async () => {
        await waitFor(async () => (await page.$eval('.ql-editor', (e) => e.textContent)) === emoji, { message: 'the emoji in the editor' });
        await page.keyboard.press('Backspace');
      }],
      ['the portrait of the friend details', async () => {
        await goTo(page, 'friend');
        await mouse(page, '.accordion-title .ellipsis', '我的好友');
        await mouse(page, `.friend-card[data-friend-id="${bob.id}"]`);
        await page.waitForSelector('.info-icon');
        await tabTo(page, '.info-icon', { max: 40 });
      }, inPage('Enter'), viewerShown],
      ['an option of the menu under 更多', async () => {
        await tabTo(page, '[aria-label="更多"]');
        await page.keyboard.press('Enter');
        await page.waitForSelector('.right-click-content .option');
        await tabTo(page, '.right-click-content .option');
        assert.equal(await focusedText(page), '特别关心');
      }, inPage('Enter'), async () => {
        await page.waitForSelector('.info-star');
        await waitFor(async () => (await api(server, alice, `/v1/api/friend/details/${bob.id}`)).isConcern === true, { message: 'bob cared for' });
      }],
      ['the own portrait in the profile card', async () => {
        await tabTo(page, '.home-nav-my', { max: 40 });
        await page.keyboard.press('Enter');
        await page.waitForSelector('.user-info-portrait');
        await tabTo(page, '.user-info-portrait');
      }, inPage('Enter'), viewerShown],
      ['a settings entry', async () => {
        await goTo(page, 'set');
        await page.waitForSelector('.general-title');
        await tabTo(page, '.set-list-item:nth-child(2)');
        assert.equal(await focusedText(page), '快捷键');
      }, inPage('Enter'), async () => {
        await page.waitForSelector('.shortcut-set-title');
      }],
      ['a shortcut field, left with Tab', async () => {
        await page.waitForSelector(shortcutRow('截图'));
        await tabTo(page, shortcutRow('截图'));
      }, inPage('Enter'), async () => {
        await page.waitForSelector(`${shortcutRow('截图')}.edit input`);
        for (const k of ['Control', 'Alt', 'y']) await page.keyboard.down(k);
        for (const k of ['y', 'Alt', 'Control']) await page.keyboard.up(k);
        await page.keyboard.press('Tab');
        await waitFor(async () => (await sets()).screenshot === 'Ctrl + Alt + Y', { message: 'the new shortcut saved' });
        assert.equal(await page.$eval(shortcutRow('截图'), (e) => e.textContent), 'Ctrl + Alt + Y');
        assert.ok(!(await focusedIs(page, 'input')), 'the focus moved on');
      }],
      ['a shortcut field, left with Shift+Tab before a combination', async () => {
        await tabTo(page, shortcutRow('隐藏/显示主面板'));
      }, inPage('Space'), async () => {
        await page.waitForSelector(`${shortcutRow('隐藏/显示主面板')}.edit input`);
        await page.keyboard.press('Control');
        await page.keyboard.down('Shift');
        await page.keyboard.press('Tab');
        await page.keyboard.up('Shift');
        await page.waitForSelector(`${shortcutRow('隐藏/显示主面板')}:not(.edit)`);
        assert.equal(await page.$eval(shortcutRow('隐藏/显示主面板'), (e) => e.textContent), 'Ctrl + Alt + W');
      }],
      ['a row of the message box', async () => {
        assert.ok((await app.invoke('home', 'window|hide', { label: 'home' })).ok);
        await say('在吗');
        const box = await openBox();
        await app.xdotool('key', 'Tab');
        await waitFor(() => focusedIs(box, '.message-box-content-item'), { message: 'the row focused' });
      }, inX('Return'), async () => {
        await waitFor(async () => (await visible('home')) && (await focused('home')), { message: 'home shown' });
        await page.waitForFunction((n) => document.querySelector('.chat-content-name')?.textContent === n, {}, bob.name);
        await waitFor(async () => !(await visible('massage-box')), { message: 'the box hidden' });
      }],
      ['忽略全部 in the message box', async () => {
        assert.ok((await app.invoke('home', 'window|hide', { label: 'home' })).ok);
        await say('还在吗');
        const box = await openBox();
        await app.xdotool('key', 'Tab', 'Tab');
        await waitFor(async () => (await focusedText(box)) === '忽略全部', { message: '忽略全部 focused' });
      }, inX('space'), async () => {
        await waitFor(async () => !(await visible('massage-box')), { message: 'the box hidden' });
        await waitFor(async () => (await unread()).every((n) => n === 0), { message: 'everything read' });
      }],
      ['Escape on the tray menu', openMenu, inX('Escape'), async () => {
        await waitFor(async () => !(await visible('tray_menu')), { message: 'the menu hidden' });
      }],
      ['打开主页面 in the tray menu, by the arrows', async () => {
        assert.ok((await app.invoke('home', 'window|minimize', { label: 'home' })).ok);
        const menu = await openMenu();
        await app.xdotool('key', 'Down');
        await waitFor(async () => (await focusedText(menu)) === '打开主页面', { message: 'Down on the first item' });
        await app.xdotool('key', 'Down');
        await waitFor(async () => (await focusedText(menu)) === '退出', { message: 'Down on the second item' });
        await app.xdotool('key', 'Down');
        await waitFor(async () => (await focusedText(menu)) === '打开主页面', { message: 'Down round to the first' });
      }, inX('Return'), async () => {
        await waitFor(async () => (await visible('home')) && (await focused('home')) && !(await visible('tray_menu')), { message: 'home restored, the menu hidden' });
        assert.equal((await app.invoke('home', 'window|is_minimized', { label: 'home' })).value, false);
      }],
      ['退出 in the tray menu, by Tab', async () => {
        const menu = await openMenu();
        // Opened by the pointer after the keys above: no item keeps the focus (nor its ring).
        assert.ok(await menu.evaluate(() => document.activeElement === document.body), 'no item focused');
        await app.xdotool('key', 'Tab', 'Tab');
        await waitFor(async () => (await focusedText(menu)) === '退出', { message: 'Tab on 退出' });
      }, inX('space'), async () => {
        const { code } = await endsWithin(app, 10000);
        assert.equal(code, 0);
      }],
    ];
    for (const [what, reach, key, sees] of cases) {
      await reach();
      await key();
      await sees().catch((e) => {
        throw new Error(`${what}: ${e.message}`);
      });
    }
  } finally {
    await app.kill();
    await screen.stop();
    await server.close();
  }
});

test('a friend moved into a group that is renamed, then deleted: his open details follow each change', async () => {
  const server = await startDevServer();
  const [alice, bob] = await aliceAndBob(server);
  await api(server, alice, '/v1/api/group/create', { groupName: '工作' });
  const app = await launch();
  try {
    const page = await signIn(app, server, 'alice', 'alice123');
    await goTo(page, 'friend');
    await mouse(page, '.accordion-title .ellipsis', '我的好友');
    await mouse(page, `.friend-card[data-friend-id="${bob.id}"]`);
    const groupShown = () => page.$eval('.info-item-group .selected-box', (e) => e.textContent);
    await waitFor(async () => (await groupShown()) === '我的好友', { message: 'the details' });
    await mouse(page, '.info-item-group .selected-box');
    await mouse(page, '.info-item-group .option', '工作');
    await waitFor(async () => (await groupShown()) === '工作', { message: 'moved into 工作' });

    await mouse(page, '.accordion-title .ellipsis', '工作', 'right');
    await mouse(page, '.right-click-content .option', '重命名分组');
    await waitFor(() => focusedIs(page, '.friend-group-editor input'), { message: 'the name field focused' });
    await page.keyboard.down('Control');
    await page.keyboard.press('a');
    await page.keyboard.up('Control');
    await page.keyboard.type('项目');
    await page.keyboard.press('Enter');
    await waitFor(async () => (await groupShown()) === '项目', { message: 'the details to name the renamed group' });

    await mouse(page, '.accordion-title .ellipsis', '项目', 'right');
    await mouse(page, '.right-click-content .option', '删除分组');
    await mouse(page, '.confirm-modal .custom-button', '确定');
    await waitFor(async () => (await groupShown()) === '我的好友', { message: 'the details to name the default group' });
    const titles = await page.$$eval('.accordion-title .ellipsis', (l) => l.map((e) => e.textContent));
    assert.deepEqual(titles, ['我的好友']);
  } finally {
    await app.kill();
    await server.close();
  }
});

test('several files picked in the file dialog: the first is sent, and a toast names it', async () => {
  const server = await startDevServer();
  const [, bob] = await aliceAndBob(server);
  const folder = mkdtempSync(join(dir, 'pick-'));
  writeFileSync(join(folder, 'first.txt'), 'one');
  writeFileSync(join(folder, 'second.txt'), 'two');
  const app = await launch();
  try {
    const page = await signIn(app, server, 'alice', 'alice123');
    await openConversation({ page }, bob);
    await mouse(page, '.chat-content-send-frame-operation [aria-label="文件"]');
    // Into the folder, then both files by name, as the dialog takes several.
    await answerDialog(app, '打开', folder);
    await answerDialog(app, '打开', '"first.txt" "second.txt"', { closed: true });
    await waitToast(page, '一次只发送一个文件，已发送第一个：first.txt');
    const files = async () =>
      (await server.control(`requests?path=${encodeURIComponent('/v1/api/message/send/to/user')}`)).map((r) => JSON.parse(JSON.parse(r.body).msgContent.content).name);
    await waitFor(async () => (await files()).length === 1, { message: 'the file announced' });
    assert.deepEqual(await files(), ['first.txt']);
  } finally {
    await app.kill();
    await server.close();
  }
});
