// The push channel across server restarts: the development server, keeping its data in a file, is
// stopped and started 100 times on the same ports while Bob keeps
// writing to Alice, who is signed in in the program. After each restart the program reconnects by
// itself with the token it has (sessions live in the data file); every message pushed while it is
// connected reaches its window exactly once; and the window holds no more timers or event-bus
// listeners after the 100 restarts than before them.
//
// Every other stop is a SIGKILL of the server's process; the others close a server run in this
// process (which starts far faster than a new process on a loaded machine).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, signIn, sleep, startDevServer, startDevServerProcess, staysFor, waitFor } from './harness.mjs';

const RESTARTS = 100;
const ROUNDS = 4; // tests of RESTARTS / ROUNDS restarts each, on one launch
const RECONNECT_MS = 100; // instead of the client's 5 s, so that 100 restarts take minutes

const dir = mkdtempSync(join(tmpdir(), 'tovek-ws-restarts-'));
let server; // the server process: its ports and test controls are those of either server
let inProcess = null; // the in-process server while it runs instead
let app;
let page;
let alice;
let bob;
let sent = 0; // pushes sent: "push 1" .. "push <sent>"
let restarts = 0;
let hardKills = 0;
let baseline;

/** Alice's sockets on the server: the program must hold exactly one once it has reconnected. */
async function aliceSockets() {
  return (await server.control('sockets'))[alice.id] ?? 0;
}

async function push() {
  sent += 1;
  const r = await fetch(`${server.httpUrl}/v1/api/message/send/to/user`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'x-token': bob.token },
    body: JSON.stringify({ toUserId: alice.id, msgContent: { type: 'text', content: `push ${sent}` } }),
  });
  const envelope = await r.json();
  assert.equal(envelope.code, 0, `send ${sent}: ${JSON.stringify(envelope)}`);
}

const received = () => page.evaluate(() => window.__pushes);
const live = () => page.evaluate(() => window.__tovekLive());

async function waitReceived(n) {
  await page.waitForFunction((text) => (window.__pushes[text] ?? 0) >= 1, { timeout: 20000, polling: 20 }, `push ${n}`);
}

/** SIGKILL of the process, then the in-process server; or a close of that, then the process. */
async function restart() {
  if (!inProcess) {
    await server.stop({ hard: true });
    hardKills += 1;
    inProcess = await startDevServer({ dataFile: join(dir, 'data.db'), keyFile: join(dir, 'key.pem'), httpPort: server.httpPort, wsPort: server.wsPort });
  } else {
    await inProcess.close();
    inProcess = null;
    await server.start();
  }
  restarts += 1;
}

async function waitConnected() {
  await waitFor(async () => {
    const n = await aliceSockets();
    if (n > 1) throw Object.assign(new Error(`${n} sockets of one program on the server`), { fatal: true });
    return n === 1;
  }, { timeout: 20000, interval: 25, message: 'the program to reconnect' });
}

before(async () => {
  server = await startDevServerProcess({ data: join(dir, 'data.db'), key: join(dir, 'key.pem') });
  [alice, bob] = await server.control('users', {
    users: [
      { account: 'alice', password: 'alice123', name: '爱丽丝' },
      { account: 'bob', password: 'bob123', name: '鲍勃' },
    ],
  });
  await server.control('friends', { a: alice.id, b: bob.id });
  app = await launch();
  page = await signIn(app, server, 'alice', 'alice123');
  // Every relayed push as the windows hear it, counted by text.
  await page.evaluate((reconnectMs) => {
    window.__pushes = {};
    const b = window.__TOVEK__;
    const handler = b.transformCallback((e) => {
      const text = e?.payload?.msgContent?.content;
      if (typeof text === 'string') window.__pushes[text] = (window.__pushes[text] ?? 0) + 1;
    });
    window.__tovekCore.WsClient.reconnectMs = reconnectMs;
    return b.invoke('event|listen', { event: 'on-receive-msg', target: { kind: 'Any' }, handler });
  }, RECONNECT_MS);
  await waitConnected();
  await push();
  await waitReceived(1);
  baseline = await live();
});

after(async () => {
  await app?.kill();
  await inProcess?.close();
  await server?.close();
  rmSync(dir, { recursive: true, force: true });
});

for (let round = 1; round <= ROUNDS; round++) {
  test(`restarts ${(round - 1) * (RESTARTS / ROUNDS) + 1}–${round * (RESTARTS / ROUNDS)}: reconnected each time, every push once`, async () => {
    for (let i = 0; i < RESTARTS / ROUNDS; i++) {
      await restart();
      await waitConnected();
      // One push a restart, three every fifth, back to back.
      const burst = restarts % 5 === 0 ? 3 : 1;
      for (let k = 0; k < burst; k++) await push();
      await waitReceived(sent);
    }
    const counts = await received();
    const missing = [];
    const twice = [];
    for (let n = 1; n <= sent; n++) {
      const c = counts[`push ${n}`] ?? 0;
      if (c === 0) missing.push(n);
      if (c > 1) twice.push(n);
    }
    assert.deepEqual(missing, [], 'pushes lost while connected');
    assert.deepEqual(twice, [], 'pushes relayed more than once');
    assert.equal(Object.keys(counts).length, sent, `unexpected pushes: ${Object.keys(counts).join(', ')}`);
  });
}

test('after the restarts: no timer or listener more than before, and the conversation is whole', async () => {
  // Late duplicates would come within moments.
  await staysFor(1000, async () => Object.values(await received()).every((c) => c === 1), { message: 'each push once' });
  const counts = await received();
  const now = await live();
  console.log(`restarts ${restarts} (hard kills ${hardKills}); pushes sent ${sent}, received ${Object.keys(counts).length}; ` +
    `before: ${JSON.stringify(baseline)}; after: ${JSON.stringify(now)}`);
  assert.equal(restarts, RESTARTS);
  assert.deepEqual(now.listeners, baseline.listeners, 'event-bus listeners');
  assert.equal(now.intervals, baseline.intervals, 'running intervals');
  // Pending timeouts come and go (animations, debounces); a left-over per reconnection would be
  // a hundred.
  assert.ok(now.timeouts <= baseline.timeouts + 3, `pending timeouts: ${baseline.timeouts} before, ${now.timeouts} after`);
  // Nothing Bob sent was lost to a restart, hard kills included.
  const r = await fetch(`${server.httpUrl}/v1/api/message/record`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'x-token': bob.token },
    body: JSON.stringify({ targetId: alice.id, index: 0, num: 200 }),
  });
  const { data } = await r.json();
  const texts = new Set(data.map((m) => m.msgContent.content));
  for (let n = 1; n <= sent; n++) assert.ok(texts.has(`push ${n}`), `push ${n} missing from the conversation`);
});
