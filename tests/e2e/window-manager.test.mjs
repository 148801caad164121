// The program's windows under a window manager (openbox), pressed with real keys and clicks: the
// window manager's close (Alt+F4) does what each window's own close button does and never leaves
// a running program without a window the user can reach; the shortcut for the home window shows
// a minimised one at the first press; an incoming call's window shows on top without taking the
// keyboard from the window the user types in, and one click on it answers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, stackingOrder, startDevServer, startDisplay, startTrayer, trayIconWindow, waitFor } from './harness.mjs';
import { api as serverApi, openConversation, reachableCentre, signIn } from './chat-support.mjs';

// The chat server, the display with its tray, the program signed in as alice and its home page,
// the tray icon's window, alice's settings and the demo users' sessions.
let server, screen, app, home, icon, sets;
const users = {};

const api = (account, path, body) => serverApi(server, users[account], path, body);
const labels = () => home.evaluate(() => window.__TOVEK__.windows().slice().sort());
const activeWindow = async () => Number((await app.xdotool('getactivewindow').catch(() => '0')).trim());
/** The shortcut text of a setting as xdotool names its keys ("Ctrl + Alt + W" → "ctrl+alt+w"). */
const keysOf = (accelerator) => accelerator.toLowerCase().split(' + ').join('+');

/** The program's X window that `match` picks among those that show something. */
const xwindow = async (match) => (await app.xwindows()).find((w) => w.width > 1 && match(w));
const isHome = (w) => w.title === 'tovek' && w.width >= 900;
const isTrayMenu = (w) => w.title === 'tovek' && w.width === 120 && w.height === 160;
const isMessageBox = (w) => w.title === 'tovek' && w.width === 280;
const isCommand = (w) => w.title === '命名行模式';
const isCall = (w) => w.title === 'tovek' && w.width === 370 && w.height === 600;

/** On the screen: mapped and not minimised. */
const shown = (w) => !!w && w.mapped && !w.states.includes('HIDDEN');
const waitShown = (match, message) => waitFor(async () => { const w = await xwindow(match); return shown(w) && w; }, { message });
const waitGone = (match, message) => waitFor(async () => !shown(await xwindow(match)), { message });
const waitActive = (w, message) => waitFor(async () => (await activeWindow()) === w.id, { message });

/** Moves the real pointer to a page element's centre in the window w and clicks it. */
async function clickAt(page, w, selector, button = '1') {
  const at = await reachableCentre(page, selector);
  await app.xdotool('mousemove', String(Math.round(w.x + at.x)), String(Math.round(w.y + at.y)));
  await app.xdotool('click', button);
}

async function rightClickTray() {
  await app.xdotool('mousemove', String(icon.x + 6), String(icon.y + 7));
  await app.xdotool('click', '3');
}

/** Carol's conversation as the chat list has it; `chat-new` with it opens her chat window. */
const carolsItem = () => ({ id: 'c' + users.carol.id, fromId: users.carol.id, name: '卡萝尔', remark: '', portrait: '', updateTime: '', lastMsgContent: { type: 'text', content: '' }, unreadNum: 0, isTop: false });

/** The X ids of the client windows from the bottom of the stack to its top. */
const stacking = () => stackingOrder(screen.display);

before(async () => {
  server = await startDevServer({ seed: 'demo' });
  for (const account of ['alice', 'bob', 'carol']) users[account] = await server.control('token', { account });
  screen = await startDisplay();
  // A notification area for the tray icon, running before the program creates its icon.
  await startTrayer(screen, ['--edge', 'bottom', '--align', 'right', '--widthtype', 'pixel', '--width', '120', '--heighttype', 'pixel', '--height', '32']);
  app = await launch({ display: screen });
  home = await signIn(app, server, 'alice', 'alice123');
  icon = await trayIconWindow(screen.display);
  sets = (await api('alice', '/v1/api/user-set')).sets;
  await waitFor(() => home.evaluate((acc) => window.__TOVEK__.invoke('global-shortcut|is_registered', { shortcut: acc }), sets.hideOrShowHome), {
    message: 'the home window shortcut registered',
  });
});

after(async () => {
  await app?.kill();
  await screen?.stop(); // and trayer with it
  await server?.close();
});

describe('the window manager\'s close', { concurrency: false }, () => {
  test('on the home window hides it to the tray: its page, WebSocket and hidden windows live on; the tray icon and a second start bring it back', async () => {
    const w = await waitShown(isHome, 'the home window');
    await app.xdotool('windowactivate', String(w.id));
    await waitActive(w, 'the home window active');
    await app.xdotool('key', 'alt+F4');
    await waitGone(isHome, 'the home window hidden');
    assert.deepEqual(await labels(), ['command', 'home', 'massage-box', 'tray_menu']);
    assert.ok(((await server.control('sockets'))[users.alice.id] ?? 0) > 0, 'the WebSocket stays');

    // The tray icon's left click.
    await app.xdotool('mousemove', String(icon.x + 6), String(icon.y + 7));
    await app.xdotool('click', '1');
    await waitActive(await waitShown(isHome, 'the home window back from the tray'), 'and active');

    // A second start for the same user.
    await app.xdotool('key', 'alt+F4');
    await waitGone(isHome, 'hidden again');
    const second = await launch({ home: app.home, display: screen, connect: false });
    const { code } = await second.exited;
    await second.kill({ keepHome: true });
    assert.equal(code, 0, second.stderr);
    const back = await waitShown(isHome, 'the home window brought forward by a second start');
    assert.equal(back.id, w.id);
    await waitActive(back, 'and active');
    assert.equal(await home.evaluate(() => window.__TOVEK__.label), 'home', 'the same page');
  });

  test('on the tray menu, the command window and the message box hides them; each opens again', async () => {
    await rightClickTray();
    const menu = await waitShown(isTrayMenu, 'the tray menu');
    await waitActive(menu, 'the tray menu active');
    await app.xdotool('key', 'alt+F4');
    await waitGone(isTrayMenu, 'the tray menu hidden');
    await rightClickTray();
    await waitActive(await waitShown(isTrayMenu, 'the tray menu again'), 'the tray menu active again');
    // A click on the desktop, left of the home window.
    await app.xdotool('mousemove', '20', '400');
    await app.xdotool('click', '1');
    await waitGone(isTrayMenu, 'the tray menu hidden by a click elsewhere');

    await app.xdotool('key', keysOf(sets.command));
    await waitActive(await waitShown(isCommand, 'the command window'), 'the command window active');
    await app.xdotool('key', 'alt+F4');
    await waitGone(isCommand, 'the command window hidden');
    await app.xdotool('key', keysOf(sets.command));
    await waitActive(await waitShown(isCommand, 'the command window again'), 'the command window active again');
    await app.xdotool('key', 'Escape');
    await waitGone(isCommand, 'the command window hidden by Escape');

    // The message box opens above the tray while messages wait; here it is only brought forward.
    await app.invoke('home', 'window|set_focus', { label: 'massage-box' });
    await waitActive(await waitShown(isMessageBox, 'the message box'), 'the message box active');
    await app.xdotool('key', 'alt+F4');
    await waitGone(isMessageBox, 'the message box hidden');

    assert.deepEqual(await labels(), ['command', 'home', 'massage-box', 'tray_menu'], 'hidden, none destroyed');
  });

  test('on a chat window closes it, as its close button does', async () => {
    await home.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-new', payload }), carolsItem());
    const chat = await waitShown((w) => w.title === '卡萝尔', 'the chat window');
    await app.xdotool('windowactivate', String(chat.id));
    await waitActive(chat, 'the chat window active');
    await app.xdotool('key', 'alt+F4');
    await waitFor(async () => !(await labels()).includes(`chat-${users.carol.id}`), { message: 'the chat window closed' });
    assert.ok(!(await xwindow((w) => w.title === '卡萝尔'))?.mapped);
  });
});

describe('the home window shortcut', { concurrency: false }, () => {
  test('shows a minimised home window at the first press, hides a shown and active one, brings a covered one forward', async () => {
    const hideOrShow = () => app.xdotool('key', keysOf(sets.hideOrShowHome));
    const w = await waitShown(isHome, 'the home window');
    await app.xdotool('windowactivate', String(w.id));
    await waitActive(w, 'the home window active');

    // Its own minimise button, pressed with the mouse.
    await clickAt(home, w, '.window-operation [role="button"]');
    await waitFor(async () => (await xwindow(isHome))?.states.includes('HIDDEN'), { message: 'minimised' });
    await hideOrShow();
    await waitActive(await waitShown(isHome, 'shown by the first press'), 'and active');

    await hideOrShow();
    await waitGone(isHome, 'hidden by the next press');
    await hideOrShow();
    await waitActive(await waitShown(isHome, 'shown again'), 'and active again');

    // Covered by another window of the program: brought forward, not hidden.
    await home.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-new', payload }), carolsItem());
    const chat = await waitShown((x) => x.title === '卡萝尔', 'the chat window');
    await app.xdotool('windowactivate', String(chat.id));
    await waitActive(chat, 'the chat window active');
    await hideOrShow();
    await waitActive(w, 'the home window brought forward');
    assert.ok(shown(await xwindow(isHome)), 'and still on the screen');
    await app.xdotool('windowactivate', String(chat.id));
    await waitActive(chat, 'the chat window active again');
    await app.xdotool('key', 'alt+F4');
    await waitFor(async () => !(await labels()).includes(`chat-${users.carol.id}`), { message: 'the chat window closed' });
  });
});

describe('an incoming call', { concurrency: false }, () => {
  /** Clicks into the conversation's editor with the mouse and waits for its keyboard focus. */
  async function focusEditor() {
    const w = await waitShown(isHome, 'the home window');
    await clickAt(home, w, '.editor-container .ql-editor');
    await waitActive(w, 'the home window active');
    await waitFor(() => home.evaluate(() => !!document.activeElement?.closest('.ql-editor')), { message: 'the editor focused' });
    return w;
  }
  const editorText = () => home.$eval('.editor-container .ql-editor', (e) => e.innerText.replace(/\n+$/, ''));

  /** Types text with real keys while `account` invites alice, partway through. */
  async function typeWhileInvited(text, account) {
    const typing = app.xdotool('type', '--delay', '40', text);
    // The invitation must arrive while the keys are still going in (60 keys take 2.4 s).
    await new Promise((r) => setTimeout(r, 500));
    await api(account, '/v1/api/video/invite', { userId: users.alice.id, isOnlyAudio: true });
    await typing;
  }

  test('every typed character reaches the editor; the call window shows on top and asks for attention; one click answers', async () => {
    await openConversation({ page: home }, { id: users.bob.id, name: '鲍勃' });
    const homeWindow = await focusEditor();
    const first = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWX';
    assert.equal(first.length, 60);
    await typeWhileInvited(first, 'bob');
    await waitFor(async () => (await editorText()) === first, { message: () => 'every character in the editor' });

    const call = await waitShown(isCall, 'the call window');
    const callPage = await app.waitForWindow('video-chat');
    await callPage.waitForSelector('[data-op="accept"]');
    assert.equal(await activeWindow(), homeWindow.id, 'the keyboard stays with the home window');
    await waitFor(async () => (await xwindow(isCall)).states.includes('DEMANDS_ATTENTION'), { message: 'the call window asks for attention' });
    const order = await stacking();
    assert.ok(order.indexOf(call.id) > order.indexOf(homeWindow.id), `the call window above the home window: ${order}`);

    // A later invitation, from another friend, while the first rings: the keyboard stays too.
    const second = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX';
    await typeWhileInvited(second, 'carol');
    await waitFor(async () => (await editorText()) === first + second, { message: 'every character of the second line in the editor' });
    assert.equal(await activeWindow(), homeWindow.id, 'the keyboard still with the home window');
    assert.ok(shown(await xwindow(isCall)), 'the call window still shown');

    // One real click on the inactive call window answers.
    await clickAt(callPage, call, '[data-op="accept"]');
    await waitFor(() => callPage.evaluate(() => !document.querySelector('[data-op="accept"]')), { message: 'answered' });

    // The window manager's close on the call window hangs up, as its close button does.
    await waitActive(call, 'the call window active after the click');
    await app.xdotool('key', 'alt+F4');
    await waitFor(async () => !(await labels()).includes('video-chat'), { timeout: 20000, message: 'the call window closed' });
    const records = (await api('alice', '/v1/api/message/record', { targetId: users.bob.id, index: 0, num: 50 })).filter((m) => m.msgContent.type === 'call');
    assert.ok(records.some((m) => m.fromId === users.alice.id), 'the hang-up sent the call record');
  });
});

describe('the login window', { concurrency: false }, () => {
  test('a program left without its home and login windows opens the login window at a second start; the window manager\'s close on it ends the program', async () => {
    // The home window destroyed by its page; only the hidden windows are left.
    await home.evaluate(() => { void window.__TOVEK__.invoke('window|close', { label: 'home' }); }).catch(() => {});
    const page = await app.waitForWindow('tray_menu');
    await waitFor(async () => JSON.stringify(await page.evaluate(() => window.__TOVEK__.windows().slice().sort())) === '["command","massage-box","tray_menu"]', {
      message: 'only the hidden windows left',
    });
    assert.equal(await xwindow((x) => x.title === '托维'), undefined);

    const second = await launch({ home: app.home, display: screen, connect: false });
    const { code: secondCode } = await second.exited;
    await second.kill({ keepHome: true });
    assert.equal(secondCode, 0, second.stderr);
    const w = await waitShown((x) => x.title === '托维', 'the login window opened again');
    await app.waitForWindow('login');
    await waitActive(w, 'the login window active');
    await app.xdotool('key', 'alt+F4');
    const { code } = await app.exited;
    assert.equal(code, 0);
  });
});
