// The chat list, separate chat windows and the command window in the real program, A (alice)
// with B (bob) and four more friends, against the development chat server. One launch of the two
// programs serves every case; the cases build on each other in order.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { sleep, staysFor, waitFor } from './harness.mjs';
import { api, startPair } from './chat-support.mjs';
import { serverQuiet } from './burst-support.mjs';

let pair;
let server;
let a;
let b;
let others; // u1 … u4, with 1, 98, 99 and 250 unread messages for A

before(async () => {
  pair = await startPair();
  ({ server, a, b } = pair);
  others = await server.control('users', { users: [1, 2, 3, 4].map((i) => ({ account: 'u' + i, name: '用户' + i })) });
  await server.control('friends', { pairs: others.map((u) => [a.user.id, u.id]) });
  const counts = [1, 98, 99, 250];
  for (let i = 3; i >= 0; i--) {
    await server.control('messages', { from: others[i].id, to: a.user.id, count: counts[i] });
    await sleep(5); // distinct times, so the order is the sending order
  }
  // A message of A's from elsewhere: A's program hears it and reloads its list.
  await api(server, a.user, '/v1/api/message/send/to/user', { toUserId: b.user.id, msgContent: { type: 'text', content: '你好' } });
});

after(() => pair?.close());

/** The cards as [fromId, name, badge, selected], in list order, and the labels between them. */
const listOf = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.chat-list-row > *')].map((e) =>
      e.classList.contains('chat-card')
        ? [e.dataset.fromId, e.querySelector('.chat-card-name').textContent, e.querySelector('.chat-card-badge')?.textContent ?? '', e.classList.contains('selected')]
        : e.textContent,
    ),
  );

const card = (id) => `.chat-card[data-from-id="${id}"]`;

/** A's unread count for a peer on the server. */
async function unreadOnServer(peerId) {
  const list = await api(server, a.user, '/v1/api/chat-list/list');
  return [...list.tops, ...list.others].find((i) => i.fromId === peerId)?.unreadNum;
}

/** Opens a card's menu with a real right click; returns the options, choosing `label` if given. */
async function menu(page, id, label) {
  await page.click(card(id), { button: 'right' });
  await page.waitForSelector('.right-click-content .option');
  const options = await page.$$eval('.right-click-content .option', (els) => els.map((e) => e.textContent));
  if (label) {
    const handles = await page.$$('.right-click-content .option');
    await handles[options.indexOf(label)].click();
  } else {
    await page.evaluate(() => document.activeElement?.blur());
  }
  await page.waitForSelector('.right-click-content .option', { hidden: true });
  return options;
}

const mappedTitled = async (app, title) => (await app.xwindows()).filter((w) => w.title === title && w.mapped && w.width > 1);

test('the list: newest first, badges 1 / 98 / 99+ / 99+, pin and unpin, and every load is broadcast to other windows', async () => {
  const page = a.page;
  const [u1, u2, u3, u4] = others.map((u) => u.id);
  await waitFor(async () => (await listOf(page)).length === 6, { message: 'six conversations' });
  assert.deepEqual(await listOf(page), [
    '全部',
    [b.user.id, '鲍勃', '', false],
    [u1, '用户1', '1', false],
    [u2, '用户2', '98', false],
    [u3, '用户3', '99+', false],
    [u4, '用户4', '99+', false],
  ]);

  // Another window hears `chat-list` at the next load.
  const command = await a.app.waitForWindow('command');
  await command.evaluate(async () => {
    window.__lists = [];
    const bridge = window.__TOVEK__;
    const handler = bridge.transformCallback((e) => window.__lists.push(e.payload));
    await bridge.invoke('event|listen', { event: 'chat-list', target: { kind: 'Any' }, handler });
  });

  // The right press selects the card (and reads it) before its menu opens.
  assert.deepEqual(await menu(page, u3, '置顶'), ['置顶', '打开独立窗口', '从聊天列表中移除']);
  await waitFor(async () => (await listOf(page))[0] === '置顶', { message: 'the pinned label' });
  assert.deepEqual((await listOf(page)).slice(0, 3), ['置顶', [u3, '用户3', '', true], '全部']);
  const heard = await waitFor(
    () => command.evaluate((first) => window.__lists.find((l) => l[0]?.fromId === first && l[0].isTop), u3),
    { message: 'chat-list in the command window' },
  );
  assert.deepEqual(heard.map((i) => i.fromId), [u3, b.user.id, u1, u2, u4]);

  assert.deepEqual(await menu(page, u3, '取消置顶'), ['取消置顶', '打开独立窗口', '从聊天列表中移除']);
  await waitFor(async () => (await listOf(page))[0] === '全部', { message: 'unpinned' });
});

test('a message moves its conversation up with a badge; selecting it marks it read on the server; removing the selected one clears the pane', async () => {
  const page = a.page;
  const [u1] = others.map((u) => u.id);
  await server.control('clear-requests', {});
  await api(server, others[3], '/v1/api/message/send/to/user', { toUserId: a.user.id, msgContent: { type: 'text', content: '<b>新</b>' } });
  await waitFor(async () => (await listOf(page))[1]?.[0] === others[3].id, { message: 'u4 on top' });
  assert.deepEqual((await listOf(page))[1], [others[3].id, '用户4', '99+', false]);
  assert.equal(await page.$eval(`${card(others[3].id)} .chat-card-preview`, (e) => e.textContent), '<b>新</b>');
  // The message cost its one card: no window asked for the chat list or the friend list.
  await serverQuiet(server);
  const asked = Object.keys(await server.control('request-counts'));
  assert.deepEqual(asked.filter((p) => p === '/v1/api/chat-list/list' || p.startsWith('/v1/api/friend/list')), []);
  // A second message from a peer whose card is not on top yet: its badge counts on.
  await api(server, others[0], '/v1/api/message/send/to/user', { toUserId: a.user.id, msgContent: { type: 'text', content: '再来' } });
  await waitFor(async () => (await listOf(page))[1]?.[0] === u1, { message: 'u1 on top' });
  assert.deepEqual((await listOf(page))[1], [u1, '用户1', '2', false]);

  await page.click(card(u1));
  await page.waitForSelector('.chat-content-name');
  assert.equal(await page.$eval('.chat-content-name', (e) => e.textContent), '用户1');
  await waitFor(async () => (await unreadOnServer(u1)) === 0, { message: 'u1 read on the server' });
  assert.equal(await page.$eval(card(u1), (e) => e.classList.contains('selected') && !e.querySelector('.chat-card-badge')), true);

  await menu(page, u1, '从聊天列表中移除');
  await waitFor(() => page.$(card(u1)).then((e) => e === null), { message: 'u1 removed' });
  assert.equal(await page.$('.chat-card.selected'), null);
  assert.notEqual(await page.$('.chat-placeholder'), null);
  assert.equal(await page.$('.chat-content-name'), null);
});

test('own window: one per peer, the pane empties while the card stays selected, focus marks read, the shortcut closes only chat windows', async () => {
  const page = a.page;
  const peer = b.user.id;
  await page.click(card(peer));
  await page.waitForFunction(() => document.querySelector('.chat-content-name')?.textContent === '鲍勃');
  await menu(page, peer, '打开独立窗口');
  const chatPage = await a.app.waitForWindow('chat-' + peer);
  await chatPage.waitForFunction(() => document.querySelector('.chat-content-name')?.textContent === '鲍勃');
  await menu(page, peer, '打开独立窗口');
  await staysFor(500, async () => (await mappedTitled(a.app, '鲍勃')).length === 1, { message: 'one window for 鲍勃' });
  assert.notEqual(await page.$('.chat-placeholder'), null);
  assert.equal(await page.$eval(card(peer), (e) => e.classList.contains('selected')), true);

  // Pressing the card again leaves the pane empty and brings the window forward.
  await page.click(card(peer));
  await staysFor(300, async () => (await page.$('.chat-placeholder')) !== null, { message: 'the empty pane' });

  // Focus on the home window, a message from B: not read until the chat window takes the focus.
  await a.app.xdotool('windowactivate', '--sync', String((await mappedTitled(a.app, 'tovek')).find((w) => w.width >= 900).id));
  const focused = async (label) => (await a.app.invoke('home', 'window|is_focused', { label })).value === true;
  await waitFor(async () => (await focused('home')) && !(await focused('chat-' + peer)), { message: 'the home window focused, not the chat window' });
  await api(server, b.user, '/v1/api/message/send/to/user', { toUserId: a.user.id, msgContent: { type: 'text', content: '在吗' } });
  await chatPage.waitForFunction(() => [...document.querySelectorAll('.chat-content-item')].some((e) => e.textContent.includes('在吗')));
  await staysFor(300, async () => (await unreadOnServer(peer)) === 1, { message: 'unread while the home window has the focus' });
  await a.app.xdotool('windowactivate', '--sync', String((await mappedTitled(a.app, '鲍勃'))[0].id));
  await waitFor(async () => (await unreadOnServer(peer)) === 0, { message: 'read once the chat window has the focus' });

  // The closeMsgWindow shortcut (Ctrl + Alt + C by default) closes it; the home window stays.
  await a.app.xdotool('key', 'ctrl+alt+c');
  await waitFor(async () => (await mappedTitled(a.app, '鲍勃')).length === 0, { message: 'the chat window closed' });
  assert.ok((await mappedTitled(a.app, 'tovek')).some((w) => w.width >= 900), 'the home window stays');
  await page.waitForFunction(() => document.querySelector('.chat-content-name')?.textContent === '鲍勃', { timeout: 10000 });
});

test('command window: shown by its shortcut above other windows; commands, friends, sending with history; open; Escape keeps its state', async () => {
  const command = await a.app.waitForWindow('command');
  const toasts = () => command.$$eval('.toast', (els) => els.map((e) => e.textContent));
  const placeholder = () => command.$eval('.command-input', (e) => e.placeholder);
  const press = async (text, key = 'Enter') => {
    await command.$eval('.command-input', (e) => e.focus());
    if (text !== null) await command.keyboard.type(text);
    await command.keyboard.press(key);
  };
  const showsToast = (text) => waitFor(async () => (await toasts()).includes(text), { message: `the toast ${text}` });
  const asksFor = (text) => waitFor(async () => (await placeholder()) === text, { message: () => `the placeholder ${text}` });

  await a.app.xdotool('key', 'ctrl+alt+x');
  await waitFor(async () => (await mappedTitled(a.app, '命名行模式')).length === 1, { message: 'the command window shown' });
  assert.ok((await mappedTitled(a.app, '命名行模式'))[0].states.includes('ABOVE'));
  assert.equal(await placeholder(), '请输入命令~');

  await press('snd');
  await showsToast('[ snd ]命令不存在~');
  for (let i = 0; i < 3; i++) await command.keyboard.press('Backspace');
  await press(' send ');
  await asksFor('请输入用户名/备注/账号~');
  await press('nobody');
  await showsToast('[ nobody ] 好友不存在~');
  for (let i = 0; i < 6; i++) await command.keyboard.press('Backspace');
  await press('bob');
  await asksFor('请输入发送的消息~');
  await command.waitForFunction(() => document.querySelectorAll('.chat-content-item').length >= 2);
  const texts = () => command.$$eval('.chat-content-item', (els) => els.map((e) => e.textContent));
  assert.deepEqual((await texts()).slice(0, 2), ['在吗', '你好'], 'newest first');

  await press('');
  await press('来自命令行');
  await command.waitForFunction(() => document.querySelector('.chat-content-item')?.textContent === '来自命令行');
  const [newest] = await api(server, b.user, '/v1/api/message/record/desc', { targetId: a.user.id, index: 0, num: 1 });
  assert.deepEqual([newest.fromId, newest.msgContent.content], [a.user.id, '来自命令行']);
  assert.equal((await texts()).filter((t) => t === '').length, 0, 'no empty message was sent');

  await command.keyboard.press('Escape');
  await waitFor(async () => (await mappedTitled(a.app, '命名行模式')).length === 0, { message: 'hidden by Escape' });
  await a.app.xdotool('key', 'ctrl+alt+x');
  await waitFor(async () => (await mappedTitled(a.app, '命名行模式')).length === 1, { message: 'shown again' });
  assert.equal(await command.$eval('.command-friend-chip', (e) => e.textContent), '鲍勃');
  assert.equal((await texts())[0], '来自命令行');

  // Back to stage 1, then open: the friend's own window, loaded with its full record.
  await press(null, 'Backspace');
  await asksFor('请输入用户名/备注/账号~');
  await press(null, 'Backspace');
  await asksFor('请输入命令~');
  await press('open');
  await asksFor('请输入用户名/备注/账号~');
  await press('鲍勃'); // by name; `send` above found B by account
  const chatPage = await a.app.waitForWindow('chat-' + b.user.id);
  await chatPage.waitForFunction(() => document.querySelector('.chat-content-name')?.textContent === '鲍勃');
  assert.equal(await a.page.$('.chat-content-name'), null, 'the home pane gave the conversation to its window');
  await a.app.xdotool('key', 'ctrl+alt+c');
  await waitFor(async () => (await mappedTitled(a.app, '鲍勃')).length === 0, { message: 'the chat window closed' });
  await a.page.waitForFunction(() => document.querySelector('.chat-content-name')?.textContent === '鲍勃', { timeout: 10000 });
});
