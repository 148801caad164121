#!/usr/bin/env node
// Chat-list benchmark: one user with N conversations (the development server filled through its
// own state, bench/fill.mjs), in the real program.
//
// 1. Sign-in → every card: from the Enter in the login form until the frame in which the home
//    window's chat list holds its N cards (the list's scroll height covers N cards: drawn, or held
//    in place for drawing when scrolled to) with the first card on screen, by the pages' clocks.
// 2. Incoming → badge: one message pushed from a peer whose card is last in the list; from the
//    push until that card shows its new unread count on top of the list. Also the API requests
//    the program made for that one message (every window), once the server has been quiet
//    for a second.
// Medians of `runs` runs of each, for each N.
//
//   node bench/chat-list.mjs [sizes=10,10000] [runs=5]   (after scripts/build.sh;
//   TOVEK_BUILD_DIR=<another build> measures that build)
import { loadavg } from 'node:os';
import { launch, pointAtServer, startDevServer, startDisplay, waitFor } from '../tests/e2e/harness.mjs';
import { serverQuiet } from '../tests/e2e/burst-support.mjs';
import { fillUser, pushLive } from './fill.mjs';

const sizes = String(process.argv[2] ?? '10,10000').split(',').map(Number);
const runs = Number(process.argv[3] ?? 5);
if (sizes.some((n) => !Number.isInteger(n) || n < 2) || !Number.isInteger(runs) || runs < 1) throw new Error('usage: chat-list.mjs [sizes] [runs]');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const PATHS = ['/v1/api/chat-list/list', '/v1/api/chat-list/detail', '/v1/api/user/unread', '/v1/api/friend/list/flat/unread'];

/** Whether the chat list holds n cards with the first on screen. */
const listHolds = (page, n) =>
  page.evaluate((count) => {
    const items = document.querySelector('.chat-list-items');
    const first = items?.querySelector('.chat-card');
    if (!items || !first) return false;
    const r = first.getBoundingClientRect();
    return r.height > 0 && items.scrollHeight >= count * r.height;
  }, n);

/** The page's clock: epoch milliseconds, comparable across windows of one machine. */
const nowIn = (page) => page.evaluate(() => performance.timeOrigin + performance.now());

/** Signs in; the time from the Enter (the login page's key event) to the first frame in which the
 * home window's list holds its cards, as the pages' own clocks tell it. A list that holds already
 * when the home page is first reached gives that moment, an upper bound (`late`). */
async function signIn(app, server, user, cards) {
  const login = await app.waitForWindow('login');
  await pointAtServer(login, server);
  await login.type('.custom-username-input input', user.account);
  await login.type('.custom-pwd-input input', user.password);
  await login.evaluate(() => {
    document.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') window.__benchEnter = performance.timeOrigin + e.timeStamp;
    }, true);
  });
  await login.keyboard.press('Enter');
  const enter = await login.evaluate(() => window.__benchEnter);
  const page = await app.page('home', { timeout: 60000 });
  const reached = await nowIn(page);
  const held = await page.waitForFunction(
    (count) => {
      const items = document.querySelector('.chat-list-items');
      const first = items?.querySelector('.chat-card');
      if (!items || !first) return false;
      const r = first.getBoundingClientRect();
      return r.height > 0 && items.scrollHeight >= count * r.height ? performance.timeOrigin + performance.now() : false;
    },
    { polling: 'raf', timeout: 120000 },
    cards,
  );
  const at = await held.jsonValue();
  return { page, ms: at - enter, late: at - reached < 20 };
}

const results = [];
const screen = await startDisplay();
try {
  console.log(`load average at the start: ${load()} (8 cores, shared with whatever else runs)`);
  for (const n of sizes) {
    const signIns = [];
    const lateRuns = [];
    const badges = [];
    const requests = Object.fromEntries(PATHS.map((p) => [p, []]));
    for (let run = 0; run < runs; run++) {
      const server = await startDevServer();
      const user = await fillUser(server, `heavy${n}`, { friends: n, chats: n });
      let app;
      try {
        app = await launch({ display: screen });
        const { page, ms, late } = await signIn(app, server, user, n);
        signIns.push(ms);
        if (late) lateRuns.push(run + 1);
        await waitFor(async () => (await server.control('sockets'))[user.id] > 0, { message: 'the WebSocket' });
        // Start-up settles (hidden windows, settings) before the push is measured.
        await new Promise((r) => setTimeout(r, 3000));
        await serverQuiet(server);
        await server.control('clear-requests', {});
        // The oldest conversation: its card is last, and goes to the top.
        const peer = user.friendIds[run % user.friendIds.length];
        const started = performance.now();
        pushLive(server, peer, user.id, run + 1);
        const expected = String(server.state.chats.get(user.id).get(peer).unreadNum);
        await waitFor(
          () => page.evaluate((id, text) => document.querySelector(`.chat-card[data-from-id="${id}"] .chat-card-badge`)?.textContent === text, peer, expected),
          { interval: 5, timeout: 60000, message: `the badge ${expected}` },
        );
        badges.push(performance.now() - started);
        await serverQuiet(server);
        const counts = await server.control('request-counts');
        for (const p of PATHS) requests[p].push(Object.entries(counts).filter(([k]) => k.startsWith(p)).reduce((a, [, v]) => a + v, 0));
      } finally {
        await app?.kill();
        await server.close();
      }
    }
    results.push({ n, signIn: median(signIns), badge: median(badges), requests: Object.fromEntries(PATHS.map((p) => [p, median(requests[p])])) });
    const r = results.at(-1);
    console.log(`\n${n} conversations, medians of ${runs} runs`);
    console.log(`  sign-in → every card   ${r.signIn.toFixed(0)} ms   (runs: ${signIns.map((x) => x.toFixed(0)).join(', ')})`);
    if (lateRuns.length) console.log(`    runs ${lateRuns.join(', ')}: the cards were drawn when the home page was reached (an upper bound)`);
    console.log(`  incoming → its badge   ${r.badge.toFixed(0)} ms   (runs: ${badges.map((x) => x.toFixed(0)).join(', ')})`);
    for (const p of PATHS) console.log(`  requests for the message: ${p}  ${r.requests[p]}`);
  }
  console.log(`\nload average at the end: ${load()}`);
} finally {
  await screen.stop();
}
