// The conversation pane between two real programs, A (alice) and B (bob): history paging with the
// view held, live messages and the new-message hint, retraction, re-editing and voice-to-text,
// the message menu, and hostile texts rendered as text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { staysFor, waitFor } from './harness.mjs';
import { api, bubbles, openConversation, startPair, waitForBubble } from './chat-support.mjs';

const execFileP = promisify(execFile);

let pair;
let server;
let a;
let b;

before(async () => {
  pair = await startPair();
  ({ server, a, b } = pair);
});

after(() => pair?.close());

const send = (from, to, msgContent, extra = {}) => api(server, from.user, '/v1/api/message/send/to/user', { toUserId: to.user.id, msgContent, ...extra });
const text = (content) => ({ type: 'text', content });
/** Page indexes asked for in the conversation with a peer (B's requests name A, A's name B). */
const records = async (peer) =>
  (await server.control(`requests?path=${encodeURIComponent('/v1/api/message/record')}`))
    .map((r) => JSON.parse(r.body))
    .filter((body) => body.targetId === peer.id)
    .map((body) => body.index);

/** Scrolls B's message area to a position and lets the pane react. */
/** Scrolls the conversation, and resolves once the pane has heard the scroll (at once when the
 * view was there already); with heard false, as soon as the view has moved. */
const scrollTo = (page, top, { heard = true } = {}) =>
  page.evaluate((t, wait) => new Promise((done) => {
    const el = document.querySelector('.chat-content-show-frame');
    const was = el.scrollTop;
    el.scrollTop = t === 'bottom' ? el.scrollHeight : t;
    if (!wait || el.scrollTop === was) done();
    else el.addEventListener('scroll', () => done(), { once: true });
  }), top, heard);

const hint = (page) => page.evaluate(() => document.querySelector('.hint')?.textContent ?? null);

/** A right click on a message's row, as the page receives it. */
const rightClick = (page, id) =>
  page.evaluate((i) => {
    const row = document.querySelector(`[data-msg-id="${i}"] .chat-content-row`);
    row.scrollIntoView({ block: 'center' });
    const r = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 20, clientY: r.top + 5 }));
  }, id);

/** Opens the menu of a message with a right click and runs probe, which looks at the menu in the
 * page and answers null while it is not open and placed. A menu closes when its window loses the
 * focus (the other program's window may be activated late, by its own opening of the
 * conversation): what is read of it or pressed in it happens in the same turn as that check, and a
 * menu that closed is opened again. */
async function inMenu(page, id, probe) {
  let result = null;
  for (let attempt = 0; attempt < 3 && result === null; attempt++) {
    await rightClick(page, id);
    result = await waitFor(probe, { timeout: 3000 }).catch(() => null);
  }
  assert.ok(result !== null, `the menu of ${id} opened`);
  return result;
}

async function menuOf(page, id) {
  // The menu opens even with no option to offer.
  const options = await inMenu(page, id, () =>
    page.evaluate(() => {
      const content = document.querySelector('.right-click-content .content');
      if (!content || content.style.visibility === 'hidden') return null;
      return [...content.querySelectorAll('.option')].map((o) => o.textContent);
    }),
  );
  await page.keyboard.press('Tab'); // the menu closes when it loses the focus
  await page.evaluate(() => document.activeElement?.blur());
  return options;
}

async function choose(page, id, label) {
  await inMenu(page, id, () =>
    page.evaluate((l) => {
      const content = document.querySelector('.right-click-content .content');
      const option = content && content.style.visibility !== 'hidden' && [...content.querySelectorAll('.option')].find((x) => x.textContent === l);
      if (!option) return null;
      option.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
      return true;
    }, label),
  );
}

async function typeAndSend(page, words) {
  await page.click('.ql-editor');
  await page.keyboard.type(words);
  await page.keyboard.press('Enter');
}

test('history: pages at 0 and 20 with the view held, then the end mark; a live message is not repeated', async () => {
  for (let i = 1; i <= 25; i++) await send(i % 2 ? a : b, i % 2 ? b : a, text(`m${i}`));
  await server.control('clear-requests', {});
  await openConversation(b, a.user);
  await waitFor(async () => (await bubbles(b.page)).length === 20, { message: 'the first page' });
  assert.deepEqual((await bubbles(b.page)).map((m) => m.text), Array.from({ length: 20 }, (_, i) => `m${i + 6}`));
  assert.ok(await b.page.evaluate(() => {
    const el = document.querySelector('.chat-content-show-frame');
    return el.scrollTop + el.clientHeight + 2 >= el.scrollHeight;
  }), 'the first page is shown at the bottom');

  // A live message before paging: the server's offsets move by one.
  await send(a, b, text('live'));
  await waitForBubble(b.page, (m) => m.text === 'live', 'the live message');

  const topOf = (id) => b.page.evaluate((i) => document.querySelector(`[data-msg-id="${i}"]`).getBoundingClientRect().top, id);
  const firstShown = (await bubbles(b.page))[0].id;
  // Where the first message stands before the pane hears the scroll and asks for the next page.
  await scrollTo(b.page, 0, { heard: false });
  const before = await topOf(firstShown);
  await waitFor(async () => (await bubbles(b.page)).length === 26, { message: 'the second page' });
  await staysFor(200, async () => (await bubbles(b.page)).length === 26, { message: 'two pages, nothing more' });
  const list = await bubbles(b.page);
  assert.deepEqual(list.map((m) => m.text), [...Array.from({ length: 25 }, (_, i) => `m${i + 1}`), 'live']);
  assert.equal(new Set(list.map((m) => m.id)).size, 26, 'no message twice');
  assert.ok(Math.abs((await topOf(firstShown)) - before) <= 2, 'the messages in view stayed where they were');

  await scrollTo(b.page, 50);
  await scrollTo(b.page, 0);
  await waitFor(async () => (await records(a.user)).length === 3, { message: 'the third page' });
  await scrollTo(b.page, 50);
  await scrollTo(b.page, 0);
  await staysFor(500, async () => (await records(a.user)).length === 3, { message: 'no page asked for twice' });
  assert.deepEqual(await records(a.user), [0, 20, 40]);
});

test('scrolled up, the hint counts 1, 2, 3; at the bottom a message scrolls into view with no hint', async () => {
  await scrollTo(b.page, 100);
  for (const n of [1, 2, 3]) {
    await send(a, b, text(`hint ${n}`));
    await waitFor(async () => (await hint(b.page)) === String(n), { message: () => `hint ${n}` });
  }
  await b.page.click('.hint');
  await waitFor(async () => (await hint(b.page)) === null, { message: 'the hint gone' });
  await send(a, b, text('at the bottom'));
  await waitForBubble(b.page, (m) => m.text === 'at the bottom');
  await staysFor(300, async () => (await hint(b.page)) === null, { message: 'no hint' });
  assert.ok(await b.page.evaluate(() => {
    const el = document.querySelector('.chat-content-show-frame');
    return el.scrollTop + el.clientHeight + 2 >= el.scrollHeight;
  }), 'scrolled to the new message');
});

test('retraction on both sides, re-editing, voice-to-text and the menu table', async () => {
  await openConversation(a, b.user);
  await openConversation(b, a.user);
  await typeAndSend(a.page, 'take it back');
  const mine = await waitForBubble(a.page, (m) => m.text === 'take it back' && m.right, 'A\'s own message');
  await waitForBubble(b.page, (m) => m.id === mine.id && !m.right, 'the message at B');

  // Messages of every kind from A; a voice recording uploaded so it can be transcribed.
  const img = await send(a, b, { type: 'img', content: JSON.stringify({ name: 'img.png', size: 3 }) });
  const file = await send(a, b, { type: 'file', content: JSON.stringify({ name: 'a.txt', size: 3 }) });
  const voice = await send(a, b, { type: 'voice', content: JSON.stringify({ name: 'voice.wav', size: 4, time: 3 }) });
  const up = await fetch(server.httpUrl + '/v1/api/message/send/file', {
    method: 'POST',
    headers: { 'x-token': a.user.token, msgId: voice.id, name: 'voice.wav', type: 'audio/wav', size: '4' },
    body: Buffer.from('RIFF'),
  });
  assert.equal((await up.json()).code, 0);
  const peerText = await send(b, a, text('from B'));
  const peerVoice = await send(b, a, { type: 'voice', content: JSON.stringify({ name: 'voice.wav', size: 4, time: 2 }) });
  await openConversation(a, b.user); // afresh, from history
  await openConversation(b, a.user);
  await waitForBubble(a.page, (m) => m.id === peerVoice.id);
  await waitForBubble(b.page, (m) => m.id === peerVoice.id);

  const table = [
    [a, mine.id, ['复制', '撤回']],
    [b, mine.id, ['复制']],
    [a, img.id, ['撤回']],
    [b, img.id, []],
    [a, file.id, ['撤回']],
    [b, file.id, []],
    [a, voice.id, ['撤回', '语音转文字']],
    [b, voice.id, ['语音转文字']],
    [a, peerText.id, ['复制']],
    [a, peerVoice.id, ['语音转文字']],
  ];
  for (const [side, id, options] of table) {
    assert.deepEqual([side === a ? 'A' : 'B', id, await menuOf(side.page, id)], [side === a ? 'A' : 'B', id, options]);
  }

  // "复制" puts the text on the display's clipboard.
  await choose(b.page, mine.id, '复制');
  const clipboard = await waitFor(async () => {
    try {
      const { stdout } = await execFileP('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env, DISPLAY: b.app.display }, timeout: 5000 });
      return stdout === 'take it back' ? stdout : null;
    } catch {
      return null;
    }
  }, { message: 'the copied text on the clipboard' });
  assert.equal(clipboard, 'take it back');

  await choose(a.page, mine.id, '撤回');
  await waitForBubble(a.page, (m) => m.id === mine.id && m.text === '你撤回了一条消息重新编辑', 'the retraction at A');
  await waitForBubble(b.page, (m) => m.id === mine.id && m.text === '对方撤回了一条消息', 'the retraction at B');
  await rightClick(a.page, mine.id);
  await staysFor(300, async () => (await a.page.$('.right-click-content .content')) === null, { message: 'a retraction opens no menu' });
  await a.page.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .reedit`).click(), mine.id);
  await a.page.waitForFunction(() => document.querySelector('.ql-editor')?.textContent === 'take it back');

  await choose(b.page, voice.id, '语音转文字');
  const transcribed = await waitFor(
    () => b.page.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .voice-text`)?.textContent, voice.id),
    { message: 'the transcript' },
  );
  assert.match(transcribed, /3 秒/);
});

test('hostile texts render literally on both sides and run nothing', async () => {
  const hostile = '<img src=x onerror=alert(1)>';
  for (const side of [a, b]) {
    await side.page.evaluate(() => {
      window.__ran = 0;
      window.alert = () => (window.__ran += 1);
    });
  }
  await a.page.evaluate(() => {
    document.querySelector('.ql-editor').innerHTML = '';
  });
  await typeAndSend(a.page, hostile);
  // A file name no disk allows, announced through the server as a peer could.
  const file = await send(a, b, { type: 'file', content: JSON.stringify({ name: '<b>x</b>.txt', size: 5 }) });
  await waitForBubble(b.page, (m) => m.id === file.id);
  const shown = await waitForBubble(b.page, (m) => m.text === hostile, 'the text at B');
  await waitForBubble(a.page, (m) => m.text === hostile && m.right, 'the text at A');
  await openConversation(a, b.user); // A's own file comes with the history
  await waitForBubble(a.page, (m) => m.id === file.id, 'the file at A');
  assert.equal(shown.kind, 'chat-content-msg');
  for (const side of [a, b]) {
    const seen = await side.page.evaluate(() => ({
      injected: document.querySelectorAll('.chat-content-show-frame img[src="x"], .chat-content-show-frame b').length,
      names: [...document.querySelectorAll('.file-name')].map((e) => e.textContent),
      ran: window.__ran,
    }));
    assert.equal(seen.injected, 0);
    assert.ok(seen.names.includes('<b>x</b>.txt'), JSON.stringify(seen.names));
    assert.equal(seen.ran, 0);
  }
});
