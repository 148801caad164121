// The script bridge: events between windows, grants, foreign pages, and windows created at run time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { buildDir, launch, sleep, startDevServer, staysFor, visibleWindows, waitFor } from './harness.mjs';

/** Subscribes in a page; deliveries collect in window.__got[key]. Resolves the listener id. */
function listen(page, key, event, target) {
  return page.evaluate((key, event, target) => {
    window.__got = window.__got || {};
    window.__got[key] = [];
    window.__handlers = window.__handlers || {};
    const b = window.__TOVEK__;
    const handler = b.transformCallback((e) => window.__got[key].push(e));
    window.__handlers[key] = handler;
    return b.invoke('event|listen', { event, target: target ? { kind: 'Window', label: target } : { kind: 'Any' }, handler });
  }, key, event, target ?? null);
}
const got = (page, key) => page.evaluate((key) => (window.__got && window.__got[key]) || [], key);

test('events reach every window, emit_to one window, and unlisten stops delivery', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    const a = await app.createWindow('login', { label: 'e2e-a', url: '/e2e-a', width: 300, height: 200 });
    const b = await app.createWindow('login', { label: 'e2e-b', url: '/e2e-b', width: 300, height: 200 });
    const ids = {};
    for (const [name, page] of [['login', login], ['a', a], ['b', b]]) ids[name] = await listen(page, 'ping', 'ping');

    // Sent from a: every listener, the sender's included, gets it with the payload.
    assert.ok((await app.invoke('e2e-a', 'event|emit', { event: 'ping', payload: { n: 1 } })).ok);
    for (const page of [login, a, b]) {
      const events = await waitFor(async () => (await got(page, 'ping')).length === 1 && got(page, 'ping'), { message: 'ping' });
      assert.equal(events[0].event, 'ping');
      assert.deepEqual(events[0].payload, { n: 1 });
    }

    // emit_to reaches the listeners of that window only.
    assert.ok((await app.invoke('login', 'event|emit_to', { target: 'e2e-b', event: 'ping', payload: 2 })).ok);
    await waitFor(async () => (await got(b, 'ping')).length === 2, { message: 'targeted ping' });
    await staysFor(300, async () => (await got(login, 'ping')).length === 1 && (await got(a, 'ping')).length === 1, { message: 'the others left out' });
    assert.equal((await got(b, 'ping'))[1].payload, 2);

    // A listener in login for window e2e-b hears what is sent to e2e-b, not what is sent to e2e-a.
    await listen(login, 'forB', 'ping', 'e2e-b');
    await app.invoke('login', 'event|emit_to', { target: 'e2e-a', event: 'ping', payload: 3 });
    await app.invoke('login', 'event|emit_to', { target: 'e2e-b', event: 'ping', payload: 4 });
    await waitFor(async () => (await got(login, 'forB')).length === 1, { message: 'window-targeted listener' });
    assert.equal((await got(login, 'forB'))[0].payload, 4);

    // Unlisten stops delivery at once (the host side alone, the page keeps its callback).
    assert.ok((await app.invoke('e2e-b', 'event|unlisten', { event: 'ping', eventId: ids.b })).ok);
    await app.invoke('e2e-a', 'event|emit', { event: 'ping', payload: 5 });
    // (b's listener for any window heard payload 4, sent to its own window.)
    assert.equal((await got(b, 'ping')).length, 3);
    await waitFor(async () => (await got(a, 'ping')).length === 3, { message: 'ping after unlisten' });
    await staysFor(300, async () => (await got(b, 'ping')).length === 3, { message: 'nothing after unlisten' });

    // Every page keeps the window list, hidden windows included.
    await app.invoke('login', 'window|hide', { label: 'e2e-a' });
    const lists = await Promise.all([login, a, b].map((p) => p.evaluate(() => window.__TOVEK__.windows())));
    for (const list of lists) assert.deepEqual(list, ['login', 'e2e-a', 'e2e-b']);
    await app.invoke('login', 'window|close', { label: 'e2e-b' });
    await waitFor(async () => (await login.evaluate(() => window.__TOVEK__.windows())).join() === 'login,e2e-a', { message: 'list after close' });
  } finally {
    await app.kill();
  }
});

test('grants admit run-time windows; ungranted operations, alert and confirm are refused', async () => {
  const app = await launch();
  try {
    await app.waitForWindow('login');
    const page = await app.createWindow('login', { label: 'chat-77', url: '/chat', title: 'kept title', width: 320, height: 240 });
    const admitted = await app.invoke('chat-77', 'window|is_visible', { label: 'chat-77' });
    assert.deepEqual(admitted, { ok: true, value: true });

    const refused = await app.invoke('chat-77', 'window|set_title', { label: 'chat-77', value: 'changed' });
    assert.deepEqual(refused, { ok: false, error: 'Command window|set_title not allowed by ACL' });
    const unknown = await app.invoke('chat-77', 'nosuch|op', {});
    assert.deepEqual(unknown, { ok: false, error: 'Command nosuch|op not allowed by ACL' });
    const command = await app.invoke('chat-77', 'no_such_command', {});
    assert.deepEqual(command, { ok: false, error: 'Command no_such_command not found' });
    const titles = (await visibleWindows(app)).map((w) => w.title);
    assert.ok(titles.includes('kept title'), titles.join());

    const before = (await visibleWindows(app)).length;
    const dialogs = await page.evaluate(async () => {
      const start = Date.now();
      const outcome = (v) => Promise.resolve(v).then((x) => `answered ${x}`, (e) => String(e));
      const alerted = await outcome(window.alert('hello'));
      const confirmed = await outcome(window.confirm('sure?'));
      return { alerted, confirmed, ms: Date.now() - start };
    });
    assert.equal(dialogs.alerted, 'Command dialog|message not allowed by ACL');
    assert.equal(dialogs.confirmed, 'Command dialog|confirm not allowed by ACL');
    assert.ok(dialogs.ms < 2000, 'nothing waited for a user');
    await staysFor(300, async () => (await visibleWindows(app)).length === before, { message: 'no dialog window' });
  } finally {
    await app.kill();
  }
});

test('no host://webview-created is lost when the creator listens right after creating', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    const results = await login.evaluate(async () => {
      const b = window.__TOVEK__;
      const out = [];
      for (let i = 0; i < 4; i++) {
        const label = `quick-${i}`;
        await b.invoke('webview|create_webview_window', { options: { label, url: '/quick', width: 200, height: 150 } });
        const heard = new Promise((resolve) => {
          const handler = b.transformCallback((e) => resolve(e), true);
          b.invoke('event|listen', { event: 'host://webview-created', target: { kind: 'Window', label }, handler });
        });
        const created = new Promise((resolve) => {
          const handler = b.transformCallback((e) => resolve(e), true);
          b.invoke('event|listen', { event: 'host://window-created', target: { kind: 'Window', label }, handler });
        });
        const timeout = new Promise((resolve) => setTimeout(() => resolve(null), 10000));
        out.push({ webview: await Promise.race([heard, timeout]), window: await Promise.race([created, timeout]) });
      }
      return out;
    });
    results.forEach((r, i) => {
      assert.ok(r.webview, `webview-created of quick-${i} arrived`);
      assert.deepEqual(r.webview.payload, { label: `quick-${i}` });
      assert.ok(r.window, `window-created of quick-${i} arrived`);
    });
    // A label already in use is refused.
    const again = await app.invoke('login', 'webview|create_webview_window', { options: { label: 'quick-0' } });
    assert.equal(again.ok, false);
    assert.match(again.error, /already exists/);
    const bad = await app.invoke('login', 'webview|create_webview_window', { options: { label: 'x', SkipTaskbar: true } });
    assert.equal(bad.ok, false);
  } finally {
    await app.kill();
  }
});

test('the program keeps its windows on its own origin', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await login.evaluate(() => { location.href = 'http://127.0.0.1:9/elsewhere'; });
    await staysFor(1000, () => /^tovek:\/\/app\//.test(login.url()), { message: () => `the app origin, not ${login.url()}` });
    assert.deepEqual(await app.invoke('login', 'window|is_visible', { label: 'login' }), { ok: true, value: true });
  } finally {
    await app.kill();
  }
});

test('a page on another origin gets every call refused, application commands included', async () => {
  const server = await startDevServer();
  const app = await launch({ binary: join(buildDir, 'tests/cpp/host/tovek_foreign_pages') });
  try {
    const login = await app.waitForWindow('login');
    const target = `${server.httpUrl}/`;
    await Promise.all([login.waitForNavigation({ timeout: 15000 }).catch(() => {}), login.evaluate((u) => { location.href = u; }, target)]);
    await waitFor(() => login.url().startsWith('http://'), { message: 'foreign page' });
    await login.waitForFunction(() => !!window.__TOVEK__);
    for (const [cmd, args] of [['get_user_info', {}], ['event|emit', { event: 'x', payload: null }], ['window|is_visible', { label: 'login' }], ['process|exit', { code: 3 }]]) {
      const r = await app.invoke(login, cmd, args);
      assert.deepEqual(r, { ok: false, error: `Command ${cmd} not allowed by ACL` }, cmd);
    }
    assert.ok(app.running);
    // The embedded files are not served to it either.
    const read = await login.evaluate(() => new Promise((res) => {
      const x = new XMLHttpRequest();
      x.open('GET', 'tovek://app/index.html');
      x.onload = () => res(`loaded ${x.status}`);
      x.onerror = () => res('refused');
      x.send();
    }));
    assert.equal(read, 'refused');
  } finally {
    await app.kill();
    await server.close();
  }
});

test('after a reload, listeners of the earlier document no longer deliver', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await listen(login, 'old', 'after-reload');
    await Promise.all([login.waitForNavigation(), login.evaluate(() => location.reload())]);
    await login.waitForFunction(() => !!window.__TOVEK__);
    // The new document's first callbacks must hear only their own events.
    await listen(login, 'new', 'other-event');
    await app.invoke('login', 'event|emit', { event: 'after-reload', payload: 1 });
    await app.invoke('login', 'event|emit', { event: 'other-event', payload: 2 });
    await waitFor(async () => (await got(login, 'new')).length === 1, { message: 'new listener' });
    await staysFor(300, async () => (await got(login, 'new')).length === 1, { message: 'one event' });
    const events = await got(login, 'new');
    assert.deepEqual(events.map((e) => e.event), ['other-event']);
  } finally {
    await app.kill();
  }
});

test('a small and a 300 KB emit in one turn: both answers and both deliveries arrive at once', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    // Each arrival with the time since the sends, by the page's clock.
    await login.evaluate(async () => {
      window.__arrived = {};
      const b = window.__TOVEK__;
      for (const event of ['small', 'large']) {
        const handler = b.transformCallback((e) => (window.__arrived[`${event} heard`] = [performance.now() - window.__sentAt, e.payload.length]));
        await b.invoke('event|listen', { event, target: { kind: 'Any' }, handler });
      }
    });
    await login.evaluate(() => {
      const b = window.__TOVEK__;
      window.__sentAt = performance.now();
      // Together past the host's batch size: the large one goes in a batch of its own, and
      // whatever follows it in the queue in the next.
      const sends = { small: 's', large: 'x'.repeat(300 * 1000) };
      for (const [event, payload] of Object.entries(sends)) {
        b.invoke('event|emit', { event, payload }).then(
          () => (window.__arrived[`${event} answered`] = [performance.now() - window.__sentAt, 0]),
          (e) => (window.__arrived[`${event} answered`] = [-1, String(e)]),
        );
      }
    });
    const arrived = await waitFor(async () => {
      const a = await login.evaluate(() => window.__arrived);
      return Object.keys(a).length === 4 && a;
    }, { message: 'both answers and both deliveries' });
    assert.deepEqual(
      Object.keys(arrived).sort(),
      ['large answered', 'large heard', 'small answered', 'small heard'],
    );
    assert.deepEqual([arrived['small heard'][1], arrived['large heard'][1]], [1, 300 * 1000]);
    // Promptly, however busy the machine: nothing here waits for a timer, and a queue left
    // behind would wait for the next message the host happens to send this page.
    for (const [name, [ms]] of Object.entries(arrived)) assert.ok(ms >= 0 && ms < 3000, `${name} after ${ms} ms`);
  } finally {
    await app.kill();
  }
});
