// The web client core inside the real program, against the development chat server: API calls
// through the host's HTTP service, the WebSocket relay to every window, window openers, global
// shortcuts and the route table. Pages expose the core as window.__tovekCore.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, sleep, startDevServer, staysFor, waitFor } from './harness.mjs';

let app;
let server;
let user; // {id, account, name, token}
let login;

const control = (name, body) => server.control(name, body);

/** Collects every emission of event in a page into window.__heard[event]. */
async function hear(page, event) {
  await page.evaluate(async (name) => {
    const b = window.__TOVEK__;
    window.__heard = window.__heard || {};
    window.__heard[name] = [];
    const handler = b.transformCallback((e) => window.__heard[name].push(e.payload));
    await b.invoke('event|listen', { event: name, target: { kind: 'Any' }, handler });
  }, event);
}

const heard = (page, event) => page.evaluate((name) => window.__heard[name], event);

before(async () => {
  server = await startDevServer({ seed: 'demo' });
  user = await control('users', { account: 'e2e-core', password: 'pw123456', name: '测试' });
  app = await launch();
  login = await app.waitForWindow('login');
  await login.waitForFunction(() => !!window.__tovekCore);
  await login.evaluate(
    async (u, http, ws) => {
      const core = window.__tovekCore;
      core.setStorage('serverIp', http);
      core.setStorage('serverWs', ws);
      await window.__TOVEK__.invoke('save_user_info', { userid: u.id, username: u.name, token: u.token, portrait: '' });
    },
    user,
    server.httpUrl,
    server.wsUrl,
  );
});

after(async () => {
  await app?.kill();
  await server?.close();
});

describe('HTTP client', () => {
  test("an API member resolves with the server's envelope, sent with the session token", async () => {
    await control('clear-requests', {});
    const reply = await login.evaluate(() => window.__tovekCore.UserApi.info());
    assert.equal(reply.code, 0, JSON.stringify(reply));
    assert.equal(reply.data.id, user.id);
    assert.equal(reply.data.account, 'e2e-core');
    const log = await control('requests?path=/v1/api/user/info');
    assert.equal(log.at(-1).headers['x-token'], user.token);
    assert.equal(log.at(-1).headers['content-type'], 'application/json');
  });

  test('a code other than 0 resolves; an unreachable server rejects with "网络错误: "', async () => {
    const refused = await login.evaluate(() => window.__tovekCore.FriendApi.details('no-such-friend'));
    assert.notEqual(refused.code, 0);
    assert.equal(typeof refused.msg, 'string');
    const down = await login.evaluate(async () => {
      const core = window.__tovekCore;
      const saved = core.getStorage('serverIp');
      core.setStorage('serverIp', 'http://127.0.0.1:9');
      try {
        return await core.UserApi.info().then(() => 'resolved', (e) => e.message);
      } finally {
        core.setStorage('serverIp', saved);
      }
    });
    assert.match(down, /^网络错误: ./);
  });

  test('an id in a path is encoded on the wire', async () => {
    await control('clear-requests', {});
    await login.evaluate(() => window.__tovekCore.ChatListApi.detail('a/../b'));
    const log = await control('requests?path=');
    assert.deepEqual(log.map((r) => r.path), ['/v1/api/chat-list/detail/a%2F..%2Fb']);
  });
});

describe('WebSocket relay', () => {
  test('a pushed frame reaches every window once, also after a reconnection', async () => {
    await login.evaluate(() => window.__tovekCore.openAbout());
    const about = await app.waitForWindow('about');
    await hear(login, 'on-receive-msg');
    await hear(about, 'on-receive-msg');
    await login.evaluate((token) => window.__tovekCore.WsClient.connect(token), user.token);
    await waitFor(async () => (await control('sockets'))[user.id] >= 1, { message: 'the socket' });

    const frame = (id) => ({ type: 'msg', content: { id, fromId: '9', msgContent: { type: 'text', content: 'hi' }, isShowTime: false, updateTime: '2024-01-01T00:00:00' } });
    await control('push', { userId: user.id, frame: frame('m1') });
    for (const page of [login, about]) {
      await waitFor(async () => (await heard(page, 'on-receive-msg')).length === 1, { message: 'm1 relayed' });
    }
    await control('push', { userId: user.id, frame: { type: 'typing', content: {} } });
    await control('push', { userId: user.id, frame: 'not json' });

    // The server drops the connection: the client reconnects 5 s later with the same token.
    await control('drop-ws', {});
    await waitFor(async () => !((await control('sockets'))[user.id] >= 1), { message: 'dropped' });
    await waitFor(async () => (await control('sockets'))[user.id] >= 1, { timeout: 12000, message: 'the reconnection' });
    await control('push', { userId: user.id, frame: frame('m2') });
    for (const page of [login, about]) {
      await waitFor(async () => (await heard(page, 'on-receive-msg')).length >= 2, { message: 'm2 relayed' });
    }
    const relayedOnce = async () => {
      for (const page of [login, about]) assert.deepEqual((await heard(page, 'on-receive-msg')).map((m) => m.id), ['m1', 'm2']);
      return true;
    };
    await staysFor(500, relayedOnce, { message: 'm1 and m2, once each' });
  });
});

describe('WebSocket relay under a burst', () => {
  test('300 pushes reach every window once each, in order, and the page holding the connection relays none itself', async () => {
    await login.evaluate(() => window.__tovekCore.openAbout());
    const about = await app.waitForWindow('about');
    await login.evaluate((token) => window.__tovekCore.WsClient.connect(token), user.token);
    await waitFor(async () => (await control('sockets'))[user.id] >= 1, { message: 'the socket' });
    // A listener of this test's own in each window (one registered before would hear them too).
    const burstHeard = (page) => page.evaluate(() => window.__burst);
    for (const page of [login, about]) {
      await page.evaluate(async () => {
        window.__burst = [];
        const b = window.__TOVEK__;
        const handler = b.transformCallback((e) => window.__burst.push(e.payload.id));
        await b.invoke('event|listen', { event: 'on-receive-msg', target: { kind: 'Any' }, handler });
      });
    }
    // What the connection's page sends across the web channel to pass pushes on.
    await login.evaluate(() => {
      const transport = window.qt.webChannelTransport;
      const send = transport.send.bind(transport);
      window.__relayedByPage = 0;
      transport.send = (data) => {
        if (typeof data === 'string' && data.includes('event|emit') && data.includes('on-receive-msg')) window.__relayedByPage++;
        send(data);
      };
    });
    const ids = Array.from({ length: 300 }, (_, i) => `b${i}`);
    for (const id of ids) {
      await control('push', { userId: user.id, frame: { type: 'msg', content: { id, fromId: '9', msgContent: { type: 'text', content: id }, isShowTime: false, updateTime: '2024-01-01T00:00:00' } } });
    }
    for (const page of [login, about]) {
      await waitFor(async () => (await burstHeard(page)).length >= ids.length, { timeout: 30000, message: 'the burst relayed' });
    }
    await staysFor(300, async () => {
      for (const page of [login, about]) assert.deepEqual(await burstHeard(page), ids);
      return true;
    }, { message: 'the burst, once and in order' });
    assert.equal(await login.evaluate(() => window.__relayedByPage), 0);
  });
});

describe('window openers and routes', () => {
  test('openChatWindow("42") twice creates one window chat-42 at /chat', async () => {
    await login.evaluate(async () => {
      await window.__tovekCore.openChatWindow('42', '鲍勃');
      await window.__tovekCore.openChatWindow('42', 'other');
    });
    const chat = await app.waitForWindow('chat-42');
    const labels = await login.evaluate(() => window.__TOVEK__.windows());
    assert.equal(labels.filter((l) => l === 'chat-42').length, 1, labels.join());
    // The window was opened at /chat.
    const cdp = await chat.target().createCDPSession();
    const { entries } = await cdp.send('Page.getNavigationHistory');
    await cdp.detach();
    assert.equal(new URL(entries[0].userTypedURL).pathname, '/chat');
    const titled = (await app.xwindows()).filter((w) => w.title === '鲍勃' && w.mapped);
    assert.equal(titled.length, 1, JSON.stringify(await app.xwindows()));
    assert.ok(titled[0].width >= 600 && titled[0].height >= 600);
  });

  test('an unknown path leads to /login', async () => {
    await login.evaluate(() =>
      window.__TOVEK__.invoke('webview|create_webview_window', { options: { label: 'probe', url: '/nope', width: 300, height: 300 } }),
    );
    const probe = await app.waitForWindow('probe');
    await probe.waitForFunction(() => location.pathname === '/login', { timeout: 10000 });
    assert.equal(await probe.evaluate(() => history.length), 1);
  });
});

describe('global shortcuts', () => {
  test('a bound accelerator raises its event in every window on the press; a rebind moves it', async () => {
    const about = await app.waitForWindow('about');
    // The home window binds the shortcuts (no other window may).
    const home = await app.createWindow('login', { label: 'home', url: '/core-home', width: 300, height: 300 });
    await home.waitForFunction(() => !!window.__tovekCore);
    await hear(login, 'command');
    await hear(about, 'command');
    // Resolves once the host holds the accelerator (null: bound).
    assert.equal(await home.evaluate(() => window.__tovekCore.bindShortcut('Ctrl + Alt + K', 'command')), null);
    await app.xdotool('key', 'ctrl+alt+k');
    for (const page of [login, about]) {
      await waitFor(async () => (await heard(page, 'command')).length === 1, { message: 'command raised' });
    }
    const [event] = await heard(about, 'command');
    assert.equal(event.state, 'Pressed');
    await staysFor(300, async () => (await heard(login, 'command')).length === 1, { message: 'one event: the release raises nothing' });

    await home.evaluate(() => window.__tovekCore.rebindShortcut('Ctrl + Alt + K', 'Ctrl + Alt + J', 'command'));
    await app.xdotool('key', 'ctrl+alt+k');
    await staysFor(500, async () => (await heard(login, 'command')).length === 1, { message: 'one event: the old accelerator is gone' });
    await app.xdotool('key', 'ctrl+alt+j');
    await waitFor(async () => (await heard(login, 'command')).length === 2, { message: 'the new accelerator' });
  });
});
