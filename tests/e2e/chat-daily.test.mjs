// A day of chat between two real programs, A (alice) and B (bob), with C (carol) as A's third
// friend: the view stays at the newest message while pictures load, the emoji panel opens at a
// real click, a message sent from the command window shows in every open view of its
// conversation, drafts follow their conversation, a picture pasted from the X clipboard goes out,
// and a peer's picture name never points the save dialog at a folder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { staysFor, waitFor } from './harness.mjs';
import { api, bubbles, openConversation, reachableCentre, startPair, waitForBubble } from './chat-support.mjs';

let pair;
let server;
let a;
let b;
let carol;
let children = [];

before(async () => {
  pair = await startPair();
  ({ server, a, b } = pair);
  [carol] = await server.control('users', { users: [{ account: 'carol', name: '卡罗尔' }] });
  await server.control('friends', { a: a.user.id, b: carol.id });
  // Both in A's chat list.
  for (const from of [carol, b.user]) {
    await api(server, from, '/v1/api/message/send/to/user', { toUserId: a.user.id, msgContent: { type: 'text', content: '你好，我是' + from.name } });
  }
  await openConversation(a, b.user);
  await openConversation(b, a.user);
  // B's pane lays out its history before its window goes down: a minimised window draws nothing,
  // and its list would have no size to draw the messages that come later into.
  await waitForBubble(b.page, (m) => m.text === '你好，我是' + b.user.name, 'the history at B');
  // The two home windows lie on one another: B's goes down, so that A's can be clicked.
  await b.page.evaluate(() => window.__TOVEK__.invoke('window|minimize', { label: 'home' }));
});

after(async () => {
  for (const c of children) c.kill('SIGKILL');
  await pair?.close();
});

/** A PNG of w × h made by ImageMagick. */
function makePng(w, h, pattern) {
  return new Promise((ok, fail) => {
    const p = spawn('convert', ['-size', `${w}x${h}`, pattern, 'png:-'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const out = [];
    p.stdout.on('data', (d) => out.push(d));
    p.on('error', fail);
    p.on('close', (code) => (code === 0 ? ok(Buffer.concat(out)) : fail(new Error(`convert exited ${code}`))));
  });
}

const sendText = (from, to, content) => api(server, from, '/v1/api/message/send/to/user', { toUserId: to.id, msgContent: { type: 'text', content } });

/** A picture message from `from` to `to` under `name`, uploaded as a peer's program does. */
async function sendPicture(from, to, name, bytes) {
  const msg = await api(server, from, '/v1/api/message/send/to/user', {
    toUserId: to.id,
    msgContent: { type: 'img', content: JSON.stringify({ name, size: bytes.length }) },
  });
  const r = await fetch(server.httpUrl + '/v1/api/message/send/file', {
    method: 'POST',
    headers: { 'x-token': from.token, msgId: msg.id, name: 'p.png', type: 'image/png', size: String(bytes.length) },
    body: bytes,
  });
  assert.equal((await r.json()).code, 0);
  return msg;
}

/** Where A's message area ends: at the bottom, and whether the newest message is wholly in view. */
const viewEnd = (page) =>
  page.evaluate(() => {
    const area = document.querySelector('.chat-content-show-frame');
    const items = area.querySelectorAll('.chat-content-item');
    const last = items[items.length - 1].getBoundingClientRect();
    const box = area.getBoundingClientRect();
    return {
      atBottom: area.scrollTop + area.clientHeight + 2 >= area.scrollHeight,
      newestInView: last.top >= box.top && last.bottom <= box.bottom + 1,
      newestId: items[items.length - 1].dataset.msgId,
      hint: document.querySelector('.hint')?.textContent ?? null,
    };
  });

const pictureLoaded = (page, id) =>
  waitFor(
    () =>
      page.evaluate((i) => {
        const img = document.querySelector(`[data-msg-id="${i}"] .chat-content-img img.content`);
        return !!img && img.complete && img.naturalWidth > 0 && img.style.display !== 'none';
      }, id),
    { timeout: 20000, message: `picture ${id} loaded` },
  );

const clickCentre = async (page, selector, text) => {
  const at = await reachableCentre(page, selector, text);
  await page.mouse.click(at.x, at.y);
};

test('the view ends at the newest message after pictures load: while chatting and when the conversation opens', async () => {
  const big = await makePng(512, 512, 'gradient:red-blue');
  for (let i = 0; i < 12; i++) await sendText(b.user, a.user, `早上好 ${i}`);
  await waitForBubble(a.page, (m) => m.text === '早上好 11', 'the texts at A');

  // A picture arrives while A is at the newest message; once it has loaded, another message.
  const picture = await sendPicture(b.user, a.user, 'big.png', big);
  await waitForBubble(a.page, (m) => m.id === picture.id, 'the picture at A');
  await pictureLoaded(a.page, picture.id);
  const after = await sendText(b.user, a.user, '看到图片了吗');
  await waitForBubble(a.page, (m) => m.id === after.id, 'the text after the picture');
  await waitFor(async () => (await viewEnd(a.page)).atBottom, { timeout: 5000, message: 'the view at the bottom' }).catch(() => {});
  assert.deepEqual(await viewEnd(a.page), { atBottom: true, newestInView: true, newestId: after.id, hint: null });

  // The picture keeps the row its place had before it loaded.
  assert.equal(await a.page.$eval(`[data-msg-id="${picture.id}"] .chat-content-img`, (e) => e.getBoundingClientRect().height), 100);

  // Opened again (from another conversation), with the pictures at the end of its history.
  const last = await sendPicture(b.user, a.user, 'last.png', big);
  await waitForBubble(a.page, (m) => m.id === last.id, 'the last picture at A');
  await openConversation(a, { id: carol.id, name: '卡罗尔' });
  await openConversation(a, b.user);
  await waitForBubble(a.page, (m) => m.id === last.id, 'the history at A');
  await pictureLoaded(a.page, picture.id);
  await pictureLoaded(a.page, last.id);
  // Held for a frame or two of any late growth.
  await staysFor(300, async () => {
    assert.deepEqual(await viewEnd(a.page), { atBottom: true, newestInView: true, newestId: last.id, hint: null });
    return true;
  }, { message: 'the newest message in view' });

  // A call record with an absurd duration reads as the longest one and stays in its bubble.
  const call = await api(server, b.user, '/v1/api/message/send/to/user', {
    toUserId: a.user.id,
    msgContent: { type: 'call', content: JSON.stringify({ time: 1e30, type: 'audio' }) },
  });
  const record = await waitForBubble(a.page, (m) => m.id === call.id, 'the call record');
  assert.equal(record.text, '通话时长 999:59:59');
  const fits = await a.page.$eval(`[data-msg-id="${call.id}"] .chat-content-call .content`, (e) => e.scrollWidth <= e.clientWidth);
  assert.ok(fits, 'the duration stays inside its bubble');
});

test('the pane\'s pop-ups open at real presses: the emoji panel at every click (its emoji into the editor), the peer\'s details, the message menu', async () => {
  await clickCentre(a.page, '.ql-editor');
  await a.page.keyboard.type('表情');
  for (let i = 0; i < 4; i++) {
    await clickCentre(a.page, '.chat-content-send-frame-operation .button-icon-minor');
    await a.page.waitForSelector('.biao-qing-pop', { timeout: 5000 });
    // The press's drag-click comes back from the host meanwhile; the panel stays open.
    await staysFor(500, async () => (await a.page.$('.biao-qing-pop')) !== null, { message: `the panel open after click ${i + 1}` });
    await clickCentre(a.page, '.biao-qing', '😀');
    await waitFor(async () => (await a.page.$('.biao-qing-pop')) === null, { message: 'the panel closed by the pick' });
  }
  assert.equal(await a.page.$eval('.ql-editor', (e) => e.innerText.trim()), '表情😀😀😀😀');
  // A press elsewhere closes an open panel.
  await clickCentre(a.page, '.chat-content-send-frame-operation .button-icon-minor');
  await a.page.waitForSelector('.biao-qing-pop');
  await staysFor(300, async () => (await a.page.$('.biao-qing-pop')) !== null, { message: 'the panel open' });
  await clickCentre(a.page, '.chat-content-title');
  await waitFor(async () => (await a.page.$('.biao-qing-pop')) === null, { message: 'the panel closed by a press elsewhere' });
  await clickCentre(a.page, '.ql-editor');
  await a.page.keyboard.press('Enter');
  const sent = await waitForBubble(b.page, (m) => m.text === '表情😀😀😀😀', 'the emoji at B');

  // The peer's details, from a press on the portrait in the title bar (a drag area).
  await clickCentre(a.page, '.chat-content-portrait');
  await a.page.waitForFunction((account) => document.querySelector('.user-details-account')?.textContent === account, {}, 'bob');
  await staysFor(500, async () => (await a.page.$('.user-details')) !== null, { message: 'the details open' });
  await clickCentre(a.page, '.ql-editor');
  await waitFor(async () => (await a.page.$('.user-details')) === null, { message: 'the details closed by a press elsewhere' });

  // The message menu, from a right press on the message; its option chosen with a press.
  const row = await reachableCentre(a.page, `[data-msg-id="${sent.id}"] .chat-content-row .content`);
  await a.page.mouse.click(row.x, row.y, { button: 'right' });
  await a.page.waitForSelector('.right-click-content .option');
  await staysFor(500, async () => (await a.page.$('.right-click-content .option')) !== null, { message: 'the menu open' });
  assert.deepEqual(await a.page.$$eval('.right-click-content .option', (l) => l.map((o) => o.textContent)), ['复制', '撤回']);
  await clickCentre(a.page, '.right-click-content .option', '撤回');
  await a.page.waitForFunction((id) => document.querySelector(`[data-msg-id="${id}"] .chat-content-retraction`), {}, sent.id);
});

test('a message sent from the command window shows in the home pane and in the chat window of that friend', async () => {
  const command = await a.app.waitForWindow('command');
  const press = async (text, key = 'Enter') => {
    await command.$eval('.command-input', (e) => e.focus());
    if (text) await command.keyboard.type(text);
    await command.keyboard.press(key);
  };
  const asksFor = (text) => command.waitForFunction((t) => document.querySelector('.command-input').placeholder === t, {}, text);
  const shown = async () => (await a.app.xwindows()).some((w) => w.title === '命名行模式' && w.mapped && w.width > 1);
  await a.app.xdotool('key', 'ctrl+alt+x');
  await waitFor(shown, { message: 'the command window shown' });
  await press('send');
  await asksFor('请输入用户名/备注/账号~');
  await press('bob');
  await asksFor('请输入发送的消息~');
  await press('命令行发到主窗口');
  const home = await waitForBubble(a.page, (m) => m.text === '命令行发到主窗口', 'the message in the home pane');
  assert.equal(home.right, true);

  // The conversation in its own window: the next one shows there.
  const item = { id: 'c' + b.user.id, fromId: b.user.id, name: b.user.name, remark: '', portrait: '', updateTime: '', lastMsgContent: { type: 'text', content: '' }, unreadNum: 0, isTop: false };
  await a.page.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-new', payload }), item);
  const win = await a.app.waitForWindow('chat-' + b.user.id);
  await win.waitForFunction(() => document.querySelectorAll('.chat-content-item').length > 0);
  await a.app.xdotool('key', 'ctrl+alt+x');
  await waitFor(shown, { message: 'the command window shown again' });
  await press('命令行发到聊天窗口');
  const there = await waitForBubble(win, (m) => m.text === '命令行发到聊天窗口', 'the message in the chat window');
  assert.equal(there.right, true);
  assert.equal((await bubbles(win)).filter((m) => m.id === there.id).length, 1);
  await command.keyboard.press('Escape');
  await a.page.evaluate(() => window.__TOVEK__.invoke('event|emit', { event: 'closeMsgWindow', payload: null }));
  await a.page.waitForFunction((name) => document.querySelector('.chat-content-name')?.textContent === name, { timeout: 10000 }, b.user.name);
});

/** Puts a PNG on the display's clipboard as image data (as screenshot tools do) with xclip,
 * which holds it until it is replaced or killed. */
async function clipboardPicture(app, bytes) {
  const xclip = spawn('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i'], {
    env: { ...process.env, DISPLAY: app.display },
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  children.push(xclip);
  xclip.stdin.end(bytes);
  await waitFor(
    () =>
      new Promise((ok) => {
        const q = spawn('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o'], { env: { ...process.env, DISPLAY: app.display }, timeout: 5000 });
        let out = '';
        q.stdout.on('data', (d) => (out += d));
        q.on('close', () => ok(out.includes('image/png')));
      }),
    { message: 'the picture on the clipboard' },
  );
}

/** Clicks A's home window at an element with the display's own pointer: the window manager
 * then gives that window the keyboard (two programs share the display). */
async function xClickHome(selector) {
  const at = await reachableCentre(a.page, selector);
  const home = (await a.app.xwindows()).find((w) => w.title === 'tovek' && w.mapped && w.width > 1);
  await a.app.xdotool('mousemove', String(Math.round(home.x + at.x)), String(Math.round(home.y + at.y)), 'click', '1');
  await waitFor(async () => (await a.app.xdotool('getactivewindow').catch(() => '')).trim() === String(home.id), {
    message: "A's home window active",
  });
}

const editorContent = (page) =>
  page.evaluate(() => {
    const e = document.querySelector('.ql-editor');
    return { text: e.innerText.trim(), pictures: [...e.querySelectorAll('img')].map((i) => i.getAttribute('src').slice(0, 22)), focused: e.contains(document.activeElement) };
  });

const cardPreview = (page, id) => page.$eval(`.chat-card[data-from-id="${id}"] .chat-card-preview`, (e) => e.textContent);

test('a picture pasted from the clipboard and typed text stay as the draft of their conversation, then go out', async () => {
  const shot = await makePng(120, 80, 'plasma:fractal');
  await clipboardPicture(a.app, shot);
  await xClickHome('.ql-editor');
  await a.page.keyboard.type('还没写完');
  await a.app.xdotool('key', 'ctrl+v');
  await waitFor(async () => (await editorContent(a.page)).pictures.length === 1, { message: 'the pasted picture in the editor' });
  assert.deepEqual((await editorContent(a.page)).pictures, ['data:image/png;base64,']);

  // To carol's conversation: an empty editor with the focus, and the draft in the list.
  await clickCentre(a.page, `.chat-card[data-from-id="${carol.id}"]`);
  await a.page.waitForFunction((name) => document.querySelector('.chat-content-name')?.textContent === name, {}, '卡罗尔');
  await waitFor(async () => (await editorContent(a.page)).focused, { message: 'the editor focused' });
  assert.equal((await editorContent(a.page)).text, '');
  await a.page.keyboard.type('给卡罗尔');
  await waitFor(async () => (await cardPreview(a.page, b.user.id)) === '[草稿]还没写完[图片]', { message: 'the draft in the list' });

  // Back: text and picture as they were, the cursor in the editor; carol's draft in the list.
  await clickCentre(a.page, `.chat-card[data-from-id="${b.user.id}"]`);
  await a.page.waitForFunction((name) => document.querySelector('.chat-content-name')?.textContent === name, {}, b.user.name);
  await waitFor(async () => (await editorContent(a.page)).pictures.length === 1, { message: 'the draft back in the editor' });
  assert.deepEqual(await editorContent(a.page), { text: '还没写完', pictures: ['data:image/png;base64,'], focused: true });
  await waitFor(async () => (await cardPreview(a.page, carol.id)) === '[草稿]给卡罗尔', { message: "carol's draft in the list" });

  // Sent with the key: the text and the picture reach B, byte for byte; the draft is gone.
  await a.page.keyboard.press('Enter');
  const text = await waitForBubble(b.page, (m) => m.text === '还没写完', 'the text at B');
  const pic = await waitForBubble(b.page, (m) => m.kind === 'chat-content-img' && Number(m.id) > Number(text.id), 'the picture at B');
  await pictureLoaded(b.page, pic.id);
  const src = await b.page.$eval(`[data-msg-id="${pic.id}"] img.content`, (i) => i.src);
  // The clipboard hands the picture over decoded and encoded again: the same picture, its size.
  const received = Buffer.from(await (await fetch(src)).arrayBuffer());
  assert.deepEqual([received.readUInt32BE(16), received.readUInt32BE(20)], [120, 80]);
  await waitFor(async () => !(await cardPreview(a.page, b.user.id)).startsWith('[草稿]'), { message: 'the draft gone after sending' });
});

test("a peer's picture named with folders is proposed as its bare name, in the download folder", async () => {
  const downloads = join(a.app.home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  const bytes = await makePng(32, 32, 'xc:orange');
  // Where the names would point: from the home folder, or from the program's working folder.
  const planted = [
    join(a.app.home, '.config/autostart/x.desktop'),
    join(a.app.home, '.ssh/authorized_keys'),
    resolve(process.cwd(), '~/.config/autostart/x.desktop'),
    resolve(process.cwd(), '../../x.sh'),
    resolve(process.cwd(), '.ssh/authorized_keys'),
    // A folder that is not there leaves the dialog in the working folder.
    ...['x.desktop', 'x.sh', 'authorized_keys'].map((n) => resolve(process.cwd(), n)),
  ];
  for (const [name, bare] of [
    ['~/.config/autostart/x.desktop', 'x.desktop'],
    ['../../x.sh', 'x.sh'],
    ['.ssh/authorized_keys', 'authorized_keys'],
  ]) {
    const msg = await sendPicture(b.user, a.user, name, bytes);
    await waitForBubble(a.page, (m) => m.id === msg.id, `the picture ${name}`);
    await pictureLoaded(a.page, msg.id);
    await clickCentre(a.page, `[data-msg-id="${msg.id}"] img.content`);
    const viewer = await a.app.waitForWindow('image-viewer');
    await viewer.waitForSelector('.react-viewer-icon-download');
    await clickCentre(viewer, '.react-viewer-icon-download');
    // The save dialog gets the keyboard by a click on its title bar, which changes nothing in it.
    const dialog = await waitFor(async () => (await a.app.xwindows()).find((w) => w.title === '托维' && w.mapped && !w.frameless), {
      message: 'the save dialog',
    });
    await a.app.xdotool('mousemove', String(dialog.x + Math.round(dialog.width / 2)), String(dialog.y - 8), 'click', '1');
    await waitFor(async () => (await a.app.xdotool('getactivewindow').catch(() => '')).trim() === String(dialog.id), { message: 'the dialog active' });
    await a.app.xdotool('key', 'Return'); // what the dialog proposes
    const saved = join(downloads, bare);
    await waitFor(() => existsSync(saved) && readFileSync(saved).equals(bytes), { message: `${bare} saved in the download folder` });
    await viewer.keyboard.press('Escape').catch(() => {}); // the window goes with its page
    await waitFor(async () => !(await a.page.evaluate(() => window.__TOVEK__.windows().includes('image-viewer'))), { message: 'the viewer closed' });
  }
  const written = planted.filter((p) => existsSync(p));
  for (const p of written) rmSync(p, { force: true });
  assert.deepEqual(written, [], 'nothing written where the names point');
});
