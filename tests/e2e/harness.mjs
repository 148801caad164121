// End-to-end harness: runs the real tovek program under its own Xvfb with openbox, in a fresh
// temporary HOME/XDG tree, with Qt WebEngine's remote debugging on a free loopback port, and
// connects puppeteer-core to it. Everything it starts, it stops.
//
//   import { launch, startDevServer } from './harness.mjs';
//   const app = await launch();                      // or launch({ home, env, binary, server })
//   const { apps: [a, b], kill } = await launchTogether(2);  // two programs, one display
//   const login = await app.page('login');           // by window label, or by URL path '/login'
//   await login.evaluate(() => window.__TOVEK__.label);
//   const wins = await app.xwindows();  // [{id, title, x, y, width, height, mapped, states, frameless, fixedSize}]
//   await app.kill();                                // or: const {code} = await app.exited;
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, existsSync } from 'node:fs';
import { createServer, createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '../..');
export const buildDir = process.env.TOVEK_BUILD_DIR ? resolve(process.env.TOVEK_BUILD_DIR) : join(repo, 'build');
// The tests run the test build of the program (the same program with the test pages and handles
// of web/e2e); shippedProgramPath is what users get.
export const programPath = join(buildDir, 'src/main/tovek-e2e');
export const shippedProgramPath = join(buildDir, 'src/main/tovek');
const execFileP = promisify(execFile);
// No X tool may hang a test: a wedged display fails the call instead.
const run = (file, args, options = {}) => execFileP(file, args, { timeout: 15000, killSignal: 'SIGKILL', ...options });

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a program may take to offer remote debugging. The sanitizer build starts several
// times slower, and on a loaded machine far more so: scripts/sanitizers.sh gives it a bound of its
// own (TOVEK_E2E_START_MS). A program that never starts still fails, with what it wrote.
const startTimeout = Number(process.env.TOVEK_E2E_START_MS) || 30000;

const LATE = Symbol('late');

/**
 * Polls fn until it returns a truthy value (returned) or the time is up (throws with message).
 * A probe still pending at the deadline does not hold the caller beyond it; an error with
 * `fatal: true` ends the wait at once. message may be a function, for what was seen last.
 */
export async function waitFor(fn, { timeout = 15000, interval = 100, message = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let lastError;
  for (;;) {
    let timer;
    const late = new Promise((res) => { timer = setTimeout(() => res(LATE), Math.max(0, end - Date.now()) + 50); });
    try {
      const v = await Promise.race([Promise.resolve().then(fn), late]);
      if (v === LATE) lastError = new Error(`the last probe did not answer within ${timeout} ms${lastError ? ` (before it: ${lastError.message})` : ''}`);
      else if (v) return v;
    } catch (e) {
      if (e && e.fatal) throw e; // no point in asking again
      lastError = e;
    } finally {
      clearTimeout(timer);
    }
    if (Date.now() > end) {
      const what = typeof message === 'function' ? message() : message;
      throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(interval);
  }
}

/**
 * For "nothing happens within ms": polls check every interval for ms and fails at once when it
 * no longer holds (a falsy result or a throw), saying what changed. Call it after the step that
 * would have made the change, and wait first (waitFor) for what that step does show.
 */
export async function staysFor(ms, check, { interval = 100, message = 'condition' } = {}) {
  const end = Date.now() + ms;
  for (;;) {
    let v;
    try {
      v = await check();
    } catch (e) {
      throw new Error(`${typeof message === 'function' ? message() : message} no longer held: ${e.message}`);
    }
    if (!v) throw new Error(`${typeof message === 'function' ? message() : message} no longer held within ${ms} ms`);
    if (Date.now() >= end) return v;
    await sleep(Math.min(interval, Math.max(0, end - Date.now())));
  }
}

/** "The program ends within ms": its exit ({ code, signal }), or { code: 'still running' }. */
export function endsWithin(app, ms) {
  return Promise.race([app.exited, sleep(ms).then(() => ({ code: 'still running', signal: null }))]);
}

// ---- Everything the harness starts is stopped: by its owner, at the end of the test file
// (a root `after` hook), and, as a last resort, when this process exits or is signalled.
const live = new Set(); // {name, stop(): Promise, killNow(): void}

function track(entry) {
  live.add(entry);
  return entry;
}

/** Stops whatever is still running (apps first, then displays, then servers). */
export async function stopAll() {
  const order = ['app', 'display', 'server'];
  const entries = [...live].sort((a, b) => order.indexOf(a.kind) - order.indexOf(b.kind));
  for (const e of entries) {
    try {
      await e.stop();
    } catch { /* already gone */ }
    live.delete(e);
  }
}

function killAllNow() {
  for (const e of live) {
    try {
      e.killNow();
    } catch { /* already gone */ }
  }
  live.clear();
}

// Under the test runner (not for the benchmarks that share this harness).
if (process.env.NODE_TEST_CONTEXT || /\.test\.m?js$/.test(process.argv[1] ?? '')) {
  const { after } = await import('node:test');
  after(stopAll);
}
process.on('exit', killAllNow);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    killAllNow();
    process.kill(process.pid, signal); // the default action, now that the handler is gone
  });
}

const isRunning = (p) => p.exitCode === null && p.signalCode === null;

/** SIGTERM, then SIGKILL after grace ms; resolves once the process has gone (or 3 s more). */
async function stopProcess(p, grace = 3000) {
  if (!p || p.pid === undefined || !isRunning(p)) return;
  const gone = new Promise((r) => p.once('exit', r));
  try { p.kill('SIGTERM'); } catch { /* gone */ }
  await Promise.race([gone, sleep(grace)]);
  if (isRunning(p)) {
    try { p.kill('SIGKILL'); } catch { /* gone */ }
    await Promise.race([gone, sleep(3000)]);
  }
}

function killProcessNow(p) {
  if (p && p.pid !== undefined && isRunning(p)) p.kill('SIGKILL');
}

async function freePort() {
  return new Promise((res, rej) => {
    const s = createServer();
    s.unref();
    s.on('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

/**
 * Opens a connection to the X server of display (":N") over its local socket and completes the
 * set-up (little-endian, protocol 11.0, no authorisation). Returns {socket, info, reply()}:
 * info is the set-up data after its 8-byte header; reply() resolves with the next reply as
 * {head, body}, turns an X error into an exception and skips events. Spoken by hand, as no
 * installed tool answers the questions the tests ask.
 */
export async function connectX11(display) {
  const number = String(display).replace(/^:/, '').split('.')[0];
  const socket = createConnection(`/tmp/.X11-unix/X${number}`);
  let buffer = Buffer.alloc(0);
  let wake = () => {};
  let failure = null;
  socket.on('data', (d) => { buffer = Buffer.concat([buffer, d]); wake(); });
  socket.on('error', (e) => { failure = e; wake(); });
  socket.on('close', () => { failure ??= new Error('X server closed the connection'); wake(); });
  const take = async (n) => {
    while (buffer.length < n) {
      if (failure) throw failure;
      await new Promise((r) => { wake = r; });
    }
    const out = buffer.subarray(0, n);
    buffer = buffer.subarray(n);
    return out;
  };
  const reply = async () => {
    for (;;) {
      const head = await take(32);
      if (head[0] === 0) throw new Error(`X error ${head[1]} for request ${head[10]}`);
      if (head[0] !== 1) continue; // an event: not ours
      return { head, body: await take(head.readUInt32LE(4) * 4) };
    }
  };
  try {
    const setup = Buffer.alloc(12);
    setup[0] = 0x6c;
    setup.writeUInt16LE(11, 2);
    socket.write(setup);
    const head = await take(8);
    const info = await take(head.readUInt16LE(6) * 4);
    if (head[0] !== 1) throw new Error('X server refused the connection');
    return { socket, info, reply };
  } catch (e) {
    socket.destroy();
    throw e;
  }
}

/** Asks the X server of display (":N") which window owns a selection ("WM_S0"); 0 when none. */
export async function selectionOwner(display, selection) {
  const { socket, reply } = await connectX11(display);
  try {
    // InternAtom(selection), then GetSelectionOwner(atom).
    const name = Buffer.from(selection, 'latin1');
    const padded = Math.ceil(name.length / 4) * 4;
    const intern = Buffer.alloc(8 + padded);
    intern[0] = 16;
    intern.writeUInt16LE(2 + padded / 4, 2);
    intern.writeUInt16LE(name.length, 4);
    name.copy(intern, 8);
    socket.write(intern);
    const atom = (await reply()).head.readUInt32LE(8);
    const get = Buffer.alloc(8);
    get[0] = 23;
    get.writeUInt16LE(2, 2);
    get.writeUInt32LE(atom, 4);
    socket.write(get);
    return (await reply()).head.readUInt32LE(8);
  } finally {
    socket.destroy();
  }
}

/**
 * Starts Xvfb on a free display and (unless windowManager is false) openbox on it, ready once
 * openbox owns the window manager selection. A failed start stops what it started and is
 * tried once more. Returns {display, spawn(command, args), stop()}: processes started with
 * spawn() run on the display and are stopped with it.
 */
export async function startDisplay(options = {}) {
  try {
    return await startDisplayOnce(options);
  } catch (first) {
    try {
      return await startDisplayOnce(options);
    } catch (second) {
      throw new Error(`the test display did not start, twice: ${first.message}; then: ${second.message}`);
    }
  }
}

async function startDisplayOnce({ width = 1280, height = 800, windowManager = true } = {}) {
  const children = []; // stopped newest first
  let stopping = null;
  const stop = () => {
    stopping ??= (async () => {
      for (const p of [...children].reverse()) await stopProcess(p);
      live.delete(entry);
    })();
    return stopping;
  };
  const entry = track({ kind: 'display', stop, killNow: () => children.forEach(killProcessNow) });

  try {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    });
    children.push(xvfb);
    let xvfbErr = '';
    xvfb.stderr.on('data', (d) => { xvfbErr = (xvfbErr + d).slice(-2000); });
    const number = await new Promise((res, rej) => {
      let text = '';
      const timer = setTimeout(() => rej(new Error('Xvfb did not report its display within 20 s')), 20000);
      xvfb.on('error', (e) => { clearTimeout(timer); rej(new Error(`Xvfb could not run: ${e.message}`)); });
      xvfb.stdio[3].on('data', (d) => {
        text += d.toString();
        if (text.includes('\n')) {
          clearTimeout(timer);
          res(text.trim());
        }
      });
      xvfb.on('exit', (code, signal) => {
        clearTimeout(timer);
        rej(new Error(`Xvfb exited (${code ?? signal}) before it was ready: ${xvfbErr.trim()}`));
      });
    });
    const display = `:${number}`;
    const screen = {
      display,
      /** Runs a program on this display; stopped with the display. */
      spawn(command, args = [], spawnOptions = {}) {
        const p = spawn(command, args, { stdio: 'ignore', ...spawnOptions, env: { ...process.env, ...(spawnOptions.env ?? {}), DISPLAY: display } });
        p.on('error', () => { /* reported by whoever waits for it */ });
        children.push(p);
        return p;
      },
      stop,
    };
    if (windowManager) {
      const wm = screen.spawn('openbox', ['--sm-disable'], { stdio: ['ignore', 'ignore', 'pipe'] });
      let wmErr = '';
      wm.stderr.on('data', (d) => { wmErr = (wmErr + d).slice(-2000); });
      // openbox owns WM_S0 once it manages the screen.
      await waitFor(async () => {
        if (!isRunning(xvfb)) throw Object.assign(new Error(`Xvfb ended: ${xvfbErr.trim()}`), { fatal: true });
        if (!isRunning(wm)) throw Object.assign(new Error(`openbox exited (${wm.exitCode ?? wm.signalCode}): ${wmErr.trim()}`), { fatal: true });
        return (await selectionOwner(display, 'WM_S0')) !== 0;
      }, { timeout: 20000, message: `openbox on ${display}` });
    }
    return screen;
  } catch (e) {
    await stop();
    throw e;
  }
}

/**
 * Starts trayer (a system tray) on a display from startDisplay(); ready once it owns the
 * tray selection, so a program started after it finds it. Stopped with the display.
 */
export async function startTrayer(screen, args = ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '24', '--SetDockType', 'true']) {
  const trayer = screen.spawn('trayer', args);
  await waitFor(async () => {
    if (!isRunning(trayer)) throw Object.assign(new Error(`trayer exited (${trayer.exitCode ?? trayer.signalCode})`), { fatal: true });
    return (await selectionOwner(screen.display, '_NET_SYSTEM_TRAY_S0')) !== 0;
  }, { timeout: 20000, message: 'trayer owning the tray selection' });
  return trayer;
}

/** The program's tray icon window on a display with a tray (its id, place and size), once mapped. */
export async function trayIconWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  return waitFor(async () => {
    const { stdout: ids } = await run('xdotool', ['search', '--name', '^tray$'], { env });
    const id = ids.split('\n').filter(Boolean)[0];
    const { stdout: info } = await run('xwininfo', ['-id', id], { env });
    const num = (re) => Number((info.match(re) || [])[1]);
    const w = { id, x: num(/Absolute upper-left X:\s+(-?\d+)/), y: num(/Absolute upper-left Y:\s+(-?\d+)/), width: num(/Width:\s+(\d+)/), height: num(/Height:\s+(\d+)/), mapped: /IsViewable/.test(info) };
    return w.mapped && w.width > 1 ? w : null;
  }, { message: 'tray icon window' });
}

/** What is wrong with a pop-up window's place (all rectangles {x, y, width, height} in the same
 * pixels): '' when it lies whole inside the area and clear of the icon. */
export function placementFault(win, area, icon) {
  const where = `window ${win.x},${win.y} ${win.width}x${win.height} in area ${area.x},${area.y} ${area.width}x${area.height}, icon ${icon.x},${icon.y} ${icon.width}x${icon.height}`;
  if (win.x < area.x || win.y < area.y || win.x + win.width > area.x + area.width || win.y + win.height > area.y + area.height) return `not inside: ${where}`;
  if (win.x < icon.x + icon.width && icon.x < win.x + win.width && win.y < icon.y + icon.height && icon.y < win.y + win.height) return `over the icon: ${where}`;
  return '';
}

/** A fresh HOME with XDG folders below it. */
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'tovek-e2e-'));
  for (const d of ['.config', '.local/share', '.cache', 'runtime']) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
  return home;
}

function homeEnv(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
  };
}

/**
 * Launches the program.
 * options.binary   another executable (shippedProgramPath, a test variant); default the test build
 * options.home     reuse a HOME from makeHome() or an earlier app.home (kept on kill); default fresh
 * options.env      extra environment
 * options.args     command-line arguments
 * options.connect  false: do not connect puppeteer (for programs that end before a page exists)
 * options.display  an existing {display} from startDisplay() (not stopped by kill)
 */
export async function launch(options = {}) {
  const binary = options.binary ?? programPath;
  if (!existsSync(binary)) throw new Error(`${binary} is missing: run scripts/build.sh first`);
  const ownHome = !options.home;
  const home = options.home ?? makeHome();
  const ownDisplay = !options.display;
  const dropHome = () => { if (ownHome) rmSync(home, { recursive: true, force: true }); };
  let screen;
  let port;
  try {
    screen = options.display ?? (await startDisplay(options.screen));
    port = await freePort();
  } catch (e) {
    if (ownDisplay) await screen?.stop();
    dropHome();
    throw e;
  }
  const env = {
    ...process.env,
    ...homeEnv(home),
    DISPLAY: screen.display,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    ...(process.getuid && process.getuid() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
    // No session bus unless a test brings its own: the desktop's notifications and trays are
    // not the test's.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, 'runtime', 'no-session-bus')}`,
    ...(options.env ?? {}),
  };
  delete env.WAYLAND_DISPLAY;
  const proc = spawn(binary, options.args ?? [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stdout = '';
  let stderr = '';
  proc.stdout.on('data', (d) => (stdout += d));
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((res) => proc.on('exit', (code, signal) => res({ code, signal })));
  let spawnError = null;
  proc.on('error', (e) => { spawnError = e; });
  // The program and its helper processes share a process group: it is killed as one.
  const killGroupNow = () => {
    if (proc.pid === undefined) return;
    try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ }
  };
  let killing = null;
  const entry = track({ kind: 'app', stop: () => app.kill(), killNow: killGroupNow });

  const app = {
    proc,
    pid: proc.pid,
    home,
    port,
    display: screen.display,
    exited,
    browser: null,
    get stdout() { return stdout; },
    get stderr() { return stderr; },
    get running() { return proc.exitCode === null && proc.signalCode === null; },

    /** Every page target (puppeteer Page objects). */
    async pages() {
      return app.browser.pages();
    },

    /** Label of a page's window, or null when its bridge is missing. */
    async labelOf(page) {
      return page.evaluate(() => (window.__TOVEK__ ? window.__TOVEK__.label : null));
    },

    /** The page of a window by label ("login") or by URL path ("/login"); waits until it exists. */
    async page(which, { timeout = 20000 } = {}) {
      return waitFor(async () => {
        for (const p of await app.browser.pages()) {
          const url = p.url();
          if (which.startsWith('/')) {
            try {
              if (new URL(url).pathname === which) return p;
            } catch { /* about:blank */ }
            continue;
          }
          try {
            if ((await app.labelOf(p)) === which) return p;
          } catch { /* navigating */ }
        }
        return null;
      }, { timeout, message: `page ${which}` });
    },

    /** Waits for the window's page, and for its script to have run (the bridge and #root filled). */
    async waitForWindow(label, { timeout = 20000 } = {}) {
      const p = await app.page(label, { timeout });
      await p.waitForFunction(() => document.readyState !== 'loading' && !!window.__TOVEK__, { timeout });
      return p;
    },

    /** Evaluates fn in the page of a window (label or path). */
    async evaluate(which, fn, ...args) {
      const p = typeof which === 'string' ? await app.page(which) : which;
      return p.evaluate(fn, ...args);
    },

    /** Calls window.__TOVEK__.invoke in a page; resolves {ok, value} or {ok:false, error}. */
    async invoke(which, cmd, args) {
      return app.evaluate(which, (c, a) =>
        window.__TOVEK__.invoke(c, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })),
      cmd, args);
    },

    /** Creates a window from the page of `from` and waits for its page; throws with the host's
     * answer when it refuses. */
    async createWindow(from, options) {
      const r = await app.invoke(from, 'webview|create_webview_window', { options });
      if (!r.ok) throw new Error(`create ${options.label}: ${r.error}`);
      return app.waitForWindow(options.label);
    },

    /** The program's top-level X windows: id, title, client geometry, mapped, _NET_WM_STATE names. */
    async xwindows() {
      return xwindowsOf(screen.display, proc.pid);
    },

    /** Runs xdotool with DISPLAY set to the program's display. */
    async xdotool(...args) {
      const { stdout: out } = await run('xdotool', args, { env: { ...process.env, DISPLAY: screen.display } });
      return out;
    },

    /** Stops the program (SIGTERM, then SIGKILL), the display and, unless given, the HOME. */
    kill({ keepHome = !ownHome } = {}) {
      killing ??= (async () => {
        try { app.browser?.disconnect(); } catch { /* gone */ }
        if (app.running && proc.pid !== undefined) {
          try { process.kill(-proc.pid, 'SIGTERM'); } catch { /* gone */ }
          await Promise.race([exited, sleep(5000)]);
          if (app.running) {
            killGroupNow();
            await Promise.race([exited, sleep(3000)]);
          }
        } else {
          // The program ended by itself; its helper processes go with the group.
          killGroupNow();
        }
        if (ownDisplay) await screen.stop();
        if (!keepHome) rmSync(home, { recursive: true, force: true });
        live.delete(entry);
      })();
      return killing;
    },
  };

  if (options.connect === false) return app;
  try {
    await waitFor(async () => {
      if (spawnError) throw Object.assign(new Error(`${binary} could not run: ${spawnError.message}`), { fatal: true });
      if (!app.running) throw Object.assign(new Error(`program exited early (${proc.exitCode ?? proc.signalCode}): ${stderr}`), { fatal: true });
      const r = await fetch(`http://127.0.0.1:${port}/json/version`);
      return r.ok;
    }, { timeout: startTimeout, message: () => `remote debugging (program output: ${stderr.slice(-2000) || 'none'})` });
    app.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null, protocolTimeout: 60000 });
  } catch (e) {
    await app.kill();
    throw e;
  }
  return app;
}

/**
 * Launches `count` programs on one display (for flows between two users), each with its own
 * HOME tree; options as for launch() (a `display` given is used and not stopped). Returns
 * {display, apps, kill()}: kill() stops every program, then the display it started.
 */
export async function launchTogether(count, options = {}) {
  const screen = options.display ?? (await startDisplay(options.screen));
  const apps = [];
  const kill = async () => {
    for (const a of apps) await a.kill();
    if (!options.display) await screen.stop();
  };
  try {
    for (let i = 0; i < count; i++) apps.push(await launch({ ...options, home: undefined, display: screen }));
  } catch (e) {
    await kill();
    throw e;
  }
  return { display: screen, apps, kill };
}

/** Top-level windows of a process on a display. */
export async function xwindowsOf(display, pid) {
  const env = { ...process.env, DISPLAY: display };
  let ids = [];
  try {
    const { stdout } = await run('xdotool', ['search', '--pid', String(pid)], { env });
    ids = stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  const windows = [];
  for (const id of ids) {
    try {
      const { stdout: info } = await run('xwininfo', ['-id', id], { env });
      const num = (re) => Number((info.match(re) || [])[1]);
      const title = (info.match(/xwininfo: Window id: \S+ "(.*)"/) || [])[1] ?? '';
      const { stdout: prop } = await run('xprop', ['-id', id, '_NET_WM_STATE', '_MOTIF_WM_HINTS', 'WM_NORMAL_HINTS'], { env });
      const stateLine = (prop.match(/_NET_WM_STATE\(ATOM\) = (.*)/) || [])[1] || '';
      const states = stateLine.split(',').map((s) => s.trim().replace(/^_NET_WM_STATE_/, '')).filter(Boolean);
      // Motif hints: flags, functions, decorations, …; decorations 0 with its flag set = no frame.
      const motif = ((prop.match(/_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/) || [])[1] || '').split(',').map((v) => Number(v.trim()));
      const frameless = motif.length >= 3 && (motif[0] & 2) !== 0 && motif[2] === 0;
      const min = prop.match(/minimum size: (\d+) by (\d+)/);
      const max = prop.match(/maximum size: (\d+) by (\d+)/);
      const fixedSize = !!(min && max && min[1] === max[1] && min[2] === max[2]);
      windows.push({
        id: Number(id),
        title,
        x: num(/Absolute upper-left X:\s+(-?\d+)/),
        y: num(/Absolute upper-left Y:\s+(-?\d+)/),
        width: num(/Width:\s+(\d+)/),
        height: num(/Height:\s+(\d+)/),
        mapped: /Map State:\s+IsViewable/.test(info),
        states,
        frameless,
        fixedSize,
      });
    } catch { /* the window went away */ }
  }
  return windows;
}

/** The X ids of the managed client windows on a display, from the bottom of the stack to its top. */
export async function stackingOrder(display) {
  const { stdout } = await run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING'], { env: { ...process.env, DISPLAY: display } });
  return (stdout.split('#')[1] ?? '').split(',').map((s) => Number(s.trim())).filter(Boolean);
}

/** Resolves once the page has drawn two more frames: what it changed before is on its screen. */
export function painted(page) {
  return page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

/** The mapped top-level windows that show something (Qt keeps a 1×1 helper window). */
export async function visibleWindows(app) {
  return (await app.xwindows()).filter((w) => w.mapped && w.width > 1 && w.height > 1);
}

/** Calls a development server's test control, /__test/<name>: GET without a body, POST with
 * one. Its data, or a throw when the server refuses. */
async function callControl(httpUrl, name, body) {
  const r = await fetch(`${httpUrl}/__test/${name}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = await r.json();
  if (envelope.code !== 0) throw new Error(`/__test/${name}: ${JSON.stringify(envelope)}`);
  return envelope.data;
}

/** Starts the development chat server on free ports with test controls: {httpUrl, wsUrl, close()}. */
export async function startDevServer(options = {}) {
  const { startServer } = await import(join(repo, 'tools/devserver/src/server.js'));
  const server = await startServer({ host: '127.0.0.1', httpPort: 0, wsPort: 0, test: true, log: false, ...options });
  const close = server.close.bind(server);
  let closing = null;
  // In-process: it ends with this process, so there is nothing to kill at exit.
  const entry = track({ kind: 'server', stop: () => server.close(), killNow: () => {} });
  server.close = () => {
    closing ??= Promise.resolve().then(close).finally(() => live.delete(entry));
    return closing;
  };
  server.control = (name, body) => callControl(server.httpUrl, name, body);
  return server;
}

/**
 * The development server as a child process, for tests that stop it, hard or not, and start it
 * again on the same ports (free ones picked at the first start). options: data (its data file,
 * which keeps users and sign-ins across restarts), key (its key file), seed. Returns {httpUrl,
 * wsUrl, httpPort, wsPort, control(name, body), stop({hard}), start(), restart({hard}), close()}.
 * startDevServer({dataFile, keyFile, httpPort, wsPort}) serves the same data in-process.
 */
export async function startDevServerProcess(options = {}) {
  const httpPort = await freePort();
  const wsPort = await freePort();
  const args = [join(repo, 'tools/devserver'), '--test', '--quiet', '--http-port', String(httpPort), '--ws-port', String(wsPort)];
  if (options.data) args.push('--data', options.data);
  if (options.key) args.push('--key', options.key);
  if (options.seed) args.push('--seed', options.seed);
  let child = null;
  const entry = track({ kind: 'server', stop: () => stopProcess(child), killNow: () => killProcessNow(child) });
  const server = {
    httpUrl: `http://127.0.0.1:${httpPort}`,
    wsUrl: `ws://127.0.0.1:${wsPort}`,
    httpPort,
    wsPort,
    async start() {
      const p = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
      child = p;
      let out = '';
      await new Promise((resolve, reject) => {
        const onData = (d) => {
          out += d;
          if (/^devserver listening /m.test(out)) {
            p.stdout.off('data', onData);
            p.off('exit', onExit);
            resolve();
          }
        };
        const onExit = (code, signal) => reject(new Error(`the dev server exited (${code ?? signal}): ${out}`));
        p.stdout.on('data', onData);
        p.stderr.on('data', (d) => { out += d; });
        p.on('exit', onExit);
      });
      p.stdout.resume();
    },
    /** hard: SIGKILL, as a crash or a power cut would stop it; otherwise SIGTERM. */
    async stop({ hard = false } = {}) {
      const p = child;
      if (!p || !isRunning(p)) return;
      if (!hard) return stopProcess(p);
      const gone = new Promise((r) => p.once('exit', r));
      p.kill('SIGKILL');
      await gone;
    },
    async restart(o) {
      await server.stop(o);
      await server.start();
    },
    control: (name, body) => callControl(server.httpUrl, name, body),
    async close() {
      await stopProcess(child);
      live.delete(entry);
    },
  };
  await server.start();
  return server;
}

/** Points a login window at a test server; the page reads the addresses when it mounts. */
export async function pointAtServer(login, server) {
  await login.waitForSelector('.custom-username-input input');
  await login.evaluate(
    (http, ws) => {
      localStorage.setItem('serverIp', JSON.stringify(http));
      localStorage.setItem('serverWs', JSON.stringify(ws));
    },
    server.httpUrl,
    server.wsUrl,
  );
  await login.reload();
  await login.waitForSelector('.custom-username-input input');
}

/** Signs in through the login window of app, pointed at server first; resolves with the home page. */
export async function signIn(app, server, account, password) {
  const login = await app.waitForWindow('login');
  await pointAtServer(login, server);
  await login.type('.custom-username-input input', account);
  await login.type('.custom-pwd-input input', password);
  await login.keyboard.press('Enter');
  const page = await app.waitForWindow('home', { timeout: 30000 });
  await page.waitForSelector('.home-nav-option');
  return page;
}

/** The app's scripts a page has parsed, as its debugger lists them (resource timing skips the
 * app scheme). */
export async function parsedScripts(page) {
  const session = await page.createCDPSession();
  const urls = [];
  session.on('Debugger.scriptParsed', (e) => urls.push(e.url));
  // The debugger reports every script it already holds before it answers the enable.
  await session.send('Debugger.enable');
  await session.detach();
  return [...new Set(urls.filter((u) => u.startsWith('tovek:')))];
}
