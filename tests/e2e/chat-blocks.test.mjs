// The chat's building blocks in the real program, on the test-only page /__test/chat: bubbles of
// every kind from fixture messages (media from a small local server standing in for the chat
// server), the message editor with its emoji panel, keys and paste, and the voice recorder with
// Chromium's fake microphone.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launch, parsedScripts, repo, sleep, staysFor, waitFor } from './harness.mjs';
import { png, wav } from './media-fixtures.mjs';

const TEST_PAGE = '/__test/chat';
const shots = join(repo, 'artifacts', 'chat');

// ---- Media the stand-in server hands out ---------------------------------------------------

const PIC = png(160, 100, [76, 155, 255]);
const SMALL_PNG = png(8, 8, [255, 80, 80]);

/** The stand-in chat server: getMedia replies per message id, media files, and voice uploads. */
async function startMediaServer() {
  const hits = new Map();
  const uploads = [];
  let flakyFailures = 2;
  let base = '';
  const replies = {
    i1: () => ({ code: 0, data: `${base}/media/pic.png` }),
    i2: () => ({ code: 0, data: `${base}/media/flaky.png` }),
    v1: () => ({ code: 0, data: `${base}/media/tone.wav` }),
    // A refusal carrying an address: never to be loaded.
    v2: () => ({ code: 3, msg: '无权访问', data: `${base}/media/refused.wav` }),
    recorded: () => ({ code: 0, data: `${base}/media/recorded` }),
  };
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    hits.set(url.pathname, (hits.get(url.pathname) ?? 0) + 1);
    // As the chat server does: its media are readable by the program's pages (a picture's header
    // is read before the picture is shown).
    const send = (status, type, body) => {
      res.writeHead(status, { 'Content-Type': type, 'Content-Length': body.length, 'Access-Control-Allow-Origin': '*' });
      res.end(body);
    };
    const json = (v) => send(200, 'application/json', Buffer.from(JSON.stringify(v)));
    if (url.pathname === '/v1/api/message/get/media') {
      const reply = replies[url.searchParams.get('msgId')];
      return json(reply ? { msg: '', ...reply() } : { code: 4, msg: 'no', data: null });
    }
    if (req.method === 'POST' && url.pathname === '/v1/api/message/send/file') {
      const parts = [];
      req.on('data', (d) => parts.push(d));
      req.on('end', () => {
        uploads.push({ headers: req.headers, body: Buffer.concat(parts) });
        json({ code: 0, msg: '', data: null });
      });
      return;
    }
    if (url.pathname === '/media/pic.png') return send(200, 'image/png', PIC);
    if (url.pathname === '/media/flaky.png') {
      if (flakyFailures > 0) {
        flakyFailures--;
        return send(404, 'text/plain', Buffer.from('not yet'));
      }
      return send(200, 'image/png', PIC);
    }
    if (url.pathname === '/media/tone.wav') return send(200, 'audio/wav', wav());
    if (url.pathname === '/media/recorded' && uploads.length) return send(200, 'audio/wav', uploads.at(-1).body);
    send(404, 'text/plain', Buffer.from('none'));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;
  return { base, hits, uploads, close: () => new Promise((r) => server.close(r)) };
}

// ---- One program, one page, for every case --------------------------------------------------

let app;
let page;
let media;

before(async () => {
  media = await startMediaServer();
  app = await launch({
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu --use-fake-device-for-media-stream --use-fake-ui-for-media-stream' },
  });
  const login = await app.waitForWindow('login');
  await login.evaluate((base) => localStorage.setItem('serverIp', JSON.stringify(base)), media.base);
  page = await app.createWindow('login', {
    label: 'chatblocks', url: TEST_PAGE, title: 'chatblocks', width: 1180, height: 860, center: true, decorations: false,
  });
  await page.waitForFunction(() => location.pathname !== '/', { timeout: 10000 }).catch(() => {});
  assert.equal(await page.evaluate(() => location.pathname), TEST_PAGE, `the route table must route ${TEST_PAGE} to the chat showcase`);
  await page.waitForSelector('.chat-showcase-row');
  mkdirSync(shots, { recursive: true });
});

after(async () => {
  await app?.kill();
  await media?.close();
});

const rowText = (id) => page.$eval(`.chat-showcase-row[data-id="${id}"]`, (el) => el.innerText.replace(/\s+/g, ' ').trim());

test('every bubble kind renders from its fixture; server text stays text', async () => {
  const expected = {
    t1: '你好 😀 hello 🌫️ 🐶',
    t3: '<img src=x onerror="window.__pwned=(window.__pwned||0)+1">',
    f1: 'report-2024.pdf 1.5 MB 41.0%',
    c1: '通话时长 01:02:05',
    c2: '通话未接通',
    r1: '你撤回了一条消息 重新编辑',
    r2: '对方撤回了一条消息',
  };
  for (const [id, text] of Object.entries(expected)) assert.equal((await rowText(id)).replace(/\s+/g, ' '), text, id);
  assert.equal(await page.$eval('[data-id="f2"] .file-size', (el) => el.textContent), '1023 B');
  // The page puts f1's transfer at 40.96 % and marks f2's as failed.
  assert.equal(await page.$eval('[data-id="f1"] .circular-progress-veil', (el) => el.textContent), '41.0%');
  assert.equal(await page.$eval('[data-id="f2"] .circular-progress-veil', (el) => el.textContent), '失败');

  const facts = await page.evaluate(() => {
    const style = (sel) => getComputedStyle(document.querySelector(sel));
    const emoji = document.querySelector('[data-id="t1"] .emoji');
    const plain = document.querySelector('[data-id="t1"] .txt');
    return {
      pwned: window.__pwned ?? 0,
      imgsInText: document.querySelectorAll('[data-id="t3"] img, [data-id="v1"] .voice-text img').length,
      ownBg: style('[data-id="t2"] .content').backgroundColor,
      peerBg: style('[data-id="t1"] .content').backgroundColor,
      ownRight: document.querySelector('[data-id="t2"] .content').getBoundingClientRect().right,
      peerLeft: document.querySelector('[data-id="t1"] .content').getBoundingClientRect().left,
      rowLeft: document.querySelector('[data-id="t1"]').getBoundingClientRect().left,
      rowRight: document.querySelector('[data-id="t2"]').getBoundingClientRect().right,
      emojiSize: getComputedStyle(emoji).fontSize,
      textSize: getComputedStyle(plain).fontSize,
      callIcons: [...document.querySelectorAll('.chat-content-call .iconfont')].map((i) => i.className),
    };
  });
  assert.equal(facts.pwned, 0, 'no message text ran as markup');
  assert.equal(facts.imgsInText, 0);
  assert.equal(facts.ownBg, 'rgb(76, 155, 255)');
  assert.equal(facts.peerBg, 'rgb(255, 255, 255)');
  assert.ok(Math.abs(facts.ownRight - facts.rowRight) < 1, 'own bubbles sit at the right edge');
  assert.ok(Math.abs(facts.peerLeft - facts.rowLeft) < 1, "the peer's at the left");
  assert.equal(facts.emojiSize, '20px');
  assert.equal(facts.textSize, '12px');
  assert.deepEqual(facts.callIcons, ['iconfont icon-dianhua', 'iconfont icon-shipin']);

  // Previews: one line per kind, markup as text.
  const previews = await page.$$eval('.chat-showcase-preview', (els) => Object.fromEntries(els.map((e) => [e.dataset.id, e.textContent])));
  assert.deepEqual(
    { t3: previews.t3, f1: previews.f1, i1: previews.i1, v1: previews.v1, c1: previews.c1, c2: previews.c2, r1: previews.r1 },
    { t3: expected.t3, f1: '[文件] report-2024.pdf', i1: '[图片]', v1: '[语音] 3"', c1: '[通话] 01:02:05', c2: '[通话] 未接通', r1: '[消息被撤回]' },
  );
  assert.equal(await page.$eval('.friend-search-card .name', (e) => e.textContent), '老王（Wang)');
});

test('pictures and recordings: loaded from the given address, a broken one tried again after its errors only', async () => {
  await page.waitForFunction(() => document.querySelector('[data-id="i1"] img')?.naturalWidth === 160, { timeout: 10000 });
  // flaky.png fails twice, then loads: three tries, 1 s and 2 s apart, each reading the picture's
  // header first, and the element's load: four requests, none after it loaded.
  await page.waitForFunction(() => document.querySelector('[data-id="i2"] img')?.naturalWidth === 160, { timeout: 10000 });
  await staysFor(2500, () => media.hits.get('/media/flaky.png') === 4, { message: () => `four requests, not ${media.hits.get('/media/flaky.png')}` });
  assert.equal(await page.$eval('[data-id="i2"] img', (i) => i.style.display), '');
  assert.equal(await page.$('[data-id="i2"] .spinner'), null);

  await page.waitForSelector('[data-id="v1"] .custom-audio.minor');
  assert.equal(await page.$eval('[data-id="v1"] .custom-audio-time', (e) => e.textContent), '3"');
  // The refused reply's address is never used.
  assert.equal(await page.$('[data-id="v2"] audio'), null);
  assert.equal(media.hits.get('/media/refused.wav') ?? 0, 0);
  assert.match(await rowText('v2'), /^加载中/);

  for (const id of ['t1', 't2', 't3', 'f1', 'f2', 'i1', 'i2', 'v1', 'v2', 'c1', 'c2', 'r1', 'r2']) {
    const el = await page.$(`.chat-showcase-row[data-id="${id}"]`);
    await el.screenshot({ path: join(shots, `bubble-${id}.png`) });
  }
  await page.screenshot({ path: join(shots, 'showcase.png') });
});

test('the editor library arrives as its own script, only where an editor is shown', async () => {
  await page.waitForSelector('.editor-container .ql-editor');
  const chunk = async (p) => (await parsedScripts(p)).filter((u) => /\/RichEditor-[^/]*\.js$/.test(u));
  const here = await chunk(page);
  assert.equal(here.length, 1, 'the editor chunk is loaded');
  assert.match(here[0], /^tovek:\/\/app\/assets\//);
  assert.deepEqual(await chunk(await app.page('login')), [], 'the login window has no editor and no editor library');
});

test('keys: a cancelled Enter breaks no line, Shift+Enter does', async () => {
  await page.click('.ql-editor');
  await page.keyboard.type('ab');
  await page.keyboard.press('Enter');
  const sent = await page.evaluate(() => window.__chatShowcase.sent);
  assert.deepEqual(sent.at(-1), { isNull: false, data: [{ type: 'text', text: 'ab' }] });
  await waitFor(() => page.$eval('.ql-editor', (e) => e.innerText === '\n'), { message: 'the editor emptied' });
  await page.keyboard.type('x');
  await page.keyboard.down('Shift');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Shift');
  await page.keyboard.type('y');
  assert.equal(await page.evaluate(() => window.__chatShowcase.editor.getContent().data[0].text), 'x\ny');
  // Ctrl+Enter is left to the editor uncancelled and breaks nothing.
  await page.keyboard.down('Control');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Control');
  assert.equal(await page.$$eval('.ql-editor p', (ps) => ps.length), 2);
  await page.keyboard.press('Enter');
});

test('the emoji panel: 107 entries in order, inserted at the last cursor', async () => {
  await page.click('.ql-editor');
  await page.keyboard.type('hello');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
  const button = await page.$('.chat-showcase-emoji .button-icon-minor, .chat-showcase-emoji [role="button"]');
  await button.click();
  await page.waitForSelector('.biao-qing-pop');
  const panel = await page.evaluate(() => {
    const pop = document.querySelector('.biao-qing-pop').getBoundingClientRect();
    const btn = document.querySelector('.chat-showcase-emoji [role="button"]').getBoundingClientRect();
    const els = [...document.querySelectorAll('.biao-qing')];
    const cells = els.map((c) => c.textContent);
    const perRow = els.filter((c) => c.offsetTop === els[0].offsetTop).length;
    return { top: pop.top, left: pop.left, width: pop.width, height: pop.height, btnTop: btn.top, btnLeft: btn.left, cells, perRow };
  });
  assert.equal(panel.cells.length, 107);
  const cp = (s) => [...s].map((c) => c.codePointAt(0).toString(16)).join(' ');
  assert.deepEqual([0, 43, 61, 69, 75, 106].map((i) => cp(panel.cells[i])), ['1f600', '1f4a8', '1f32b fe0f', '1f62e', '1f4ab', '1f436']);
  assert.equal(panel.cells[42], panel.cells[69], '1F62E stands twice');
  assert.deepEqual([panel.width, panel.height, panel.perRow], [290, 140, 10]);
  assert.deepEqual([panel.top, panel.left], [panel.btnTop - 155, panel.btnLeft]);
  await page.screenshot({ path: join(shots, 'emoji-panel.png') });

  const cells = await page.$$('.biao-qing');
  await cells[0].click();
  await waitFor(async () => (await page.$('.biao-qing-pop')) === null, { message: 'the panel closed' });
  assert.equal(await page.evaluate(() => window.__chatShowcase.editor.getContent().data[0].text), 'he😀llo');
  await page.keyboard.type('!');
  assert.equal(await page.evaluate(() => window.__chatShowcase.editor.getContent().data[0].text), 'he😀!llo', 'the cursor sits after the emoji');
  await page.keyboard.press('Enter');
});

test('paste: a picture becomes an inline picture; markup with handlers runs and loads nothing', async () => {
  const pic = 'data:image/png;base64,' + SMALL_PNG.toString('base64');
  const paste = (html) =>
    page.evaluate((h) => {
      const dt = new DataTransfer();
      dt.setData('text/html', h);
      dt.setData('text/plain', 'plain');
      document.querySelector('.ql-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
    }, html);
  await page.click('.ql-editor');
  await paste(`<img src="${pic}">`);
  await page.waitForSelector('.ql-editor img');
  const img = await page.$eval('.ql-editor img', (i) => ({ src: i.getAttribute('src'), style: i.getAttribute('style'), w: i.naturalWidth }));
  assert.deepEqual(img, { src: pic, style: 'height: 80px;display: inline;', w: 8 });
  assert.deepEqual(await page.evaluate(() => window.__chatShowcase.editor.getContent().data), [{ type: 'img', url: pic, alt: '' }]);

  await paste(
    `<img src="${media.base}/media/remote.png" onerror="window.__pwned=1"><script>window.__pwned=2</script>` +
      `<p onmouseover="window.__pwned=3" style="background:url(${media.base}/media/bg.png)">safe <img src=x onerror="window.__pwned=4">text</p>` +
      `<iframe src="${media.base}/media/frame"></iframe><svg><image href="${media.base}/media/svg.png"/></svg>`,
  );
  await staysFor(1000, async () => (await page.evaluate(() => window.__pwned ?? 0)) === 0, { message: 'nothing run' });
  for (const p of ['/media/remote.png', '/media/bg.png', '/media/frame', '/media/svg.png']) assert.equal(media.hits.get(p) ?? 0, 0, p);
  const html = await page.$eval('.ql-editor', (e) => e.innerHTML);
  assert.doesNotMatch(html, /onerror|onmouseover|script|iframe|svg|media\//);
  assert.equal(await page.$$eval('.ql-editor img', (l) => l.length), 1);
  assert.match(await page.$eval('.ql-editor', (e) => e.innerText), /safe text/);
  await page.keyboard.press('Enter');
});

test('the voice recorder: about 3 s from the fake microphone, handed over as "audio/wav", then played', async () => {
  await page.click('.chat-showcase-section[data-title="recorder"] .custom-button');
  await page.waitForSelector('.voice-recorder canvas');
  // Stopped from inside the page the moment it reads 3 s or more: on a loaded machine the first
  // look can come seconds after the click, so the length checked below is the one shown then.
  const lit = await (
    await page.waitForFunction(() => {
      const shown = /^时长: (\d+)秒$/.exec(document.querySelector('.voice-time')?.textContent ?? '');
      if (!shown || Number(shown[1]) < 3) return false;
      // The live display draws what the microphone hears.
      const c = document.querySelector('.voice-recorder canvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
      document.querySelector('.voice-operate .icon-tingzhi').parentElement.click();
      return { n, seconds: Number(shown[1]) };
    }, { polling: 50, timeout: 40000 })
  ).jsonValue();
  assert.ok(lit.n > 0, 'bars drawn');
  await page.waitForSelector('.voice-recorder .custom-audio');
  assert.equal(await page.$eval('.voice-recorder .custom-audio-time', (e) => e.textContent), `${lit.seconds}"`);
  await page.screenshot({ path: join(shots, 'recorder.png') });
  await page.click('.voice-operate .icon-wancheng2');
  await waitFor(() => page.evaluate(() => window.__chatShowcase.recorded?.uploaded), { message: 'the recording handed over and uploaded' });
  const rec = await page.evaluate(() => window.__chatShowcase.recorded);
  assert.equal(rec.type, 'audio/wav');
  assert.equal(rec.seconds, lit.seconds);
  assert.equal(await page.$('.voice-recorder'), null, 'the panel closed');
  const upload = media.uploads.at(-1);
  assert.equal(upload.headers.type, 'audio/wav');
  assert.equal(upload.headers.name, 'voice.wav');
  assert.equal(upload.body.length, rec.size);
  // The recorder's own bytes (a WebM container), not converted.
  assert.equal(upload.body.subarray(0, 4).toString('hex'), '1a45dfa3');

  const player = '.chat-showcase-recorded .custom-audio';
  await page.waitForSelector(player);
  assert.equal(await page.$eval(`${player} .custom-audio-time`, (e) => e.textContent), `${lit.seconds}"`);
  await page.waitForFunction(() => document.querySelector('.chat-showcase-recorded audio').readyState >= 1, { timeout: 10000 });
  await page.click(player);
  // While it plays, the bars move (checked inside the page, so that load on the machine cannot
  // let the three seconds run out between two looks).
  await page.waitForFunction(() => {
    const a = document.querySelector('.chat-showcase-recorded audio');
    const bar = document.querySelector('.chat-showcase-recorded .sound-icon.playing .bar');
    return !a.paused && a.currentTime > 0.2 && bar && getComputedStyle(bar).animationName === 'sound-bar';
  }, { timeout: 15000, polling: 'raf' }).catch(async (e) => {
    const seen = await page.evaluate(() => {
      const a = document.querySelector('.chat-showcase-recorded audio');
      return { paused: a.paused, ended: a.ended, t: a.currentTime, d: a.duration, ready: a.readyState, error: a.error?.message ?? a.error?.code,
        playing: !!document.querySelector('.chat-showcase-recorded .sound-icon.playing') };
    });
    throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
  });
  await page.screenshot({ path: join(shots, 'voice-playing.png') });
  await page.waitForFunction(() => document.querySelector('.chat-showcase-recorded audio').ended, { timeout: (lit.seconds + 8) * 1000 });
  await page.waitForFunction(() => !document.querySelector('.chat-showcase-recorded .sound-icon.playing'), { timeout: 2000 });
});
