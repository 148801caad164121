// Media from a plain-http chat server at a host name that is not loopback. The pages come from
// the secure tovek://app origin; Chromium trusts loopback addresses, so media at 127.0.0.1 would
// never show mixed-content blocking or upgrading. Here the server hands out media addresses at
// media.tovek.test, and the web view reaches that name through the server itself as its HTTP
// proxy (loopback stays direct). Qt splits QTWEBENGINE_CHROMIUM_FLAGS at spaces, so a
// --host-resolver-rules mapping ("MAP name address") cannot be passed; for the mixed-content
// rules, which look at the address and not at the route, a proxy is the same. The host's own
// HTTP service keeps calling the API at 127.0.0.1. Nothing outside the test changes.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, repo, startDevServer, pointAtServer } from './harness.mjs';
import { wav } from './media-fixtures.mjs';

const MEDIA_HOST = 'media.tovek.test';
const PNG = readFileSync(join(repo, 'web/public/logo.png'));

let server;
let app;
let alice;
let bob;

async function api(token, path, body, headers = {}) {
  const raw = Buffer.isBuffer(body);
  const r = await fetch(server.httpUrl + path, {
    method: 'POST',
    headers: { 'x-token': token, ...(raw ? {} : { 'Content-Type': 'application/json' }), ...headers },
    body: raw ? body : JSON.stringify(body),
  });
  const envelope = await r.json();
  assert.equal(envelope.code, 0, `${path}: ${JSON.stringify(envelope)}`);
  return envelope.data;
}

/** Bob sends Alice a picture or voice message and uploads its bytes. */
async function sendMedia(type, name, bytes, mime, extra = {}) {
  const msg = await api(bob.token, '/v1/api/message/send/to/user', {
    toUserId: alice.id,
    msgContent: { type, content: JSON.stringify({ name, size: bytes.length, ...extra }) },
  });
  await api(bob.token, '/v1/api/message/send/file', bytes, { msgId: msg.id, name: encodeURIComponent(name), type: mime, 'Content-Type': mime, size: String(bytes.length) });
  return msg.id;
}

before(async () => {
  server = await startDevServer({ publicHost: MEDIA_HOST });
  [alice, bob] = await server.control('users', {
    users: [
      { account: 'media-alice', password: 'alice-pw', name: '爱丽丝' },
      { account: 'media-bob', password: 'bob-pw', name: '鲍勃' },
    ],
  });
  await server.control('friends', { pairs: [[alice.id, bob.id]] });
  await api(alice.token, '/v1/api/user/upload/portrait', PNG, { name: 'me.png', type: 'image/png', 'Content-Type': 'image/png', size: String(PNG.length) });
  await sendMedia('img', '照片.png', PNG, 'image/png');
  await sendMedia('voice', 'voice.wav', wav({ seconds: 0.5 }), 'audio/wav', { time: 1 });
  // The development server answers absolute-form requests (GET http://name:port/path) as its own.
  app = await launch({ env: { QTWEBENGINE_CHROMIUM_FLAGS: `--disable-gpu --proxy-server=${server.httpUrl}` } });
});

after(async () => {
  await app?.kill();
  await server?.close();
});

test('a portrait, a picture message and a voice message load and play from http at a remote host name', async () => {
  // Sign in through the login window: the home window shows the portrait of the sign-in reply.
  const login = await app.waitForWindow('login');
  await pointAtServer(login, server);
  await login.type('.custom-username-input input', 'media-alice');
  await login.type('.custom-pwd-input input', 'alice-pw');
  await login.keyboard.press('Enter');
  const home = await app.waitForWindow('home', { timeout: 30000 });
  assert.equal(await home.evaluate(() => [location.origin, window.isSecureContext].join()), 'tovek://app,true');

  const portrait = await home.waitForFunction(
    () => {
      const img = document.querySelector('img.home-nav-my');
      return img && img.complete && img.naturalWidth > 0 ? img.currentSrc : null;
    },
    { timeout: 15000 },
  );
  assert.match(await portrait.jsonValue(), new RegExp(`^http://${MEDIA_HOST.replace(/\./g, '\\.')}:\\d+/`));

  // The picture and the voice addresses as the page's own API client gets them, the way the
  // message bubbles do: the history, then each medium's address.
  const urls = await home.evaluate(async (peer) => {
    const { MessageApi } = window.__tovekCore;
    const history = await MessageApi.record({ targetId: peer, index: 0, num: 20 });
    const out = {};
    for (const m of history.data) out[m.msgContent.type] = (await MessageApi.getMedia({ msgId: m.id })).data;
    return out;
  }, bob.id);
  for (const kind of ['img', 'voice']) assert.ok(urls[kind]?.startsWith(`http://${MEDIA_HOST}:`), JSON.stringify(urls));

  await home.evaluate((u) => {
    const box = document.createElement('div');
    box.id = 'media-probe';
    box.style.cssText = 'position:fixed;left:0;top:0;z-index:99999;background:#fff';
    box.innerHTML = '<img id="probe-img"><audio id="probe-audio" preload="auto"></audio><button id="probe-play">play</button>';
    document.body.appendChild(box);
    const audio = box.querySelector('audio');
    window.__played = new Promise((resolve) => audio.addEventListener('ended', () => resolve(audio.currentTime)));
    box.querySelector('button').addEventListener('click', () => {
      window.__play = audio.play().then(() => 'playing', (e) => String(e));
    });
    box.querySelector('img').src = u.img;
    audio.src = u.voice;
  }, urls);
  await home.waitForFunction(() => {
    const img = document.getElementById('probe-img');
    return img.complete && img.naturalWidth > 0;
  }, { timeout: 15000 });
  assert.equal(await home.$eval('#probe-img', (i) => i.currentSrc), new URL(urls.img).href);

  await home.click('#probe-play');
  assert.equal(await home.evaluate(() => window.__play), 'playing');
  const played = await home.evaluate(() => Promise.race([window.__played, new Promise((r) => setTimeout(() => r(-1), 10000))]));
  assert.ok(played >= 0.4, `played to ${played} s`);
  assert.equal(await home.$eval('#probe-audio', (a) => a.currentSrc), new URL(urls.voice).href);
});
