// Sending in the conversation pane between two real programs, A (alice) and B (bob): text with an
// emoji from the panel, the send key setting, pictures picked and pasted, a file with its
// progress ring that B saves byte for byte, and a 3-second voice message from a fake microphone.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir, repo, sleep, stackingOrder, staysFor, waitFor } from './harness.mjs';
import { answerDialog, bubbles, openConversation, reachableCentre, startPair, waitForBubble } from './chat-support.mjs';

// A picture of the program's own, with its size from its header.
const PNG = readFileSync(join(repo, 'web/public/id.png'));
const PNG_SIZE = [PNG.readUInt32BE(16), PNG.readUInt32BE(20)];

let pair;
let server;
let a;
let b;
let tmp;

before(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'tovek-chat-send-'));
  pair = await startPair({
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --use-fake-device-for-media-stream --use-fake-ui-for-media-stream' },
  });
  ({ server, a, b } = pair);
  await openConversation(a, b.user);
  await openConversation(b, a.user);
});

after(async () => {
  await pair?.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

const sent = async () =>
  (await server.control(`requests?path=${encodeURIComponent('/v1/api/message/send/to/user')}`)).map((r) => JSON.parse(r.body));

const digest = (x) => createHash('sha256').update(x).digest('hex');

const editorText = (page) => page.evaluate(() => document.querySelector('.ql-editor').innerText);

async function clearEditor(page) {
  await page.click('.ql-editor');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
}


const toolbarButton = (page, index) =>
  page.evaluate((i) => document.querySelectorAll('.chat-content-send-frame-operation .button-icon-minor')[i].click(), index);

test('text with an emoji from the panel; the send key setting decides; an empty send does nothing', async () => {
  await page_type(a.page, 'hello ');
  // 表情, and its first cell, pressed as a user does.
  const emoji = await reachableCentre(a.page, '.chat-content-send-frame-operation .button-icon-minor');
  await a.page.mouse.click(emoji.x, emoji.y);
  const cell = await reachableCentre(a.page, '.biao-qing');
  await a.page.mouse.click(cell.x, cell.y);
  await a.page.keyboard.press('Enter');
  const hello = await waitForBubble(b.page, (m) => m.text === 'hello 😀', 'the text at B');
  assert.deepEqual([hello.kind, hello.right], ['chat-content-msg', false]);
  assert.equal(await b.page.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .emoji`)?.textContent, hello.id), '😀');
  await waitForBubble(a.page, (m) => m.id === hello.id && m.right);
  assert.equal((await editorText(a.page)).trim(), '');

  // Alt + Enter: Enter breaks the line, Alt + Enter sends both lines as one message.
  const key = await a.page.evaluate(() => Object.keys(localStorage).find((k) => /^user\d+$/.test(k)));
  const setKey = (value) =>
    a.page.evaluate((k, v) => {
      const o = JSON.parse(localStorage.getItem(k));
      o['user-sets'].sendMsgShortcut = v;
      localStorage.setItem(k, JSON.stringify(o));
    }, key, value);
  await setKey('Alt + Enter');
  await page_type(a.page, 'line one');
  await a.page.keyboard.press('Enter');
  await a.page.keyboard.type('line two');
  const lines = () => a.page.evaluate(() => [...document.querySelectorAll('.ql-editor p')].map((p) => p.textContent));
  await waitFor(async () => (await lines()).join('|') === 'line one|line two', { message: 'two lines typed' });
  await staysFor(300, async () => (await lines()).join('|') === 'line one|line two', { message: 'the two lines kept, nothing sent' });
  const before = (await sent()).length;
  await a.page.keyboard.down('Alt');
  await a.page.keyboard.press('Enter');
  await a.page.keyboard.up('Alt');
  await waitForBubble(b.page, (m) => m.text === 'line one\nline two', 'two lines at B');
  assert.equal((await sent()).length, before + 1);

  // Nothing to send: neither the key nor the button sends.
  await setKey('Enter');
  await page_type(a.page, '   ');
  await a.page.keyboard.press('Enter');
  await a.page.evaluate(() => [...document.querySelectorAll('.custom-button')].find((x) => x.textContent === '发送').click());
  await waitFor(async () => (await sent()).length >= before + 1, { message: 'the send' });
  await staysFor(500, async () => (await sent()).length === before + 1, { message: 'one message sent' });
});

test('two quick sends to a slow server stay two, in order; a refused one comes back ahead of what was typed since', async () => {
  const path = '/v1/api/message/send/to/user';
  // Every send answered after 1.5 s: the second Enter comes while the first is under way.
  await server.control('faults', { path, kind: 'stall', delayMs: 1500 });
  try {
    const before = (await sent()).length;
    await page_type(a.page, 'first');
    await a.page.keyboard.press('Enter');
    assert.equal((await editorText(a.page)).trim(), '', 'emptied at the press');
    await a.page.keyboard.type('second');
    await a.page.keyboard.press('Enter');
    await waitForBubble(b.page, (m) => m.text === 'second', 'the second text at B');
    assert.deepEqual((await sent()).slice(before).map((m) => m.msgContent.content), ['first', 'second']);
    const texts = (await bubbles(b.page)).map((m) => m.text);
    assert.deepEqual(texts.slice(-2), ['first', 'second']);

    // Refused after 1.5 s, while the user goes on typing: nothing typed is lost.
    await server.control('faults', { clear: true });
    await server.control('faults', { path, kind: 'status', status: 500, delayMs: 1500, count: 1 });
    await a.page.keyboard.type('lost?');
    await a.page.keyboard.press('Enter');
    await a.page.keyboard.type('typed since');
    await waitFor(() => a.page.evaluate(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent.startsWith('发送失败'))), {
      message: 'the failure told',
    });
    const lines = () => a.page.evaluate(() => [...document.querySelectorAll('.ql-editor p')].map((p) => p.textContent));
    let seen = [];
    await waitFor(async () => JSON.stringify((seen = await lines())) === JSON.stringify(['lost?', 'typed since']), {
      message: () => `the refused text back, ahead of what was typed since: ${JSON.stringify(seen)}`,
    });
  } finally {
    await server.control('faults', { clear: true });
  }
});

/** Pastes a PNG into A's editor as HTML with the picture inline, as a web page's copy gives it. */
async function pastePicture(png, timeout = 30000) {
  // A large picture goes over in parts, and is pasted after the last call has returned: on a
  // busy machine one DevTools call carrying it all, or waiting for the page to read it, could
  // take longer than such a call may.
  const b64 = png.toString('base64');
  await a.page.evaluate(() => { window.__pasted = []; });
  for (let i = 0; i < b64.length; i += 1 << 20) {
    await a.page.evaluate((part) => { window.__pasted.push(part); }, b64.slice(i, i + (1 << 20)));
  }
  await a.page.evaluate(() => {
    const src = `data:image/png;base64,${window.__pasted.join('')}`;
    delete window.__pasted;
    setTimeout(() => {
      const data = new DataTransfer();
      data.setData('text/html', `<img src="${src}">`);
      document.querySelector('.ql-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
  });
  await waitFor(() => a.page.evaluate(() => !!document.querySelector('.ql-editor img')), { timeout, message: 'the pasted picture in the editor' });
}

async function page_type(page, words) {
  await clearEditor(page);
  await page.keyboard.type(words);
}

/** Waits until B shows a picture message with its picture loaded; returns its natural size. A
 * picture announced before its upload ends loads at a later try, and the tries' pauses grow to
 * 5 s: a busy machine may need several of them. */
async function loadedPicture(id, timeout = 60000) {
  return waitFor(
    () =>
      b.page.evaluate((i) => {
        const img = document.querySelector(`[data-msg-id="${i}"] .chat-content-img img.content`);
        return img && img.complete && img.naturalWidth > 0 && img.style.display !== 'none' ? [img.naturalWidth, img.naturalHeight] : null;
      }, id),
    { timeout, message: 'the picture loaded at B' },
  );
}

test('pictures: picked through the file dialog and pasted into the editor', async () => {
  const path = join(tmp, 'Photo.PNG');
  writeFileSync(path, PNG);
  const count = (await bubbles(b.page)).length;
  await toolbarButton(a.page, 1); // 文件
  await answerDialog(a.app, '打开', path);
  const picked = await waitForBubble(b.page, (m) => m.kind === 'chat-content-img', 'the picked picture at B');
  assert.deepEqual(await loadedPicture(picked.id), PNG_SIZE);
  const announced = (await sent()).find((s) => s.msgContent.type === 'img');
  assert.deepEqual(JSON.parse(announced.msgContent.content), { name: 'Photo.PNG', size: PNG.length });

  await clearEditor(a.page);
  await pastePicture(PNG);
  await a.page.keyboard.press('Enter');
  const pasted = await waitFor(async () => {
    const list = (await bubbles(b.page)).filter((m) => m.kind === 'chat-content-img');
    return list.length === 2 ? list[1] : null;
  }, { message: 'the pasted picture at B' });
  assert.deepEqual(await loadedPicture(pasted.id), PNG_SIZE);
  const own = await waitForBubble(a.page, (m) => m.id === pasted.id);
  assert.equal(own.right, true);
  assert.ok((await bubbles(b.page)).length >= count + 2);
});

test('files dropped on the window: the first goes out, named without its folders, and a toast names it', async () => {
  const picture = join(tmp, 'Dropped.png');
  const other = join(tmp, 'other.txt');
  writeFileSync(picture, PNG);
  writeFileSync(other, 'not sent');
  const before = (await sent()).length;
  // A real drag between two X clients: a small Qt program holds the files, xdotool moves them.
  const source = pair.display.spawn(join(buildDir, 'tests/cpp/tools/drag_source'), [picture, other], { stdio: ['ignore', 'pipe', 'ignore'] });
  let output = '';
  source.stdout.on('data', (d) => (output += d));
  const x = (...args) => a.app.xdotool(...args);
  const sourceWindow = await waitFor(async () => (await x('search', '--all', '--onlyvisible', '--name', '^drag-source$').catch(() => '')).trim().split('\n')[0], {
    message: 'the drag source window',
  });
  const homeOf = async (app) => (await app.xwindows()).find((w) => w.mapped && w.title === 'tovek' && w.width >= 900);
  const home = await homeOf(a.app);
  const bHome = await homeOf(b.app);
  const area = await a.page.evaluate(() => {
    const r = document.querySelector('.chat-content-show-frame').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  // A's window on top of B's (both are centred), the source on top of both.
  await x('windowactivate', String(home.id)).catch(() => {});
  await x('windowraise', sourceWindow);
  await waitFor(async () => {
    const order = await stackingOrder(pair.display.display);
    return order.indexOf(bHome.id) < order.indexOf(home.id) && order.at(-1) === Number(sourceWindow);
  }, { message: 'the source above A\'s window, A\'s above B\'s' });
  // About time, as a hand drags: the drag protocol sees the press and each move a moment apart.
  await x('mousemove', '--sync', '--window', sourceWindow, '60', '60');
  await x('mousedown', '1');
  await sleep(300); // about time: a hand's press, held before it moves
  const [fromX, fromY] = (await x('getmouselocation', '--shell')).match(/X=(\d+)\nY=(\d+)/).slice(1).map(Number);
  for (const step of [0.25, 0.5, 0.75, 1]) {
    await x('mousemove', String(Math.round(fromX + (home.x + area.x - fromX) * step)), String(Math.round(fromY + (home.y + area.y - fromY) * step)));
    await sleep(150); // about time: a hand's moves, a moment apart
  }
  await sleep(300); // about time: a hand rests over the target before it lets go
  await x('mouseup', '1');
  await waitFor(() => /dropped|ignored/.test(output), { message: 'the end of the drag' });
  assert.match(output, /dropped/);

  // The user learns that only one went, and which.
  await waitFor(
    () => a.page.evaluate(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === '一次只发送一个文件，已发送第一个：Dropped.png')),
    { message: 'the toast naming the one file sent' },
  );
  const dropped = await waitFor(async () => (await sent()).slice(before).find((s) => s.msgContent.type === 'img'), { message: 'the dropped picture announced' });
  assert.deepEqual(JSON.parse(dropped.msgContent.content), { name: 'Dropped.png', size: PNG.length });
  const shown = await waitFor(async () => {
    const list = (await bubbles(b.page)).filter((m) => m.kind === 'chat-content-img');
    return list.length === 3 ? list[2] : null;
  }, { message: 'the dropped picture at B' });
  assert.deepEqual(await loadedPicture(shown.id), PNG_SIZE);
  await staysFor(500, async () => (await sent()).length === before + 1, { message: 'only the first dropped file out' });
});

test('a picture of over 16 MiB in the editor goes out with the send button and reaches B whole', async () => {
  // Noise does not compress: some 18 MB of PNG, as large as a busy 4K screenshot.
  const big = await new Promise((ok, fail) => {
    execFile('convert', ['-size', '2600x2400', 'xc:', '+noise', 'Random', 'png:-'], { encoding: 'buffer', maxBuffer: 64 << 20 }, (e, out) => (e ? fail(e) : ok(out)));
  });
  assert.ok(big.length > 16 * 1024 * 1024, `a PNG of ${big.length} bytes`);
  await clearEditor(a.page);
  const count = (await bubbles(b.page)).filter((m) => m.kind === 'chat-content-img').length;
  await pastePicture(big, 120000);
  const button = await reachableCentre(a.page, '.chat-content-send-frame-operation-bottom .custom-button', '发送');
  await a.page.mouse.click(button.x, button.y);
  // First A reads the 18 MB from its editor, announces the picture and hands it to the host: on
  // a busy machine that alone takes a while.
  let shownAtA = [];
  const pic = await waitFor(async () => {
    shownAtA = await a.page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));
    const list = (await bubbles(b.page)).filter((m) => m.kind === 'chat-content-img');
    return list.length > count ? list.at(-1) : null;
  }, { timeout: 120000, message: () => `the large picture at B (toasts at A: ${JSON.stringify(shownAtA)})` });
  // B shows the message as soon as A announces it, before the 18 MB are uploaded: the picture
  // loads once they are, which takes a while on a busy machine.
  assert.deepEqual(await loadedPicture(pic.id, 60000), [2600, 2400]);
  const src = await b.page.$eval(`[data-msg-id="${pic.id}"] img.content`, (i) => i.src);
  assert.equal(digest(Buffer.from(await (await fetch(src)).arrayBuffer())), digest(big));
  // A empties its editor when the server has answered the upload, which may come after B has
  // the picture.
  await waitFor(() => a.page.evaluate(() => document.querySelectorAll('.ql-editor img').length === 0), { message: 'the editor at A emptied' });
  const toasts = await a.page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));
  assert.deepEqual(toasts.filter((t) => t.includes('失败')), []);
});

test('a file: its ring reaches 100 % at A, and B saves the same bytes', async () => {
  const bytes = randomBytes(3 * 1024 * 1024 + 17);
  const path = join(tmp, 'report.bin');
  writeFileSync(path, bytes);
  await toolbarButton(a.page, 1);
  await answerDialog(a.app, '打开', path);
  const mine = await waitForBubble(a.page, (m) => m.kind === 'chat-content-file' && m.text.includes('report.bin'), 'the file at A');
  await waitFor(
    () => a.page.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .circular-progress-veil`)?.textContent === '100%', mine.id),
    { timeout: 30000, message: 'the ring at 100 %' },
  );
  // Then the ring and its text leave the icon clear.
  await waitFor(
    () => a.page.evaluate((id) => [...document.querySelectorAll(`[data-msg-id="${id}"] .circular-progress-ring, [data-msg-id="${id}"] .circular-progress-veil`)]
      .every((e) => getComputedStyle(e).visibility === 'hidden'), mine.id),
    { message: 'the finished ring gone from the icon' },
  );
  const theirs = await waitForBubble(b.page, (m) => m.id === mine.id, 'the file at B');
  assert.equal(theirs.right, false);
  assert.match(theirs.text, /report\.bin/);
  assert.match(theirs.text, /3\.0 MB/);

  const target = join(tmp, 'saved.bin');
  await b.page.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .chat-content-file .content`).click(), mine.id);
  await answerDialog(b.app, '托维', target);
  await waitFor(() => {
    try {
      return statSync(target).size === bytes.length;
    } catch {
      return false;
    }
  }, { timeout: 30000, message: 'the saved file' });
  assert.equal(digest(readFileSync(target)), digest(bytes));
});

test('a refused upload marks the file failed at A and says why', async () => {
  const path = join(tmp, 'refused.bin');
  writeFileSync(path, randomBytes(4096));
  await server.control('fail', { path: '/v1/api/message/send/file', count: 1, code: 507, msg: '存储空间不足' });
  await toolbarButton(a.page, 1);
  await answerDialog(a.app, '打开', path);
  const mine = await waitForBubble(a.page, (m) => m.kind === 'chat-content-file' && m.text.includes('refused.bin'), 'the file at A');
  await waitFor(
    () => a.page.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .circular-progress-veil`)?.textContent === '失败', mine.id),
    { message: 'the failed ring' },
  );
  const toasts = await a.page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));
  assert.ok(toasts.includes('文件上传失败：存储空间不足'), JSON.stringify(toasts));
});

test('a 3-second voice message from the fake microphone', async () => {
  await a.page.evaluate(() => document.querySelector('.chat-content-send-frame-operation-bottom .custom-button').click());
  await a.page.waitForSelector('.voice-recorder canvas');
  // Stop as soon as the counter shows 3 seconds, then finish.
  await a.page.evaluate(
    () =>
      new Promise((resolve) => {
        const check = () => {
          if (document.querySelector('.voice-time')?.textContent !== '时长: 3秒') return;
          observer.disconnect();
          document.querySelectorAll('.voice-operate .operate-item')[1].click();
          resolve();
        };
        const observer = new MutationObserver(check);
        observer.observe(document.querySelector('.voice-recorder'), { subtree: true, childList: true, characterData: true });
        check();
      }),
  );
  await a.page.waitForSelector('.voice-recorder .custom-audio');
  await a.page.evaluate(() => document.querySelectorAll('.voice-operate .operate-item')[3].click()); // finish
  const voice = await waitForBubble(b.page, (m) => m.kind === 'chat-content-voice', 'the voice message at B');
  const announced = (await sent()).find((s) => s.msgContent.type === 'voice');
  const content = JSON.parse(announced.msgContent.content);
  assert.equal(content.time, 3);
  assert.equal(content.name, 'voice.wav');
  assert.ok(content.size > 1000, `a recording of ${content.size} bytes`);
  await waitFor(
    () => b.page.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .custom-audio-time`)?.textContent === '3"', voice.id),
    { message: 'the player at B' },
  );
  await waitForBubble(a.page, (m) => m.id === voice.id && m.right);
});
