// Every window route of the real program shows that window's own page, never a login form; the
// about window opens from the login window and from the home navigation, once; and the shipped
// program holds no test page and no test handle, and its login window loads only its own scripts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { launch, parsedScripts, shippedProgramPath, startDevServer, waitFor, pointAtServer } from './harness.mjs';

let server;
let app;
let login;
let asker; // the page that asks the host about windows: the login window, then the home window

const control = (name, body) => server.control(name, body);
const labels = (page) => page.evaluate(() => window.__TOVEK__.windows().slice().sort());
const state = async (what, label) => {
  const r = await app.invoke(asker, `window|is_${what}`, { label });
  assert.ok(r.ok, r.error);
  return r.value;
};

/** What a window's page shows: its path, and whether it holds a login form. */
const shown = (page) =>
  page.evaluate(() => ({
    path: location.pathname,
    loginForm: !!document.querySelector('.login, input[type="password"]'),
  }));

before(async () => {
  server = await startDevServer({ seed: 'demo' });
  app = await launch();
  login = await app.waitForWindow('login');
  asker = login;
  // The login window talks to the test server.
  await pointAtServer(login, server);
});

after(async () => {
  await app?.kill();
  await server?.close();
});

describe('window routes', () => {
  const windows = [
    ['tray_menu', '/tray'],
    ['massage-box', '/messagebox'],
    ['command', '/command'],
    ['chat-42', '/chat'],
    ['screenshot', '/screenshot'],
    ['video-chat', '/videochat'],
    ['image-viewer', '/imageviewer'],
    ['about', '/about'],
  ];

  test('each window shows a page of its own, no login form, and Enter signs nobody in', async () => {
    await control('clear-requests', {});
    for (const [label, url] of windows) {
      const page = await app.createWindow('login', { label, url, width: 400, height: 300 });
      await page.waitForFunction(() => document.getElementById('root')?.childElementCount > 0);
      assert.deepEqual(await shown(page), { path: url, loginForm: false }, label);
      // Enter is what submits the login form; here it must start no sign-in.
      await page.keyboard.press('Enter');
    }
    const signIns = (await control('requests')).filter((r) => r.path.startsWith('/v1/api/login'));
    assert.deepEqual(signIns, []);
    assert.ok(!(await labels(login)).includes('home'));
  });

  test("a chat window's close button closes that window only", async () => {
    const chat = await app.page('chat-42');
    const buttons = await chat.$$('.window-operation [role="button"]');
    await buttons.at(-1).click().catch(() => {}); // the page goes with its window
    await waitFor(async () => !(await labels(login)).includes('chat-42'), { message: 'chat-42 closed' });
    assert.ok(app.running, 'the program goes on');
    for (const [label] of windows.filter(([l]) => l !== 'chat-42')) {
      await app.invoke('login', 'window|close', { label });
    }
    await waitFor(async () => (await labels(login)).join() === 'login', { message: 'only login left' });
  });
});

/** The about window's X window (title "关于tovek"), once it is mapped. */
const aboutWindows = async () => (await app.xwindows()).filter((w) => w.title === '关于tovek' && w.width > 1);

async function expectOneAboutShown() {
  await app.waitForWindow('about');
  await waitFor(async () => (await state('visible', 'about')) && !(await state('minimized', 'about')), { message: 'about shown' });
  assert.equal((await labels(asker)).filter((l) => l === 'about').length, 1);
  await waitFor(async () => (await aboutWindows()).length === 1, { message: () => 'one about window' });
}

describe('the about window', () => {
  test('opens from the login window once; a second request brings it forward; it minimises and closes', async () => {
    await login.click('.login-operate-left [role="button"]');
    await expectOneAboutShown();
    const about = await app.page('about');
    assert.deepEqual(await shown(about), { path: '/about', loginForm: false });
    const pictures = await about.$$eval('img', (imgs) => imgs.map((i) => [new URL(i.src).pathname, i.complete && i.naturalWidth > 0]));
    assert.deepEqual(pictures, [['/logo.png', true], ['/tovek.png', true], ['/qt.svg', true]]);
    assert.match(await about.$eval('.about', (e) => e.textContent), /v0\.0\.1/);

    // Minimise with its own button, then ask again from the login window.
    await (await about.$$('.window-operation [role="button"]'))[0].click();
    await waitFor(() => state('minimized', 'about'), { message: 'about minimised' });
    await login.click('.login-operate-left [role="button"]');
    await expectOneAboutShown();

    await (await about.$$('.window-operation [role="button"]')).at(-1).click().catch(() => {});
    await waitFor(async () => !(await labels(login)).includes('about'), { message: 'about closed' });
    assert.ok(app.running, 'closing the about window leaves the program running');
  });

  test('opens from the logo of the home navigation, once', async () => {
    await login.type('.custom-username-input input', 'alice');
    await login.type('.custom-pwd-input input', 'alice123');
    await login.keyboard.press('Enter');
    const home = await app.waitForWindow('home', { timeout: 30000 });
    await home.waitForSelector('.home-nav-icon');
    asker = home;
    await home.click('.home-nav-icon');
    await expectOneAboutShown();
    await app.invoke(home, 'window|minimize', { label: 'about' });
    await waitFor(() => state('minimized', 'about'), { message: 'about minimised' });
    await home.click('.home-nav-icon');
    await expectOneAboutShown();
  });
});

// Chunks named after the pages of other windows (the home window with its conversation pane and
// later panes too) and the libraries only they use. The login page comes with the app's script.
const OTHER_PAGES = /^(home|ChatContent|conversation|ChatWindow|Command|RichEditor|imageviewer|videochat|screenshot|messagebox|tray|about|register|FriendPane|NotifyPane|SetPane|TalkPane)-/;

test('the shipped program has no test page and no test handle; its login window loads only its own scripts', async () => {
  const shipped = await launch({ binary: shippedProgramPath });
  try {
    const page = await shipped.waitForWindow('login');
    await page.waitForSelector('.login-form .login-button');
    assert.equal(await page.evaluate(() => typeof window.__tovekCore), 'undefined');

    // The app's script and the RSA library (fetched once the page is idle); no other window's
    // page, no editor and no image viewer.
    let scripts = [];
    await waitFor(async () => (scripts = await parsedScripts(page)).some((u) => /\/rsa-[\w-]+\.js$/.test(u)), {
      message: 'the RSA library fetched when idle',
    });
    const names = scripts.map((u) => u.replace(/^.*\//, ''));
    for (const u of scripts) assert.match(u, /^tovek:\/\/app\/assets\/[\w-]+\.js$/);
    // The app's script by its tag: the debugger lists a script this page shares with the home
    // page made meanwhile under whichever compiled it last.
    assert.ok(await page.evaluate(() => [...document.scripts].some((s) => /\/assets\/index-[\w-]+\.js$/.test(s.src))));
    assert.deepEqual(names.filter((n) => OTHER_PAGES.test(n)), []);

    const r = await shipped.invoke('login', 'webview|create_webview_window', { options: { label: 'probe', url: '/__test/uikit', width: 300, height: 300 } });
    assert.ok(r.ok, r.error);
    const probe = await shipped.waitForWindow('probe');
    await probe.waitForFunction(() => location.pathname === '/login', { timeout: 10000 });
    // Its scripts, read back from the program, name neither.
    const texts = await page.evaluate((urls) =>
      urls.map((src) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', src, false);
        xhr.send();
        return xhr.responseText;
      }), scripts);
    assert.ok(texts.every((t) => t.length > 100), 'the scripts were read');
    for (const marker of ['/__test/', '__tovekCore']) assert.ok(!texts.some((t) => t.includes(marker)), marker);
  } finally {
    await shipped.kill();
  }
});
