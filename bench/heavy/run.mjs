#!/usr/bin/env node
// A heavy user's data, side by side with a light one's, in one run: two programs on one display,
// signed in as `light` (10 friends and conversations, 10 friend requests, 10 talks) and `heavy`
// (10,000 friends and conversations, 5,000 friend requests, 1,000 talks, and a conversation of
// 10,000 messages), filled through the development server's own state (bench/fill.mjs). Each
// action is pressed with xdotool (through the X server and the host, as a user's press) and timed
// to the second animation frame after what it shows entered the page (the frame that holds it
// has been produced by then). Printed: medians of `runs` for each action and each user, the ratio
// heavy / light, the history pages' times while paging back through 10,000 messages, and the
// endurance run: a message every 100 ms (every tenth a picture) into an open pane for `minutes`,
// the renderer's memory and a click's time at its start and end. Goals (printed, not judged):
// at 10,000 each action within 2× of its time at 10; history pages flat; the endurance run grows
// the renderers by at most 100 MiB and its clicks stay within 1.5× of their start.
//
//   node bench/heavy/run.mjs [runs=7] [minutes=10] [parts] [actions]   (after scripts/build.sh)
import { loadavg } from 'node:os';
import { launchTogether, signIn, sleep, startDevServer, waitFor } from '../../tests/e2e/harness.mjs';
import { anonKiB, pssKiB } from '../../tests/e2e/process-stats.mjs';
import { busyChat, openChatWindow, rendererPids } from './renderers.mjs';
import { fillMessages, fillUser } from '../fill.mjs';

const runs = Number(process.argv[2] ?? 7);
const minutes = Number(process.argv[3] ?? 10);
// The parts to run, comma-separated ("actions", "history", "endurance"); all three without.
const parts = process.argv[4] ? process.argv[4].split(',') : ['actions', 'history', 'endurance'];
// Only the actions whose names hold this text (all without).
const only = process.argv[5] ?? '';
if (!Number.isInteger(runs) || runs < 1 || !(minutes > 0)) throw new Error('usage: run.mjs [runs] [minutes] [parts] [actions]');

const load = () => loadavg().map((x) => x.toFixed(1)).join(' ');
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const renderersOf = (pid, measure) => rendererPids(pid).reduce((sum, p) => sum + measure(p), 0);
const renderersPss = (pid) => renderersOf(pid, pssKiB);
/** The renderers' own anonymous memory: PSS also holds their share of the libraries every
 * program on the machine maps, which moves as other programs start and stop. */
const renderersAnon = (pid) => renderersOf(pid, anonKiB);
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

const server = await startDevServer();
console.log(`load average at the start: ${load()} (8 cores, shared with whatever else runs)`);
let t = Date.now();
const users = {
  light: await fillUser(server, 'light', { friends: 10, chats: 10, notices: 10, talks: 10 }),
  heavy: await fillUser(server, 'heavy', { friends: 10000, chats: 10000, notices: 5000, talks: 1000 }),
};
// The long conversation, with the heavy user's newest chat (its card on top).
const longPeer = users.heavy.friendIds.at(-1);
fillMessages(server, longPeer, users.heavy.id, 10000, { pictureEvery: 10 });
console.log(`filled in ${Date.now() - t} ms`);

const together = await launchTogether(2, { screen: { width: 2600, height: 1000 } });
const sides = {};
try {
  for (const [i, name] of ['light', 'heavy'].entries()) {
    const app = together.apps[i];
    const page = await signIn(app, server, users[name].account, users[name].password);
    await page.evaluate((x) => window.__TOVEK__.invoke('window|set_position', { label: 'home', value: { x, y: 0 } }), i * 1300);
    sides[name] = { app, page, user: users[name] };
    // DevTools keeps a decoded copy of every reply body of a page whose network it follows, as
    // puppeteer has it do: milliseconds per megabyte, and memory, that the program without
    // DevTools does not spend. None is kept.
    for (const p of await app.pages()) await p._client().send('Network.enable', { maxTotalBufferSize: 0, maxResourceBufferSize: 0 });
  }
  await sleep(3000); // start-up's own work (hidden windows, settings) ends first

  /** Screen coordinates of the centre of the first element under `selector` (with `text`). */
  const centre = (page, selector, text) =>
    waitFor(() => page.evaluate((s, t) => {
      const el = [...document.querySelectorAll(s)].find((e) => t === undefined || e.textContent === t);
      if (!el) return null;
      const r = el.getBoundingClientRect();
      if (!r.width) return null;
      return [Math.round(window.screenX + r.x + r.width / 2), Math.round(window.screenY + r.y + r.height / 2)];
    }, selector, text), { message: `${selector} ${text ?? ''}` });

  /** Arms the page to note when `shown()` (a function's source, run in the page) first holds,
   * and the second frame after it. */
  const arm = (page, shown) =>
    page.evaluate((source) => {
      const test = new Function(`return (${source})()`);
      window.__shown = new Promise((resolve) => {
        const look = () => {
          if (!test()) return false;
          observer.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(Date.now())));
          return true;
        };
        const observer = new MutationObserver(look);
        if (!look()) observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
      });
    }, String(shown));

  /** One press: `act()` (an xdotool press), then the time until the frame that shows the result. */
  async function timed(side, shown, act) {
    await arm(side.page, shown);
    const pressed = Date.now();
    await act();
    const at = await side.page.evaluate(() => Promise.race([window.__shown, new Promise((r) => setTimeout(() => r(null), 20000))]));
    if (at === null) throw new Error('the result did not show within 20 s');
    return at - pressed;
  }
  // No --sync: xdotool waits for the pointer to move, for ever when it is there already.
  const click = (side, [x, y]) => side.app.xdotool('mousemove', String(x), String(y), 'click', '1');
  // Keys go to the page through DevTools: with two programs on one display, an X key reaches
  // whichever window the X server gives the focus.
  const key = (side, k) => side.page.keyboard.press(k === 'BackSpace' ? 'Backspace' : k);
  const nav = async (side, name) => click(side, await centre(side.page, `[data-nav="${name}"]`));
  // Polled on a timer, not on frames, and within DevTools' 60 s for one call.
  const until = (side, source) => side.page.waitForFunction(source, { timeout: 50000, polling: 100 });
  /** The friends pane open with `text` typed into its emptied search field (its groups shown for ""). */
  async function searchFor(side, text) {
    if (!(await side.page.$('.friend-list'))) await nav(side, 'friend');
    await side.page.waitForSelector('.friend-list-top .custom-search-input input');
    await side.page.click('.friend-list-top .custom-search-input input');
    const typed = await side.page.$eval('.friend-list-top .custom-search-input input', (e) => e.value.length);
    for (let i = 0; i < typed; i++) await key(side, 'BackSpace');
    await until(side, () => !!document.querySelector('.friend-list .accordion-title'));
    if (text) await side.page.keyboard.type(text);
  }

  // ---- the actions, each at 10 and at 10,000 ----
  const actions = {
    'friends pane opens': async (side) => {
      await nav(side, 'chat');
      await until(side, () => !document.querySelector('.friend-list'));
      return timed(side, () => !!document.querySelector('.friend-list .accordion-title'), () => nav(side, 'friend'));
    },
    'friend search, first key': async (side) => {
      // The hits of the last search show until a reply brings others: a search that finds
      // nothing first, so that the hits timed are those of this key's reply.
      await searchFor(side, '无此人');
      await until(side, () => !document.querySelector('.friend-search-card') && !!document.querySelector('.friend-list-items .empty'));
      await searchFor(side, '');
      // "友": every friend's name holds it.
      return timed(side, () => !!document.querySelector('.friend-search-card'), () => side.page.keyboard.type('友'));
    },
    'friend search, clearing the field': async (side) => {
      await searchFor(side, '友');
      await until(side, () => !!document.querySelector('.friend-search-card'));
      return timed(side, () => !document.querySelector('.friend-search-card') && !!document.querySelector('.accordion-title'), () => key(side, 'BackSpace'));
    },
    'switching conversations': async (side) => {
      await nav(side, 'chat');
      await until(side, () => document.querySelectorAll('.chat-card').length >= 3);
      const names = await side.page.$$eval('.chat-card .chat-card-name', (els) => els.slice(1, 3).map((e) => e.textContent));
      const current = await side.page.evaluate(() => document.querySelector('.chat-content-name')?.textContent ?? null);
      const to = current === names[0] ? names[1] : names[0];
      const where = await centre(side.page, '.chat-card .chat-card-name', to);
      // The title and the conversation's message on screen.
      return timed(side, `() => document.querySelector('.chat-content-name')?.textContent === ${JSON.stringify(to)} && !!document.querySelector('.chat-content-item')`, () => click(side, where));
    },
    'notices pane (friend requests)': async (side) => {
      await nav(side, 'notify');
      await click(side, await centre(side.page, '.notify-list-item', '系统通知'));
      await until(side, () => !document.querySelector('.friend-notify'));
      const where = await centre(side.page, '.notify-list-item', '好友通知');
      return timed(side, () => !!document.querySelector('.friend-notify-item'), () => click(side, where));
    },
    "back from a talk's details": async (side) => {
      if (!(await side.page.$('.talks'))) {
        await nav(side, 'talk');
        await until(side, () => !!document.querySelector('.talks .talk'));
        // Every talk paged in (10 a page), as after a long read down the list.
        const total = side === sides.heavy ? 1000 : 10;
        await waitFor(async () => side.page.evaluate((n) => {
          const el = document.querySelector('.talks');
          el.scrollTop = el.scrollHeight;
          return [...el.querySelectorAll('[data-index]')].some((r) => Number(r.dataset.index) >= n - 1);
        }, total), { timeout: 300000, interval: 100, message: 'every talk paged in' });
        await side.page.evaluate(() => { document.querySelector('.talks').scrollTop -= 300; });
        await sleep(300);
      }
      // A talk in view: the first drawn row may lie above it, in the margin drawn beyond it.
      const talk = await waitFor(() => side.page.evaluate(() => {
        const view = document.querySelector('.talks').getBoundingClientRect();
        for (const el of document.querySelectorAll('.talks .talk .talk-content-text')) {
          const r = el.getBoundingClientRect();
          const y = r.y + r.height / 2;
          if (r.width && y > view.top + 10 && y < view.bottom - 10) return [Math.round(window.screenX + r.x + r.width / 2), Math.round(window.screenY + y)];
        }
        return null;
      }), { message: 'a talk in view' });
      await click(side, talk);
      await until(side, () => !!document.querySelector('.talk-detail .talk-back'));
      const back = await centre(side.page, '.talk-back [role=button]');
      // The list again (the details page shows its talk in a `.talks` box too).
      return timed(side, () => !document.querySelector('.talk-detail') && !!document.querySelector('.talks .talk'), () => click(side, back));
    },
  };
  const results = {};
  for (const [name, action] of parts.includes('actions') ? Object.entries(actions).filter(([n]) => n.includes(only)) : []) {
    results[name] = { light: [], heavy: [] };
    console.log(`  measuring: ${name}`);
    try {
      for (let r = 0; r < runs + 1; r++) {
        for (const who of ['light', 'heavy']) {
          const ms = await action(sides[who]).catch((e) => {
            throw new Error(`${who}: ${e.message}`);
          });
          if (r > 0) results[name][who].push(ms); // the first of each is a warm-up
          await sleep(300);
        }
      }
    } catch (e) {
      // One action that cannot be measured does not cost the others their figures.
      console.log(`  ${name}: not measured (${e.message})`);
      await nav(sides.light, 'chat').catch(() => {});
      await nav(sides.heavy, 'chat').catch(() => {});
    }
  }
  console.log(`\nActions at 10 and at 10,000 (medians of ${runs}; ms from the press to the frame that shows the result)`);
  console.log(`  ${'action'.padEnd(34)} ${'at 10'.padStart(8)} ${'at 10,000'.padStart(10)}  ratio (goal ≤ 2)`);
  for (const [name, r] of Object.entries(results)) {
    if (!r.light.length || !r.heavy.length) continue;
    const [l, h] = [median(r.light), median(r.heavy)];
    console.log(`  ${name.padEnd(34)} ${l.toFixed(0).padStart(8)} ${h.toFixed(0).padStart(10)}  ${(h / l).toFixed(2)}   (10,000: ${r.heavy.join(', ')})`);
  }

  // ---- history pages: paging back through 10,000 messages ----
  if (parts.includes('history')) {
    const side = sides.heavy;
    await nav(side, 'chat');
    const peerName = `heavy-f好友${users.heavy.friendIds.length}`;
    await click(side, await centre(side.page, '.chat-card .chat-card-name', peerName));
    await until(side, `() => document.querySelector('.chat-content-name')?.textContent === ${JSON.stringify(peerName)} && !!document.querySelector('.chat-content-item')`);
    await sleep(1000);
    const renderersBefore = renderersPss(side.app.pid);
    // Each page: the view to the top, then the frame after the page's rows were drawn. One call
    // a page: all of them in one would outlast DevTools' time limit for a call on a busy machine.
    const page = () =>
      side.page.evaluate(async () => {
        const area = document.querySelector('.chat-content-show-frame');
        const firstText = () => document.querySelector('.chat-content-item .chat-content-row')?.textContent ?? '';
        const before = firstText();
        if (before === '历史 1') return null;
        const t0 = performance.now();
        area.scrollTop = 0;
        const deadline = t0 + 10000;
        while (firstText() === before && performance.now() < deadline) await new Promise((r) => requestAnimationFrame(r));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return { ms: performance.now() - t0, items: document.querySelectorAll('.chat-content-item').length };
      });
    const pages = { out: [], most: 0 };
    for (let n = 0; n < 520; n++) {
      const one = await page();
      if (!one) break;
      pages.out.push(one.ms);
      pages.most = Math.max(pages.most, one.items);
    }
    const renderersAfter = renderersPss(side.app.pid);
    const at = (from, to) => median(pages.out.slice(from, to));
    const early = at(95, 105);
    const late = at(445, 455);
    console.log(`\nHistory pages of 20, paging back through 10,000 messages (${pages.out.length} pages)`);
    console.log(`  at 2,000 loaded      ${early.toFixed(0)} ms (median of pages 95-105)`);
    console.log(`  at 9,000 loaded      ${late.toFixed(0)} ms (median of pages 445-455)   ratio ${(late / early).toFixed(2)} (goal: flat)`);
    console.log(`  message elements in the document at most: ${pages.most}`);
    console.log(`  renderers' PSS before and after paging back: ${mib(renderersBefore)} → ${mib(renderersAfter)}`);
    await nav(side, 'friend');
    await sleep(2000);
    console.log(`  renderers' PSS after leaving the conversation: ${mib(renderersPss(side.app.pid))}`);
  }

  // ---- endurance: busy chat into an open pane ----
  if (parts.includes('endurance')) {
    // The heavy program has done its part; the light one receives, in a chat window beside its
    // home window, where the clicks go (between its friend and chat pages, as the did).
    await together.apps[1].kill();
    const side = sides.light;
    const peer = side.user.friendIds[0];
    const chat = await openChatWindow(side, server, peer);
    const renderers0 = renderersPss(side.app.pid);
    const anon0 = renderersAnon(side.app.pid);
    const lists = { friend: '.friend-list .accordion-title', chat: '.chat-list-items .chat-card' };
    const clicks = [];
    const started = Date.now();
    const end = started + minutes * 60000;
    const busy = busyChat(server, peer, side.user.id);
    let peak = renderers0;
    let next = 'friend';
    try {
      // A click every 5 s, between the home window's friend and chat pages.
      while (Date.now() < end) {
        const where = await centre(side.page, `[data-nav="${next}"]`);
        const selector = lists[next];
        const ms = await timed(side, `() => !!document.querySelector(${JSON.stringify(selector)})`, () => click(side, where));
        clicks.push({ at: Date.now() - started, ms });
        next = next === 'friend' ? 'chat' : 'friend';
        peak = Math.max(peak, renderersPss(side.app.pid));
        await sleep(5000);
      }
    } finally {
      busy.stop();
    }
    // Every message shown: the newest in view in the chat window.
    const n = busy.sent();
    await chat.waitForFunction((t) => [...document.querySelectorAll('.chat-content-row')].some((r) => r.textContent === t), { timeout: 120000 }, `忙 ${n - (n % 10 === 0 ? 1 : 0)}`);
    await sleep(2000);
    const renderers1 = renderersPss(side.app.pid);
    const anon1 = renderersAnon(side.app.pid);
    const first = median(clicks.filter((c) => c.at < 60000).map((c) => c.ms));
    const last = median(clicks.filter((c) => c.at >= (minutes - 1) * 60000).map((c) => c.ms));
    const elements = await chat.evaluate(() => document.querySelectorAll('.chat-content-item').length);
    console.log(`\nEndurance: ${n} messages in ${minutes} min (one each 100 ms, every tenth a picture) into an open chat window`);
    console.log(`  renderers' PSS  ${mib(renderers0)} → ${mib(renderers1)} (highest ${mib(peak)}), growth ${mib(renderers1 - renderers0)} (goal ≤ 100 MiB)`);
    console.log(`  renderers' anonymous memory  ${mib(anon0)} → ${mib(anon1)}, growth ${mib(anon1 - anon0)}`);
    console.log(`  a click until its page shows, first minute ${first.toFixed(0)} ms, last minute ${last.toFixed(0)} ms, ratio ${(last / first).toFixed(2)} (goal ≤ 1.5)`);
    console.log(`  message elements in the chat window at the end: ${elements}`);
    // What of the growth is kept, and what is garbage not yet collected: the pages share one
    // renderer, whose collector runs when it sees fit.
    for (const p of await side.app.pages()) {
      const session = await p.target().createCDPSession();
      await session.send('HeapProfiler.collectGarbage').catch(() => {});
      await session.detach();
    }
    await sleep(2000);
    console.log(`  after a garbage collection: renderers' PSS ${mib(renderersPss(side.app.pid))}, anonymous ${mib(renderersAnon(side.app.pid))}`);
  }
  console.log(`\nload average at the end: ${load()}`);
} finally {
  await together.kill();
  await server.close();
}
