// Replies that never end, in the real program against the development server's endless fault:
// the chat list reloaded (the user pinning a card after a push) keeps its cards, says the load failed, and the host's
// memory stays bounded; a file whose download streams past the size its message announced fails
// in its bubble, says why and leaves nothing in the folder; a file whose upload is answered without
// end fails in its bubble. With the fault gone, each works again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, sleep, startDevServer, waitFor } from './harness.mjs';
import { aliceAndBob, answerDialog, api, openConversation, reachableCentre, signIn, waitForBubble } from './chat-support.mjs';
import { peakRssKiB, resetPeakRss } from './process-stats.mjs';

const FILE_TEXT = 'twenty-one bytes here';
// Before the limits, the host grew by gigabytes within seconds of either reply; the one limited
// reply the host holds (16 MiB) and what Qt's network thread reads ahead of it, and the pages'
// own work after a push, stay far below this.
const GROWTH_LIMIT_MIB = 400;

let server;
let app;
let home;
let alice;
let bob;
let file;
let tmp;

before(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'tovek-endless-'));
  server = await startDevServer();
  [alice, bob] = await aliceAndBob(server);
  await server.control('messages', { from: bob.id, to: alice.id, count: 3, text: '你好' });
  file = await api(server, bob, '/v1/api/message/send/to/user', {
    toUserId: alice.id,
    msgContent: { type: 'file', content: JSON.stringify({ name: 'notes.txt', size: FILE_TEXT.length }) },
  });
  const stored = await fetch(`${server.httpUrl}/v1/api/message/send/file`, {
    method: 'POST',
    headers: { 'x-token': bob.token, msgId: String(file.id), name: 'notes.txt', type: 'text/plain', size: String(FILE_TEXT.length), 'Content-Type': 'text/plain' },
    body: FILE_TEXT,
  });
  assert.equal((await stored.json()).code, 0);
  app = await launch();
  home = await signIn(app, server, 'alice', 'alice123');
  await home.waitForSelector('.chat-card');
  await home.evaluate(() => {
    const log = (window.__toastLog = []);
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1 && n.classList.contains('toast')) log.push(n.textContent);
    }).observe(document.body, { childList: true, subtree: true });
  });
});

after(async () => {
  await app?.kill();
  await server?.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

const cards = () => home.evaluate(() => [...document.querySelectorAll('.chat-card .chat-card-name')].map((e) => e.textContent));
const hits = async (path) => (await server.control('faults')).filter((r) => r.path === path).reduce((n, r) => n + r.hits, 0);
const mib = (kib) => kib / 1024;

// One body that only the connection's end ends, then one sent in chunks (which Qt's network thread
// once read without end, ahead of the host's limit). The first pins the card, the second unpins it.
for (const [framing, action] of [['close', '置顶'], ['chunked', '取消置顶']]) {
  test(`an endless ${framing} chat-list reply after a push: the cards stay, the list says it failed, the host stays small`, async () => {
    resetPeakRss(app.pid);
    const peak = peakRssKiB(app.pid);
    const path = '/v1/api/chat-list/list';
    await server.control('faults', { path, kind: 'endless', framing });
    // A push updates its one card; the whole list is fetched when the user asks for it (pinning).
    const first = `推送一 ${framing}`;
    await api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: first } });
    await waitFor(() => home.evaluate((text) => document.querySelector('.chat-card')?.textContent.includes(text), first), { message: 'the card with the push' });
    const shown = await cards();
    assert.ok(shown.includes(bob.name), JSON.stringify(shown));
    const card = await reachableCentre(home, '.chat-card');
    await home.mouse.click(card.x, card.y, { button: 'right' });
    const pin = await reachableCentre(home, '.right-click-content .option', action);
    await home.mouse.click(pin.x, pin.y);
    await waitFor(async () => (await hits(path)) > 0, { message: 'the reload of the list' });
    await waitFor(() => home.evaluate(() => document.querySelector('.chat-list .load-failed')?.textContent ?? ''), {
      timeout: 30000,
      message: 'the failure notice of the list',
    });
    assert.match(await home.evaluate(() => document.querySelector('.chat-list .load-failed').textContent), /加载失败/);
    assert.deepEqual(await cards(), shown);
    const grown = mib(peakRssKiB(app.pid) - peak);
    assert.ok(grown < GROWTH_LIMIT_MIB, `the host's peak memory grew by ${grown.toFixed(0)} MiB`);

    // The fault gone, 重新加载 loads the list again, with what came meanwhile.
    await server.control('faults', { clear: true });
    const second = `推送二 ${framing}`;
    await api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: second } });
    const reload = await reachableCentre(home, '.chat-list .load-failed-reload');
    await home.mouse.click(reload.x, reload.y);
    await waitFor(() => home.evaluate((text) => !document.querySelector('.chat-list .load-failed') && document.querySelector('.chat-card')?.textContent.includes(text), second), {
      timeout: 20000,
      message: 'the list loaded again with the new message',
    });
    assert.deepEqual(await cards(), shown);
  });
}

test('a file streamed past its announced 21 bytes: the bubble fails and says why, and no file is left', async () => {
  await openConversation({ page: home }, bob);
  const peak = peakRssKiB(app.pid);
  const path = '/v1/api/message/get/file';
  await server.control('faults', { path, kind: 'endless' });
  const bubble = `[data-msg-id="${file.id}"] .chat-content-file .content`;
  const at = await reachableCentre(home, bubble);
  const mark = await home.evaluate(() => window.__toastLog.length);
  await home.mouse.click(at.x, at.y);
  const target = join(tmp, 'notes.txt');
  await answerDialog(app, '托维', target);
  await waitFor(() => home.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .circular-progress-veil`)?.textContent === '失败', file.id), {
    timeout: 20000,
    message: 'the failed ring',
  });
  const told = await waitFor(() => home.evaluate((m) => window.__toastLog.slice(m).find((t) => t.startsWith('文件保存失败')), mark), { message: 'the toast' });
  assert.equal(told, '文件保存失败：服务器返回的数据过大');
  assert.equal((await hits(path)) > 0, true);
  // The failure is told once the partial file is gone; nothing is left beside it either.
  await waitFor(() => readdirSync(tmp).length === 0, { timeout: 5000, message: `an empty folder, not ${readdirSync(tmp)}` });
  const grown = mib(peakRssKiB(app.pid) - peak);
  assert.ok(grown < GROWTH_LIMIT_MIB, `the host's peak memory grew by ${grown.toFixed(0)} MiB`);

  // The fault gone, the same file saves whole.
  await server.control('faults', { clear: true });
  await waitFor(() => app.xdotool('search', '--all', '--onlyvisible', '--pid', String(app.pid), '--name', '^托维$').then(() => false, () => true), {
    message: 'the dialog of the last attempt closed',
  });
  await home.mouse.click(at.x, at.y);
  await answerDialog(app, '托维', target);
  await waitFor(() => {
    try {
      return readFileSync(target, 'utf8') === FILE_TEXT;
    } catch {
      return false;
    }
  }, { timeout: 20000, message: 'the saved file' });
});

test('a file whose upload is answered without end: the bubble fails and says why, the host stays small', async () => {
  await openConversation({ page: home }, bob);
  const source = join(tmpdir(), `tovek-upload-${process.pid}.bin`);
  writeFileSync(source, Buffer.alloc(4096, 7));
  try {
    const peak = peakRssKiB(app.pid);
    const path = '/v1/api/message/send/file';
    await server.control('faults', { path, kind: 'endless', framing: 'chunked' });
    const mark = await home.evaluate(() => window.__toastLog.length);
    // 文件, the second button of the editor's bar.
    const at = await home.evaluate(() => {
      const r = document.querySelectorAll('.chat-content-send-frame-operation .button-icon-minor')[1].getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await home.mouse.click(at.x, at.y);
    await answerDialog(app, '打开', source);
    const mine = await waitForBubble(home, (m) => m.kind === 'chat-content-file' && m.text.includes('tovek-upload'), 'the file at Alice');
    await waitFor(() => home.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .circular-progress-veil`)?.textContent === '失败', mine.id), {
      timeout: 30000,
      message: 'the failed ring',
    });
    const told = await waitFor(() => home.evaluate((m) => window.__toastLog.slice(m).find((t) => t.startsWith('文件上传失败')), mark), { message: 'the toast' });
    assert.equal(told, '文件上传失败：服务器返回的数据过大');
    assert.equal((await hits(path)) > 0, true);
    const grown = mib(peakRssKiB(app.pid) - peak);
    assert.ok(grown < GROWTH_LIMIT_MIB, `the host's peak memory grew by ${grown.toFixed(0)} MiB`);
  } finally {
    await server.control('faults', { clear: true });
    rmSync(source, { force: true });
  }
});
