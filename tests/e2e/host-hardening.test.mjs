// What a page (or something injected into one) cannot do to the program: run inline script, load
// frames or leave the app origin, open windows, flood the bridge, make giant windows, or call
// what its window has no use for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, sleep, startDevServer, staysFor, visibleWindows, waitFor } from './harness.mjs';

let app;
let server;
let login;

before(async () => {
  server = await startDevServer();
  app = await launch();
  login = await app.waitForWindow('login');
});

after(async () => {
  await app?.kill();
  await server?.close();
});

const onApp = (page) => /^tovek:\/\/app\//.test(page.url());

/** An iframe of the server's address added to the login page: no request may arrive. */
async function assertFrameReachesNoServer(src) {
  await server.control('clear-requests', {});
  await login.evaluate((s) => {
    const f = document.createElement('iframe');
    f.src = s;
    document.body.appendChild(f);
  }, src);
  await staysFor(1000, async () => (await server.control('requests')).length === 0, { message: () => 'the frame kept from the server' });
}

test('the pages run under a content-security policy: no inline script, no eval, no blob: worker, pictures from anywhere', async () => {
  const policy = await login.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content);
  // The whole policy: a directive loosened or added anywhere shows here.
  assert.equal(policy, "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    + "img-src 'self' data: blob: http: https:; media-src 'self' data: blob: http: https:; "
    + "font-src 'self' data:; connect-src 'self' data: blob: http: https:; "
    + "object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'self'; "
    + "base-uri 'none'; form-action 'none'");

  const outcome = await login.evaluate(async (picture) => {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.body.appendChild(s);
    const handler = document.createElement('div');
    handler.setAttribute('onclick', 'window.__handlerRan = true');
    document.body.appendChild(handler);
    handler.click();
    // (Code run over DevTools may eval; a timer's text runs later, as the page's own code.)
    setTimeout('window.__timerTextRan = true', 0);
    await new Promise((r) => setTimeout(r, 200));
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve('loaded');
      img.onerror = () => resolve('blocked');
      img.src = src;
    });
    // Script made in the page must not run as a worker either.
    const worker = await new Promise((resolve) => {
      try {
        const w = new Worker(URL.createObjectURL(new Blob(['postMessage("ran")'], { type: 'text/javascript' })));
        w.onmessage = () => resolve('ran');
        w.onerror = () => resolve('blocked');
      } catch {
        resolve('blocked');
      }
      setTimeout(() => resolve('no answer'), 5000);
    });
    return {
      inline: window.__inlineRan === true,
      worker,
      handler: window.__handlerRan === true,
      timerText: window.__timerTextRan === true,
      httpPicture: await load(picture),
      dataPicture: await load('data:image/svg+xml,' + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="2" height="2"/>')),
    };
  }, `${server.httpUrl}/static/portrait-0.svg`);
  assert.deepEqual(outcome, {
    inline: false, worker: 'blocked', handler: false, timerText: false, httpPicture: 'loaded', dataPicture: 'loaded',
  });
});

test('no frame loads another page, and a window cannot leave the app origin, not even for about:blank', async () => {
  const framed = `${server.httpUrl}/v1/api/login/public-key`;
  await assertFrameReachesNoServer(framed);

  // The engine commits about:blank without asking the host: the window shows its app page
  // again (a new document, with a working bridge). Other addresses are refused before they load,
  // and the page stays as it was.
  for (const [go, keeps] of [
    [() => { location.href = 'about:blank'; }, false],
    [() => { location.replace('about:blank'); }, false],
    [() => { location.href = 'data:text/html,<p>elsewhere</p>'; }, true],
    [() => { location.href = 'http://127.0.0.1:9/elsewhere'; }, true],
  ]) {
    login = await app.page('login');
    await login.evaluate(() => { window.__stayed = true; });
    await login.evaluate(go).catch(() => {});
    await staysFor(700, async () => onApp((login = await app.waitForWindow('login'))), { message: () => `the app, not ${login.url()}` });
    assert.deepEqual(await app.invoke('login', 'window|is_visible', { label: 'login' }), { ok: true, value: true });
    if (keeps) assert.equal(await login.evaluate(() => window.__stayed), true, `the document was replaced: ${go}`);
  }
});

test('with the policy bypassed (DevTools), the host still keeps a foreign frame off the network', async () => {
  login = await app.waitForWindow('login');
  await login.setBypassCSP(true);
  await login.reload();
  try {
    login = await app.waitForWindow('login');
    // The bypass holds: inline script runs now, so only the host's own check is left.
    const inline = await login.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(s);
      return window.__inlineRan === true;
    });
    assert.equal(inline, true, 'the policy still applies');
    await assertFrameReachesNoServer(`${server.httpUrl}/v1/api/login/public-key`);
  } finally {
    await login.setBypassCSP(false);
    await login.reload();
    login = await app.waitForWindow('login');
  }
});

test('window.open gives null and opens nothing', async () => {
  const before = (await visibleWindows(app)).length;
  const opened = await login.evaluate((u) => [window.open(u), window.open('/home'), window.open()].map((w) => w === null), `${server.httpUrl}/`);
  assert.deepEqual(opened, [true, true, true]);
  await staysFor(500, async () => (await visibleWindows(app)).length === before, { message: 'no window opened' });
  // Only the login window's page, and the home window's page made hidden while it waits.
  const pages = await Promise.all(
    (await app.browser.pages()).map((p) => p.evaluate(() => (window.__TOVEK__?.asleep ? 'made ahead' : window.__TOVEK__?.label ?? location.href))),
  );
  assert.deepEqual(pages.filter((p) => p !== 'made ahead'), ['login']);
});

test('a flood on the bridge is refused at once; a screen-sized picture still goes', async () => {
  const result = await login.evaluate(async () => {
    const t0 = performance.now();
    const big = await window.__TOVEK__.invoke('event|emit', { event: 'flood', payload: 'x'.repeat(20 * 1024 * 1024) })
      .then(() => 'sent', (e) => String(e));
    const ms = performance.now() - t0;
    const picture = await window.__TOVEK__.invoke('event|emit', { event: 'screenshot_result', payload: 'A'.repeat(6 * 1024 * 1024) })
      .then(() => 'sent', (e) => String(e));
    return { big, ms, picture };
  });
  assert.equal(result.big, 'message too large for command event|emit: at most 16777216 bytes');
  assert.ok(result.ms < 1000, `refused after ${result.ms} ms`);
  assert.equal(result.picture, 'sent');

  // Raw bytes (a picture being saved) may be larger, up to a bound of their own.
  const raw = await login.evaluate(async () => {
    const write = (n) => window.__TOVEK__.invoke('fs|write_file', new Uint8Array(n), { headers: { path: encodeURIComponent('/tmp/never-picked') } })
      .then(() => 'written', (e) => String(e));
    return [await write(20 * 1024 * 1024), await write(60 * 1024 * 1024)];
  });
  assert.deepEqual(raw, ['forbidden path: /tmp/never-picked', 'message too large for command fs|write_file: at most 67108864 bytes']);

  const token = await app.invoke('login', 'save_user_info', { userid: '1', username: 'a', token: 'x'.repeat(10 * 1024 * 1024), portrait: '' });
  assert.deepEqual(token, { ok: false, error: 'invalid args `token` for command `save_user_info`: longer than 8192 characters' });
});

test('window sizes and positions are held to the desktop; bad numbers are refused', async () => {
  // The windows as the X server has them, which is what the limits are about: their pages may
  // still be starting or painting on a busy machine, and are not waited for.
  const shown = (title, test = () => true) =>
    waitFor(async () => (await visibleWindows(app)).find((w) => w.title === title && test(w)), { timeout: 60000, message: `the window ${title} on the screen` });
  assert.ok((await app.invoke('login', 'webview|create_webview_window', { options: { label: 'big', url: '/big', title: 'big', width: 300, height: 200 } })).ok);
  assert.ok((await app.invoke('login', 'window|set_size', { label: 'big', value: { width: 1e9, height: 1e9 } })).ok);
  assert.ok((await app.invoke('login', 'window|set_position', { label: 'big', value: { x: -1e12, y: 1e12 } })).ok);
  // The display is 1280 × 800: at most twice that.
  const big = await shown('big', (w) => w.width > 300);
  assert.ok(big.width <= 2560 && big.height <= 1600, `size ${big.width} × ${big.height}`);
  assert.ok(app.running);

  for (const value of [{ width: -5, height: 10 }, { width: 0, height: 10 }, { width: 'wide', height: 10 }]) {
    const r = await app.invoke('login', 'window|set_size', { label: 'big', value });
    assert.equal(r.ok, false, JSON.stringify(value));
    assert.match(r.error, /invalid args `value` for command set_size/);
  }
  const refused = await app.invoke('login', 'webview|create_webview_window', { options: { label: 'negative', url: '/x', width: -10, height: 100 } });
  assert.deepEqual(refused, { ok: false, error: 'invalid `width` in window options: expected a finite number of at least 0' });
  // One giant window at a time: each is a 2560 × 1600 page painted in software.
  assert.ok((await app.invoke('login', 'window|close', { label: 'big' })).ok);
  assert.ok((await app.invoke('login', 'webview|create_webview_window', { options: { label: 'huge', url: '/huge', title: 'huge', width: 1e9, height: 1e9, minWidth: 1e9 } })).ok);
  const huge = await shown('huge');
  assert.ok(huge.width <= 2560 && huge.height <= 1600, `size ${huge.width} × ${huge.height}`);
  assert.ok((await app.invoke('login', 'window|close', { label: 'huge' })).ok);
});

test('each window may call only what its pages use', async () => {
  const refused = (cmd) => ({ ok: false, error: `Command ${cmd} not allowed by ACL` });
  for (const [cmd, args] of [
    ['autostart|enable', {}],
    ['global-shortcut|register', { shortcuts: ['Ctrl+Alt+J'], handler: 1 }],
    ['fs|read_file', { path: `${app.home}/.local/share/com.velumo/Local Storage/leveldb/CURRENT` }],
    ['fs|read_dir', { path: `${app.home}/.local/share/com.velumo` }],
    ['path|resolve_directory', { path: '', directory: 'AppLocalData' }],
    ['window|set_title', { label: 'login', value: 'x' }],
  ]) {
    assert.deepEqual(await app.invoke('login', cmd, args), refused(cmd));
  }
  // Arguments an operation does not take are refused.
  assert.deepEqual(await app.invoke('login', 'window|show', { label: 'login', value: 1 }),
    { ok: false, error: 'invalid args for command window|show: unknown argument `value`' });
  assert.deepEqual(await app.invoke('login', 'event|emit', { event: 'e', payload: 1, target: 'home' }),
    { ok: false, error: 'invalid args for command event|emit: unknown argument `target`' });
  // Only the windows with a quit action may end the program.
  await app.createWindow('login', { label: 'chat-9', url: '/chat', width: 300, height: 200 });
  assert.deepEqual(await app.invoke('chat-9', 'process|exit', { code: 4 }), refused('process|exit'));
  await staysFor(300, () => app.running, { message: 'the program running' });
  assert.ok((await app.invoke('login', 'window|close', { label: 'chat-9' })).ok);
});
