#!/usr/bin/env node
// Signed-in memory benchmark: the PSS of the program's whole process tree (host, renderers,
// zygotes, utility processes) once signed in with the home window and the windows it opens hidden,
// then with five separate chat windows open from the chat list's menu, as a user opens them.
// Side by side with the bare Qt WebEngine window of bench/startup in the same run (bench/bare.mjs:
// the fair floor runs the program's scene graph and switches; where Qt's defaults differ, that
// window runs too). Prints each run with the share of each kind of process, then medians:
// absolute, ratio to each bare window, the cost of one more chat window, then how soon the command
// window shows on its event (hidden until then, or made then by a build that makes it when first
// asked for); and the load average.
//
//   node bench/signedin/run.mjs [runs=5]   (after scripts/build.sh; uses tests/e2e's harness)
//   BENCH_PROGRAM=<another build of tovek> node bench/signedin/run.mjs   (to measure another build)
//   TOVEK_BENCH_COMPARE=<another build> ...   (a second build, run alternately with the first)
import { launch, shippedProgramPath, sleep, startDevServer, startDisplay, waitFor } from '../../tests/e2e/harness.mjs';
import { signIn } from '../../tests/e2e/chat-support.mjs';
import { anonKiB, descendants, pssKiB, settledPssKiB, ussKiB } from '../../tests/e2e/process-stats.mjs';
import { bareKinds, launchBare, loadNote } from '../bare.mjs';

const runs = Number(process.argv[2] ?? 5);
const CHATS = 5;

const tree = (root) => [root, ...descendants(root).map((p) => p.pid)];
const treeKiB = (root) => tree(root).reduce((sum, pid) => sum + pssKiB(pid), 0);
// Memory only this tree maps: steady while other programs on the machine come and go, which
// moves PSS a lot on a loaded machine; the figure to compare builds and windows by.
const treeUssKiB = (root) => tree(root).reduce((sum, pid) => sum + ussKiB(pid), 0);
const processes = (root) => 1 + descendants(root).length;
// The least of a few readings: what the tree holds once the pages have settled.
const settledTree = (root) => settledPssKiB(root, { readings: 5, intervalMs: 500, read: treeKiB });
const settledUss = (root) => settledPssKiB(root, { readings: 3, intervalMs: 300, read: treeUssKiB });
// Anonymous memory: what the tree itself allocated. Unlike PSS and USS it does not move with the
// other programs that map the same libraries (on a shared machine, both swing by tens of MiB).
const treeAnonKiB = (root) => tree(root).reduce((sum, pid) => sum + anonKiB(pid), 0);
const settledAnon = (root) => settledPssKiB(root, { readings: 3, intervalMs: 300, read: treeAnonKiB });
const mib = (kib) => (kib / 1024).toFixed(1);

/** PSS in MiB of each kind of process of the tree: the host (browser process), the renderers
 * (forked by a zygote, whose command line they keep), and the others by their --type (zygote,
 * gpu-process, utility). */
function byKind(root) {
  const kinds = { host: pssKiB(root) };
  const below = descendants(root);
  const zygotes = new Set(below.filter((p) => p.cmdline.includes('--type=zygote')).map((p) => p.pid));
  for (const p of below) {
    const kind = zygotes.has(p.ppid) ? 'renderer' : /--type=([\w-]+)/.exec(p.cmdline)?.[1] ?? 'other';
    kinds[kind] = (kinds[kind] ?? 0) + pssKiB(p.pid);
  }
  return Object.entries(kinds).map(([k, v]) => `${k} ${mib(v)}`).join(', ');
}

async function bare(screen, kind) {
  const app = await launchBare('bench_bare_webview', kind, { display: screen });
  try {
    const page = await waitFor(async () => (await app.pages()).find((p) => p.url().startsWith('bench:')), { timeout: 30000, message: 'the bare page' });
    await page.waitForFunction(() => document.readyState === 'complete', { timeout: 30000 });
    await sleep(1000);
    return { tree: await settledTree(app.pid), uss: await settledUss(app.pid), anon: await settledAnon(app.pid), processes: processes(app.pid), kinds: byKind(app.pid) };
  } finally {
    await app.kill();
  }
}

async function labels(app) {
  const out = [];
  for (const p of await app.pages()) {
    try {
      const label = await app.labelOf(p);
      if (label) out.push(label);
    } catch { /* navigating */ }
  }
  return out.sort();
}

/** Opens the peer's own window from its card's menu ("打开独立窗口"), as a user does. */
async function openChatWindow(app, home, peer) {
  const card = `.chat-card[data-from-id="${peer.id}"]`;
  await home.waitForSelector(card, { timeout: 20000 });
  await home.click(card, { button: 'right' });
  await home.waitForSelector('.right-click-content .option');
  const options = await home.$$('.right-click-content .option');
  const texts = await home.$$eval('.right-click-content .option', (els) => els.map((e) => e.textContent));
  const at = texts.indexOf('打开独立窗口');
  if (at < 0) throw new Error(`no window option in the menu: ${texts.join(', ')}`);
  await options[at].click();
  const page = await app.waitForWindow('chat-' + peer.id, { timeout: 30000 });
  await page.waitForFunction((name) => document.querySelector('.chat-content-name')?.textContent === name, { timeout: 30000 }, peer.name);
}

/** The command window's showing on its shortcut's event, after everything else was measured (a
 * build that makes it when first asked for makes it now): from the event until the window's
 * first contentful paint (a hidden window paints nothing until it is shown). */
async function commandShowing(app, home) {
  const asked = await home.evaluate(() => {
    void window.__TOVEK__.invoke('event|emit', { event: 'command' });
    return performance.timeOrigin + performance.now();
  });
  const page = await app.waitForWindow('command', { timeout: 30000 });
  const painted = await waitFor(
    () => page.evaluate(() => {
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : null;
    }),
    { interval: 20, timeout: 10000, message: "the command window's first paint" },
  );
  return painted - asked;
}

const programs = { tovek: process.env.BENCH_PROGRAM || shippedProgramPath };
if (process.env.TOVEK_BENCH_COMPARE) programs.compare = process.env.TOVEK_BENCH_COMPARE;

async function tovek(binary, screen, server, peers) {
  const app = await launch({ binary, display: screen });
  try {
    await app.waitForWindow('login', { timeout: 30000 });
    await sleep(1000);
    const hostAtLogin = await settledPssKiB(app.pid);
    const home = await signIn(app, server, 'owner', 'owner123');
    // Home opens its hidden windows after its first render: wait until the set stops changing.
    let seen = '';
    await waitFor(async () => {
      const now = (await labels(app)).join(',');
      const same = now === seen && now.includes('home');
      seen = now;
      return same;
    }, { timeout: 30000, interval: 1500, message: 'the signed-in windows' });
    await sleep(1000);
    const signedIn = { tree: await settledTree(app.pid), uss: await settledUss(app.pid), anon: await settledAnon(app.pid), host: await settledPssKiB(app.pid), processes: processes(app.pid), windows: seen, kinds: byKind(app.pid) };
    for (const peer of peers) await openChatWindow(app, home, peer);
    await sleep(1000);
    const chats = { tree: await settledTree(app.pid), uss: await settledUss(app.pid), anon: await settledAnon(app.pid), host: await settledPssKiB(app.pid), processes: processes(app.pid), kinds: byKind(app.pid) };
    const command = await commandShowing(app, home);
    return { hostAtLogin, signedIn, chats, command };
  } finally {
    await app.kill();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const screen = await startDisplay();
const server = await startDevServer();
console.log(`start: ${loadNote()}`);
const results = Object.fromEntries(Object.keys(programs).map((k) => [k, []]));
let bares;
try {
  bares = await bareKinds('bench_bare_webview', screen);
  const [owner, ...peers] = await server.control('users', {
    users: [{ account: 'owner', password: 'owner123', name: '测试' }, ...Array.from({ length: CHATS }, (_, i) => ({ account: 'peer' + i, name: '朋友' + i }))],
  });
  await server.control('friends', { pairs: peers.map((p) => [owner.id, p.id]) });
  for (const p of peers) {
    await server.control('messages', { from: p.id, to: owner.id, count: 1 });
    await sleep(5);
  }
  for (let i = 0; i < runs; i++) {
    const b = {};
    for (const kind of bares) {
      b[kind.kind] = await bare(screen, kind);
      console.log(`run ${i + 1}: ${kind.kind} ${mib(b[kind.kind].tree)} MiB (${b[kind.kind].processes} processes: ${b[kind.kind].kinds}), USS ${mib(b[kind.kind].uss)}, anonymous ${mib(b[kind.kind].anon)}`);
    }
    for (const [name, binary] of Object.entries(programs)) {
      const t = await tovek(binary, screen, server, peers);
      const perChat = (t.chats.tree - t.signedIn.tree) / CHATS;
      const perChatUss = (t.chats.uss - t.signedIn.uss) / CHATS;
      const perChatAnon = (t.chats.anon - t.signedIn.anon) / CHATS;
      const r = { command: t.command, signedIn: t.signedIn.tree, chats: t.chats.tree, perChat, hostAtLogin: t.hostAtLogin, host: t.signedIn.host, hostChats: t.chats.host,
        signedInUss: t.signedIn.uss, chatsUss: t.chats.uss, perChatUss, signedInAnon: t.signedIn.anon, chatsAnon: t.chats.anon, perChatAnon };
      for (const kind of bares) {
        r[kind.kind] = b[kind.kind].tree;
        r[kind.kind + 'Uss'] = b[kind.kind].uss;
        r[kind.kind + 'Anon'] = b[kind.kind].anon;
      }
      results[name].push(r);
      console.log(`run ${i + 1} ${name}: signed in [${t.signedIn.windows}] ${mib(t.signedIn.tree)} MiB (${t.signedIn.processes} processes: ${t.signedIn.kinds}; host ${mib(t.hostAtLogin)} at login), ratio ${(t.signedIn.tree / r.bare).toFixed(2)} to the fair bare window; with ${CHATS} chat windows ${mib(t.chats.tree)} MiB (${t.chats.processes} processes: ${t.chats.kinds}), +${mib(perChat)} MiB a window; USS signed in ${mib(t.signedIn.uss)}, 5 chats ${mib(t.chats.uss)}, +${mib(perChatUss)} a window; anonymous signed in ${mib(t.signedIn.anon)} (bare ${mib(b.bare.anon)}), +${mib(perChatAnon)} a window; the command window shown in ${Math.round(t.command)} ms`);
    }
  }
} finally {
  await server.close();
  await screen.stop();
}
for (const [name, rs] of Object.entries(results)) {
  const m = (k) => median(rs.map((r) => r[k]));
  const ratio = (k, suffix = '') => bares.map((b) => `${(median(rs.map((r) => r[k] / r[b.kind + suffix]))).toFixed(2)} to ${b.kind}`).join(', ');
  console.log(`${name}: median bare web views: ${bares.map((b) => `${b.kind} ${mib(m(b.kind))} MiB (USS ${mib(m(b.kind + 'Uss'))}, anonymous ${mib(m(b.kind + 'Anon'))})`).join(', ')}`);
  console.log(`${name}: median signed in (home + hidden windows): PSS ${mib(m('signedIn'))} MiB, ratio ${ratio('signedIn')}; host ${mib(m('hostAtLogin'))} MiB at login -> ${mib(m('host'))} MiB signed in`);
  console.log(`${name}: median USS (memory only the tree maps): signed in ${mib(m('signedInUss'))} MiB (ratio ${ratio('signedInUss', 'Uss')}), with ${CHATS} chat windows ${mib(m('chatsUss'))} MiB; each chat window +${mib(m('perChatUss'))} MiB`);
  console.log(`${name}: median anonymous memory: signed in ${mib(m('signedInAnon'))} MiB (ratio ${ratio('signedInAnon', 'Anon')}), with ${CHATS} chat windows ${mib(m('chatsAnon'))} MiB; each chat window +${mib(m('perChatAnon'))} MiB`);
  console.log(`${name}: median with ${CHATS} chat windows: PSS ${mib(m('chats'))} MiB, ratio ${ratio('chats')}; each chat window +${mib(m('perChat'))} MiB`);
  console.log(`${name}: median showing of the command window (its event until its first contentful paint): ${Math.round(m('command'))} ms`);
}
console.log(`end: ${loadNote()}`);
