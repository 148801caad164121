#!/usr/bin/env node
// The host's memory against replies that never end, on loopback: (1) the chat list reloaded after
// a push, its reply an endless JSON body (ended only by the connection's end, then chunked); (2) a file the message announces as 21 B, downloaded
// from the conversation, its reply endless. Samples the host's resident memory every 100 ms for a
// few seconds each and prints its peak, what the download left on disk, and what the page shows.
// Bounded: a case stops early when the host passes 3 GiB or the download folder 1 GiB.
//
//   node bench/endless/run.mjs [seconds=8]   (after scripts/build.sh; uses tests/e2e's harness)
//   BENCH_PROGRAM=<another build of tovek-e2e> node bench/endless/run.mjs   (another build)
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, sleep, startDevServer, waitFor } from '../../tests/e2e/harness.mjs';
import { aliceAndBob, answerDialog, api, openConversation, reachableCentre, signIn } from '../../tests/e2e/chat-support.mjs';

const seconds = Number(process.argv[2] ?? 8);
const RSS_CAP_KIB = 3 * 1024 * 1024;
const DISK_CAP = 1024 * 1024 * 1024;
const mib = (kib) => (kib / 1024).toFixed(0);

function rssKiB(pid) {
  try {
    return Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}

const folderBytes = (dir) => readdirSync(dir).reduce((sum, f) => sum + statSync(join(dir, f)).size, 0);

/** Samples the host for the given time or until a cap; {start, peak, at, capped, extra}. */
async function sample(pid, { extra = () => 0, extraCap = Infinity } = {}) {
  const start = rssKiB(pid);
  let peak = start;
  let at = 0;
  let capped = false;
  let last = 0;
  const t0 = Date.now();
  while (Date.now() - t0 < seconds * 1000) {
    await sleep(100);
    const now = rssKiB(pid);
    last = extra();
    if (now > peak) [peak, at] = [now, (Date.now() - t0) / 1000];
    if (now > RSS_CAP_KIB || last > extraCap) {
      capped = true;
      break;
    }
  }
  return { start, peak, at, capped, extra: last, elapsed: (Date.now() - t0) / 1000 };
}

const server = await startDevServer();
const tmp = mkdtempSync(join(tmpdir(), 'tovek-endless-'));
let app;
try {
  const [alice, bob] = await aliceAndBob(server);
  await server.control('messages', { from: bob.id, to: alice.id, count: 3, text: '你好' });
  // A file message announced as 21 B, its 21 bytes stored.
  const file = await api(server, bob, '/v1/api/message/send/to/user', {
    toUserId: alice.id,
    msgContent: { type: 'file', content: JSON.stringify({ name: 'notes.txt', size: 21 }) },
  });
  await fetch(`${server.httpUrl}/v1/api/message/send/file`, {
    method: 'POST',
    headers: { 'x-token': bob.token, msgId: String(file.id), name: 'notes.txt', type: 'text/plain', size: '21', 'Content-Type': 'text/plain' },
    body: 'twenty-one bytes here',
  });

  app = await launch(process.env.BENCH_PROGRAM ? { binary: process.env.BENCH_PROGRAM } : {});
  const home = await signIn(app, server, 'alice', 'alice123');
  await home.waitForSelector('.chat-card');
  await sleep(2000);

  // 1. The chat list's reload after a push meets an endless reply: one body that only the
  // connection's end ends, then one sent in chunks.
  for (const framing of ['close', 'chunked']) {
    const cards = await home.evaluate(() => document.querySelectorAll('.chat-card').length);
    await server.control('faults', { path: '/v1/api/chat-list/list', kind: 'endless', framing });
    await api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: '推送' } });
    const list = await sample(app.pid);
    const listHits = (await server.control('faults')).reduce((n, r) => n + r.hits, 0);
    await server.control('faults', { clear: true });
    const cardsAfter = await home.evaluate(() => document.querySelectorAll('.chat-card').length).catch(() => 'no answer');
    console.log(
      `chat-list reload, endless ${framing === 'close' ? 'close-delimited' : 'chunked'} reply: host ${mib(list.start)} → peak ${mib(list.peak)} MiB at ${list.at.toFixed(1)} s` +
        `${list.capped ? ` (stopped at the ${mib(RSS_CAP_KIB)} MiB cap)` : ''}; chat cards ${cards} → ${cardsAfter}; requests that met it: ${listHits}`,
    );
    await sleep(3000);
  }

  // 2. The 21-byte file, its download endless.
  await openConversation({ page: home }, bob);
  await server.control('faults', { path: '/v1/api/message/get/file', kind: 'endless' });
  const box = await reachableCentre(home, `[data-msg-id="${file.id}"] .chat-content-file .content`);
  await home.mouse.click(box.x, box.y);
  const target = join(tmp, 'notes.txt');
  await answerDialog(app, '托维', target);
  const down = await sample(app.pid, { extra: () => folderBytes(tmp), extraCap: DISK_CAP });
  await server.control('faults', { clear: true });
  const ring = await waitFor(
    () => home.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .circular-progress`)?.textContent ?? '', file.id),
    { timeout: 10000, message: 'the ring' },
  ).catch(() => '?');
  await sleep(1000);
  const left = readdirSync(tmp).map((f) => `${f} ${statSync(join(tmp, f)).size} B`);
  console.log(
    `download of a 21 B file, endless reply: host ${mib(down.start)} → peak ${mib(down.peak)} MiB at ${down.at.toFixed(1)} s` +
      `${down.capped ? ` (stopped at a cap after ${down.elapsed.toFixed(1)} s)` : ''}; on disk during: ${(down.extra / 1048576).toFixed(0)} MiB;` +
      ` ring "${ring}"; left in the folder: ${left.join(', ') || 'nothing'}`,
  );
} finally {
  await app?.kill();
  await server.close();
  rmSync(tmp, { recursive: true, force: true });
}
