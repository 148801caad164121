// The home window in the real program, against the development chat server, with a tray host
// (trayer) on the test display: sign-in through the login window, start-up (hidden windows,
// WebSocket, unread badges), pushes raising badges, the profile editor and portrait upload,
// hiding and the tray icon's left click, switching user and the global shortcuts after it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, repo, signIn as signInAs, sleep, startDevServer, startDisplay, startTrayer, staysFor, waitFor } from './harness.mjs';
import { api as serverApi } from './chat-support.mjs';

let server;
let screen;
let app;
let home;
let alice; // {id, token}: a session of the server's own, for checking what it holds

const control = (name, body) => server.control(name, body);

/** A call of the chat server's API as a given session. */
const api = (token, path, body) => serverApi(server, { token }, path, body);

/** Signs in through the login window (pointing it at the test server first). */
const signIn = (account, password) => signInAs(app, server, account, password);

const labels = (page) => page.evaluate(() => window.__TOVEK__.windows().slice().sort());

async function xwindow(title) {
  return (await app.xwindows()).find((w) => w.title === title && w.width > 1);
}

/** Mapped state of the home window (title "tovek", 1010 wide). */
async function homeMapped() {
  const w = (await app.xwindows()).find((x) => x.title === 'tovek' && x.width >= 900);
  return !!w?.mapped;
}

async function badges(page) {
  return page.evaluate(() => {
    const out = {};
    for (const e of document.querySelectorAll('.home-nav-option')) {
      out[e.dataset.nav] = e.querySelector('.home-nav-option-tip')?.textContent ?? null;
    }
    return out;
  });
}

const expectedBadges = (counts) => {
  const out = {};
  for (const key of ['chat', 'friend', 'talk', 'notify', 'set']) out[key] = counts[key] > 0 ? String(counts[key]) : null;
  return out;
};

/** Left click on the tray icon, which the tray host has embedded. */
async function clickTray() {
  const ids = (await app.xdotool('search', '--name', '^tray$')).split('\n').filter(Boolean);
  assert.ok(ids.length > 0, 'the tray icon window');
  await app.xdotool('mousemove', '--window', ids[0], '4', '4');
  await app.xdotool('click', '1');
}

/** Sets a field of a React-controlled input as typing would. */
async function setField(page, label, value) {
  await page.evaluate(
    (l, v) => {
      const f = [...document.querySelectorAll('.edit-info .custom-input')].find((x) => x.querySelector('.pre')?.textContent === l);
      const input = f.querySelector('input');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, v);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    },
    label,
    value,
  );
}

async function clickButton(page, text) {
  await page.evaluate((t) => {
    const b = [...document.querySelectorAll('.custom-button')].find((x) => x.textContent === t);
    if (!b) throw new Error('no button ' + t);
    b.click();
  }, text);
}

async function openPopup(page) {
  await page.click('.home-nav-my');
  await page.waitForSelector('.user-info');
}

const toasts = (page) => page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));

before(async () => {
  server = await startDevServer({ seed: 'demo' });
  alice = await control('token', { account: 'alice' });
  screen = await startDisplay();
  // A notification area for the tray icon, running before the program creates its icon.
  await startTrayer(screen, ['--edge', 'bottom', '--align', 'right', '--widthtype', 'pixel', '--width', '120', '--heighttype', 'pixel', '--height', '32']);
  app = await launch({ display: screen });
});

after(async () => {
  await app?.kill();
  await screen?.stop(); // and trayer with it
  await server?.close();
});

describe('home window', { concurrency: false }, () => {
  test('after sign-in: navigation, hidden windows, WebSocket and the server\'s unread counts', async () => {
    home = await signIn('alice', 'alice123');
    assert.equal(await home.$$eval('.home-nav-option', (e) => e.length), 5);
    assert.equal(new URL(home.url()).pathname, '/home/chat');
    // The login window has gone; the three hidden windows exist.
    await waitFor(async () => {
      const l = await labels(home);
      return ['command', 'massage-box', 'tray_menu'].every((x) => l.includes(x)) && !l.includes('login');
    }, { message: 'hidden windows' });
    const wins = await app.xwindows();
    for (const title of ['命名行模式']) {
      const w = wins.find((x) => x.title === title && x.width > 1);
      assert.ok(w, title);
      assert.equal(w.mapped, false, `${title} is hidden`);
    }
    const sockets = await waitFor(async () => {
      const s = await control('sockets');
      return s[alice.id] > 0 && s;
    }, { message: 'a WebSocket of alice' });
    assert.equal(sockets[alice.id], 1);

    const counts = await api(alice.token, '/v1/api/user/unread');
    assert.ok(counts.chat > 0, JSON.stringify(counts));
    await waitFor(async () => JSON.stringify(await badges(home)) === JSON.stringify(expectedBadges(counts)), {
      message: `badges ${JSON.stringify(expectedBadges(counts))}`,
    });
  });

  test('a pushed message raises the chat badge; a notice raises the notifications badge', async () => {
    const before = await api(alice.token, '/v1/api/user/unread');
    const bob = await control('token', { account: 'bob' });
    await api(bob.token, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: '在吗' } });
    await waitFor(async () => (await badges(home)).chat === String(before.chat + 1), { message: 'chat badge +1' });

    await control('notice', { userId: alice.id, text: '系统维护通知' });
    const after = await api(alice.token, '/v1/api/user/unread');
    assert.equal(after.notify, before.notify + 1);
    await waitFor(async () => (await badges(home)).notify === String(after.notify), { message: 'notify badge' });
  });

  test('profile: a refused save keeps the editor; a good one reaches the server, the session and other windows', async () => {
    // Another window hears what the home window announces.
    const command = await app.page('command');
    await command.evaluate(async () => {
      window.__reloads = [];
      const b = window.__TOVEK__;
      const handler = b.transformCallback((e) => window.__reloads.push(e.payload));
      await b.invoke('event|listen', { event: 'user-info-reload', target: { kind: 'Any' }, handler });
    });

    await openPopup(home);
    assert.match(await home.$eval('.user-info', (e) => e.textContent), /爱丽丝[\s\S]*alice/);
    await clickButton(home, '编辑信息');
    await home.waitForSelector('.edit-info');

    // The server refuses an empty name: the editor stays with what was typed.
    await setField(home, '昵称', '');
    await setField(home, '签名', '改过的签名');
    await clickButton(home, '保存');
    await waitFor(async () => (await toasts(home)).includes('信息修改失败~'), { message: 'error toast' });
    assert.ok(await home.$('.edit-info'), 'editor still open');
    assert.equal(await home.$eval('.edit-info', (e) => [...e.querySelectorAll('input')].find((i) => i.value === '改过的签名') !== undefined), true);

    await home.click('.edit-info .custom-input input'); // the name field comes first
    await home.type('.edit-info .custom-input input', '小爱');
    await setField(home, '生日', '1999-12-31');
    await home.evaluate(() => [...document.querySelectorAll('.sex-info')].find((b) => b.textContent.includes('男生')).click());
    await clickButton(home, '保存');
    await waitFor(async () => (await toasts(home)).includes('信息修改成功~'), { message: 'success toast' });
    await waitFor(async () => !(await home.$('.edit-info')), { message: 'editor closed' });

    const info = await api(alice.token, '/v1/api/user/info');
    assert.deepEqual([info.name, info.signature, info.birthday, info.sex], ['小爱', '改过的签名', '1999-12-31', '男']);
    const session = await command.evaluate(() => window.__TOVEK__.invoke('get_user_info', {}));
    assert.equal(session.username, '小爱');
    assert.equal(session.user_id, alice.id);
    const reloads = await waitFor(() => command.evaluate(() => window.__reloads.length && window.__reloads), { message: 'user-info-reload' });
    assert.deepEqual(Object.keys(reloads.at(-1)).sort(), ['portrait', 'userid', 'username']);
    assert.equal(reloads.at(-1).username, '小爱');

    await openPopup(home);
    assert.match(await home.$eval('.user-info', (e) => e.textContent), /小爱/);
  });

  test('portrait upload: the server stores the picked file and the avatar follows', async () => {
    await clickButton(home, '编辑信息');
    await home.waitForSelector('.edit-info');
    // An unsaved name must not reach the session with the upload.
    await setField(home, '昵称', '未保存的名字');
    const file = join(repo, 'web/public/logo.png');
    const input = await home.$('.portrait-drop input[type=file]');
    await input.uploadFile(file);
    await waitFor(async () => (await toasts(home)).includes('头像修改成功~'), { message: 'upload toast' });

    const info = await api(alice.token, '/v1/api/user/info');
    assert.match(info.portrait, /\/media\//);
    const stored = Buffer.from(await (await fetch(info.portrait)).arrayBuffer());
    const sha = (b) => createHash('sha256').update(b).digest('hex');
    assert.equal(sha(stored), sha(readFileSync(file)));
    await waitFor(async () => (await home.$eval('.home-nav-my', (e) => e.getAttribute('src'))) === info.portrait, { message: 'avatar' });
    const session = await home.evaluate(() => window.__TOVEK__.invoke('get_user_info', {}));
    assert.equal(session.portrait, info.portrait);
    assert.equal(session.username, '小爱');

    // A photo is a JPEG more often than not: drawn here by the page's own canvas.
    const jpeg = Buffer.from(
      await home.evaluate(() => {
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 64;
        const g = canvas.getContext('2d');
        g.fillStyle = '#4c9bff';
        g.fillRect(0, 0, 64, 64);
        return canvas.toDataURL('image/jpeg').split(',')[1];
      }),
      'base64',
    );
    const photo = join(mkdtempSync(join(tmpdir(), 'tovek-portrait-')), 'photo.jpg');
    writeFileSync(photo, jpeg);
    await (await home.$('.portrait-drop input[type=file]')).uploadFile(photo);
    await waitFor(async () => (await api(alice.token, '/v1/api/user/info')).portrait !== info.portrait, { message: 'the JPEG portrait' });
    const photoUrl = (await api(alice.token, '/v1/api/user/info')).portrait;
    assert.equal(sha(Buffer.from(await (await fetch(photoUrl)).arrayBuffer())), sha(jpeg));
    await clickButton(home, '取消');
    await waitFor(async () => !(await home.$('.edit-info')), { message: 'editor closed' });
  });

  test('Escape and the close button hide the home window; the tray icon brings it back', async () => {
    assert.ok(await xwindow('tray'), 'the tray host embedded the icon');
    await waitFor(homeMapped, { message: 'home shown' });
    await home.keyboard.press('Escape');
    await waitFor(async () => !(await homeMapped()), { message: 'hidden by Escape' });
    await clickTray();
    await waitFor(homeMapped, { message: 'back after a tray click' });

    await home.evaluate(() => {
      const buttons = document.querySelectorAll('.window-operation [role="button"]');
      buttons[buttons.length - 1].click();
    });
    await waitFor(async () => !(await homeMapped()), { message: 'hidden by the close button' });
    assert.ok((await labels(home)).includes('home'), 'hidden, not closed');
    await clickTray();
    await waitFor(homeMapped, { message: 'back again' });
  });

  test('the frameless home window resizes from its corners and edges, never below 900 × 600', async () => {
    // The tray menu and the message box are called "tovek" too.
    const homeWindow = async () => (await app.xwindows()).find((w) => w.mapped && w.title === 'tovek' && w.width >= 900);
    /** Holds the left button down at (x, y), moves the pointer by (dx, dy) and, once the window
     * shows `until`, lets go. The resize begins with the first pixel of movement, and follows the
     * pointer from there. */
    const drag = async (x, y, dx, dy, until, message) => {
      await app.xdotool('mousemove', String(x), String(y));
      await app.xdotool('mousedown', '1');
      try {
        await app.xdotool('mousemove', String(x + Math.sign(dx)), String(y + Math.sign(dy)));
        await app.xdotool('mousemove', String(x + dx), String(y + dy));
        return await waitFor(async () => {
          const w = await homeWindow();
          return until(w) && w;
        }, { message });
      } finally {
        await app.xdotool('mouseup', '1');
      }
    };
    const start = await homeWindow();
    // The bottom-right corner, 3 px inside the window: both sides grow.
    const grown = await drag(start.x + start.width - 3, start.y + start.height - 3, 41, 17,
      (w) => w.width === start.width + 40 && w.height === start.height + 16, 'grown from the corner');
    assert.deepEqual([grown.x, grown.y], [start.x, start.y], 'the opposite corner stays');
    // The left edge pulled far to the right: it stops at the minimum width.
    const narrow = await drag(grown.x + 2, grown.y + 300, 500, 0, (w) => w.width === 900, 'narrowed to 900');
    assert.equal(narrow.x + narrow.width, grown.x + grown.width, 'the right edge stays');
    // The top edge pulled far down: it stops at the minimum height.
    const low = await drag(narrow.x + 450, narrow.y + 2, 0, 400, (w) => w.height === 600, 'lowered to 600');
    assert.equal(low.y + low.height, narrow.y + narrow.height, 'the bottom edge stays');
    await staysFor(300, async () => {
      const after = await homeWindow();
      return after.width === 900 && after.height === 600;
    }, { message: 'the minimum size' });
  });

  test('a screenshot of the home window', async () => {
    await home.evaluate(() => document.querySelector('[data-nav="chat"]').click());
    await waitFor(() => home.evaluate(() => document.body.textContent.includes('聊天列表')), { message: 'the chat pane' });
    mkdirSync(join(repo, 'artifacts'), { recursive: true });
    await home.screenshot({ path: join(repo, 'artifacts/home.png') });
  });

  test('切换用户: the login window; another user signs in and the shortcuts work again', async () => {
    await openPopup(home);
    await clickButton(home, '切换用户');
    const login = await app.waitForWindow('login');
    await waitFor(async () => JSON.stringify(await labels(login)) === '["login"]', { message: 'only the login window left' });

    home = await signIn('bob', 'bob123');
    const bob = await control('token', { account: 'bob' });
    await waitFor(async () => (await control('sockets'))[bob.id] > 0, { message: 'a WebSocket of bob' });
    assert.equal((await control('sockets'))[alice.id] ?? 0, 0, "alice's socket ended with her home window");
    const sets = await api(bob.token, '/v1/api/user-set');
    // The registrations of bob's home window are in place.
    await waitFor(
      () => home.evaluate((acc) => window.__TOVEK__.invoke('global-shortcut|is_registered', { shortcut: acc }), sets.sets.hideOrShowHome),
      { message: 'hideOrShowHome registered' },
    );
    await waitFor(homeMapped, { message: 'bob\'s home shown' });
    const key = (acc) => acc.toLowerCase().split(' + ').map((k) => (k === 'ctrl' ? 'ctrl' : k)).join('+');
    await app.xdotool('key', key(sets.sets.hideOrShowHome));
    await waitFor(async () => !(await homeMapped()), { message: 'hidden by the shortcut' });
    await app.xdotool('key', key(sets.sets.hideOrShowHome));
    await waitFor(homeMapped, { message: 'shown by the shortcut' });

    // The command shortcut shows the command window.
    await app.xdotool('key', key(sets.sets.command));
    await waitFor(async () => (await xwindow('命名行模式'))?.mapped, { message: 'command window shown' });
  });
});

describe('home window where no tray exists', { concurrency: false }, () => {
  let bare;
  after(async () => bare?.kill());

  test('the close button and Escape minimise the window instead of hiding it', async () => {
    bare = await launch();
    const login = await bare.waitForWindow('login');
    await login.waitForFunction(() => !!window.__tovekCore);
    const carol = await control('token', { account: 'carol' });
    await login.evaluate(
      async (u, http, ws) => {
        const core = window.__tovekCore;
        core.setStorage('serverIp', http);
        core.setStorage('serverWs', ws);
        await window.__TOVEK__.invoke('save_user_info', { userid: u.id, username: '卡萝尔', token: u.token, portrait: '' });
        // The login window closes once the home window exists: nothing to wait for here.
        setTimeout(() => core.openHome(), 0);
      },
      carol,
      server.httpUrl,
      server.wsUrl,
    );
    const page = await bare.waitForWindow('home', { timeout: 30000 });
    await page.waitForSelector('.home-nav-option');
    // The icon waits for a tray that never comes.
    assert.equal(await page.evaluate(async () => window.__TOVEK__.invoke('tray|is_shown', { rid: await window.__TOVEK__.invoke('tray|get_by_id', { id: 'tray' }) })), false);
    const homeWindow = async () => (await bare.xwindows()).find((w) => w.title === 'tovek' && w.width >= 900);
    await waitFor(async () => (await homeWindow())?.mapped, { message: 'home shown' });

    await page.evaluate(() => {
      const buttons = document.querySelectorAll('.window-operation [role="button"]');
      buttons[buttons.length - 1].click();
    });
    await waitFor(async () => (await homeWindow())?.states.includes('HIDDEN'), { message: 'minimised' });
    assert.equal(await page.evaluate(() => window.__TOVEK__.invoke('window|is_minimized', { label: 'home' })), true);
    assert.equal(await page.evaluate(() => window.__TOVEK__.invoke('window|is_visible', { label: 'home' })), true);

    await page.evaluate(() => window.__TOVEK__.invoke('window|unminimize', { label: 'home' }));
    await waitFor(async () => !(await homeWindow())?.states.includes('HIDDEN'), { message: 'restored' });
    await page.keyboard.press('Escape');
    await waitFor(() => page.evaluate(() => window.__TOVEK__.invoke('window|is_minimized', { label: 'home' })), { message: 'minimised by Escape' });
    assert.equal(await page.evaluate(() => window.__TOVEK__.invoke('window|is_visible', { label: 'home' })), true);
  });
});
