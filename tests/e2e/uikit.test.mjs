// The UI kit in the real program: the icon font served from the app origin, the window buttons,
// and double presses on drag areas. The kit's page for tests is at the test-only path
// /__test/uikit (every widget at once, with a drag bar and minimise / maximise / close buttons).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { endsWithin, launch, sleep, staysFor, waitFor } from './harness.mjs';

const TEST_PAGE = '/__test/uikit';

/** Opens a frameless, transparent window on the kit's test page. */
async function openTestWindow(app, label, options = {}) {
  const page = await app.createWindow('login', {
    label, url: TEST_PAGE, title: label, width: 900, height: 640, center: true, decorations: false, transparent: true, ...options,
  });
  await showsTestPage(page);
  return page;
}

async function showsTestPage(page) {
  // An unknown path is sent on to /login; the kit's page must be in the route table.
  await page.waitForFunction(() => location.pathname !== '/', { timeout: 10000 }).catch(() => {});
  const path = await page.evaluate(() => location.pathname);
  assert.equal(path, TEST_PAGE, `the route table (web/App.tsx) must route ${TEST_PAGE} to the UI kit's Showcase`);
  await page.waitForSelector('.showcase-bar');
}

const isMaximized = async (app, label) => (await app.invoke('login', 'window|is_maximized', { label })).value;
const isMinimized = async (app, label) => (await app.invoke('login', 'window|is_minimized', { label })).value;
const boxIsFull = (page) => page.evaluate(() => document.querySelector('.custom-box-container').classList.contains('full'));
const maxGlyph = (page) =>
  page.evaluate(() => document.querySelectorAll('.window-operation .button-icon-container i')[1].className);

/** A double press as a hand makes it, with real X button events: the first press is held a moment
 * (it starts the window manager's move, which its release ends), the second follows at once. */
async function doublePressDragBar(app, page, title) {
  const at = await page.evaluate(() => {
    const r = document.querySelector('.showcase-bar').getBoundingClientRect();
    return { x: Math.round(r.left + 200), y: Math.round(r.top + r.height / 2) };
  });
  const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).className, at);
  assert.match(hit, /showcase-bar/, 'the press lands on the drag bar itself');
  const win = (await app.xwindows()).find((w) => w.mapped && w.title === title && w.width > 1);
  assert.ok(win, `X window "${title}"`);
  await app.xdotool('mousemove', '--sync', String(win.x + at.x), String(win.y + at.y));
  // One xdotool run, so that starting a process under load cannot stretch the pauses past the
  // double-click interval.
  await app.xdotool('mousedown', '1', 'sleep', '0.15', 'mouseup', '1', 'sleep', '0.06', 'click', '1');
}

test('the icon font loads from the app origin and its glyphs render', async () => {
  const app = await launch();
  try {
    const page = await app.waitForWindow('login');
    const facts = await page.evaluate(async () => {
      const face = [...document.fonts].find((f) => f.family.replace(/"/g, '') === 'iconfont');
      await document.fonts.load('40px iconfont', '\ue001');
      // Where the style sheet asks for the font files.
      const sources = [];
      for (const sheet of document.styleSheets) {
        for (const rule of sheet.cssRules) {
          if (rule instanceof CSSFontFaceRule && /iconfont/.test(rule.style.getPropertyValue('font-family'))) {
            for (const m of rule.style.getPropertyValue('src').matchAll(/url\("?([^")]+)"?\)/g)) {
              // The login page's inline first-frame rules declare the same face again.
              const href = new URL(m[1], document.baseURI).href;
              if (!sources.includes(href)) sources.push(href);
            }
          }
        }
      }
      const get = (url) =>
        new Promise((res) => {
          const x = new XMLHttpRequest();
          x.open('GET', url);
          x.responseType = 'arraybuffer';
          x.onload = () => res({ url, status: x.status, type: x.getResponseHeader('content-type'), bytes: x.response.byteLength });
          x.onerror = () => res({ url, error: true });
          x.send();
        });
      const files = await Promise.all(sources.map(get));

      // A sample of glyphs: their width in the page, and their ink drawn with the font.
      const sample = ['guanbi', 'zuixiaohua', 'zuidahua', 'chuangkouhua', 'sousuo', 'shezhi', 'xiala', 'star'];
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 48;
      const ctx = canvas.getContext('2d');
      const glyphs = sample.map((name) => {
        const i = document.createElement('i');
        i.className = `iconfont icon-${name}`;
        i.style.cssText = 'font-size: 40px; position: absolute; left: 0; top: 0;';
        document.body.appendChild(i);
        const width = i.getBoundingClientRect().width;
        const text = getComputedStyle(i, '::before').content.replace(/"/g, '');
        i.remove();
        ctx.clearRect(0, 0, 48, 48);
        ctx.font = '40px iconfont';
        ctx.textBaseline = 'top';
        ctx.fillText(text, 4, 4);
        const data = ctx.getImageData(0, 0, 48, 48).data;
        let ink = 0;
        let hash = 0;
        for (let p = 3; p < data.length; p += 4) {
          if (data[p] > 0) ink++;
          hash = (hash * 31 + data[p]) | 0;
        }
        return { name, width, ink, hash, codepoint: text.codePointAt(0) };
      });
      return { origin: location.origin, status: face && face.status, files, glyphs };
    });

    assert.equal(facts.status, 'loaded', 'the iconfont face has loaded');
    assert.deepEqual(
      facts.files.map((f) => new URL(f.url).pathname.replace(/-[\w-]+\./, '-*.')),
      ['/assets/iconfont-*.woff2', '/assets/iconfont-*.woff', '/assets/iconfont-*.ttf'],
    );
    for (const f of facts.files) {
      assert.ok(f.url.startsWith(`${facts.origin}/assets/`), f.url);
      assert.equal(f.status, 200, f.url);
      assert.ok(f.bytes > 1000, `${f.url}: ${f.bytes} bytes`);
    }
    for (const g of facts.glyphs) {
      assert.ok(g.codepoint >= 0xe001 && g.codepoint < 0xf000, `${g.name} maps to a private-use codepoint`);
      assert.ok(g.width > 30, `${g.name} is ${g.width} px wide`);
      assert.ok(g.ink > 20, `${g.name} draws ${g.ink} pixels`);
    }
    // Missing glyphs would all draw the same box; real ones differ from each other.
    assert.equal(new Set(facts.glyphs.map((g) => g.hash)).size, facts.glyphs.length);
  } finally {
    await app.kill();
  }
});

test('the window buttons minimise, maximise and restore (box class full), and close the window', async () => {
  const app = await launch();
  try {
    await app.waitForWindow('login');
    const page = await openTestWindow(app, 'uikit', { resizable: true });
    const buttons = async () => page.$$('.window-operation .button-icon-container');

    assert.equal(await maxGlyph(page), 'iconfont icon-zuidahua');
    await (await buttons())[1].click();
    await waitFor(() => isMaximized(app, 'uikit'), { message: 'maximised' });
    await waitFor(() => boxIsFull(page), { message: 'box without its margin' });
    assert.equal(await maxGlyph(page), 'iconfont icon-chuangkouhua');

    await (await buttons())[1].click();
    await waitFor(async () => !(await isMaximized(app, 'uikit')), { message: 'restored' });
    await waitFor(async () => !(await boxIsFull(page)), { message: 'framed box' });
    assert.equal(await maxGlyph(page), 'iconfont icon-zuidahua');

    await (await buttons())[0].click();
    await waitFor(() => isMinimized(app, 'uikit'), { message: 'minimised' });
    await app.invoke('login', 'window|unminimize', { label: 'uikit' });
    await waitFor(async () => !(await isMinimized(app, 'uikit')), { message: 'shown again' });

    // The page goes away with its window, possibly before the click's last event is answered.
    await (await buttons())[2].click().catch(() => {});
    await waitFor(async () => !(await app.evaluate('login', () => window.__TOVEK__.windows())).includes('uikit'), {
      message: 'the window destroyed',
    });
    assert.ok(app.running, 'the program goes on with its login window');
  } finally {
    await app.kill();
  }
});

test('a double press on a drag area maximises a resizable window and restores it', async () => {
  const app = await launch();
  try {
    await app.waitForWindow('login');
    const page = await openTestWindow(app, 'resizable', { resizable: true });
    await doublePressDragBar(app, page, 'resizable');
    await waitFor(() => isMaximized(app, 'resizable'), { message: 'maximised by the double press' });
    await waitFor(() => boxIsFull(page), { message: 'box without its margin' });
    await waitFor(async () => (await maxGlyph(page)) === 'iconfont icon-chuangkouhua', { message: 'restore glyph' });
    // The drag-click of those presses went out to every window.
    await sleep(500); // about time: past the double-press interval, the next presses are a pair of their own
    await doublePressDragBar(app, page, 'resizable');
    await waitFor(async () => !(await isMaximized(app, 'resizable')), { message: 'restored by the second double press' });
    await waitFor(async () => !(await boxIsFull(page)), { message: 'framed box again' });
  } finally {
    await app.kill();
  }
});

test('the login window is not resizable: a double press leaves it as it is; its close button closes it', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    const before = (await app.xwindows()).find((w) => w.mapped && w.title === '托维');
    await login.evaluate((path) => {
      history.pushState(null, '', path);
      dispatchEvent(new PopStateEvent('popstate'));
    }, TEST_PAGE);
    await showsTestPage(login);
    await doublePressDragBar(app, login, '托维');
    await staysFor(1000, async () => !(await isMaximized(app, 'login')) && !(await boxIsFull(login)), { message: 'the login window as it was' });
    const after = (await app.xwindows()).find((w) => w.id === before.id);
    assert.deepEqual([after.width, after.height], [before.width, before.height]);

    const close = (await login.$$('.window-operation .button-icon-container')).at(-1);
    // The page goes away with its window, possibly before the click's last event is answered.
    await close.click().catch(() => {});
    // The last window destroyed ends the program.
    const { code } = await endsWithin(app, 15000);
    assert.equal(code, 0);
  } finally {
    await app.kill();
  }
});
