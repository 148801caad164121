// End-to-end harness: runs the real tovek program under its own Xvfb with openbox, in a fresh
// temporary HOME/XDG tree, with Qt WebEngine's remote debugging on a free loopback port, and
// connects puppeteer-core to it. Everything it starts, it stops.
//
//   import { launch, startDevServer } from './harness.mjs';
//   const app = await launch();                      // or launch({ home, env, binary, server })
//   const login = await app.page('login');           // by window label, or by URL path '/login'
//   await login.evaluate(() => window.__TOVEK__.label);
//   const wins = await app.xwindows();  // [{id, title, x, y, width, height, mapped, states, frameless, fixedSize}]
//   await app.kill();                                // or: const {code} = await app.exited;
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, '../..');
export const buildDir = process.env.TOVEK_BUILD_DIR ? resolve(process.env.TOVEK_BUILD_DIR) : join(repo, 'build');
export const programPath = join(buildDir, 'src/main/tovek');
const run = promisify(execFile);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls fn until it returns a truthy value (returned) or the time is up (throws with message). */
export async function waitFor(fn, { timeout = 15000, interval = 100, message = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${message}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(interval);
  }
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

/** Starts Xvfb on a free display (and openbox on it). Returns {display, stop()}. */
export async function startDisplay({ width = 1280, height = 800, windowManager = true } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((res, rej) => {
    let text = '';
    const timer = setTimeout(() => rej(new Error('Xvfb did not start')), 10000);
    xvfb.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        res(text.trim());
      }
    });
    xvfb.on('exit', (code) => rej(new Error(`Xvfb exited with ${code}`)));
  });
  const display = `:${number}`;
  let wm = null;
  if (windowManager) {
    wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
    // openbox owns the WM_S0 selection once it manages the screen.
    await waitFor(async () => {
      const { stdout } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: { ...process.env, DISPLAY: display } });
      return /window id/.test(stdout);
    }, { timeout: 10000, message: 'openbox' });
  }
  return {
    display,
    async stop() {
      for (const p of [wm, xvfb]) {
        if (p && p.exitCode === null && p.signalCode === null) {
          p.kill('SIGTERM');
          await Promise.race([new Promise((r) => p.once('exit', r)), sleep(3000)]);
          if (p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
        }
      }
    },
  };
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
 * options.binary   another executable (a test build); default build/src/main/tovek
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
  const screen = options.display ?? (await startDisplay(options.screen));
  const port = await freePort();
  const env = {
    ...process.env,
    ...homeEnv(home),
    DISPLAY: screen.display,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    ...(process.getuid && process.getuid() === 0 ? { QTWEBENGINE_DISABLE_SANDBOX: '1' } : {}),
    ...(options.env ?? {}),
  };
  delete env.WAYLAND_DISPLAY;
  const proc = spawn(binary, options.args ?? [], { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let stdout = '';
  let stderr = '';
  proc.stdout.on('data', (d) => (stdout += d));
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((res) => proc.on('exit', (code, signal) => res({ code, signal })));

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
    async kill({ keepHome = !ownHome } = {}) {
      try { app.browser?.disconnect(); } catch { /* gone */ }
      if (app.running) {
        try { process.kill(-proc.pid, 'SIGTERM'); } catch { /* gone */ }
        await Promise.race([exited, sleep(5000)]);
        if (app.running) {
          try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ }
          await Promise.race([exited, sleep(3000)]);
        }
      } else {
        // The program ended by itself; its helper processes go with the group.
        try { process.kill(-proc.pid, 'SIGKILL'); } catch { /* gone */ }
      }
      if (ownDisplay) await screen.stop();
      if (!keepHome) rmSync(home, { recursive: true, force: true });
    },
  };

  if (options.connect === false) return app;
  try {
    await waitFor(async () => {
      if (!app.running) throw new Error(`program exited early: ${stderr}`);
      const r = await fetch(`http://127.0.0.1:${port}/json/version`);
      return r.ok;
    }, { timeout: 30000, message: 'remote debugging' });
    app.browser = await puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null, protocolTimeout: 60000 });
  } catch (e) {
    await app.kill();
    throw e;
  }
  return app;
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

/** The mapped top-level windows that show something (Qt keeps a 1×1 helper window). */
export async function visibleWindows(app) {
  return (await app.xwindows()).filter((w) => w.mapped && w.width > 1 && w.height > 1);
}

/** Starts the development chat server on free ports with test controls: {httpUrl, wsUrl, close()}. */
export async function startDevServer(options = {}) {
  const { startServer } = await import(join(repo, 'tools/devserver/src/server.js'));
  return startServer({ host: '127.0.0.1', httpPort: 0, wsPort: 0, test: true, log: false, ...options });
}
