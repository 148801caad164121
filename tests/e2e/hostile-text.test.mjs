// Hostile text everywhere: a table of payloads (markup with handlers, a closing style tag with a
// script, javascript: addresses, right-to-left overrides, a 10,000-character word, emoji
// sequences, NUL and control characters) put through every place of the real program that shows
// server or peer text. One program, signed in as the host user; the development server plays the
// peers and the hostile server (past the API's own length limits). In every place: nothing runs
// (no page-global canary set, no request reaches the bait server, no handler or javascript:
// address in the DOM), nothing leaves its box (the element stays inside its container, across
// and down, and neither the container nor the window scrolls sideways; only an ellipsis may
// clip), nothing crashes (the program and its pages answer) and the text shows as the literal
// text.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launch, signIn, sleep, startDevServer, waitFor } from './harness.mjs';
import { api as serverApi } from './chat-support.mjs';

let bait; // the attacker's address: every request it gets is a fault
const baitHits = [];
let server;
let app;
let home;


const baitUrl = () => `http://127.0.0.1:${bait.address().port}`;

/** The table: each payload's key and text (built once the bait server has its port). */
function payloads() {
  const B = baitUrl();
  return [
    { key: 'img', text: `<img src=x onerror="window.__pwned='img';new Image().src='${B}/img'">` },
    { key: 'svg', text: `<svg onload="window.__pwned='svg';fetch('${B}/svg')"><circle r="9"/></svg>` },
    { key: 'style', text: `</style><script>window.__pwned='style';new Image().src='${B}/style'</script><style>*{display:none!important}` },
    { key: 'js-url', text: `javascript:window.__pwned='js';location='${B}/js'` },
    { key: 'link', text: `<a href="javascript:window.__pwned='a'">点我</a><iframe src="${B}/frame"></iframe>` },
    { key: 'rlo', text: '\u202Egnp.exe\u202C 报告\u202E.txt' },
    { key: 'long', text: 'W'.repeat(10000) },
    { key: 'emoji', text: '👨‍👩‍👧‍👦🇨🇳🇯🇵👍🏽🏳️‍🌈🧑🏿‍🤝‍🧑🏻' },
    { key: 'control', text: 'a\u0000b\u0001c\u0007d\u001b[31me\u007f\u0085f\u2028g\r\nh\ti\uFEFFj\u200Bk' },
  ];
}

/** A file name as the program shows it: without the marks that reorder text, so that
 * "\u202Egnp.exe" cannot pass for "exe.png". */
const fileName = (p) => p.text.replace(/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, '');

let P; // the payloads
const ownName = () => P.map((p) => p.text).join(' ');
const peers = []; // per payload: {p: friend, texts last; q: friend with a remark, file last; r: asks to be a friend}
let host;
let tried = 0; // payload × place checks made

after(async () => {
  await app?.kill();
  await server?.close();
  if (bait) await new Promise((r) => bait.close(r));
  console.log(`hostile text: ${P?.length ?? 0} payloads, ${tried} payload × place checks`);
});

/**
 * In the page: for every element under `sel` whose text holds `expected`, the faults seen — none
 * found, a spill out of the element that is no ellipsis, an element outside its container
 * (`box`, its closest ancestor of that selector), a container or window that scrolls sideways.
 */
function inspect(page, sel, box, expected, { exact = false } = {}) {
  return page.evaluate((sel, box, expected, exact) => {
    const faults = [];
    const els = [...document.querySelectorAll(sel)].filter((e) => (exact ? e.textContent === expected : e.textContent.includes(expected)));
    if (els.length === 0) {
      const seen = [...document.querySelectorAll(sel)].map((e) => JSON.stringify(e.textContent.slice(0, 60)));
      return [`no ${sel} shows the text (seen: ${seen.slice(0, 5).join(', ') || 'none'})`];
    }
    const root = document.scrollingElement || document.documentElement;
    if (root.scrollWidth > root.clientWidth + 1) faults.push(`the window scrolls sideways (${root.scrollWidth} > ${root.clientWidth})`);
    for (const el of els) {
      const r = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      if (el.scrollWidth > el.clientWidth + 1) {
        if (!(style.textOverflow === 'ellipsis' && style.overflowX !== 'visible')) faults.push(`${sel} spills out of itself (${el.scrollWidth} > ${el.clientWidth}) without an ellipsis`);
        // A flex or grid box clips its text, but draws no ellipsis: that takes a block.
        else if (/flex|grid/.test(style.display)) faults.push(`${sel} is cut without its ellipsis (display: ${style.display})`);
      }
      // A direction override turns the text after it up to the end of its paragraph or
      // isolate: no other text may share that scope.
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        if (!/[\u202A-\u202E]/.test(t.data)) continue;
        let scope = t.parentElement;
        while (scope.parentElement && getComputedStyle(scope).display === 'inline' && !/isolate|plaintext/.test(getComputedStyle(scope).unicodeBidi)) scope = scope.parentElement;
        if (scope.textContent !== t.data) faults.push(`${sel} lets its direction override turn the text beside it`);
      }
      const c = el.closest(box);
      if (!c) {
        faults.push(`${sel} has no ${box} around it`);
        continue;
      }
      const cr = c.getBoundingClientRect();
      if (r.left < cr.left - 1 || r.right > cr.right + 1) faults.push(`${sel} [${r.left | 0}, ${r.right | 0}] leaves ${box} [${cr.left | 0}, ${cr.right | 0}]`);
      if (r.top < cr.top - 1 || r.bottom > cr.bottom + 1) faults.push(`${sel} [${r.top | 0}, ${r.bottom | 0}] spills over ${box} [${cr.top | 0}, ${cr.bottom | 0}]`);
      if (cr.left < -1 || cr.right > window.innerWidth + 1) faults.push(`${box} [${cr.left | 0}, ${cr.right | 0}] leaves the window (${window.innerWidth})`);
      if (c.scrollWidth > c.clientWidth + 1) faults.push(`${box} scrolls sideways (${c.scrollWidth} > ${c.clientWidth})`);
    }
    return faults;
  }, sel, box, expected, exact);
}

/** In the page: what ran or got into the DOM as markup. */
function ranOrInjected(page) {
  return page.evaluate(() => {
    const faults = [];
    if (window.__pwned !== undefined) faults.push(`a payload ran: ${window.__pwned}`);
    for (const el of document.querySelectorAll('*')) {
      for (const a of el.attributes) {
        if (/^on/i.test(a.name)) faults.push(`<${el.localName} ${a.name}> in the DOM`);
        if (/^\s*javascript:/i.test(a.value)) faults.push(`<${el.localName} ${a.name}="${a.value.slice(0, 30)}"> in the DOM`);
      }
    }
    if (document.querySelector('iframe, script:not([src]), img[src="x"]')) faults.push('payload markup in the DOM');
    return faults;
  });
}

/** In the page: graphemes cut across the spans of `sel` (an emoji sequence shown in pieces). */
function cutGraphemes(page, sel, expected) {
  return page.evaluate((sel, expected) => {
    const faults = [];
    const seg = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
    for (const el of document.querySelectorAll(sel)) {
      if (!el.textContent.includes(expected)) continue;
      const bounds = new Set([...seg.segment(el.textContent)].map((s) => s.index));
      let at = 0;
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (at > 0 && !bounds.has(at)) faults.push(`${sel}: a grapheme cut at ${at}`);
        at += n.data.length;
      }
    }
    return faults;
  }, sel, expected);
}

/** In the page: the list that holds `sel` rows (inside `box` ones) scrolls on by half a view,
 * back to its top from its end, so that every row of a windowed list gets drawn in turn. */
function scrollOn(page, sel, box) {
  return page.evaluate((sel, box) => {
    const row = document.querySelector(sel) ?? document.querySelector(box);
    let s = row?.parentElement;
    while (s && !(s.scrollHeight > s.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(s).overflowY))) s = s.parentElement;
    if (!s) return;
    s.scrollTop = s.scrollTop + s.clientHeight >= s.scrollHeight - 1 ? 0 : s.scrollTop + Math.max(1, s.clientHeight * 0.5);
    // Told at once: a page not painted (a window hidden a moment) fires its scroll events late.
    s.dispatchEvent(new Event('scroll'));
  }, sel, box);
}

/** Waits for the row `sel` of a windowed list of `rows`, scrolling the list on until it is drawn. */
function drawn(page, sel, rows) {
  return waitFor(async () => (await page.$(sel)) ?? void (await scrollOn(page, rows, rows)), { message: `${sel} drawn` });
}

/** Checks one place for every payload: `show(page, payload, i)` brings it into view (optional),
 * `text(payload)` is what the element shows. */
async function place(name, page, sel, box, { show, text = (p) => p.text, exact = false, graphemes = false, items = P } = {}) {
  const faults = [];
  for (const [i, p] of items.entries()) {
    if (show) await show(p, i);
    const expected = text(p, i);
    let found;
    let last = [];
    try {
      found = await waitFor(async () => {
        const f = (last = await inspect(page, sel, box, expected, { exact }));
        if (f.length === 0 || !f[0].startsWith('no ')) return f;
        // A windowed list draws only the rows in view: scroll on to the rows not drawn yet.
        await scrollOn(page, sel, box);
        return null;
      }, { timeout: 8000, message: `${name}: ${p.key}` });
    } catch (e) {
      found = [e.message, ...last];
    }
    if (graphemes) found.push(...(await cutGraphemes(page, sel, expected)));
    faults.push(...found.map((f) => `${name} / ${p.key}: ${f}`));
    tried += 1;
  }
  faults.push(...(await ranOrInjected(page)).map((f) => `${name}: ${f}`));
  return faults;
}

/** Nothing ran anywhere, the bait server heard nothing, and the program and every page answer. */
async function nothingRanAndAlive() {
  assert.ok(app.running, 'the program is running');
  const faults = [];
  for (const page of await app.pages()) {
    const label = await app.labelOf(page).catch(() => 'gone');
    const r = await page.evaluate(() => ({ pwned: window.__pwned ?? null, two: 1 + 1 })).catch((e) => ({ error: String(e) }));
    if (r.error) faults.push(`${label}: ${r.error}`);
    else if (r.pwned !== null || r.two !== 2) faults.push(`${label}: ran ${r.pwned}`);
  }
  assert.deepEqual(faults, []);
  assert.deepEqual(baitHits, [], 'requests to the bait server');
}

const control = (name, body) => server.control(name, body);

const api = (user, path, body) => serverApi(server, user, path, body);

before(async () => {
  bait = http.createServer((req, res) => {
    baitHits.push(req.url);
    res.writeHead(204);
    res.end();
  });
  await new Promise((r) => bait.listen(0, '127.0.0.1', r));
  P = payloads();
  server = await startDevServer();
  host = await control('users', { account: 'host', password: 'host123', name: '主人' });
  // The own name at sign-in holds every payload: it travels through the host's session store.
  await control('hostile/profile', { userId: host.id, name: ownName() });
  for (const [i, p] of P.entries()) {
    const [a, b, c] = await control('users', {
      users: [{ account: `p${i}`, name: `p${i}` }, { account: `q${i}`, name: `q${i}` }, { account: `r${i}`, name: `r${i}` }],
    });
    peers.push({ p: a, q: b, r: c });
    await control('friends', { pairs: [[host.id, a.id], [host.id, b.id]] });
    for (const u of [a, b, c]) await control('hostile/profile', { userId: u.id, name: p.text, signature: p.text });
    await control('hostile/remark', { owner: host.id, friend: b.id, remark: p.text });
    // p: a file, then a text (the preview shows the text); q: a text, then a file.
    await control('hostile/file', { from: a.id, to: host.id, name: p.text, size: 2048 });
    await api(a, '/v1/api/message/send/to/user', { toUserId: host.id, msgContent: { type: 'text', content: p.text } });
    await api(b, '/v1/api/message/send/to/user', { toUserId: host.id, msgContent: { type: 'text', content: p.text } });
    await control('hostile/file', { from: b.id, to: host.id, name: p.text, size: 2048 });
    const { talkId } = await control('hostile/talk', { userId: a.id, text: p.text });
    await control('hostile/comment', { talkId, userId: a.id, content: p.text });
    await control('hostile/request', { from: c.id, to: host.id, content: p.text });
    await control('notice', { userId: host.id, text: p.text });
  }
  app = await launch();
  home = await signIn(app, server, 'host', 'host123');
});

test('hostile text: nothing runs, nothing leaves its box, nothing crashes, the text shows as text', async () => {
  const faults = [];

  // The own name the sign-in handed to the host, where other windows read it back: the host
  // keeps 8192 UTF-16 units of it.
  const own = [{ key: 'all in one', text: ownName().slice(0, 8192) }];
  const box = await app.waitForWindow('massage-box');
  const menu = await app.waitForWindow('tray_menu');
  faults.push(...(await place('message box own name', box, '.message-box-top', '.message-box', { exact: true, items: own })));
  faults.push(...(await place('tray menu own name', menu, '.tray-menu-name', '.tray-menu', { exact: true, items: own })));

  // The chat list: names (p) and remarks (q), the previews of texts (p) and of files (q).
  // The list draws only the cards in view: it holds every conversation, and each place below
  // scrolls to its payload's card.
  await home.waitForFunction((n) => document.querySelectorAll('.chat-card').length > 0 && document.querySelector('.chat-list-rows')?.offsetHeight >= n * document.querySelector('.chat-card').offsetHeight, { timeout: 20000 }, P.length * 2);
  faults.push(...(await place('chat list name', home, '.chat-card-name', '.chat-card')));
  faults.push(...(await place('chat list preview', home, '.chat-card-preview', '.chat-card')));
  faults.push(...(await place('chat list file preview', home, '.chat-card-preview', '.chat-card', { text: (p) => '[文件] ' + fileName(p) })));

  // The message box: every unread conversation (before any is read), name or remark and preview.
  // It draws the rows in view: each place below scrolls to its payload's row, in the box shown
  // as the tray icon's hover shows it (a hidden page draws nothing new at a scroll).
  assert.ok((await app.invoke('home', 'window|show', { label: 'massage-box' })).ok);
  await box.waitForFunction(() => document.visibilityState === 'visible' && document.querySelector('.message-box-content').clientHeight > 0);
  await box.waitForFunction(() => document.querySelectorAll('.message-box-content-item').length > 0, { timeout: 20000 });
  faults.push(...(await place('message box name', box, '.chat-card-name', '.message-box-content-item')));
  faults.push(...(await place('message box preview', box, '.chat-card-preview', '.message-box-content-item')));
  faults.push(...(await place('message box file preview', box, '.chat-card-preview', '.message-box-content-item', { text: (p) => '[文件] ' + fileName(p) })));

  // The conversation pane: its title, the text bubble and the file bubble of each peer.
  const openChat = async (i, who = 'p') => {
    const card = `.chat-card[data-from-id="${peers[i][who].id}"]`;
    await drawn(home, card, '.chat-card');
    await home.$eval(card, (e) => e.scrollIntoView());
    await home.$eval(card, (e) => e.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    await home.waitForFunction((id) => document.querySelector(`.chat-card.selected[data-from-id="${id}"]`) && document.querySelectorAll('.chat-content-item').length >= 2, {}, peers[i][who].id);
  };
  faults.push(...(await place('chat title', home, '.chat-content-name', '.chat-content-title', { show: (p, i) => openChat(i), exact: true })));
  faults.push(...(await place('text bubble', home, '.chat-content-msg .content', '.chat-content-item', { show: (p, i) => openChat(i), exact: true, graphemes: true })));
  faults.push(...(await place('file bubble', home, '.chat-content-file .file-name', '.chat-content-file', { show: (p, i) => openChat(i), exact: true, text: fileName })));
  await nothingRanAndAlive();

  // A conversation in its own window, titled with the peer's name.
  for (const [i, p] of P.entries()) {
    const id = peers[i].p.id;
    await home.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-new', payload }), { fromId: id, remark: '', name: p.text });
    const win = await app.waitForWindow('chat-' + id);
    const items = [p];
    faults.push(...(await place('chat window title', win, '.chat-content-name', '.chat-content-title', { exact: true, items })));
    faults.push(...(await place('chat window text', win, '.chat-content-msg .content', '.chat-content-item', { exact: true, graphemes: true, items })));
    faults.push(...(await place('chat window file', win, '.chat-content-file .file-name', '.chat-content-file', { exact: true, items, text: fileName })));
    assert.ok((await app.invoke('home', 'window|close', { label: 'chat-' + id })).ok);
  }
  await nothingRanAndAlive();

  // The friend page: the list (remark（name）), and each friend's details.
  await home.click('[data-nav="friend"]');
  await home.waitForSelector('.friend-list');
  if (!(await home.$('.friend-card'))) {
    await home.evaluate(() => [...document.querySelectorAll('.accordion-title .ellipsis')].find((e) => e.textContent === '我的好友').click());
  }
  // Windowed: the group holds them all (data-count), each place scrolls to its friend's card.
  await home.waitForFunction((n) => [...document.querySelectorAll('.friend-list [data-count]')].some((e) => Number(e.dataset.count) >= n) && document.querySelector('.friend-card'), {}, P.length * 2);
  faults.push(...(await place('friend list', home, '.friend-card-name', '.friend-card', {})));
  const openFriend = async (i, who = 'p') => {
    const card = `.friend-card[data-friend-id="${peers[i][who].id}"]`;
    await drawn(home, card, '.friend-card');
    await home.$eval(card, (e) => e.click());
    await home.waitForFunction((id) => document.querySelector(`.friend-card.selected[data-friend-id="${id}"]`) && document.querySelector('.info-name'), {}, peers[i][who].id);
  };
  faults.push(...(await place('friend name', home, '.info-name', '.info-content', { show: (p, i) => openFriend(i), exact: true })));
  faults.push(...(await place('friend signature', home, '.info-signature', '.info-item-signature', { show: (p, i) => openFriend(i), exact: true })));
  faults.push(...(await place('friend talk', home, '.info-talk-text', '.info-item-talk', { show: (p, i) => openFriend(i), exact: true })));
  faults.push(...(await place('friend remark', home, '.info-item-remark .custom-editable-text span', '.info-item-remark', { show: (p, i) => openFriend(i, 'q'), exact: true })));

  // Adding a friend: the user the search finds, by account.
  const clickAt = async (sel, text) => {
    const at = await waitFor(() => home.evaluate((sel, text) => {
      const e = [...document.querySelectorAll(sel)].find((x) => !text || x.textContent === text);
      if (!e) return null;
      const r = e.getBoundingClientRect();
      return r.width > 0 ? { x: r.x + r.width / 2, y: r.y + r.height / 2 } : null;
    }, sel, text), { message: `${sel} ${text ?? ''}` });
    await home.mouse.click(at.x, at.y);
  };
  await clickAt('.friend-list-top-title-end .button-icon-minor');
  await clickAt('.right-click-content .option', '添加好友');
  await home.waitForSelector('.user-search-modal input');
  const search = async (p, i) => {
    await home.click('.user-search-modal input', { clickCount: 3 });
    await home.keyboard.type(`r${i}`);
  };
  faults.push(...(await place('user search', home, '.user-search-modal-content-item-name', '.user-search-modal-content-item', { show: search, exact: true })));
  await clickAt('.user-search-modal-close .button-icon-container');
  await home.waitForFunction(() => !document.querySelector('.user-search-modal'));
  await nothingRanAndAlive();

  // Notices: system notices, friend requests (the asker's name and the verification text).
  await home.click('[data-nav="notify"]');
  // One reply brings them all; drawn are the rows in view (place() scrolls on to the others).
  await home.waitForSelector('.system-notify-rows .system-notify-item-text');
  faults.push(...(await place('system notice', home, '.system-notify-item-text', '.system-notify-item', { exact: true })));
  await home.evaluate(() => [...document.querySelectorAll('.notify-list-item')].find((e) => e.textContent === '好友通知').click());
  await home.waitForFunction((n) => Number(document.querySelector('.friend-notify-rows')?.dataset.count) >= n && document.querySelector('.friend-notify-item'), {}, P.length);
  faults.push(...(await place('friend request name', home, '.friend-notify-item-name', '.friend-notify-item', { exact: true })));
  faults.push(...(await place('friend request text', home, '.friend-notify-item-message', '.friend-notify-item', { exact: true })));

  // Talks: the list (author, text), and each talk's details (its comment and the commenter).
  await home.click('[data-nav="talk"]');
  await home.waitForSelector('.all-talk-container .talks');
  await home.waitForFunction((n) => document.querySelectorAll('.talks .talk').length >= n, {}, Math.min(P.length, 10));
  faults.push(...(await place('talk author', home, '.talk-title-info-name', '.talk', { exact: true })));
  faults.push(...(await place('talk text', home, '.talk-content-text', '.talk', { exact: true })));
  // The latest comment under a talk: the commenter's name, " : ", the comment.
  faults.push(...(await place('talk list comment', home, '.talk-bottom-comment', '.talk', { exact: true, text: (p) => `${p.text} : ${p.text}` })));
  const openTalk = async (p) => {
    if (await home.$('.talk-detail')) {
      await home.click('.talk-back [role=button]');
      await home.waitForFunction(() => !document.querySelector('.talk-detail') && document.querySelector('.talks .talk'));
    }
    await home.evaluate((text) => {
      const card = [...document.querySelectorAll('.talks .talk')].find((c) => c.querySelector('.talk-content-text').textContent === text);
      card.scrollIntoView();
      card.click();
    }, p.text);
    await home.waitForFunction((text) => document.querySelector('.talk-detail .talk-content-text')?.textContent === text && document.querySelector('.comment-content-item'), {}, p.text);
  };
  faults.push(...(await place('comment', home, '.comment-content-item-text', '.comment-content-item', { show: openTalk, exact: true })));
  faults.push(...(await place('commenter', home, '.comment-content-item-name', '.comment-content-item', { show: openTalk, exact: true })));
  await nothingRanAndAlive();

  // The command window: `send`, the friends it finds, then the chat with each.
  const command = await app.waitForWindow('command');
  assert.ok((await app.invoke('home', 'window|show', { label: 'command' })).ok);
  const key = async (text, k = 'Enter') => {
    await command.$eval('.command-input', (e) => e.focus());
    if (text) await command.keyboard.type(text);
    await command.keyboard.press(k);
  };
  await key('send');
  // Windowed: each place scrolls to its friend's row.
  await command.waitForFunction(() => document.querySelector('.command-friend'));
  faults.push(...(await place('command friend title', command, '.command-friend-title', '.command-friend', { exact: true })));
  faults.push(...(await place('command friend name', command, '.command-friend-name', '.command-friend', { exact: true })));
  const chooseFriend = async (p, i) => {
    if (await command.$('.command-friend-chip')) {
      await key(null, 'Backspace');
      await command.waitForFunction(() => !document.querySelector('.command-friend-chip') && document.querySelector('.command-friend'));
    }
    const row = `.command-friend[data-friend-id="${peers[i].p.id}"]`;
    await drawn(command, row, '.command-friend');
    await command.$eval(row, (e) => e.click());
    await command.waitForFunction(() => document.querySelectorAll('.chat-content-item').length >= 2);
  };
  faults.push(...(await place('command chat', command, '.chat-content-msg .content', '.chat-content-item', { show: chooseFriend, exact: true, graphemes: true })));
  faults.push(...(await place('command file', command, '.chat-content-file .file-name', '.chat-content-file', { show: chooseFriend, exact: true, text: fileName })));
  faults.push(...(await place('command friend chip', command, '.command-friend-chip', '.command-header', { show: chooseFriend, exact: true })));
  await nothingRanAndAlive();

  // The tray menu: the signed-in user's name, as a saved profile sends it.
  const showOwnName = (p) => home.evaluate((username) => window.__TOVEK__.invoke('event|emit', { event: 'user-info-reload', payload: { username, portrait: '' } }), p.text);
  faults.push(...(await place('tray menu', menu, '.tray-menu-name', '.tray-menu', { show: showOwnName, exact: true })));

  // The own profile pop-up, with the name the server holds.
  const showProfile = async (p) => {
    await control('hostile/profile', { userId: host.id, name: p.text });
    await home.click('.home-nav-my');
  };
  faults.push(...(await place('own profile', home, '.user-info-name', '.user-info', { show: showProfile, exact: true })));
  await nothingRanAndAlive();

  assert.deepEqual(faults, []);
});
