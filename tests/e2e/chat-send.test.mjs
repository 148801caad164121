// Sending in the conversation pane between two real programs, A (alice) and B (bob): text with an
// emoji from the panel, the send key setting, pictures picked and pasted, a file with its
// progress ring that B saves byte for byte, and a 3-second voice message from a fake microphone.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repo, sleep, waitFor } from './harness.mjs';
import { bubbles, openConversation, startPair, waitForBubble } from './chat-support.mjs';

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

const editorText = (page) => page.evaluate(() => document.querySelector('.ql-editor').innerText);

async function clearEditor(page) {
  await page.click('.ql-editor');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
}

/** Answers the file dialog titled `title` of an app by typing a full path into it. */
async function answerDialog(app, title, filePath) {
  const win = await waitFor(async () => {
    try {
      return (await app.xdotool('search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', `^${title}$`)).trim().split('\n')[0];
    } catch {
      return null;
    }
  }, { message: `the dialog ${title}` });
  // Two programs share the display: the dialog is brought forward and given the keyboard.
  await app.xdotool('windowactivate', win).catch(() => {});
  await sleep(500);
  await app.xdotool('key', 'ctrl+a');
  await app.xdotool('type', '--delay', '5', filePath);
  await app.xdotool('key', 'Return');
}

const toolbarButton = (page, index) =>
  page.evaluate((i) => document.querySelectorAll('.chat-content-send-frame-operation .button-icon-minor')[i].click(), index);

test('text with an emoji from the panel; the send key setting decides; an empty send does nothing', async () => {
  await page_type(a.page, 'hello ');
  await toolbarButton(a.page, 0); // 表情
  await a.page.waitForSelector('.biao-qing');
  await a.page.evaluate(() => document.querySelectorAll('.biao-qing')[0].click());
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
  await sleep(300);
  const before = (await sent()).length;
  assert.deepEqual(await a.page.evaluate(() => [...document.querySelectorAll('.ql-editor p')].map((p) => p.textContent)), ['line one', 'line two']);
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
  await sleep(500);
  assert.equal((await sent()).length, before + 1);
});

async function page_type(page, words) {
  await clearEditor(page);
  await page.keyboard.type(words);
}

/** Waits until B shows a picture message with its picture loaded; returns its natural size. */
async function loadedPicture(id) {
  return waitFor(
    () =>
      b.page.evaluate((i) => {
        const img = document.querySelector(`[data-msg-id="${i}"] .chat-content-img img.content`);
        return img && img.complete && img.naturalWidth > 0 && img.style.display !== 'none' ? [img.naturalWidth, img.naturalHeight] : null;
      }, id),
    { timeout: 20000, message: 'the picture loaded at B' },
  );
}

test('pictures: picked through the file dialog and pasted into the editor', async () => {
  const path = join(tmp, 'Photo.PNG');
  writeFileSync(path, PNG);
  const count = (await bubbles(b.page)).length;
  await toolbarButton(a.page, 1); // 文件
  await answerDialog(a.app, 'Open', path);
  const picked = await waitForBubble(b.page, (m) => m.kind === 'chat-content-img', 'the picked picture at B');
  assert.deepEqual(await loadedPicture(picked.id), PNG_SIZE);
  const announced = (await sent()).find((s) => s.msgContent.type === 'img');
  assert.deepEqual(JSON.parse(announced.msgContent.content), { name: 'Photo.PNG', size: PNG.length });

  await clearEditor(a.page);
  await a.page.evaluate((b64) => {
    const data = new DataTransfer();
    data.setData('text/html', `<img src="data:image/png;base64,${b64}">`);
    document.querySelector('.ql-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, PNG.toString('base64'));
  await a.page.waitForSelector('.ql-editor img');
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

test('a file: its ring reaches 100 % at A, and B saves the same bytes', async () => {
  const bytes = randomBytes(3 * 1024 * 1024 + 17);
  const path = join(tmp, 'report.bin');
  writeFileSync(path, bytes);
  await toolbarButton(a.page, 1);
  await answerDialog(a.app, 'Open', path);
  const mine = await waitForBubble(a.page, (m) => m.kind === 'chat-content-file' && m.text.includes('report.bin'), 'the file at A');
  await waitFor(
    () => a.page.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .circular-progress-veil`)?.textContent === '100%', mine.id),
    { timeout: 30000, message: 'the ring at 100 %' },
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
  const digest = (x) => createHash('sha256').update(x).digest('hex');
  assert.equal(digest(readFileSync(target)), digest(bytes));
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
