// Voice and video calls between real programs. WebRTC gathers no candidate on loopback alone, so
// the file runs itself again inside a network namespace it makes: a veth pair with two addresses
// and a default route, all inside the namespace, so no packet leaves this machine. There the
// programs, the development server and the DevTools connections all reach each other.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const INSIDE = process.env.TOVEK_CALL_NETNS;

if (!INSIDE) {
  // The whole file runs as this one test: it gets the time of all of them.
  test('calls, in a network namespace of their own', { timeout: 420000 }, async (t) => {
    const ns = `tovek-call-${process.pid}`;
    const ip = (...args) => execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'], timeout: 10000 });
    try {
      ip('netns', 'add', ns);
    } catch (e) {
      t.skip(`no network namespace can be made here (${String(e.stderr ?? e.message).trim()}); WebRTC needs one`);
      return;
    }
    try {
      ip('-n', ns, 'link', 'set', 'lo', 'up');
      ip('-n', ns, 'link', 'add', 'tvk0', 'type', 'veth', 'peer', 'name', 'tvk1');
      ip('-n', ns, 'addr', 'add', '10.200.0.1/24', 'dev', 'tvk0');
      ip('-n', ns, 'addr', 'add', '10.200.0.2/24', 'dev', 'tvk1');
      ip('-n', ns, 'link', 'set', 'tvk0', 'up');
      ip('-n', ns, 'link', 'set', 'tvk1', 'up');
      ip('-n', ns, 'route', 'add', 'default', 'via', '10.200.0.2', 'dev', 'tvk0');
      const env = { ...process.env, TOVEK_CALL_NETNS: ns };
      delete env.NODE_TEST_CONTEXT;
      const child = spawn('ip', ['netns', 'exec', ns, process.execPath, '--test-reporter=spec', fileURLToPath(import.meta.url)], {
        env,
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let output = '';
      child.stdout.on('data', (d) => (output += d));
      child.stderr.on('data', (d) => (output += d));
      const code = await new Promise((res) => child.on('exit', (c, s) => res(c ?? s)));
      for (const line of output.split('\n').filter((l) => /^\s*(✔|✖|﹣|ℹ)/.test(l))) t.diagnostic(line.trim());
      assert.equal(code, 0, output.slice(-12000));
    } finally {
      try {
        ip('netns', 'del', ns);
      } catch { /* already gone */ }
    }
  });
} else {
  await inside();
}

async function inside() {
  const { launch, signIn: signInAs, startDevServer, startDisplay, staysFor, waitFor, sleep } = await import('./harness.mjs');
  const { openConversation, reachableCentre } = await import('./chat-support.mjs');

  // Test flags only: fake camera and microphone, no prompt, plain host candidates between two
  // processes (no mDNS names, which nothing in the namespace resolves).
  const FLAGS = '--disable-gpu --disable-features=WebRtcHideLocalIpsWithMdns --use-fake-ui-for-media-stream';
  const WITH_DEVICES = `${FLAGS} --use-fake-device-for-media-stream`;
  // No camera and no microphone at all: every media request fails.
  const WITHOUT_DEVICES = `${FLAGS} --use-fake-device-for-media-stream=device-count=0`;

  let server;
  let screen;
  const users = {};
  const homes = {};
  const apps = [];

  const control = (name, body) => server.control(name, body);

  async function api(account, path, body) {
    const { token } = await control('token', { account });
    const r = await fetch(server.httpUrl + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'x-token': token },
      body: JSON.stringify(body),
    });
    return r.json();
  }

  async function signIn(flags, account) {
    const app = await launch({ display: screen, env: { QTWEBENGINE_CHROMIUM_FLAGS: flags } });
    apps.push(app);
    await signInAs(app, server, account, 'pw-' + account);
    // The home window has connected its WebSocket once the server counts it.
    await waitFor(async () => ((await control('sockets'))[users[account].id] ?? 0) > 0, { message: `${account}'s WebSocket` });
    return app;
  }

  /** Places a call from the home window of `from`: the conversation with `to`, then its toolbar's
   * voice or video button, pressed with the mouse. */
  async function call(from, to, isOnlyAudio, { afterEarlier = true } = {}) {
    // A call window of an earlier case may still be on its way out: the opener would wait for it.
    if (afterEarlier) {
      await waitFor(() => homes[from].home.evaluate(() => !window.__TOVEK__.windows().includes('video-chat')), {
        message: `${from} without a call window`,
      });
    }
    const page = homes[from].home;
    await openConversation({ page }, users[to]);
    const at = await reachableCentre(page, `.button-icon-minor .icon-${isOnlyAudio ? 'dianhua' : 'shipin'}`);
    await page.mouse.click(at.x, at.y);
  }

  /** Places a call and waits until the callee's window rings; the two call windows. */
  async function ringing(from, to, isOnlyAudio, options) {
    await call(from, to, isOnlyAudio, options);
    const caller = await callWindow(from);
    const callee = await callWindow(to);
    await waitText(callee, '.dots', '对方请求视频通话');
    return { caller, callee };
  }

  const callWindow = (who) => homes[who].app.waitForWindow('video-chat', { timeout: 20000 });
  const closed = (page, ms = 15000) =>
    waitFor(() => page.isClosed() || page.evaluate(() => false).catch(() => true), { timeout: ms, message: 'the call window to close' });
  const text = (page, selector) => page.$eval(selector, (e) => e.textContent).catch(() => null);
  const waitText = (page, selector, expected, timeout = 15000) =>
    waitFor(async () => (await text(page, selector)) === expected, { timeout, message: () => `${selector} "${expected}"` });
  const toastShown = (page, expected, timeout = 15000) =>
    waitFor(() => page.$$eval('.toast', (l, t) => l.some((e) => e.textContent === t), expected).catch(() => false), { timeout, message: `the toast "${expected}"` });
  const press = async (page, op) => {
    await page.waitForSelector(`[data-op="${op}"]`);
    await page.click(`[data-op="${op}"]`);
  };
  const connected = (page) => page.evaluate(() => window.__tovekPeers?.some((p) => ['connected', 'completed'].includes(p.iceConnectionState)));
  /** Bytes received so far by kind, from the call's peer connection. */
  const inbound = (page) =>
    page.evaluate(async () => {
      const bytes = { audio: 0, video: 0 };
      for (const p of window.__tovekPeers ?? []) {
        (await p.getStats()).forEach((s) => {
          if (s.type === 'inbound-rtp') bytes[s.kind ?? s.mediaType] += s.bytesReceived;
        });
      }
      return bytes;
    });
  const rings = (page) => page.evaluate(() => (window.__tovekInvoked ?? []).filter((c) => c.cmd === 'audio').map((c) => JSON.parse(c.body).filename));
  const callRecords = async (a, b) =>
    (await api(a, '/v1/api/message/record', { targetId: users[b].id, index: 0, num: 200 })).data
      .filter((m) => m.msgContent.type === 'call')
      .map((m) => ({ fromId: m.fromId, ...JSON.parse(m.msgContent.content) }));

  before(async () => {
    server = await startDevServer();
    screen = await startDisplay({ width: 1600, height: 900 });
    const made = await control('users', { users: ['amy', 'ben', 'cat'].map((account) => ({ account, password: 'pw-' + account, name: account.toUpperCase() })) });
    for (const u of made) users[u.account] = u;
    await control('friends', { pairs: [[users.amy.id, users.ben.id], [users.amy.id, users.cat.id], [users.ben.id, users.cat.id]] });
    for (const [account, flags] of [['amy', WITH_DEVICES], ['ben', WITH_DEVICES], ['cat', WITHOUT_DEVICES]]) {
      const app = await signIn(flags, account);
      homes[account] = { app, home: await app.page('home') };
    }
  });

  after(async () => {
    for (const app of apps) await app.kill();
    await screen?.stop();
    await server?.close();
  });

  describe('calls', () => {
    test('a video call: ringing, accept, media both ways, the caller hangs up, one record', async (t) => {
      // Each side has the conversation open, as when the call is placed from its toolbar.
      await openConversation({ page: homes.amy.home }, users.ben);
      await openConversation({ page: homes.ben.home }, users.amy);
      await call('amy', 'ben', false);
      const caller = await callWindow('amy');
      const callee = await callWindow('ben');
      await waitText(caller, '.dots', '正在等待对方接听');
      await waitText(callee, '.dots', '对方请求视频通话');
      assert.deepEqual(await callee.evaluate(() => [innerWidth, innerHeight]), [750, 600]);
      // The tone setting is on: the callee's window rings (the first ring 3 s after opening).
      await waitFor(async () => (await rings(callee)).length > 0, { timeout: 8000, message: 'a ring' });
      assert.deepEqual([...new Set(await rings(callee))], ['remind.wav']);

      const start = Date.now();
      await press(callee, 'accept');
      await waitFor(async () => (await connected(caller)) && (await connected(callee)), { timeout: 20000, message: 'both connected' });
      t.diagnostic(`accept to connected on both sides: ${Date.now() - start} ms`);
      const ringsAtConnect = (await rings(callee)).length;
      await waitFor(async () => !(await caller.$('.video-cover')) && !(await callee.$('.video-cover')), { message: 'the covers to go' });
      assert.equal(await callee.$('[data-op="accept"]'), null);

      for (const page of [caller, callee]) {
        const before = await inbound(page);
        await sleep(1500); // about time: what flows in over a while
        const later = await inbound(page);
        assert.ok(later.video > before.video && later.audio > before.audio, `media flows in: ${JSON.stringify([before, later])}`);
        const size = await page.$eval('.remote-video', (v) => [v.videoWidth, v.videoHeight]);
        assert.ok(size[0] > 0 && size[1] > 0, `the peer's video has a size: ${size}`);
      }
      await waitFor(async () => (await text(caller, '.call-time')) >= '00:00:04', { message: 'the call time to count' });
      // More than a ring interval later: the ring stopped at accept.
      assert.equal((await rings(callee)).length, ringsAtConnect);

      await press(caller, 'hangup');
      await waitText(callee, '.toast', '对方已挂断~', 5000);
      const shown = Date.now();
      await closed(caller);
      await closed(callee, 6000);
      const delay = Date.now() - shown;
      assert.ok(delay > 1000 && delay < 4000, `the callee's window closed ${delay} ms after the toast`);

      const records = await callRecords('amy', 'ben');
      assert.equal(records.length, 1, JSON.stringify(records));
      assert.equal(records[0].fromId, users.amy.id);
      assert.equal(records[0].type, 'video');
      assert.ok(records[0].time >= 4, JSON.stringify(records));
      assert.deepEqual(await callRecords('ben', 'amy'), records);

      // Each side's open conversation shows the record once, and so does it loaded afresh: the
      // caller's on the right, with the camera icon and the call's length.
      const secs = records[0].time;
      const length = [Math.floor(secs / 3600), Math.floor(secs / 60) % 60, secs % 60].map((n) => String(n).padStart(2, '0')).join(':');
      const callBubbles = (page) => page.$$eval('.chat-content-call', (els) => els.map((e) => [e.classList.contains('right'), !!e.querySelector('.icon-shipin'), e.textContent]));
      for (const [who, peer, right] of [['amy', 'ben', true], ['ben', 'amy', false]]) {
        const page = homes[who].home;
        for (const moment of ['live', 'reloaded']) {
          if (moment === 'reloaded') await openConversation({ page }, users[peer]);
          await waitFor(async () => (await callBubbles(page)).length > 0, { message: `the record in ${who}'s conversation (${moment})` });
          // A second copy would show within moments.
          await staysFor(300, async () => JSON.stringify(await callBubbles(page)) === JSON.stringify([[right, true, '通话时长 ' + length]]), { message: `one record: ${who}, ${moment}` });
        }
      }
    });

    test('an audio-only call: a narrow window without camera, "正在语音通话中", hung up by the close button', async () => {
      await call('ben', 'amy', true);
      const caller = await callWindow('ben');
      const callee = await callWindow('amy');
      assert.deepEqual(await callee.evaluate(() => [innerWidth, innerHeight]), [370, 600]);
      await waitText(callee, '.dots', '对方请求视频通话');
      for (const page of [caller, callee]) assert.equal(await page.$('[data-op="camera"]'), null);
      await press(callee, 'accept');
      await waitText(caller, '.dots', '正在语音通话中', 20000);
      await waitText(callee, '.dots', '正在语音通话中', 20000);
      const before = await inbound(callee);
      await sleep(1500); // about time: what flows in over a while
      assert.ok((await inbound(callee)).audio > before.audio, 'sound flows in');

      const buttons = await caller.$$('.window-operation [role="button"]');
      await buttons.at(-1).click();
      await waitText(callee, '.toast', '对方已挂断~', 5000);
      await closed(caller);
      await closed(callee, 6000);
      const records = await callRecords('ben', 'amy');
      assert.deepEqual(records.filter((r) => r.type === 'audio').map((r) => r.fromId), [users.ben.id]);
    });

    test('hung up before the answer: a record of 0 s; a third caller hears "对方忙线中~" and the call stays', async () => {
      await control('clear-requests', {});
      const { caller, callee } = await ringing('amy', 'ben', false);
      // Cat calls Ben from the toolbar: Ben is busy; Cat's window says so and closes.
      await call('cat', 'ben', true);
      const third = await callWindow('cat');
      await toastShown(third, '对方忙线中~');
      await closed(third, 8000);
      // Cat's hang-up after the fact ends nothing of Ben's.
      await api('cat', '/v1/api/video/hangup', { userId: users.ben.id });
      await staysFor(1000, async () => (await text(callee, '.dots')) === '对方请求视频通话' && (await callee.$('.toast')) === null, { message: "Ben's invitation untouched" });
      const handOver = await callee.evaluate((id) => JSON.parse(localStorage.getItem('user' + id))['video-chat'], users.ben.id);
      assert.equal(handOver.userId, users.amy.id);

      await press(caller, 'hangup');
      await waitText(callee, '.toast', '对方已挂断~', 5000);
      await closed(caller);
      await closed(callee, 6000);
      const sent = (await control(`requests?path=${encodeURIComponent('/v1/api/message/send/to/user')}`)).map((r) => JSON.parse(r.body));
      assert.deepEqual(sent.sort((x, y) => x.toUserId.localeCompare(y.toUserId)), [
        { toUserId: users.ben.id, msgContent: { type: 'call', content: '{"time":0,"type":"video"}' } },
        { toUserId: users.cat.id, msgContent: { type: 'call', content: '{"time":0,"type":"audio"}' } },
      ].sort((x, y) => x.toUserId.localeCompare(y.toUserId)));
      assert.deepEqual((await callRecords('cat', 'ben')).map((r) => r.fromId), [users.ben.id]);
    });

    test('a call back while the hung-up window still shows why rings in a window of its own', async () => {
      const first = await ringing('amy', 'ben', false);
      await press(first.caller, 'hangup');
      await waitText(first.callee, '.toast', '对方已挂断~', 5000);
      // At once, while both windows are on their way out: each opener waits for its old window.
      await call('amy', 'ben', false, { afterEarlier: false });
      await closed(first.callee, 6000);
      await closed(first.caller);
      const caller = await callWindow('amy');
      const callee = await callWindow('ben');
      await waitText(callee, '.dots', '对方请求视频通话');
      await waitText(caller, '.dots', '正在等待对方接听');
      await press(callee, 'hangup');
      await waitText(caller, '.toast', '对方已挂断~', 5000);
      await closed(callee);
      await closed(caller, 6000);
    });

    test('nobody answers: after the ring limit the caller says "对方无应答~", one record, the callee stops ringing', async () => {
      // The test build takes a shorter limit from storage; the program's own is a minute.
      await homes.amy.home.evaluate(() => localStorage.setItem('tovek-test-ring-limit', '5000'));
      try {
        await control('clear-requests', {});
        const { caller, callee } = await ringing('amy', 'cat', true);
        await toastShown(caller, '对方无应答~');
        await waitText(callee, '.toast', '对方已挂断~', 5000);
        await closed(caller, 8000);
        await closed(callee, 6000);
        const sent = (await control(`requests?path=${encodeURIComponent('/v1/api/message/send/to/user')}`)).map((r) => JSON.parse(r.body));
        assert.deepEqual(sent, [{ toUserId: users.cat.id, msgContent: { type: 'call', content: '{"time":0,"type":"audio"}' } }]);
      } finally {
        await homes.amy.home.evaluate(() => localStorage.removeItem('tovek-test-ring-limit'));
      }
    });

    test('a caller that vanished without hanging up: the callee stops ringing after its limit, says so, sends no record', async () => {
      await homes.cat.home.evaluate(() => localStorage.setItem('tovek-test-ring-limit', '3000'));
      try {
        await waitFor(() => homes.cat.home.evaluate(() => !window.__TOVEK__.windows().includes('video-chat')), { message: 'cat without a call window' });
        await control('clear-requests', {});
        // Invited straight through the server: no caller window will ever hang up.
        assert.equal((await api('ben', '/v1/api/video/invite', { userId: users.cat.id, isOnlyAudio: true })).code, 0);
        const callee = await callWindow('cat');
        await waitText(callee, '.dots', '对方请求视频通话');
        await toastShown(callee, '来电超时未接听~');
        await closed(callee, 6000);
        const records = await control(`requests?path=${encodeURIComponent('/v1/api/message/send/to/user')}`);
        assert.deepEqual(records, []);
        const hangups = (await control(`requests?path=${encodeURIComponent('/v1/api/video/hangup')}`)).map((r) => JSON.parse(r.body));
        assert.deepEqual(hangups, [{ userId: users.ben.id }]);
      } finally {
        await homes.cat.home.evaluate(() => localStorage.removeItem('tovek-test-ring-limit'));
      }
    });

    test('an invitation the server refuses says why and closes; the friend is not called', async () => {
      for (const [fault, why] of [
        [{ code: 403, msg: '对方拒绝了通话' }, '呼叫失败: 对方拒绝了通话'],
        [{ status: 500 }, '呼叫失败: '],
      ]) {
        await control('fail', { path: '/v1/api/video/invite', count: 1, ...fault });
        await call('amy', 'ben', false);
        const caller = await callWindow('amy');
        await waitFor(async () => (await text(caller, '.toast'))?.startsWith(why), { message: `the toast ${why}` });
        assert.ok((await text(caller, '.toast')).length > '呼叫失败: '.length);
        await closed(caller, 6000);
        assert.equal(await homes.ben.home.evaluate(() => window.__TOVEK__.windows().includes('video-chat')), false);
      }
    });

    test('no camera: the toast, and the call goes on and receives the peer', async () => {
      await call('cat', 'amy', false);
      const caller = await callWindow('cat');
      await waitText(caller, '.toast', '相机/麦克风权限未允许~', 8000);
      const callee = await callWindow('amy');
      await press(callee, 'accept');
      await waitFor(() => connected(caller), { timeout: 20000, message: 'connected without own media' });
      const before = await inbound(caller);
      await sleep(1500); // about time: what flows in over a while
      assert.ok((await inbound(caller)).video > before.video, 'the peer\'s video flows in');
      await press(callee, 'hangup');
      await closed(caller, 8000);
      await closed(callee);
    });

    test('hanging up with the server not answering closes the window; the record is sent once', async () => {
      await call('amy', 'ben', false);
      const caller = await callWindow('amy');
      const callee = await callWindow('ben');
      await press(callee, 'accept');
      await waitFor(async () => (await connected(caller)) && (await connected(callee)), { timeout: 20000, message: 'both connected' });
      await control('clear-requests', {});
      for (const path of ['/v1/api/message/send/to/user', '/v1/api/video/hangup']) {
        await control('fail', { path, stallMs: 30000, status: 503 });
      }
      await press(caller, 'hangup');
      // A second press while the first one's record is still on its way.
      await waitFor(async () => (await control(`requests?path=${encodeURIComponent('/v1/api/message/send/to/user')}`)).length === 1, { message: 'the call record on its way' });
      await caller.click('[data-op="hangup"]').catch(() => {});
      await closed(caller, 15000);
      const sent = await control(`requests?path=${encodeURIComponent('/v1/api/message/send/to/user')}`);
      assert.equal(sent.length, 1);
      await control('clear-faults', {});
      // The callee was never told: it ends the call itself.
      await press(callee, 'hangup');
      await closed(callee);
    });
  });
}
