// The program starts with its one login window, served from the embedded web build.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, visibleWindows, waitFor, makeHome } from './harness.mjs';

test('start-up shows exactly one frameless, fixed, centred 360 × 510 "托维" window from the app origin', async () => {
  const app = await launch();
  try {
    const page = await app.waitForWindow('login');
    const wins = await waitFor(async () => {
      const v = await visibleWindows(app);
      return v.length >= 1 && v;
    }, { message: 'a mapped window' });
    await new Promise((r) => setTimeout(r, 500)); // no second window appears later
    const visible = await visibleWindows(app);
    assert.equal(visible.length, 1, JSON.stringify(visible));
    const [w] = visible;
    assert.equal(w.title, '托维');
    assert.equal(w.width, 360);
    assert.equal(w.height, 510);
    assert.ok(w.frameless, 'no system frame');
    assert.ok(w.fixedSize, 'not resizable');
    // Centred on the 1280 × 800 screen.
    assert.ok(Math.abs(w.x - (1280 - 360) / 2) <= 1, `x ${w.x}`);
    assert.ok(Math.abs(w.y - (800 - 510) / 2) <= 1, `y ${w.y}`);
    assert.deepEqual(wins.map((x) => x.id), visible.map((x) => x.id));

    const facts = await page.evaluate(() => ({
      origin: location.origin,
      // React holds the root (it took over the frame the page came with).
      rendered: Object.keys(document.getElementById('root')).some((k) => k.startsWith('__reactContainer$')),
      label: window.__TOVEK__.label,
      windows: window.__TOVEK__.windows(),
      scripts: [...document.scripts].map((s) => s.src),
    }));
    // Every path that names no file is answered with the page itself.
    // (Qt 6.4 offers fetch() no custom schemes; XMLHttpRequest works.)
    const served = await page.evaluate(async () => {
      const get = (p) => new Promise((res) => {
        const x = new XMLHttpRequest();
        x.open('GET', p);
        x.onload = () => res({ text: x.responseText, type: x.getResponseHeader('content-type'), status: x.status });
        x.onerror = () => res({ error: true });
        x.send();
      });
      return {
        page: await get('/index.html'), here: await get(location.pathname), root: await get('/'), logo: await get('/logo.png'),
        home: await get('/home'), chat: await get('/chat?x=1'), nested: await get('/home/chat'),
        // The engine resolves a plain "/../" itself; an escaped one reaches the program as written.
        stepUp: await get('/assets/..%2Flogo.png'),
      };
    });
    // The login page comes drawn in its HTML; the other pages' roots are empty, and they load the
    // same script.
    assert.match(served.page.text, /<div id="root">.*class="login-button[^"]*">登 录</);
    assert.equal(served.page.type, 'text/html');
    const script = (html) => /<script type="module"[^>]* src="([^"]+)"/.exec(html)?.[1];
    for (const other of [served.home, served.chat]) {
      assert.match(other.text, /<div id="root"><\/div>/);
      assert.equal(other.type, 'text/html');
      assert.equal(script(other.text), script(served.page.text));
    }
    // A path below a page's own finds no file of its own: the main page.
    assert.equal(served.nested.text, served.page.text);
    assert.equal(served.here.text, served.page.text);
    assert.equal(served.root.text, served.page.text);
    assert.equal(served.logo.type, 'image/png');
    assert.match(served.stepUp.text, /<div id="root">/, 'an escaped ".." left its folder');
    assert.equal(facts.origin, 'tovek://app');
    assert.ok(facts.rendered, 'the page script drew into #root');
    assert.equal(facts.label, 'login');
    assert.deepEqual(facts.windows, ['login']);
    assert.ok(facts.scripts.some((s) => /^tovek:\/\/app\/assets\/.*\.js$/.test(s)), facts.scripts.join());

    // Before its script has run, the window already shows the login form, styled.
    await page.setJavaScriptEnabled(false);
    await page.reload();
    const form = await page.evaluate(() => {
      const box = (sel) => {
        const r = document.querySelector(sel)?.getBoundingClientRect();
        return r && { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
      };
      return {
        button: box('.login-button'),
        text: document.querySelector('.login-button')?.textContent,
        fields: [...document.querySelectorAll('.login-pwd-input input')].map((i) => i.placeholder),
        background: getComputedStyle(document.querySelector('.login-button')).backgroundColor,
        react: Object.keys(document.getElementById('root')).some((k) => k.startsWith('__reactContainer$')),
      };
    });
    assert.equal(form.react, false, 'the script ran');
    assert.equal(form.text, '登 录');
    assert.deepEqual(form.fields, ['请输入用户名', '请输入密码']);
    assert.deepEqual([form.button.width, form.button.height], [260, 40]);
    assert.ok(form.button.x >= 0 && form.button.x + 260 <= 360 && form.button.y + 40 <= 510, JSON.stringify(form.button));
    assert.equal(form.background, 'rgba(76, 155, 255, 0.5)');
  } finally {
    await app.kill();
  }
});

test('local storage written by a page is there after a restart with the same HOME', async () => {
  const home = makeHome();
  const value = `kept-${Date.now()}`;
  const first = await launch({ home });
  try {
    const page = await first.waitForWindow('login');
    await page.evaluate((v) => localStorage.setItem('e2e-persist', v), value);
    // A normal exit lets the web engine write its storage.
    await page.evaluate(() => { void window.__TOVEK__.invoke('process|exit', { code: 0 }); }).catch(() => {});
    const { code } = await first.exited;
    assert.equal(code, 0);
  } finally {
    await first.kill({ keepHome: true });
  }
  const second = await launch({ home });
  try {
    const page = await second.waitForWindow('login');
    assert.equal(await page.evaluate(() => localStorage.getItem('e2e-persist')), value);
  } finally {
    await second.kill({ keepHome: false });
  }
});
