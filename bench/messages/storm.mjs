#!/usr/bin/env node
// Push-storm benchmark: the development server pushes `rate` messages a second from one friend for
// `seconds` (10,000 a second for 10 s by default) into the shipped program, signed in, its home
// window on the chat page and a chat window open with another friend. Meanwhile, once a second,
// the mouse clicks between the home window's friend and chat pages (xdotool: the pointer's press
// goes through the X server and the host like a user's), and the chat window calls the host.
// Printed, not judged: each click's time until its page shows its list, each call's round trip,
// the program's memory (PSS of the host and of all renderers) before, at its highest during the
// storm and after it, and how long after the last push the unread badge shows the final count.
//
//   node bench/messages/storm.mjs [rate=10000] [seconds=10]   (after scripts/build.sh)
import { loadavg } from 'node:os';
import { launch, shippedProgramPath, signIn, sleep, startDevServerProcess, startDisplay, waitFor } from '../../tests/e2e/harness.mjs';
import { programCpu, programPss, settledPssKiB } from '../../tests/e2e/process-stats.mjs';
import { api } from '../../tests/e2e/burst-support.mjs';

const rate = Number(process.argv[2] ?? 10000);
const seconds = Number(process.argv[3] ?? 10);
if (!Number.isInteger(rate) || rate < 1 || !(seconds > 0)) throw new Error('usage: storm.mjs [rate] [seconds]');

const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The list each home page shows once it has loaded.
const PAGES = {
  friend: '.friend-list-items .accordion-title',
  chat: '.chat-list-items .chat-card',
};

// The pushes come from a process of their own, so that sending them never holds up the bench.
const server = await startDevServerProcess({ seed: 'demo' });
const screen = await startDisplay({ width: 2400, height: 1000 });
let app;
try {
  console.log(`load average at the start: ${load()} (8 cores, shared with whatever else runs)`);
  app = await launch({ display: screen, binary: shippedProgramPath });
  const page = await signIn(app, server, 'alice', 'alice123');
  const [alice, bob, carol] = await Promise.all(['alice', 'bob', 'carol'].map((account) => server.control('token', { account })));
  await waitFor(async () => (await server.control('sockets'))[alice.id] > 0, { message: 'the WebSocket' });
  const item = await api(server, alice.token, '/v1/api/chat-list/create', { userId: carol.id });
  await page.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-new', payload }), item);
  const chat = await app.waitForWindow(`chat-${carol.id}`, { timeout: 30000 });
  await chat.waitForSelector('.common-chat-content');
  await page.waitForSelector(PAGES.chat);
  // Side by side, so that the clicks reach the home window.
  for (const [label, x] of [['home', 0], [`chat-${carol.id}`, 1300]]) {
    await page.evaluate((l, x) => window.__TOVEK__.invoke('window|set_position', { label: l, value: { x, y: 0 } }), label, x);
  }
  // Let start-up finish (hidden windows, settings) before measuring.
  await sleep(3000);

  // Where the two entries of the home window's navigation are on the screen.
  const where = Object.fromEntries(await Promise.all(Object.keys(PAGES).map(async (key) => [key, await page.evaluate((k) => {
    const r = document.querySelector(`[data-nav="${k}"]`).getBoundingClientRect();
    return [Math.round(window.screenX + r.x + r.width / 2), Math.round(window.screenY + r.y + r.height / 2)];
  }, key)])));

  // Each time a page's list appears, the home window notes when; the chat window calls the host
  // every 500 ms and notes each round trip. Both are read once the storm is over: asking the pages
  // while it lasts would wait for the same host the clicks wait for.
  await page.evaluate((pages) => {
    window.__shownAt = { friend: [], chat: [] };
    const present = {};
    const look = () => {
      for (const [key, selector] of Object.entries(pages)) {
        const now = !!document.querySelector(selector);
        if (now && !present[key]) window.__shownAt[key].push(Date.now());
        present[key] = now;
      }
    };
    look();
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true });
  }, PAGES);
  // When the storm's last message reached the home window (a listener of the bench's own), and
  // each text the chat entry's unread badge showed, with when.
  await page.evaluate(async (last) => {
    window.__badges = [];
    const badge = () => document.querySelector('[data-nav="chat"] .home-nav-option-tip')?.textContent ?? null;
    new MutationObserver(() => {
      const text = badge();
      if (text !== window.__badges.at(-1)?.text) window.__badges.push({ at: Date.now(), text });
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
    window.__arrived = 0;
    const b = window.__TOVEK__;
    const handler = b.transformCallback((e) => {
      if (e.payload?.msgContent?.content === last) window.__arrived = Date.now();
    });
    await b.invoke('event|listen', { event: 'on-receive-msg', target: { kind: 'Any' }, handler });
  }, `风暴 ${Math.round(rate * seconds)}`);
  await chat.evaluate(() => {
    window.__calls = [];
    setInterval(async () => {
      const at = Date.now();
      const t = performance.now();
      await window.__TOVEK__.invoke('get_user_info', {});
      window.__calls.push({ at, ms: performance.now() - t });
    }, 500);
  });

  // One click on a navigation entry, then the wait until its page shows its list: {key, pressed,
  // shown}.
  async function click(key) {
    const pressed = Date.now();
    await app.xdotool('mousemove', '--sync', String(where[key][0]), String(where[key][1]), 'click', '1');
    const shown = await waitFor(() => page.evaluate((k, t) => window.__shownAt[k].find((at) => at >= t) ?? null, key, pressed),
      { interval: 50, timeout: 120000, message: `the ${key} page` });
    return { key, pressed, shown };
  }

  const memory = () => { const m = programPss(app.pid); return { ...m, total: m.host + m.renderers }; };
  const before = { host: await settledPssKiB(app.pid), ...memory() };
  const initial = (await api(server, alice.token, '/v1/api/user/unread')).chat;
  const readings = [];
  let peak = memory();
  const sampler = setInterval(() => {
    const m = memory();
    if (m.total > peak.total) peak = m;
  }, 250);

  const cpu0 = programCpu(app.pid);
  const started = Date.now();
  let stormDone = null;
  const storm = server.control('storm', { toId: alice.id, fromId: bob.id, rate, seconds, text: '风暴' })
    .then((r) => { stormDone = Date.now(); return r; });
  let next = 'friend';
  // A click a second (or as soon as the one before showed) through the storm and 10 s after it.
  while (stormDone === null || Date.now() - stormDone < 10000) {
    const r = await click(next);
    readings.push({ ...r, during: stormDone === null || r.pressed < stormDone });
    next = next === 'friend' ? 'chat' : 'friend';
    await sleep(Math.max(0, 1000 - (Date.now() - r.pressed)));
  }
  const { sent } = await storm;
  const expected = String(initial + sent);
  const final = await waitFor(() => page.evaluate((text) => window.__badges.find((b) => b.text === text)?.at ?? null, expected),
    { timeout: 120000, message: `the badge showing ${expected}` });
  const badgeAfterMs = final - stormDone;
  const cpu1 = programCpu(app.pid);
  clearInterval(sampler);
  const after = await settledPssKiB(app.pid, { readings: 8, intervalMs: 500, read: (pid) => programPss(pid).host + programPss(pid).renderers });

  const calls = await chat.evaluate(() => window.__calls);
  const arrivedAfter = (await page.evaluate(() => window.__arrived)) - stormDone;
  console.log(`\nPush storm: ${rate} messages a second for ${seconds} s (${sent} sent in ${((stormDone - started) / 1000).toFixed(1)} s)`);
  console.log('  pressed at (s)  page      shown after (ms)');
  for (const r of readings) {
    console.log(`  ${((r.pressed - started) / 1000).toFixed(1).padStart(14)}  ${r.key.padEnd(8)}  ${String(r.shown - r.pressed).padStart(15)}${r.during ? '' : '   (after the storm)'}`);
  }
  const during = readings.filter((r) => r.during).map((r) => r.shown - r.pressed);
  const callsDuring = calls.filter((c) => c.at >= started && c.at < stormDone).map((c) => c.ms);
  const rows = [
    ['clicks during the storm', `${during.length}`],
    ['click until its page shows, median', `${median(during).toFixed(0)} ms`],
    ['click until its page shows, slowest', `${Math.max(...during).toFixed(0)} ms`],
    ['chat window host calls during the storm', `${callsDuring.length} (one each 500 ms when idle)`],
    ['their round trip, median', `${median(callsDuring).toFixed(0)} ms`],
    ['their round trip, slowest', `${Math.max(...callsDuring).toFixed(0)} ms`],
    ['last message reached the home window', `${arrivedAfter} ms after the server sent it`],
    ['badge final after the last push', `${badgeAfterMs} ms`],
    ['host CPU, from the storm to 10 s after it', `${(cpu1.host - cpu0.host).toFixed(1)} s`],
    ['renderer CPU, from the storm to 10 s after it', `${(cpu1.renderers - cpu0.renderers).toFixed(1)} s`],
    ['host PSS before (settled)', mib(before.host)],
    ['program PSS before (host + renderers)', mib(before.total)],
    ['program PSS highest, storm and 10 s after', `${mib(peak.total)} (host ${mib(peak.host)}, renderers ${mib(peak.renderers)})`],
    ['program PSS after (settled)', mib(after)],
  ];
  const width = Math.max(...rows.map(([k]) => k.length));
  for (const [k, v] of rows) console.log(`  ${k.padEnd(width)}  ${v}`);
  console.log(`\nload average at the end: ${load()}`);
} finally {
  await app?.kill();
  await screen.stop();
  await server.close();
}
