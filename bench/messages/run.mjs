#!/usr/bin/env node
// Message-burst benchmark: the development server pushes N text messages (two senders taking
// turns) into a signed-in home window as fast as it can send them. Prints, for that one run: the
// time until the chat badge shows the final unread count, the requests the client made for it,
// host and renderer CPU seconds, and the host's PSS before and after.
//
//   node bench/messages/run.mjs [messages=1000]   (after scripts/build.sh; uses tests/e2e's harness)
import { launch, startDevServer, startDisplay, waitFor } from '../../tests/e2e/harness.mjs';
import { programCpu, settledPssKiB } from '../../tests/e2e/process-stats.mjs';
import { api, chatBadge, openHomeAs } from '../../tests/e2e/burst-support.mjs';

const count = Number(process.argv[2] ?? 1000);
if (!Number.isInteger(count) || count < 1) throw new Error('usage: run.mjs [messages]');

const server = await startDevServer({ seed: 'demo' });
const screen = await startDisplay();
let app;
try {
  app = await launch({ display: screen });
  const { page, user } = await openHomeAs(app, server, 'alice');
  const senders = [await server.control('token', { account: 'bob' }), await server.control('token', { account: 'carol' })];
  await waitFor(async () => (await server.control('sockets'))[user.id] > 0, { message: 'the WebSocket' });
  const initial = (await api(server, user.token, '/v1/api/user/unread')).chat;
  await waitFor(async () => (await chatBadge(page)) === String(initial), { message: 'the first badge' });

  // Let start-up finish (hidden windows, settings) before measuring.
  await new Promise((r) => setTimeout(r, 3000));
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
  let last = '';
  await waitFor(async () => {
    const now = JSON.stringify(await server.control('request-counts'));
    const quiet = now === last;
    last = now;
    return quiet;
  }, { interval: 1000, timeout: 60000, message: 'no more requests' });
  const cpu1 = programCpu(app.pid);
  const requests = await server.control('request-counts');
  const pssAfter = await settledPssKiB(app.pid, { readings: 8, intervalMs: 500 });

  const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
  const rows = [
    ['messages pushed', String(count)],
    ['server done sending', `${sentMs.toFixed(0)} ms`],
    ['badge shows the final count', `${settledMs.toFixed(0)} ms`],
    ['chat-list requests', String(requests['/v1/api/chat-list/list'] ?? 0)],
    ['unread-count requests', String(requests['/v1/api/user/unread'] ?? 0)],
    ['all API requests', String(Object.values(requests).reduce((a, b) => a + b, 0))],
    ['host CPU', `${(cpu1.host - cpu0.host).toFixed(2)} s`],
    ['renderer CPU', `${(cpu1.renderers - cpu0.renderers).toFixed(2)} s`],
    ['host PSS before', mib(pssBefore)],
    ['host PSS after', mib(pssAfter)],
    ['host PSS growth', mib(pssAfter - pssBefore)],
  ];
  const width = Math.max(...rows.map(([k]) => k.length));
  for (const [k, v] of rows) console.log(`${k.padEnd(width)}  ${v}`);
  if ((await chatBadge(page)) !== expected) throw new Error(`the badge moved away from ${expected}`);
} finally {
  await app?.kill();
  await screen.stop();
  await server.close();
}
