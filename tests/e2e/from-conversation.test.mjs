// What starts from a conversation in the home window's pane, in the real program against the
// development chat server: a friend's "发消息" opens the conversation; the screenshot button and
// the screenshot shortcut put the dragged capture into that conversation's editor; picture
// bubbles open the image viewer on their own picture.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { launch, startDevServer, startDisplay, waitFor } from './harness.mjs';
import { aliceAndBob, api, bubbles, signIn, waitForBubble } from './chat-support.mjs';

const W = 1280;
const H = 800;

let server;
let screen;
let app;
let page;
let alice;
let bob;

before(async () => {
  server = await startDevServer();
  [alice, bob] = await aliceAndBob(server);
  screen = await startDisplay({ width: W, height: H });
  app = await launch({ display: screen });
  page = await signIn(app, server, 'alice', 'alice123');
});

after(async () => {
  await app?.kill();
  await screen?.stop();
  await server?.close();
});

/** A PNG made by ImageMagick from a pattern. */
function makePng(pattern) {
  return new Promise((resolve, reject) => {
    const p = spawn('convert', ['-size', '64x48', pattern, 'png:-'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const out = [];
    p.stdout.on('data', (d) => out.push(d));
    p.on('error', reject);
    p.on('close', (code) => (code === 0 ? resolve(Buffer.concat(out)) : reject(new Error(`convert exited ${code}`))));
  });
}

/** Clicks the centre of selector's element once a press there reaches it (not while its group
 * still slides open over it). */
async function clickWhenReachable(selector) {
  const at = await waitFor(
    () =>
      page.evaluate((sel) => {
        const e = document.querySelector(sel);
        const r = e?.getBoundingClientRect();
        if (!r || r.width === 0 || r.height === 0) return null;
        const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
        return e.contains(document.elementFromPoint(x, y)) ? [x, y] : null;
      }, selector),
    { timeout: 10000, message: selector },
  );
  await page.mouse.click(at[0], at[1]);
}

const chatCards = () =>
  page.$$eval('.chat-list-items .chat-card', (cards) => cards.map((c) => [c.dataset.fromId, c.classList.contains('selected')]));

const paneTitle = () => page.evaluate(() => document.querySelector('.chat-content-name')?.textContent ?? null);

/** The pictures in the pane's editor: their sources. */
const editorPictures = () => page.$$eval('.chat-content-send-frame-msg .ql-editor img', (l) => l.map((i) => i.getAttribute('src')));

const screenshotMapped = async () => !!(await app.xwindows()).find((w) => w.width === W && w.height === H)?.mapped;

/** Drags a selection on the shown screenshot window and confirms it; returns its size. */
async function dragAndConfirm([x0, y0, x1, y1]) {
  await waitFor(screenshotMapped, { message: 'the screenshot window shown' });
  const shot = await app.waitForWindow('screenshot');
  await shot.waitForSelector('#screenshot.empty');
  await app.xdotool('mousemove', '--sync', String(x0), String(y0));
  await app.xdotool('mousedown', '1');
  for (const f of [0.25, 0.5, 0.75, 1]) {
    await app.xdotool('mousemove', '--sync', String(Math.round(x0 + (x1 - x0) * f)), String(Math.round(y0 + (y1 - y0) * f)));
  }
  await app.xdotool('mouseup', '1');
  const ok = await shot
    .waitForFunction(() => {
      const tools = document.querySelectorAll('.toolbar .tool');
      if (!document.querySelector('#rectangle') || tools.length !== 2) return null;
      const t = tools[1].getBoundingClientRect();
      return [t.left + t.width / 2, t.top + t.height / 2];
    })
    .then((h) => h.jsonValue());
  await app.xdotool('mousemove', '--sync', String(Math.round(ok[0])), String(Math.round(ok[1])));
  await app.xdotool('click', '1');
  await waitFor(async () => !(await screenshotMapped()), { message: 'the screenshot window hidden' });
}

/** Waits for one more picture in the editor; checks it is an inline PNG of the selection's size. */
async function expectNewPicture(before, width, height) {
  const list = await waitFor(async () => {
    const l = await editorPictures();
    return l.length === before + 1 ? l : null;
  }, { message: 'the capture in the editor' });
  const src = list[before];
  assert.match(src, /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/);
  const png = Buffer.from(src.slice(src.indexOf(',') + 1), 'base64');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [width, height]);
}

describe('from a conversation', { concurrency: false }, () => {
  test('"发消息" on the friend card opens that conversation in the chat pane', async () => {
    await page.click('[data-nav="friend"]');
    await page.waitForSelector('.friend-list');
    const groupOpen = await page.$eval('.accordion-title', (t) => t.classList.contains('open'));
    if (!groupOpen) await page.click('.accordion-title .ellipsis');
    await clickWhenReachable(`.friend-card[data-friend-id="${bob.id}"]`);
    await page.waitForSelector('.friend-content .info-name');
    await page.evaluate(() => [...document.querySelectorAll('.friend-content .custom-button')].find((b) => b.textContent === '发消息').click());
    await page.waitForFunction(() => location.pathname === '/home/chat');
    await waitFor(async () => (await paneTitle()) === bob.name, { message: () => 'the pane on bob' });
    await waitFor(async () => JSON.stringify(await chatCards()) === JSON.stringify([[String(bob.id), true]]), {
      message: 'bob selected in the chat list',
    });
  });

  test('the screenshot button and the screenshot shortcut put the capture into the editor', async () => {
    assert.equal(await paneTitle(), bob.name);
    assert.deepEqual(await editorPictures(), []);
    // The left group: 表情, 文件, 截图.
    const button = await page.evaluateHandle(() => document.querySelectorAll('.chat-content-send-frame-operation .operation-left .button-icon-minor')[2]);
    await button.click();
    await dragAndConfirm([60, 100, 360, 300]);
    await expectNewPicture(0, 300, 200);

    const sets = await api(server, alice, '/v1/api/user-set');
    const accelerator = sets.sets.screenshot;
    assert.ok(accelerator, 'alice has a screenshot shortcut');
    await waitFor(() => page.evaluate((a) => window.__TOVEK__.invoke('global-shortcut|is_registered', { shortcut: a }), accelerator), {
      message: 'the screenshot shortcut registered',
    });
    await app.xdotool('key', accelerator.toLowerCase().split(' + ').join('+'));
    await dragAndConfirm([400, 300, 520, 380]);
    await expectNewPicture(1, 120, 80);
    assert.equal(await paneTitle(), bob.name);
  });

  test('a picture bubble opens the viewer on its picture; another bubble shows the other one', async () => {
    const pictures = [];
    for (const pattern of ['gradient:red-blue', 'plasma:fractal']) {
      const png = await makePng(pattern);
      const msg = await api(server, bob, '/v1/api/message/send/to/user', {
        toUserId: alice.id,
        msgContent: { type: 'img', content: JSON.stringify({ name: `${pictures.length}.png`, size: png.length }) },
      });
      const up = await fetch(`${server.httpUrl}/v1/api/message/send/file`, {
        method: 'POST',
        headers: { 'x-token': bob.token, msgid: String(msg.id), type: 'image/png', size: String(png.length) },
        body: png,
      });
      assert.equal((await up.json()).code, 0);
      pictures.push(msg.id);
    }
    const addresses = [];
    for (const id of pictures) {
      await waitForBubble(page, (m) => m.id === String(id) && m.kind === 'chat-content-img', 'the picture bubble');
      addresses.push(
        await waitFor(
          () =>
            page.evaluate((i) => {
              const img = document.querySelector(`[data-msg-id="${i}"] .chat-content-img img.content`);
              return img && img.complete && img.naturalWidth > 0 && img.style.display !== 'none' ? img.getAttribute('src') : null;
            }, id),
          { timeout: 20000, message: 'the picture loaded' },
        ),
      );
    }
    assert.notEqual(addresses[0], addresses[1]);
    assert.equal((await bubbles(page)).filter((m) => m.kind === 'chat-content-img').length, 2);

    const shown = (viewer) =>
      viewer.evaluate(() => {
        const img = document.querySelector('.react-viewer-canvas img');
        return img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null;
      });
    await page.click(`[data-msg-id="${pictures[0]}"] .chat-content-img img.content`);
    const viewer = await app.waitForWindow('image-viewer');
    await waitFor(async () => (await shown(viewer)) === addresses[0], { message: 'the first picture in the viewer' });
    await page.bringToFront();
    await page.click(`[data-msg-id="${pictures[1]}"] .chat-content-img img.content`);
    await waitFor(async () => (await shown(viewer)) === addresses[1], { message: 'the second picture in the viewer' });
  });
});
