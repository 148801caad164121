// Window operations seen from outside (X11 under openbox) and the program's lifecycle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { buildDir, endsWithin, launch, sleep, staysFor, waitFor } from './harness.mjs';

const xwin = async (app, title) => (await app.xwindows()).find((w) => w.title === title && w.width > 1);

test('window operations in logical pixels, maximise state and events, hide/show, on-top, taskbar', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    const create = await app.invoke('login', 'webview|create_webview_window', {
      options: { label: 'ops', url: '/ops', title: 'ops-window', decorations: false, width: 300, height: 200, x: 40, y: 50 },
    });
    assert.ok(create.ok, create.error);
    await app.waitForWindow('ops');
    const call = async (op, value) => {
      const r = await app.invoke('login', `window|${op}`, value === undefined ? { label: 'ops' } : { label: 'ops', value });
      assert.ok(r.ok, `${op}: ${r.error}`);
      return r.value;
    };
    assert.equal(await call('scale_factor'), 1);
    let w = await waitFor(async () => { const x = await xwin(app, 'ops-window'); return x?.mapped && x; }, { message: 'ops mapped' });
    assert.deepEqual([w.x, w.y, w.width, w.height], [40, 50, 300, 200]);

    await call('set_size', { width: 420, height: 260 });
    await call('set_position', { x: 110, y: 90 });
    w = await waitFor(async () => { const x = await xwin(app, 'ops-window'); return x.width === 420 && x.x === 110 && x; }, { message: 'resized and moved' });
    assert.deepEqual([w.x, w.y, w.width, w.height], [110, 90, 420, 260]);

    // Maximising is reported by is_maximized, by host://resize and by the window manager.
    await login.evaluate(() => {
      window.__resizes = [];
      const b = window.__TOVEK__;
      const handler = b.transformCallback((e) => window.__resizes.push(e.payload));
      return b.invoke('event|listen', { event: 'host://resize', target: { kind: 'Window', label: 'ops' }, handler });
    });
    await call('maximize');
    await waitFor(async () => (await call('is_maximized')) === true, { message: 'maximised' });
    w = await waitFor(async () => { const x = await xwin(app, 'ops-window'); return x.states.includes('MAXIMIZED_VERT') && x; }, { message: 'WM maximised' });
    assert.ok(w.width > 420);
    await waitFor(async () => (await login.evaluate(() => window.__resizes)).some((s) => s.width > 420), { message: 'resize event' });
    await call('unmaximize');
    await waitFor(async () => (await call('is_maximized')) === false, { message: 'restored' });
    await waitFor(async () => (await xwin(app, 'ops-window')).width === 420, { message: 'WM restored' });

    await call('hide');
    await waitFor(async () => !(await xwin(app, 'ops-window')).mapped, { message: 'hidden' });
    assert.equal(await call('is_visible'), false);
    await call('show');
    await waitFor(async () => (await xwin(app, 'ops-window')).mapped, { message: 'shown again' });
    assert.equal(await call('is_visible'), true);

    await call('set_always_on_top', true);
    await waitFor(async () => (await xwin(app, 'ops-window')).states.includes('ABOVE'), { message: 'on top' });
    await call('set_always_on_top', false);
    await waitFor(async () => !(await xwin(app, 'ops-window')).states.includes('ABOVE'), { message: 'not on top' });

    await call('minimize');
    await waitFor(async () => (await call('is_minimized')) === true, { message: 'minimised' });
    await call('unminimize');
    await waitFor(async () => (await call('is_minimized')) === false, { message: 'unminimised' });

    // The double-press toggle leaves a window that cannot be resized alone.
    await app.invoke('login', 'window|internal_toggle_maximize', { label: 'login' });
    await staysFor(500, async () => (await app.invoke('login', 'window|is_maximized', { label: 'login' })).value === false, { message: 'the login window not maximised' });

    const bar = await app.invoke('login', 'webview|create_webview_window', {
      options: { label: 'bar', url: '/bar', title: 'no-taskbar', skipTaskbar: true, width: 100, height: 80 },
    });
    assert.ok(bar.ok, bar.error);
    await waitFor(async () => (await xwin(app, 'no-taskbar'))?.states.includes('SKIP_TASKBAR'), { message: 'skip taskbar' });
  } finally {
    await app.kill();
  }
});

test('closing the last window ends the program with status 0; hidden windows keep it alive', async () => {
  const app = await launch();
  try {
    await app.waitForWindow('login');
    assert.ok((await app.invoke('login', 'webview|create_webview_window', { options: { label: 'hidden', url: '/h', visible: false } })).ok);
    await app.waitForWindow('hidden');
    assert.equal((await xwin(app, '托维'))?.mapped, true);
    await app.invoke('login', 'window|close', { label: 'login' }).catch(() => {});
    await staysFor(1500, () => app.running, { message: 'the program kept alive by a hidden window' });
    const hidden = await app.page('hidden');
    assert.deepEqual(await hidden.evaluate(() => window.__TOVEK__.windows()), ['hidden']);
    await hidden.evaluate(() => { void window.__TOVEK__.invoke('window|close', { label: 'hidden' }); }).catch(() => {});
    const { code, signal } = await endsWithin(app, 15000);
    assert.equal(signal, null);
    assert.equal(code, 0);
  } finally {
    await app.kill();
  }
});

test('process exit ends the program with the given code while hidden windows exist', async () => {
  for (const exitCode of [0, 3]) {
    const app = await launch();
    try {
      await app.waitForWindow('login');
      assert.ok((await app.invoke('login', 'webview|create_webview_window', { options: { label: 'hidden', url: '/h', visible: false } })).ok);
      await app.invoke('login', 'window|hide', { label: 'login' });
      await app.evaluate('login', (c) => { void window.__TOVEK__.invoke('process|exit', { code: c }); }, exitCode).catch(() => {});
      const { code } = await endsWithin(app, 15000);
      assert.equal(code, exitCode);
    } finally {
      await app.kill();
    }
  }
});

test('a group that fails to initialise: one fatal report, status 101, no window', async () => {
  const app = await launch({ binary: join(buildDir, 'tests/cpp/host/tovek_fail_group'), connect: false });
  try {
    const { code } = await endsWithin(app, 30000);
    assert.equal(code, 101);
    const reports = app.stderr.split('\n').filter((l) => l.includes('panicked at'));
    assert.equal(reports.length, 1, app.stderr);
    assert.match(app.stderr, /error while running application: .*: the test group refuses to start\n/);
    assert.doesNotMatch(app.stderr, /Failed to setup app/);
    assert.deepEqual((await app.xwindows()).filter((w) => w.mapped), []);
  } finally {
    await app.kill();
  }
});

test('a failing set-up step: "Failed to setup app: error encountered during setup hook: …", status 101', async () => {
  const app = await launch({ binary: join(buildDir, 'tests/cpp/host/tovek_fail_setup'), connect: false });
  try {
    const { code } = await endsWithin(app, 30000);
    assert.equal(code, 101);
    assert.match(app.stderr, /Failed to setup app: error encountered during setup hook: the test group refuses to start\n/);
    assert.doesNotMatch(app.stderr, /error while running application/);
  } finally {
    await app.kill();
  }
});

test('a double press on a drag region toggles maximising; other presses pass through to the page', async () => {
  const app = await launch();
  try {
    await app.waitForWindow('login');
    assert.ok((await app.invoke('login', 'webview|create_webview_window', { options: { label: 'drag', url: '/drag', width: 300, height: 200 } })).ok);
    const page = await app.waitForWindow('drag');
    const seen = await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', '<div id="bar" data-drag-region><span id="inner">t</span></div>');
      const seen = [];
      document.addEventListener('mousedown', (e) => seen.push(e.target.id));
      const press = (id, detail, button = 0) =>
        document.getElementById(id).dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, button, detail }));
      press('inner', 2);     // the attribute on an ancestor only: the page sees it, no toggle
      press('bar', 2, 2);    // not the left button
      press('bar', 3);       // a triple press
      press('bar', 2);       // taken by the host: the page's later listener does not see it
      return seen;
    });
    assert.deepEqual(seen, ['inner', 'bar', 'bar']);
    await waitFor(async () => (await app.invoke('drag', 'window|is_maximized', { label: 'drag' })).value === true, { message: 'maximised by double press' });
    await page.evaluate(() => document.getElementById('bar').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 2 })));
    await waitFor(async () => (await app.invoke('drag', 'window|is_maximized', { label: 'drag' })).value === false, { message: 'restored by double press' });
  } finally {
    await app.kill();
  }
});

test('is_focused, host://focus and host://blur follow the X keyboard focus, also after a quick minimise, hide and show', async () => {
  const app = await launch();
  try {
    const login = await app.waitForWindow('login');
    await login.evaluate(() => {
      window.__focus = [];
      const b = window.__TOVEK__;
      return Promise.all(['host://focus', 'host://blur'].map((event) => {
        const handler = b.transformCallback(() => window.__focus.push(event.slice('host://'.length)));
        return b.invoke('event|listen', { event, target: { kind: 'Window', label: 'login' }, handler });
      }));
    });
    const loginId = (await xwin(app, '托维')).id;
    const xFocus = async () => Number((await app.xdotool('getwindowfocus', '-f')).trim());
    const focused = async (label) => (await app.invoke('login', 'window|is_focused', { label })).value;
    const events = () => login.evaluate(() => window.__focus.slice());
    await waitFor(async () => (await xFocus()) === loginId && (await focused('login')), { message: 'login focused at start' });

    // Minimised and hidden at once (before the window manager's change of focus is handled),
    // then brought back: the X server gives login the focus, and so does the host.
    for (const op of ['minimize', 'hide', 'show', 'unminimize', 'set_focus']) {
      assert.ok((await app.invoke('login', `window|${op}`, { label: 'login' })).ok, op);
    }
    await waitFor(async () => (await xFocus()) === loginId, { message: 'X focus on login' });
    await waitFor(() => focused('login'), { message: 'is_focused after the quick hide and show', timeout: 5000 });
    await waitFor(async () => (await events()).at(-1) === 'focus', { message: 'host://focus after the quick hide and show', timeout: 5000 });

    // Another window takes the focus, and login takes it back.
    assert.ok((await app.invoke('login', 'webview|create_webview_window', { options: { label: 'other', url: '/other', title: 'other', width: 200, height: 150, x: 20, y: 20 } })).ok);
    await app.waitForWindow('other');
    const otherId = (await waitFor(() => xwin(app, 'other'), { message: 'other window' })).id;
    await waitFor(async () => (await xFocus()) === otherId && (await focused('other')) && !(await focused('login')), { message: 'other focused' });
    await waitFor(async () => (await events()).at(-1) === 'blur', { message: 'login blurred' });
    assert.ok((await app.invoke('login', 'window|set_focus', { label: 'login' })).ok);
    await waitFor(async () => (await xFocus()) === loginId && (await focused('login')) && !(await focused('other')), { message: 'login focused again' });
    await waitFor(async () => (await events()).at(-1) === 'focus', { message: 'login focus event' });
    await staysFor(500, async () => (await focused('login')) && !(await focused('other')), { message: 'the focus on login' });
    // Focus and blur alternate: no focus is reported twice, no loss is missed.
    const seen = await events();
    assert.ok(seen.every((e, i) => i === 0 || e !== seen[i - 1]), seen.join());
  } finally {
    await app.kill();
  }
});

test('real presses on a drag region: a fast double press toggles maximising, a press-drag moves the window', async () => {
  const app = await launch();
  try {
    await app.waitForWindow('login');
    const created = await app.invoke('login', 'webview|create_webview_window', {
      options: { label: 'mover', url: '/mover', title: 'mover', decorations: false, width: 400, height: 300, x: 100, y: 120 },
    });
    assert.ok(created.ok, created.error);
    const page = await app.waitForWindow('mover');
    await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', '<div id="bar" data-drag-region style="position:fixed;left:0;top:0;right:0;height:60px;z-index:2147483647;background:#369"></div>');
      window.__presses = [];
      const at = document.elementFromPoint(150, 30);
      if (at?.id !== 'bar') throw new Error(`the press would land on ${at?.outerHTML}`);
      // On the element itself: it hears every press, the host's handler on the document after it.
      document.getElementById('bar').addEventListener('mousedown', (e) => window.__presses.push(e.detail));
    });
    const presses = () => page.evaluate(() => window.__presses.splice(0));
    const maximized = async () => (await app.invoke('login', 'window|is_maximized', { label: 'mover' })).value;
    const mover = () => waitFor(async () => { const w = await xwin(app, 'mover'); return w?.mapped && w; }, { message: 'mover mapped' });
    const doublePress = async () => {
      const w = await mover();
      await app.xdotool('mousemove', '--sync', String(w.x + 150), String(w.y + 30));
      await app.xdotool('click', '--repeat', '2', '--delay', '50', '1');
    };

    let w = await mover();
    assert.deepEqual([w.x, w.y, w.width, w.height], [100, 120, 400, 300]);
    await doublePress();
    await waitFor(maximized, { message: 'maximised by a fast double press' });
    await waitFor(async () => (await xwin(app, 'mover')).states.includes('MAXIMIZED_VERT'), { message: 'WM maximised' });
    assert.deepEqual(await presses(), [1, 2], 'both presses reach the page');
    await sleep(600); // about time: past the double-press interval, the next presses are a pair of their own
    await doublePress();
    await waitFor(async () => !(await maximized()), { message: 'restored by a second fast double press' });
    w = await waitFor(async () => { const x = await xwin(app, 'mover'); return x.width === 400 && x; }, { message: 'WM restored' });
    assert.deepEqual(await presses(), [1, 2]);
    await sleep(600); // about time: past the double-press interval

    // Press, move with the button held, release: the window follows the pointer.
    const from = { x: w.x + 150, y: w.y + 30 };
    await app.xdotool('mousemove', '--sync', String(from.x), String(from.y));
    await app.xdotool('mousedown', '1');
    for (const [dx, dy] of [[2, 1], [10, 6], [40, 25], [80, 50], [120, 75], [150, 90]]) {
      await app.xdotool('mousemove', '--sync', String(from.x + dx), String(from.y + dy));
      await sleep(150); // about time: a hand's moves, a moment apart
    }
    await app.xdotool('mouseup', '1');
    // The last moves are past 100 and 50 px: the window is there once it has caught up with them.
    const end = await waitFor(async () => {
      const x = await xwin(app, 'mover');
      return x.x - w.x > 100 && x.y - w.y > 50 && x;
    }, { message: 'window moved with the pointer' });
    // It follows the pointer from where the move began, a few pixels past the press.
    assert.ok(end.x - w.x > 100 && end.x - w.x <= 150, `moved by ${end.x - w.x}, ${end.y - w.y}`);
    assert.ok(end.y - w.y > 50 && end.y - w.y <= 90, `moved by ${end.x - w.x}, ${end.y - w.y}`);
    assert.deepEqual([end.width, end.height], [400, 300]);
    assert.equal(await maximized(), false);
    assert.deepEqual(await presses(), [1]);

    // The move is over: a double press right after it still reaches the page.
    await sleep(600); // about time: past the double-press interval
    await doublePress();
    await waitFor(maximized, { message: 'maximised after the move' });
  } finally {
    await app.kill();
  }
});
