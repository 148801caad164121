// How the program looks and takes the keyboard, in the real program with the demo data: fields in
// the page's fonts, one thin scrollbar only where there is something to scroll, every icon-only
// button saying what it does and reached by the keyboard, and the layouts of the talk editor, the
// talk list and a call window opened without a call.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, painted, pointAtServer, signIn, startDevServer, startDisplay, waitFor } from './harness.mjs';
import { reachableCentre } from './chat-support.mjs';
import { png } from './media-fixtures.mjs';

let server;
let screen;
let app;
let home;
let tmp;

// Each pane, and what shows that its content is in (the demo data has some of each).
const PANES = { chat: '.chat-card', friend: '.accordion-title', talk: '.talk', notify: '.system-notify-row', set: '.general-title' };

async function click(page, selector, text) {
  const { x, y } = await reachableCentre(page, selector, text);
  await page.mouse.click(x, y);
}

async function showPane(nav) {
  await click(home, `[data-nav="${nav}"]`);
  await home.waitForFunction((n) => location.pathname.startsWith('/home/' + n), {}, nav);
  await home.waitForSelector(`[data-pane="${nav}"] ${PANES[nav]}`);
  await painted(home);
}

/** What is wrong in a page's look: fields not in the page's fonts, scrollbars wider than the thin
 * one or shown with nothing to scroll, icon-only buttons that say nothing or the keyboard cannot
 * reach. */
const faultsOf = (page, where) =>
  page.evaluate((place) => {
    const faults = [];
    const name = (e) => `${place}: ${e.tagName.toLowerCase()}.${[...e.classList].join('.')}`;
    const body = getComputedStyle(document.body).fontFamily;
    for (const e of document.querySelectorAll('input, textarea, button, select')) {
      if (getComputedStyle(e).fontFamily !== body) faults.push(`${name(e)} in ${getComputedStyle(e).fontFamily}`);
    }
    for (const e of document.querySelectorAll('*')) {
      const s = getComputedStyle(e);
      if (!['auto', 'scroll'].includes(s.overflowY) && !['auto', 'scroll'].includes(s.overflowX)) continue;
      const borders = (a, b) => parseFloat(s[a]) + parseFloat(s[b]);
      const vertical = e.offsetWidth - e.clientWidth - borders('borderLeftWidth', 'borderRightWidth');
      const horizontal = e.offsetHeight - e.clientHeight - borders('borderTopWidth', 'borderBottomWidth');
      if (vertical > 6 || horizontal > 6) faults.push(`${name(e)}: a ${Math.max(vertical, horizontal)} px scrollbar`);
      if (vertical > 0 && e.scrollHeight <= e.clientHeight) faults.push(`${name(e)}: a scrollbar with nothing to scroll`);
      if (horizontal > 0) faults.push(`${name(e)}: scrolls sideways`);
    }
    for (const e of document.querySelectorAll('[role="button"]')) {
      if (e.textContent.trim() !== '' || e.getClientRects().length === 0) continue;
      if (!(e.getAttribute('title') || e.getAttribute('aria-label'))) faults.push(`${name(e)}: an icon-only button that says nothing`);
      if (e.tabIndex < 0 && e.getAttribute('aria-disabled') !== 'true') faults.push(`${name(e)}: out of the keyboard's reach`);
    }
    return faults;
  }, where);

before(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'tovek-look-'));
  server = await startDevServer({ seed: 'demo' });
  screen = await startDisplay();
  app = await launch({ display: screen });
});

after(async () => {
  await app?.kill();
  await screen?.stop();
  await server?.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

describe('look and keyboard', { concurrency: false }, () => {
  test('registration: the first field has the focus; Enter in the last one registers', async () => {
    const login = await app.waitForWindow('login');
    await pointAtServer(login, server);
    assert.deepEqual(await faultsOf(login, 'login'), []);
    await click(login, '.login-register');
    const register = await app.waitForWindow('register');
    await register.waitForSelector('.register input');
    await waitFor(() => register.evaluate(() => document.activeElement === document.querySelector('.register input')), { message: 'the first field focused' });
    assert.deepEqual(await faultsOf(register, 'register'), []);
    // The keyboard alone: type, Tab to the next field, and Enter.
    await app.xdotool('type', 'Look');
    await app.xdotool('key', 'Tab');
    await app.xdotool('type', 'looker');
    await app.xdotool('key', 'Tab');
    await app.xdotool('type', 'look-pw');
    await app.xdotool('key', 'Return');
    await register.waitForFunction(() => [...document.querySelectorAll('.toast')].some((t) => t.textContent === '注册成功~'));
    const token = await server.control('token', { account: 'looker' });
    assert.ok(token.id, 'the account exists');
    await login.evaluate(() => window.__TOVEK__.invoke('window|close', { label: 'register' }));
  });

  test('fields in the page\'s fonts, thin scrollbars only where something scrolls, icon-only buttons that say what they do', async () => {
    home = await signIn(app, server, 'alice', 'alice123');
    const faults = [];
    for (const nav of Object.keys(PANES)) {
      await showPane(nav);
      faults.push(...(await faultsOf(home, nav)));
    }
    // The friend's details and the add-friend dialog with hits.
    await showPane('friend');
    await click(home, '.accordion-title .ellipsis', '我的好友');
    await click(home, '.friend-card');
    await home.waitForSelector('.friend-content .info-name');
    faults.push(...(await faultsOf(home, 'friend details')));
    await click(home, '.friend-list-top-title-end .button-icon-minor');
    await click(home, '.right-click-content .option', '添加好友');
    await click(home, '.user-search-modal input');
    await home.keyboard.type('a');
    await home.waitForSelector('.user-search-modal-content-item');
    faults.push(...(await faultsOf(home, 'add friend')));
    await click(home, '.user-search-modal-close .button-icon-container');
    // A conversation, and the chat window of the same.
    await showPane('chat');
    await click(home, '.chat-card');
    await home.waitForSelector('.ql-editor');
    faults.push(...(await faultsOf(home, 'conversation')));
    const tray = await app.waitForWindow('tray_menu');
    faults.push(...(await faultsOf(tray, 'tray menu')));
    const box = await app.waitForWindow('massage-box');
    faults.push(...(await faultsOf(box, 'message box')));
    assert.deepEqual(faults, []);
  });

  test('the keyboard: Enter presses a focused button; Tab leaves the message editor for the next button, which shows a ring', async () => {
    await showPane('chat');
    await click(home, '.chat-card');
    await click(home, '.ql-editor');
    await app.xdotool('type', 'hello');
    await app.xdotool('key', 'Tab');
    // The key reaches the page after xdotool returns: wait for the focus to move.
    const focusOf = () => home.evaluate(() => ({
      inEditor: !!document.activeElement.closest('.ql-editor'),
      role: document.activeElement.getAttribute('role'),
      ring: getComputedStyle(document.activeElement).outlineStyle,
    }));
    let focused;
    await waitFor(async () => !(focused = await focusOf()).inEditor, { message: () => `the focus out of the editor (${JSON.stringify(focused)})` });
    assert.deepEqual(focused, { inEditor: false, role: 'button', ring: 'solid' });
    assert.equal(await home.$eval('.ql-editor', (e) => e.textContent), 'hello', 'no tab written');
    // Shift+Tab goes back into the editor, and the text is still there.
    await app.xdotool('key', 'shift+Tab');
    await waitFor(async () => (await focusOf()).inEditor, { message: 'the focus back in the editor' });

    // Enter on a focused navigation entry opens its pane.
    await home.focus('[data-nav="notify"]');
    await app.xdotool('key', 'Return');
    await home.waitForFunction(() => location.pathname.startsWith('/home/notify'));
  });

  test('the talk editor with many pictures at the smallest window keeps the visibility row and the chosen friends in sight', async () => {
    await home.evaluate(() => window.__TOVEK__.invoke('window|set_size', { label: 'home', value: { width: 900, height: 600 } }));
    await waitFor(() => home.evaluate(() => innerWidth === 900 && innerHeight === 600), { message: 'the smallest home window' });
    await showPane('talk');
    await home.waitForSelector('.talk-bottom-more');
    // The list scrolled to its end: the last "查看更多内容" shows whole.
    await home.$eval('.talks', (e) => e.scrollTo(0, e.scrollHeight));
    const lastLink = await home.$eval('.talks', (list) => {
      const links = list.querySelectorAll('.talk-bottom-more');
      const r = links[links.length - 1].getBoundingClientRect();
      const box = list.getBoundingClientRect();
      return r.top >= box.top && r.bottom <= box.top + list.clientHeight;
    });
    assert.equal(lastLink, true, 'the last link whole in the list');

    await click(home, '.talk-create-button .custom-button');
    const input = await home.waitForSelector('.create-talk-media-add input');
    const files = [];
    for (let i = 0; i < 12; i++) {
      const path = join(tmp, `p${i}.png`);
      writeFileSync(path, png(40, 30, [i * 20, 100, 200]));
      files.push(path);
    }
    await input.uploadFile(...files);
    await home.waitForFunction(() => document.querySelectorAll('.create-talk-media-item').length === 12);
    await click(home, '.create-talk-visibility-trigger');
    await home.waitForSelector('.select-user .user-item');
    for (const name of await home.$$eval('.select-user .user-item-name', (els) => els.map((e) => e.textContent))) {
      await click(home, '.select-user .user-item-name', name);
    }
    await click(home, '.select-user .operate-item');
    const inSight = await home.evaluate(() => {
      const whole = (sel) => {
        const r = document.querySelector(sel).getBoundingClientRect();
        return r.height > 0 && r.top >= 0 && r.bottom <= innerHeight - 5;
      };
      return { visibility: whole('.create-talk-operation-item'), chosen: whole('.selected-content'), publish: whole('.create-talk-publish') };
    });
    assert.deepEqual(inSight, { visibility: true, chosen: true, publish: true });
    assert.ok((await home.$$('.selected-content-item')).length >= 2, 'the chosen friends listed');
  });

  test('a call window opened without a call says so and offers no call buttons', async () => {
    await home.evaluate(() => {
      const key = Object.keys(localStorage).find((k) => /^user\d/.test(k));
      const user = JSON.parse(localStorage.getItem(key));
      delete user['video-chat'];
      localStorage.setItem(key, JSON.stringify(user));
    });
    const call = await app.createWindow('home', {
      label: 'video-chat', url: '/videochat', title: 'tovek', width: 750, height: 600, center: true, focus: true,
      decorations: false, resizable: false, shadow: false, transparent: true,
    });
    await call.waitForFunction(() => document.querySelector('.video-chat .dots')?.textContent === '没有进行中的通话');
    assert.deepEqual(await call.$$eval('[data-op]', (els) => els.length), 0);
    // The window goes with the click: its page may not answer it.
    const { x, y } = await reachableCentre(call, '.window-operation .button-icon-container.danger');
    await call.mouse.click(x, y).catch(() => {});
    await waitFor(async () => !(await home.evaluate(() => window.__TOVEK__.windows().includes('video-chat'))), { message: 'closed by its button' });
  });
});
