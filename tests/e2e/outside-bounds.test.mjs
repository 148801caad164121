// What a server or a peer sends is shown within bounds: a sign-in refusal of a megabyte is a toast of
// a few lines; a picture of 16000 × 16000 pixels (a small file) is never decoded, in its bubble, in
// the viewer or in a talk; picture and voice addresses outside the server's origin are never requested; a
// picture that keeps failing is tried a few times, then offers "重新加载".
import { after, afterEach, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launch, signIn, startDevServer, staysFor, waitFor } from './harness.mjs';
import { api, openConversation, reachableCentre } from './chat-support.mjs';
import { png, wav } from './media-fixtures.mjs';
import { rendererPeakRssKiB } from './process-stats.mjs';

/** No renderer goes past this while the large picture is shown: signed in with the conversation
 * open it peaks near 200 MiB; one that decodes the picture's thumbnail alone near 600 MiB. */
const RENDERER_PEAK_LIMIT_KIB = 400 * 1024;

let server;
let app;
let home;
let alice;
let bob;
let carol;
let dave;
let huge; // 16000 × 16000 grey pixels: 250 KB of file, a gigabyte decoded
let bait; // a loopback listener the server names as a media address: it must hear nothing
const baitHits = [];

/** `from` sends alice a picture or a recording and, unless `upload` is false, its bytes. */
async function sendMedia(from, type, name, bytes, mime, { upload = true, extra = {} } = {}) {
  const msg = await api(server, from, '/v1/api/message/send/to/user', {
    toUserId: alice.id,
    msgContent: { type, content: JSON.stringify({ name, size: bytes.length, ...extra }) },
  });
  if (upload) {
    const r = await fetch(server.httpUrl + '/v1/api/message/send/file', {
      method: 'POST',
      headers: { 'x-token': from.token, msgId: msg.id, name: encodeURIComponent(name), type: mime, 'Content-Type': mime, size: String(bytes.length) },
      body: bytes,
    });
    assert.equal((await r.json()).code, 0);
  }
  return msg.id;
}

const faults = (rule) => server.control('faults', rule);
const clearFaults = () => server.control('faults', { clear: true });
/** The fault rules in place, each with its `hits`. */
const rules = async () => {
  const data = await server.control('faults');
  return Array.isArray(data) ? data : data.rules;
};

/** The bubble row of message id in the home window's pane. */
const row = (id) => `.chat-content-item[data-msg-id="${id}"]`;

before(async () => {
  // Seconds of work that hold the event loop: done before any connection is open.
  huge = png(16000, 16000, [128, 128, 128]);
  bait = http.createServer((req, res) => {
    baitHits.push(req.url);
    res.writeHead(200, { 'Content-Type': 'image/png' });
    res.end(png(8, 8, [255, 0, 0]));
  });
  await new Promise((r) => bait.listen(0, '127.0.0.1', r));
  server = await startDevServer();
  [alice, bob, carol, dave] = await server.control('users', {
    users: [
      { account: 'bounds-alice', password: 'alice123', name: '爱丽丝' },
      { account: 'bounds-bob', password: 'bob123', name: '鲍勃' },
      { account: 'bounds-carol', password: 'carol123', name: '卡罗尔' },
      { account: 'bounds-dave', password: 'dave123', name: '戴夫' },
    ],
  });
  await server.control('friends', { pairs: [[alice.id, bob.id], [alice.id, carol.id], [alice.id, dave.id]] });
  app = await launch();
});

// A case that failed midway leaves no fault for the next one.
afterEach(() => server && clearFaults());

after(async () => {
  await app?.kill();
  await server?.close();
  if (bait) await new Promise((r) => bait.close(r));
});

test('a sign-in refusal of 1 MB: a toast of a few lines, clear of the gear and close buttons, which still work', async () => {
  const login = await app.waitForWindow('login');
  await login.waitForSelector('.custom-username-input input');
  await login.evaluate((http, ws) => {
    localStorage.setItem('serverIp', JSON.stringify(http));
    localStorage.setItem('serverWs', JSON.stringify(ws));
  }, server.httpUrl, server.wsUrl);
  await login.reload();
  await login.waitForSelector('.custom-username-input input');
  const refusal = '账号已被停用，'.repeat(50_000); // 1,050,000 bytes of UTF-8
  await faults({ path: '/v1/api/login', kind: 'reply', body: { code: 1, msg: refusal, data: null } });
  await login.type('.custom-username-input input', 'bounds-alice');
  await login.type('.custom-pwd-input input', 'alice123');
  await login.keyboard.press('Enter');
  await waitFor(async () => (await rules())[0]?.hits > 0, { message: 'the sign-in request' });
  await login.waitForSelector('.toast.error', { timeout: 30000 });
  const look = await login.evaluate(() => {
    const toast = document.querySelector('.toast.error');
    const r = toast.getBoundingClientRect();
    const line = parseFloat(getComputedStyle(toast).lineHeight) || 20;
    const rect = (sel) => {
      const b = document.querySelector(sel).closest('.button-icon-container').getBoundingClientRect();
      return { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
    };
    return { text: toast.textContent, height: r.height, line, rect: { left: r.left, right: r.right, top: r.top, bottom: r.bottom }, gear: rect('.login-operate .icon-shezhi'), close: rect('.login-operate .icon-guanbi') };
  });
  assert.ok(look.text.length <= 200 && refusal.startsWith(look.text.replace(/…$/, '')), `the toast shows the start of the text: ${look.text.length} characters`);
  assert.ok(look.height <= 3 * look.line + 12 + 1, `a few lines: ${look.height} px`);
  const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  assert.ok(!overlaps(look.rect, look.gear) && !overlaps(look.rect, look.close), 'the toast covers neither button');
  // The gear, pressed with the mouse, opens the server settings.
  const gear = await reachableCentre(login, '.login-operate-right .tooltip-container:nth-child(1) .button-icon-container');
  await login.mouse.click(gear.x, gear.y);
  await login.waitForSelector('.login-setting');
  await login.click('.login-setting-buttons .custom-button:nth-child(2)'); // 取消
  await login.waitForSelector('.login-form');
  // The close button is where the mouse reaches it (pressing it ends the program).
  await reachableCentre(login, '.login-operate-right .tooltip-container:nth-child(2) .button-icon-container');
  await clearFaults();
});

test('a picture of 16000 × 16000 pixels: never decoded; "too large" in its bubble and the viewer, which saves it; a small one shows', async () => {
  const hugeId = await sendMedia(bob, 'img', 'huge.png', huge, 'image/png');
  const smallId = await sendMedia(bob, 'img', 'small.png', png(160, 100, [76, 155, 255]), 'image/png');
  home = await signIn(app, server, 'bounds-alice', 'alice123');
  await openConversation({ page: home }, bob);
  await home.waitForFunction((sel) => document.querySelector(sel)?.naturalWidth === 160, { timeout: 15000 }, `${row(smallId)} img`);
  const placeholder = `${row(hugeId)} .media-too-large`;
  await home.waitForSelector(placeholder, { timeout: 15000 });
  assert.equal(await home.$eval(placeholder, (e) => e.textContent), '图片过大，无法显示');
  assert.equal(await home.$(`${row(hugeId)} img`), null);

  // The viewer, opened with the mouse, says the same and saves the picture's bytes.
  const at = await reachableCentre(home, placeholder);
  await home.mouse.click(at.x, at.y);
  const viewer = await app.waitForWindow('image-viewer');
  await viewer.waitForSelector('.image-viewer-too-large', { timeout: 15000 });
  assert.equal(await viewer.$eval('.image-viewer-too-large span', (e) => e.textContent), '图片过大，无法显示');
  assert.equal(await viewer.$('.react-viewer-canvas img'), null);
  const bytes = await viewer.evaluate(async () => {
    const url = JSON.parse(localStorage.getItem(Object.keys(localStorage).find((k) => /^user\d+$/.test(k))))['image-viewer-url'].url;
    const r = await fetch(url, { cache: 'reload' });
    return (await r.arrayBuffer()).byteLength;
  });
  assert.equal(bytes, huge.length, 'the picture is there to be saved');
  // Nothing decoded it: each renderer's highest memory so far stays far below the gigabyte.
  const peak = rendererPeakRssKiB(app.pid);
  console.log(`renderer peak with the 16000 × 16000 picture shown: ${Math.round(peak / 1024)} MiB`);
  assert.ok(peak > 0 && peak < RENDERER_PEAK_LIMIT_KIB, `renderer peak ${Math.round(peak / 1024)} MiB`);
  assert.ok((await app.invoke('home', 'window|close', { label: 'image-viewer' })).ok);
});

test("a talk's picture of 16000 × 16000 pixels: never decoded, shown as too large", async () => {
  const { id: talkId } = await api(server, bob, '/v1/api/talk/create', { text: '看这张大图', permission: [] });
  const r = await fetch(server.httpUrl + '/v1/api/talk/upload/img', {
    method: 'POST',
    headers: { 'x-token': bob.token, talkId, name: 'huge.png', type: 'image/png', 'Content-Type': 'image/png', size: String(huge.length) },
    body: huge,
  });
  assert.equal((await r.json()).code, 0);
  await home.click('[data-nav="talk"]');
  await home.waitForFunction(
    () => [...document.querySelectorAll('.custom-img .custom-img-note')].some((e) => e.textContent === '图片过大，无法显示'),
    { timeout: 20000 },
  );
  assert.equal(await home.$('.custom-img img'), null);
  const peak = rendererPeakRssKiB(app.pid);
  assert.ok(peak > 0 && peak < RENDERER_PEAK_LIMIT_KIB, `renderer peak ${Math.round(peak / 1024)} MiB`);
  await home.click('[data-nav="chat"]');
});

test('media addresses outside the server: no request, shown as failed at once', async () => {
  const picId = await sendMedia(carol, 'img', 'lan.png', png(8, 8, [0, 0, 0]), 'image/png', { upload: false });
  const voiceId = await sendMedia(carol, 'voice', 'voice.wav', wav({ seconds: 0.5 }), 'audio/wav', { upload: false, extra: { time: 1 } });
  const baitUrl = `http://127.0.0.1:${bait.address().port}`;
  await faults({ path: '/v1/api/message/get/media', kind: 'reply', body: { code: 0, msg: '', data: `${baitUrl}/media/x.png` } });
  await openConversation({ page: home }, carol);
  for (const id of [picId, voiceId]) {
    await home.waitForSelector(`${row(id)} .media-gave-up`, { timeout: 15000 });
    assert.equal(await home.$eval(`${row(id)} .media-gave-up`, (e) => e.textContent), '加载失败重新加载');
  }
  assert.equal(await home.$(`${row(picId)} img`), null);
  assert.equal(await home.$(`${row(voiceId)} audio`), null);
  // A request would have been made at once, or at a retry 1 s later.
  await staysFor(2500, () => baitHits.length === 0, { message: () => `no request outside the server (${baitHits.join(', ')})` });
  await clearFaults();
});

test('a picture that keeps failing: a few tries with growing pauses, then "重新加载", which loads it when pressed', async () => {
  const picId = await sendMedia(dave, 'img', 'flaky.png', png(120, 80, [0, 160, 0]), 'image/png');
  const address = await api(server, alice, `/v1/api/message/get/media?msgId=${picId}`);
  const path = new URL(address).pathname;
  await faults({ path, kind: 'status', status: 503 });
  const started = Date.now();
  await openConversation({ page: home }, dave);
  const reload = `${row(picId)} .media-reload`;
  // Longer than one DevTools call may wait: asked again and again.
  await waitFor(() => home.$(reload), { timeout: 90000, interval: 500, message: '重新加载 offered' });
  const took = Date.now() - started;
  const [rule] = await rules();
  // One try and fifteen more, after pauses growing from 1 s to 5 s: 55 s in all.
  assert.equal(rule.hits, 16, 'requests for the picture');
  assert.ok(took >= 55000, `gave up after ${took} ms`);
  await staysFor(2000, async () => (await rules())[0].hits === 16, { message: 'no further try once it gave up' });
  await clearFaults();
  const at = await reachableCentre(home, reload, '重新加载');
  await home.mouse.click(at.x, at.y);
  await home.waitForFunction((sel) => document.querySelector(sel)?.naturalWidth === 120, { timeout: 15000 }, `${row(picId)} img`);
  assert.equal(await home.$(`${row(picId)} .media-gave-up`), null);
});
