#!/usr/bin/env node
// Sign-in benchmark: Enter in the login window's password field until the home window's first
// contentful paint, and until its unread badges show. The development chat server is seeded with
// the demo users plus three more friends of alice's who each left her unread messages. A fresh
// program per run (one home window per sign-in); prints each run, the medians and the machine's
// load average (other work on the machine slows every figure).
//
//   node bench/signin/run.mjs [runs=5]      (after scripts/build.sh; uses tests/e2e's harness)
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { launch, startDisplay, startDevServer, buildDir, pointAtServer } from '../../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 5);
// TOVEK_BENCH_BINARY: another build of the program. TOVEK_BENCH_COMPARE: a second build run
// alternately with the first in the same session (before and after a change, on equal load).
const programs = { tovek: process.env.TOVEK_BENCH_BINARY ?? join(buildDir, 'src/main/tovek') };
if (process.env.TOVEK_BENCH_COMPARE) programs.compare = process.env.TOVEK_BENCH_COMPARE;

async function seed(server) {
  await server.control('reset', { seed: 'demo' });
  const alice = await server.control('token', { account: 'alice' });
  const friends = await server.control('users', {
    users: ['erin', 'frank', 'grace'].map((account) => ({ account, password: `${account}123`, name: account })),
  });
  await server.control('friends', { pairs: friends.map((f) => [f.id, alice.id]) });
  for (const [i, f] of friends.entries()) await server.control('messages', { from: f.id, to: alice.id, count: 3 + i });
}

/** The page's clock: epoch milliseconds, comparable across windows of one machine. */
const nowIn = (page) => page.evaluate(() => performance.timeOrigin + performance.now());

async function once(binary, server, display) {
  await seed(server);
  const app = await launch({ binary, display });
  try {
    const login = await app.waitForWindow('login', { timeout: 30000 });
    await pointAtServer(login, server);
    await login.type('.custom-username-input input', 'alice');
    await login.type('.custom-pwd-input input', 'alice123');
    // Let the page settle as it would while a user types (the RSA library arrives when idle).
    await new Promise((r) => setTimeout(r, 1500));
    await login.evaluate(() => {
      document.addEventListener('keydown', (e) => {
        if (e.key === 'Enter') window.__benchEnter = performance.timeOrigin + e.timeStamp;
      }, true);
    });
    await login.keyboard.press('Enter');
    const enter = await login.evaluate(() => window.__benchEnter);

    const home = await app.page('home', { timeout: 30000 });
    // Badges: the chat entry's count is drawn. Checked every frame from the moment the page is
    // reachable; when it already shows then, the arrival of the counts' reply stands in for it.
    const attachedAt = await nowIn(home).catch(() => null);
    const shown = await home.waitForFunction(
      () => {
        const tip = document.querySelector('[data-nav="chat"] .home-nav-option-tip');
        return tip && tip.textContent ? performance.timeOrigin + performance.now() : false;
      },
      { polling: 'raf', timeout: 30000 },
    );
    let badges = await shown.jsonValue();
    let badgesNote = '';
    if (attachedAt !== null && badges - attachedAt < 20) {
      const reply = await home.evaluate(() => {
        const e = performance.getEntriesByType('resource').find((r) => r.name.includes('/v1/api/user/unread'));
        return e ? performance.timeOrigin + e.responseEnd : null;
      });
      if (reply !== null) {
        badges = reply;
        badgesNote = ' (counts reply; badge already drawn when reached)';
      }
    }
    await home.waitForFunction(() => performance.getEntriesByName('first-contentful-paint').length > 0, { timeout: 30000 });
    const fcp = await home.evaluate(() => performance.timeOrigin + performance.getEntriesByName('first-contentful-paint')[0].startTime);
    // Where the time went, from Enter: the home page's navigation start (sign-in requests, session
    // hand-over, window creation), its document and DOMContentLoaded.
    const steps = await home.evaluate(() => {
      const n = performance.getEntriesByType('navigation')[0];
      const at = (t) => performance.timeOrigin + t;
      return { start: at(0), html: at(n.responseEnd), dcl: at(n.domContentLoadedEventEnd) };
    });
    const from = (t) => Math.round(t - enter);
    const detail = `home navigation ${from(steps.start)}, document ${from(steps.html)}, DOMContentLoaded ${from(steps.dcl)}`;
    return { paint: Math.round(fcp - enter), badges: Math.round(badges - enter), badgesNote, detail };
  } finally {
    await app.kill();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const screen = await startDisplay();
const server = await startDevServer();
const results = Object.fromEntries(Object.keys(programs).map((k) => [k, []]));
try {
  for (let i = 0; i < runs; i++) {
    for (const [kind, binary] of Object.entries(programs)) {
      const r = await once(binary, server, screen);
      results[kind].push(r);
      console.log(`run ${i + 1} ${kind}: Enter → home first paint ${r.paint} ms, → unread badges ${r.badges} ms${r.badgesNote} (${r.detail})`);
    }
  }
} finally {
  await server.close();
  await screen.stop();
}
for (const [kind, rs] of Object.entries(results)) {
  console.log(`${kind} median Enter → home first contentful paint: ${median(rs.map((r) => r.paint))} ms`);
  console.log(`${kind} median Enter → unread badges: ${median(rs.map((r) => r.badges))} ms`);
}
console.log(`load average (1, 5, 15 min): ${loadavg().map((l) => l.toFixed(1)).join(', ')} on ${cpus().length} cores`);
