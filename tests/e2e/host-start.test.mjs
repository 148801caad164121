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
      rendered: document.getElementById('root').childElementCount > 0,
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
        // The engine resolves a plain "/../" itself; an escaped one reaches the program as written.
        stepUp: await get('/assets/..%2Flogo.png'),
      };
    });
    assert.match(served.page.text, /<div id="root"><\/div>/);
    assert.equal(served.page.type, 'text/html');
    assert.equal(served.here.text, served.page.text);
    assert.equal(served.root.text, served.page.text);
    assert.equal(served.logo.type, 'image/png');
    assert.match(served.stepUp.text, /<div id="root"><\/div>/, 'an escaped ".." left its folder');
    assert.equal(facts.origin, 'tovek://app');
    assert.ok(facts.rendered, 'the page script drew into #root');
    assert.equal(facts.label, 'login');
    assert.deepEqual(facts.windows, ['login']);
    assert.ok(facts.scripts.some((s) => /^tovek:\/\/app\/assets\/.*\.js$/.test(s)), facts.scripts.join());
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
