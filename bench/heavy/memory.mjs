#!/usr/bin/env node
// Where a busy chat's memory goes: one light program (10 friends) receives a message every 100 ms
// (every tenth a picture) in a chat window beside its home window, whose friend and chat pages
// are switched every 5 s, for `minutes`. Every 30 s, and at the end before and after a forced
// garbage collection, it prints the renderer's anonymous memory by region (see memoryRegions),
// the script heap and the documents, elements and listeners alive, and at the end the server
// requests per path. With a folder, a heap snapshot is written there at the start and at the end
// (after a collection): compare them for what the pages keep. A snapshot's own work stays in the
// malloc heap, so the memory figures of such a run read high.
//
//   node bench/heavy/memory.mjs [minutes=3] [pictures=svg|png|none] [snapshot folder]
import http from 'node:http';
import { writeFileSync } from 'node:fs';
import { launch, signIn, sleep, startDevServer, waitFor } from '../../tests/e2e/harness.mjs';
import { anonKiB } from '../../tests/e2e/process-stats.mjs';
import { fillUser } from '../fill.mjs';
import { busyChat, memoryRegions, openChatWindow, rendererPids } from './renderers.mjs';

const minutes = Number(process.argv[2] ?? 3);
const pictures = process.argv[3] ?? 'svg';
const snapshots = process.argv[4];
if (!(minutes > 0) || !['svg', 'png', 'none'].includes(pictures)) throw new Error('usage: memory.mjs [minutes] [svg|png|none] [folder]');

// The server's requests by path (ids folded), counted where the development server hears them.
const requests = new Map();
const emit = http.Server.prototype.emit;
http.Server.prototype.emit = function (event, req, ...rest) {
  if (event === 'request') {
    const path = String(req.url ?? '').split('?')[0].replace(/\/(?=[\w.-]*\d)[\w.-]{3,}(?=\/|$)/g, '/…');
    requests.set(path, (requests.get(path) ?? 0) + 1);
  }
  return emit.call(this, event, req, ...rest);
};

const mib = (kib) => Math.round(kib / 102.4) / 10;
const server = await startDevServer();
const user = await fillUser(server, 'light', { friends: 10, chats: 10, notices: 10, talks: 10 });
const app = await launch({ screen: { width: 2600, height: 1000 } });
try {
  const page = await signIn(app, server, user.account, user.password);
  await sleep(3000);
  const peer = user.friendIds[0];
  const chat = await openChatWindow({ app, page, user }, server, peer);
  // One renderer runs every window: one session sees its whole script heap and documents.
  const session = await page.target().createCDPSession();
  await session.send('HeapProfiler.enable');

  async function report(label) {
    const regions = Object.fromEntries(
      Object.entries(rendererPids(app.pid).map(memoryRegions).reduce((sum, r) => {
        for (const [k, v] of Object.entries(r)) sum[k] = (sum[k] ?? 0) + v;
        return sum;
      }, {})).map(([k, v]) => [k, mib(v)]),
    );
    const anon = rendererPids(app.pid).reduce((sum, p) => sum + anonKiB(p), 0);
    const heap = await session.send('Runtime.getHeapUsage');
    const dom = await session.send('Memory.getDOMCounters');
    console.log(`${label.padEnd(14)} anonymous ${mib(anon)} MiB ${JSON.stringify(regions)}; script heap ${mib(heap.usedSize / 1024)} of ${mib(heap.totalSize / 1024)} MiB; ` +
      `documents ${dom.documents}, elements ${dom.nodes}, listeners ${dom.jsEventListeners}`);
  }
  async function collect() {
    await session.send('HeapProfiler.collectGarbage');
    await sleep(1000);
  }
  async function snapshot(name) {
    if (!snapshots) return;
    const chunks = [];
    const take = (e) => chunks.push(e.chunk);
    session.on('HeapProfiler.addHeapSnapshotChunk', take);
    await session.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
    session.off('HeapProfiler.addHeapSnapshotChunk', take);
    writeFileSync(`${snapshots}/${name}.heapsnapshot`, chunks.join(''));
  }

  await collect();
  await report('start');
  await snapshot('start');
  const centre = (selector) =>
    waitFor(() => page.evaluate((s) => {
      const r = document.querySelector(s)?.getBoundingClientRect();
      return r ? [Math.round(window.screenX + r.x + r.width / 2), Math.round(window.screenY + r.y + r.height / 2)] : null;
    }, selector));
  const started = Date.now();
  const busy = busyChat(server, peer, user.id, { pictures });
  try {
    let next = 'friend';
    let reported = started;
    while (Date.now() < started + minutes * 60000) {
      const [x, y] = await centre(`[data-nav="${next}"]`);
      await app.xdotool('mousemove', String(x), String(y), 'click', '1');
      next = next === 'friend' ? 'chat' : 'friend';
      await sleep(5000);
      if (Date.now() - reported >= 30000) {
        reported = Date.now();
        await report(`${Math.round((reported - started) / 1000)} s`);
      }
    }
  } finally {
    busy.stop();
  }
  await chat.waitForFunction(() => !!document.querySelector('.chat-content-item'));
  await sleep(3000);
  await report('end');
  await collect();
  await report('end, collected');
  await snapshot('end');
  console.log(`${busy.sent()} messages; server requests by path: ${JSON.stringify([...requests].sort((a, b) => b[1] - a[1]).slice(0, 8))}`);
} finally {
  await app.kill();
  await server.close();
}
