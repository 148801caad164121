#!/usr/bin/env node
// Message-burst benchmark, two cases in one program launch.
//
// 1. Badge: the development server pushes N text messages (two senders taking turns) into a
//    signed-in home window as fast as it can send them; one run: the time until the chat badge
//    shows the final unread count, the requests the client made for it, host and renderer CPU
//    seconds, and the host's PSS before and after.
// 2. Open pane: the home window shows the conversation with one friend in its pane, and that
//    friend's N messages are pushed; medians of `runs` runs (the pane starts afresh for each): the
//    time until the last bubble is painted, host and renderer CPU, and the requests made.
//    "Painted" is observed in the page: a MutationObserver sees the last message's bubble enter
//    the list, and the time is taken in the second animation frame after that, which runs once
//    the frame holding the bubble has been produced. The clock starts when the bench asks the
//    server for the burst (both sides read the same machine clock). Also printed: when the last
//    message reached the page (the relay from the WebSocket through the host, the same for any
//    pane) and how long after that its bubble was painted (the pane's own delay).
//
//   node bench/messages/run.mjs [messages=1000] [runs=5]   (after scripts/build.sh)
import { loadavg } from 'node:os';
import { launch, startDevServer, startDisplay, waitFor } from '../../tests/e2e/harness.mjs';
import { programCpu, settledPssKiB } from '../../tests/e2e/process-stats.mjs';
import { api, chatBadge, openHomeAs, serverQuiet } from '../../tests/e2e/burst-support.mjs';

const count = Number(process.argv[2] ?? 1000);
const runs = Number(process.argv[3] ?? 5);
if (!Number.isInteger(count) || count < 1 || !Number.isInteger(runs) || runs < 1) throw new Error('usage: run.mjs [messages] [runs]');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sum = (o) => Object.values(o).reduce((a, b) => a + b, 0);
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');

function print(title, rows) {
  console.log(`\n${title}`);
  const width = Math.max(...rows.map(([k]) => k.length));
  for (const [k, v] of rows) console.log(`  ${k.padEnd(width)}  ${v}`);
}

const server = await startDevServer({ seed: 'demo' });
const screen = await startDisplay();
let app;
try {
  console.log(`load average at the start: ${load()} (8 cores, shared with whatever else runs)`);
  app = await launch({ display: screen });
  const { page, user } = await openHomeAs(app, server, 'alice');
  const senders = [await server.control('token', { account: 'bob' }), await server.control('token', { account: 'carol' })];
  await waitFor(async () => (await server.control('sockets'))[user.id] > 0, { message: 'the WebSocket' });
  const initial = (await api(server, user.token, '/v1/api/user/unread')).chat;
  await waitFor(async () => (await chatBadge(page)) === String(initial), { message: 'the first badge' });

  // Let start-up finish (hidden windows, settings) before measuring.
  await new Promise((r) => setTimeout(r, 3000));

  // ---- 1. the badge ----
  {
    const pssBefore = await settledPssKiB(app.pid);
    await server.control('clear-requests', {});
    const cpu0 = programCpu(app.pid);
    const expected = String(initial + count);
    const started = performance.now();
    await server.control('burst', { toId: user.id, fromIds: senders.map((s) => s.id), count, text: '压测' });
    const sentMs = performance.now() - started;
    await waitFor(async () => (await chatBadge(page)) === expected, { interval: 5, timeout: 120000, message: `the badge showing ${expected}` });
    const settledMs = performance.now() - started;
    // The work that follows the last badge change (the last broadcasts) counts too.
    await serverQuiet(server);
    const cpu1 = programCpu(app.pid);
    const requests = await server.control('request-counts');
    const pssAfter = await settledPssKiB(app.pid, { readings: 8, intervalMs: 500 });
    if ((await chatBadge(page)) !== expected) throw new Error(`the badge moved away from ${expected}`);
    const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
    print(`Badge: ${count} messages from two senders, chat page without an open conversation (one run)`, [
      ['server done sending', `${sentMs.toFixed(0)} ms`],
      ['badge shows the final count', `${settledMs.toFixed(0)} ms`],
      ['chat-list requests', String(requests['/v1/api/chat-list/list'] ?? 0)],
      ['unread-count requests', String(requests['/v1/api/user/unread'] ?? 0)],
      ['all API requests', String(sum(requests))],
      ['host CPU', `${(cpu1.host - cpu0.host).toFixed(2)} s`],
      ['renderer CPU', `${(cpu1.renderers - cpu0.renderers).toFixed(2)} s`],
      ['host PSS before', mib(pssBefore)],
      ['host PSS after', mib(pssAfter)],
      ['host PSS growth', mib(pssAfter - pssBefore)],
    ]);
  }

  // ---- 2. the open pane ----
  const bob = senders[0];
  const item = await api(server, user.token, '/v1/api/chat-list/create', { userId: bob.id });
  const results = [];
  for (let run = 1; run <= runs; run++) {
    // A fresh pane: away from the chat page, then back to the conversation (its first page).
    if (await page.$('.common-chat-content')) {
      await page.click('[data-nav="friend"]');
      await page.waitForFunction(() => !document.querySelector('.common-chat-content'));
    }
    await server.control('clear-requests', {});
    await page.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-list-jump', payload }), item);
    await page.waitForSelector('.common-chat-content');
    await waitFor(async () => ((await server.control('request-counts'))['/v1/api/message/record'] ?? 0) >= 1, { message: 'the first page' });
    await serverQuiet(server);

    const text = `压测${run}`;
    await page.evaluate(async (lastText) => {
      const area = document.querySelector('.chat-content-show-frame');
      // When the last message reached the page (a listener of the bench's own, beside the app's).
      window.__arrived = 0;
      if (!window.__arrivals) {
        const b = window.__TOVEK__;
        window.__arrivals = b.transformCallback((e) => {
          if (e.payload?.msgContent?.content === window.__lastText) window.__arrived = Date.now();
        });
        await b.invoke('event|listen', { event: 'on-receive-msg', target: { kind: 'Any' }, handler: window.__arrivals });
      }
      window.__lastText = lastText;
      window.__painted = new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          const rows = area.querySelectorAll('.chat-content-item .chat-content-row');
          if (rows[rows.length - 1]?.textContent !== lastText) return;
          observer.disconnect();
          const inDom = Date.now();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve({ inDom, painted: Date.now() })));
        });
        observer.observe(area, { childList: true, subtree: true });
      });
    }, `${text} ${count}`);
    await server.control('clear-requests', {});
    const cpu0 = programCpu(app.pid);
    const started = Date.now();
    await server.control('burst', { toId: user.id, fromIds: [bob.id], count, text });
    const sentMs = Date.now() - started;
    const seen = await page.evaluate(async () => ({ ...(await window.__painted), arrived: window.__arrived }));
    await serverQuiet(server);
    const cpu1 = programCpu(app.pid);
    const requests = await server.control('request-counts');

    // The newest messages in order (only those in view and a margin are drawn), and the view at
    // the bottom.
    const shown = await page.evaluate((prefix) => {
      const area = document.querySelector('.chat-content-show-frame');
      const texts = [...area.querySelectorAll('.chat-content-row')].map((r) => r.textContent).filter((t) => t.startsWith(prefix + ' '));
      return { texts, bottom: area.scrollTop + area.clientHeight + 2 >= area.scrollHeight };
    }, text);
    const first = count - shown.texts.length + 1;
    const inOrder = shown.texts.length > 0 && shown.texts.every((t, i) => t === `${text} ${first + i}`);
    if (!inOrder) throw new Error(`run ${run}: the drawn messages are not the newest in order: ${shown.texts.slice(0, 3).join(', ')}`);
    if (!shown.bottom) throw new Error(`run ${run}: the pane is not at the bottom`);
    results.push({
      sentMs,
      arrivedMs: seen.arrived - started,
      inDomMs: seen.inDom - started,
      lagMs: seen.painted - seen.arrived,
      paintedMs: seen.painted - started,
      host: cpu1.host - cpu0.host,
      renderers: cpu1.renderers - cpu0.renderers,
      read: requests['/v1/api/chat-list/read/' + bob.id] ?? 0,
      list: requests['/v1/api/chat-list/list'] ?? 0,
      unread: requests['/v1/api/user/unread'] ?? 0,
      all: sum(requests),
    });
  }
  const col = (k) => results.map((r) => r[k]);
  const fmt = (k, unit, digits = 0) => `${median(col(k)).toFixed(digits)}${unit}   (runs: ${col(k).map((v) => v.toFixed(digits)).join(', ')})`;
  print(`Open pane: ${count} messages from the friend whose conversation is open, medians of ${runs}`, [
    ['server done sending', fmt('sentMs', ' ms')],
    ['last message reached the page', fmt('arrivedMs', ' ms')],
    ['last bubble in the list', fmt('inDomMs', ' ms')],
    ['last bubble painted', fmt('paintedMs', ' ms')],
    ['painted after it reached the page', fmt('lagMs', ' ms')],
    ['host CPU', fmt('host', ' s', 2)],
    ['renderer CPU', fmt('renderers', ' s', 2)],
    ['mark-read requests', fmt('read', '')],
    ['chat-list requests', fmt('list', '')],
    ['unread-count requests', fmt('unread', '')],
    ['all API requests', fmt('all', '')],
  ]);
  console.log(`\nload average at the end: ${load()}`);
} finally {
  await app?.kill();
  await screen.stop();
  await server.close();
}
