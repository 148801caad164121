// Login and registration windows of the real program against the development chat server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { endsWithin, launch, painted, stackingOrder, startDevServer, waitFor, visibleWindows, repo, pointAtServer } from './harness.mjs';
import { decryptPassword } from '../../tools/devserver/src/rsa.js';

const shots = join(repo, 'artifacts', 'e2e', 'login');
mkdirSync(shots, { recursive: true });

// The server's key stays here, so the test can read what the client encrypted.
const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
const publicPem = crypto.createPublicKey(privateKey).export({ type: 'spki', format: 'pem' });

let server;
before(async () => {
  server = await startDevServer({ privateKey });
});
after(async () => {
  await server?.close();
});

const control = (name, body) => server.control(name, body);

/** API requests the server received on a path, oldest first. */
const requests = async (path) => (await control('requests')).filter((r) => r.path === path);

/** What the server itself answers to a call, for comparing its `msg` with the toast. */
async function serverReply(path, body, password) {
  const cipher = crypto.publicEncrypt({ key: publicPem, padding: crypto.constants.RSA_PKCS1_PADDING }, Buffer.from(password, 'utf8'));
  const r = await fetch(server.httpUrl + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ...body, password: cipher.toString('base64') }),
  });
  return r.json();
}

/** Waits for a toast; returns [text, isError]. */
async function toast(page, match, { timeout = 15000 } = {}) {
  const handle = await page.waitForFunction(
    (source) => {
      const re = new RegExp(source);
      const t = [...document.querySelectorAll('.toast')].find((e) => re.test(e.textContent));
      return t ? [t.textContent, t.classList.contains('error')] : null;
    },
    { timeout, polling: 50 },
    match instanceof RegExp ? match.source : `^${match.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`,
  );
  return handle.jsonValue();
}

/** Replaces the text of the nth input matching selector the way a user would. */
async function typeInto(page, selector, text, nth = 0) {
  const el = (await page.$$(selector))[nth];
  assert.ok(el, `no ${selector} #${nth}`);
  await el.click({ clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (text) await el.type(text);
}

const values = (page, selector) => page.$$eval(selector, (els) => els.map((e) => e.value));

async function openSettings(page) {
  await page.click('.login-operate-right .tooltip-container:nth-child(1) .button-icon-container');
  await page.waitForSelector('.login-setting');
}

async function setAddresses(page, ip, ws) {
  await openSettings(page);
  await typeInto(page, '.login-setting input', ip, 0);
  await typeInto(page, '.login-setting input', ws, 1);
  await page.click('.login-setting-buttons .custom-button:nth-child(1)');
  assert.deepEqual(await toast(page, '设置成功~'), ['设置成功~', false]);
  await page.waitForSelector('.login-form');
}

async function signIn(page, account, password) {
  await typeInto(page, '.custom-username-input input', account);
  await typeInto(page, '.custom-pwd-input input', password);
  await page.keyboard.press('Enter');
}

/** Screenshot of the page and of its X window (frame, corners and transparency as shown). */
async function screenshot(app, page, name, title) {
  await painted(page);
  await page.screenshot({ path: join(shots, `${name}-page.png`) });
  const win = (await visibleWindows(app)).find((w) => w.title === title);
  if (win) {
    await app.xdotool('windowraise', String(win.id)).catch(() => {});
    await waitFor(async () => (await stackingOrder(app.display)).at(-1) === win.id, { message: `${title} on top` });
    await painted(page);
    const { execFile } = await import('node:child_process');
    await new Promise((res) =>
      execFile('import', ['-window', 'root', '-crop', `${win.width + 20}x${win.height + 20}+${win.x - 10}+${win.y - 10}`, join(shots, `${name}-window.png`)], {
        env: { ...process.env, DISPLAY: app.display },
      }, () => res()),
    );
  }
}

const labels = (page) => page.evaluate(() => window.__TOVEK__.windows());

test('register, settings, recent accounts, failures, then sign in and hand over to home', async () => {
  await control('reset', {});
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    // The client logs every request it makes, with its address.
    const logged = [];
    login.on('console', (m) => {
      const [what, record] = m.args();
      if (record) what.jsonValue().then((w) => w === 'request' && record.jsonValue().then((r) => logged.push(r.url), () => {}), () => {});
    });
    await login.waitForSelector('.login-form .login-icon img');
    await login.waitForFunction(() => document.querySelector('.login-icon img').complete);
    assert.deepEqual(
      await login.$$eval('.login-operate i', (is) => is.map((i) => i.className)),
      ['iconfont icon-guanyu', 'iconfont icon-shezhi', 'iconfont icon-guanbi'],
    );
    assert.equal(await login.$eval('.login-button', (b) => b.textContent), '登 录');
    assert.ok(await login.$eval('.login-button', (b) => b.classList.contains('disabled')));
    await screenshot(app, login, 'login', '托维');

    // Settings: the defaults first; new addresses are stored and used by the next request.
    await openSettings(login);
    assert.deepEqual(await values(login, '.login-setting input'), ['http://127.0.0.1:9200', 'ws://127.0.0.1:9100']);
    await screenshot(app, login, 'login-settings', '托维');
    await login.click('.login-setting-buttons .custom-button:nth-child(2)'); // 取消
    await setAddresses(login, server.httpUrl, server.wsUrl);
    assert.deepEqual(
      await login.evaluate(() => [localStorage.getItem('serverIp'), localStorage.getItem('serverWs')]),
      [JSON.stringify(server.httpUrl), JSON.stringify(server.wsUrl)],
    );

    // Registration through the window opened from the login page.
    await login.click('.login-register');
    const register = await app.waitForWindow('register');
    await register.waitForSelector('.register input');
    await screenshot(app, register, 'register', '注册');
    assert.equal(await register.$$eval('.window-operation .button-icon-container', (b) => b.length), 2, 'minimise and close only');
    const regWin = (await visibleWindows(app)).find((w) => w.title === '注册');
    assert.ok(regWin && regWin.frameless && regWin.width === 640 && regWin.height === 500, JSON.stringify(regWin));
    const submit = () => register.click('.register .custom-button');
    await submit();
    assert.deepEqual(await toast(register, '注册信息有误，请检查~'), ['注册信息有误，请检查~', true]);

    const account = 'e2e-user';
    const password = 'pw-秘密1';
    await typeInto(register, '.register input', '测试用户', 0);
    await typeInto(register, '.register input', account, 1);
    await typeInto(register, '.register input', password, 2);
    await control('clear-requests', {});
    await submit();
    assert.deepEqual(await toast(register, '注册成功~'), ['注册成功~', false]);
    await register.waitForFunction(() => [...document.querySelectorAll('.register input')].every((i) => i.value === ''));
    assert.deepEqual(await register.$$eval('.required-msg', (m) => m.map((e) => e.textContent)), ['', '', '']);
    const [reg] = await requests('/v1/api/user/register');
    const regBody = JSON.parse(reg.body);
    assert.equal(regBody.account, account);
    assert.equal(regBody.username, '测试用户');
    assert.equal(decryptPassword(privateKey, regBody.password), password);
    for (const r of await control('requests')) assert.equal(r.headers['x-token'], undefined, `${r.path} carries no token`);

    // The same account again: the server's own refusal text.
    await typeInto(register, '.register input', '测试用户', 0);
    await typeInto(register, '.register input', account, 1);
    await typeInto(register, '.register input', password, 2);
    const refusal = await serverReply('/v1/api/user/register', { username: 'x', account }, 'whatever');
    assert.notEqual(refusal.code, 0);
    await submit();
    assert.deepEqual(await toast(register, refusal.msg), [refusal.msg, true]);
    assert.deepEqual(await values(register, '.register input'), ['测试用户', account, password]);

    // Recent accounts: the list shows the stored ones; ✕ removes one from list and storage.
    await login.evaluate(() => localStorage.setItem('reagents', JSON.stringify(['zed', 'old'])));
    await login.reload();
    await login.waitForSelector('.custom-username-input .arrow');
    await login.click('.custom-username-input .arrow');
    await login.waitForSelector('.custom-user-input-down-item');
    const items = () => login.$$eval('.custom-user-input-down-item .account', (e) => e.map((x) => x.textContent));
    assert.deepEqual(await items(), ['zed', 'old']);
    await screenshot(app, login, 'login-reagents', '托维');
    await login.click('.custom-user-input-down-item:nth-child(2) .delete');
    await waitFor(async () => (await items()).length === 1, { message: 'entry removed' });
    assert.deepEqual(await items(), ['zed']);
    assert.equal(await login.$eval('.custom-username-input input', (i) => i.value), '', 'the removed entry was not chosen');
    assert.equal(await login.evaluate(() => localStorage.getItem('reagents')), JSON.stringify(['zed']));
    await login.click('.custom-user-input-down-item .account');
    assert.equal(await login.$eval('.custom-username-input input', (i) => i.value), 'zed');

    // Wrong password: the server's text, still on the login window.
    const wrong = await serverReply('/v1/api/login', { account }, 'not-it');
    assert.notEqual(wrong.code, 0);
    await signIn(login, account, 'not-it');
    assert.deepEqual(await toast(login, wrong.msg), [wrong.msg, true]);

    // Server failures: a status text, and a server that is not there.
    await control('fail', { path: '/v1/api/login/public-key', status: 502 });
    await login.keyboard.press('Enter');
    assert.deepEqual(await toast(login, 'Request failed with status code 502'), ['Request failed with status code 502', true]);
    const closed = await new Promise((res) => {
      const s = createServer();
      s.listen(0, '127.0.0.1', () => {
        const { port } = s.address();
        s.close(() => res(port));
      });
    });
    await setAddresses(login, `http://127.0.0.1:${closed}`, server.wsUrl);
    await login.keyboard.press('Enter');
    await login.focus('.custom-pwd-input input');
    await login.keyboard.press('Enter');
    const [down, downIsError] = await toast(login, /^网络错误: /);
    assert.ok(downIsError, down);

    // Both addresses emptied: stored as empty texts, the default address is used, and the panel
    // shows the defaults again when the page is next opened.
    await setAddresses(login, '', '');
    assert.deepEqual(await login.evaluate(() => [localStorage.getItem('serverIp'), localStorage.getItem('serverWs')]), ['""', '""']);
    logged.length = 0;
    await login.focus('.custom-pwd-input input');
    await login.keyboard.press('Enter');
    await waitFor(() => logged.length > 0, { message: 'a logged request' });
    assert.equal(logged[0], 'http://127.0.0.1:9200/v1/api/login/public-key');
    await toast(login, /./);
    await login.reload();
    await login.waitForSelector('.login-form');
    await openSettings(login);
    assert.deepEqual(await values(login, '.login-setting input'), ['http://127.0.0.1:9200', 'ws://127.0.0.1:9100']);
    await login.click('.login-setting-buttons .custom-button:nth-child(2)');
    await setAddresses(login, server.httpUrl, server.wsUrl);
    assert.deepEqual(await labels(login), ['login', 'register'], 'no home window after the failures');

    // Sign in, Enter pressed twice: one sign-in, one home window, login closed.
    await control('clear-requests', {});
    await typeInto(login, '.custom-username-input input', account);
    await typeInto(login, '.custom-pwd-input input', password);
    await login.keyboard.press('Enter');
    await login.keyboard.press('Enter');
    const home = await app.waitForWindow('home', { timeout: 30000 });
    await waitFor(async () => !(await labels(home)).includes('login'), { message: 'login closed' });
    const signins = await requests('/v1/api/login');
    assert.equal(signins.length, 1, 'one sign-in');
    const body = JSON.parse(signins[0].body);
    assert.equal(body.account, account);
    assert.equal(decryptPassword(privateKey, body.password), password);
    for (const r of [...(await requests('/v1/api/login/public-key')), ...signins]) {
      assert.equal(r.headers['x-token'], undefined, `${r.path} carries no token`);
    }
    assert.equal(await home.evaluate(() => localStorage.getItem('reagents')), JSON.stringify(['zed', account]));

    // The session is with the native side, readable from every window.
    for (const label of ['home', 'register']) {
      const r = await app.invoke(label, 'get_user_info', {});
      assert.ok(r.ok, JSON.stringify(r));
      assert.equal(r.value.username, '测试用户');
      assert.ok(r.value.user_id && r.value.token, JSON.stringify(r.value));
    }
    const { value: session } = await app.invoke('home', 'get_user_info', {});
    const me = await (await fetch(`${server.httpUrl}/v1/api/user/info`, { headers: { 'x-token': session.token } })).json();
    assert.equal(me.code, 0);
    assert.equal(me.data.account, account);
    assert.equal(String(me.data.id ?? me.data.userId), session.user_id);
  } finally {
    await app.kill();
  }
});

test('signing in with an account already listed keeps the list as it was', async () => {
  await control('users', { account: 'keeper', password: 'keep-pw', name: 'Keeper' });
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await login.evaluate((ip, ws) => {
      localStorage.setItem('serverIp', JSON.stringify(ip));
      localStorage.setItem('serverWs', JSON.stringify(ws));
      localStorage.setItem('reagents', JSON.stringify(['keeper', 'other']));
    }, server.httpUrl, server.wsUrl);
    await login.reload();
    await login.waitForSelector('.login-form');
    await signIn(login, 'keeper', 'keep-pw');
    const home = await app.waitForWindow('home', { timeout: 30000 });
    assert.equal(await home.evaluate(() => localStorage.getItem('reagents')), JSON.stringify(['keeper', 'other']));
    const r = await app.invoke('home', 'get_user_info', {});
    assert.equal(r.value.username, 'Keeper');
  } finally {
    await app.kill();
  }
});

test('the home window is made hidden while the login window waits; signing in shows that page', async () => {
  await control('users', { account: 'early', password: 'early-pw', name: 'Early' });
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await pointAtServer(login, server);
    // Made ahead: a page at /home without a label, in no window list, not on the screen.
    const early = await app.page('/home', { timeout: 20000 });
    await early.waitForFunction(() => window.__TOVEK__?.asleep === true && document.readyState === 'complete');
    assert.equal(await app.labelOf(early), '');
    assert.equal(await early.evaluate(() => document.visibilityState), 'hidden');
    assert.equal(await early.$('.home'), null, 'nothing is drawn before the window opens');
    assert.ok(!(await labels(login)).includes('home'));
    assert.ok(!(await visibleWindows(app)).some((w) => w.title === 'tovek'));
    // A call made meanwhile waits for the window to open: asleep, the page has no rights.
    await early.evaluate(() => {
      window.__early = window.__TOVEK__.invoke('get_user_info', {}).then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
    });
    // Nor does a call sent past the page's own queue, straight to the transport: the host refuses it.
    const raw = await early.evaluate(() => new Promise((resolve) => {
      const transport = window.qt.webChannelTransport;
      // No id the page's bridge gives (its ids start below 2^30 and count up).
      const id = 2 ** 31 - 7;
      const pageHandler = transport.onmessage;
      const done = (answer) => {
        transport.onmessage = pageHandler;
        resolve(answer);
      };
      transport.onmessage = (m) => {
        let data = null;
        try { data = JSON.parse(m.data); } catch { /* not the web channel's */ }
        // The web channel's own reply to the send below is no business of the page's.
        if (data?.type === 10 && data.id === 'raw-call') return;
        if (data?.type === 1 && typeof data.args?.[0] === 'string') {
          let batch = [];
          try { batch = JSON.parse(data.args[0]); } catch { /* not a batch */ }
          const answer = Array.isArray(batch) && batch.find((r) => r?.t === 'r' && r.id === id);
          if (answer) done(answer);
        }
        pageHandler.call(transport, m);
      };
      transport.send(JSON.stringify({ type: 6, object: 'tovek', method: 'invoke', args: [id, 'get_user_info', '{}', '{}', false], id: 'raw-call' }));
      setTimeout(() => done('no answer'), 10000);
    }));
    assert.deepEqual(raw, { t: 'r', id: 2 ** 31 - 7, ok: false, v: 'the window is not open yet' });

    await signIn(login, 'early', 'early-pw');
    const home = await app.waitForWindow('home', { timeout: 30000 });
    assert.equal(await home.evaluate(() => typeof window.__early), 'object', 'the home window is the page made ahead');
    assert.equal((await home.evaluate(() => window.__early)).ok?.username, 'Early');
    await home.waitForSelector('.home-nav-option');
    assert.equal(await home.evaluate(() => document.visibilityState), 'visible');
    const win = await waitFor(async () => (await visibleWindows(app)).find((w) => w.title === 'tovek'), { message: 'the home window on the screen' });
    assert.ok(win.width >= 900 && win.height >= 600, JSON.stringify(win));
    await waitFor(async () => !(await labels(home)).includes('login'), { message: 'the login window closed' });
  } finally {
    await app.kill();
  }
});

test('a sign-in reply without a portrait (null) signs in with the default portrait', async () => {
  const user = await control('users', { account: 'bare', password: 'bare-pw', name: '无头像' });
  // The server's reply as a server that keeps no portrait sends it.
  await control('faults', {
    path: '/v1/api/login',
    kind: 'reply',
    count: 1,
    body: { code: 0, msg: '', data: { userId: user.id, username: user.name, token: user.token, portrait: null } },
  });
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await pointAtServer(login, server);
    await signIn(login, 'bare', 'bare-pw');
    const home = await app.waitForWindow('home', { timeout: 30000 });
    await home.waitForSelector('.home-nav-my');
    // The default portrait: no address of its own.
    assert.equal(await home.$eval('.home-nav-my', (img) => img.getAttribute('src')), null);
    const { value: session } = await app.invoke('home', 'get_user_info', {});
    assert.deepEqual([session.user_id, session.username, session.portrait], [String(user.id), '无头像', '']);
  } finally {
    await control('faults', { clear: true });
    await app.kill();
  }
});

test('the close button of the login window ends the program with status 0', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await login.waitForSelector('.login-form');
    // The hidden home window made meanwhile keeps nothing open.
    await app.page('/home', { timeout: 20000 });
    await login.click('.login-register');
    await app.waitForWindow('register');
    login.click('.login-operate-right .button-icon-container.danger').catch(() => {});
    const { code, signal } = await endsWithin(app, 15000);
    assert.equal(signal ?? null, null);
    assert.equal(code, 0);
  } finally {
    await app.kill();
  }
});
