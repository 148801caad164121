// End-to-end tests of the host's service groups, driven from a page of the real program
// against loopback servers of the tests' own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { launch, programPath, sleep, staysFor, waitFor } from './harness.mjs';
import { peakRssKiB } from './process-stats.mjs';

const run = promisify(execFile);

// ---- loopback servers --------------------------------------------------------------------

const payload = Buffer.alloc(100 * 1024 + 17);
for (let i = 0; i < payload.length; i++) payload[i] = (i * 7 + (i >> 8)) & 0xff;

function httpServer() {
  const uploads = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const url = new URL(req.url, 'http://x');
      if (url.pathname.startsWith('/status/')) {
        const status = Number(url.pathname.slice(8));
        res.writeHead(status, { 'X-Reason': 'because', 'Content-Type': 'text/plain' });
        res.end(`body of ${status}`);
      } else if (url.pathname === '/stall') {
        res.writeHead(200, { 'Content-Length': '1000' });
        res.write('x'.repeat(10));
      } else if (url.pathname === '/upload') {
        uploads.push({ headers: req.headers, body });
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ code: 0, msg: '', data: body.length }));
      } else if (url.pathname === '/file') {
        res.writeHead(200, { 'Content-Length': String(payload.length) });
        res.end(payload);
      } else if (url.pathname === '/endless') {
        // A reply that never ends, written as fast as the program takes it; one body that only
        // the connection's end ends. (Sent in chunks, Qt's HTTP stack buffers it in its own
        // thread ahead of the host's limit: bench/endless measures that.)
        res.useChunkedEncodingByDefault = false;
        res.shouldKeepAlive = false;
        res.writeHead(200, { 'Content-Type': 'application/json', Connection: 'close' });
        const chunk = Buffer.alloc(64 * 1024, 'x');
        const more = () => { while (!res.destroyed && res.write(chunk)); if (!res.destroyed) res.once('drain', more); };
        res.write('{"code":0,"msg":"","data":"');
        more();
      } else if (url.pathname === '/missing') {
        res.writeHead(404, { 'Content-Type': 'text/html' });
        res.end('<html>no such file</html>');
      } else {
        res.writeHead(200, { 'Content-Type': 'application/json', 'X-Echo': 'yes' });
        res.end(JSON.stringify({ method: req.method, target: req.url, headers: req.headers,
                                 body: body.toString('base64') }));
      }
    });
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ url: (p) => `http://127.0.0.1:${server.address().port}${p}`, uploads,
                close: () => { server.closeAllConnections(); server.close(); } })));
}

// A WebSocket server just big enough for the tests: text frames and close frames.
function wsFrame(opcode, payload) {
  const head = payload.length < 126 ? Buffer.from([0x80 | opcode, payload.length])
    : Buffer.from([0x80 | opcode, 126, payload.length >> 8, payload.length & 0xff]);
  return Buffer.concat([head, payload]);
}

function wsServer() {
  const connections = [];
  const server = createServer();
  server.on('upgrade', (req, socket) => {
    const accept = createHash('sha1')
      .update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11')
      .digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n' +
                 `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const conn = {
      url: req.url,
      received: [],
      send: (text) => socket.write(wsFrame(1, Buffer.from(text))),
      // One frame of `size` bytes (opcode 1 text, 2 binary), written as the socket takes it.
      sendLarge: async (opcode, size) => {
        const head = Buffer.alloc(10);
        head[0] = 0x80 | opcode;
        head[1] = 127;
        head.writeBigUInt64BE(BigInt(size), 2);
        socket.write(head);
        const chunk = Buffer.alloc(1 << 20, 'x');
        for (let sent = 0; sent < size && !socket.destroyed; sent += chunk.length) {
          if (!socket.write(chunk.subarray(0, Math.min(chunk.length, size - sent)))) {
            await new Promise((r) => { socket.once('drain', r); socket.once('close', r); });
          }
        }
      },
      close: (code, reason) => {
        const p = Buffer.alloc(2 + Buffer.byteLength(reason));
        p.writeUInt16BE(code);
        p.write(reason, 2);
        socket.write(wsFrame(8, p));
      },
    };
    let buf = Buffer.alloc(0);
    socket.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      while (buf.length >= 2) {
        const op = buf[0] & 0x0f;
        let len = buf[1] & 0x7f;
        let off = 2;
        if (len === 126) { if (buf.length < 4) return; len = buf.readUInt16BE(2); off = 4; }
        const mask = buf[1] & 0x80 ? buf.subarray(off, off + 4) : null;
        if (mask) off += 4;
        if (buf.length < off + len) return;
        const data = Buffer.from(buf.subarray(off, off + len));
        if (mask) for (let i = 0; i < data.length; i++) data[i] ^= mask[i % 4];
        buf = buf.subarray(off + len);
        if (op === 1) conn.received.push(data.toString());
        if (op === 8) socket.end();
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => { conn.closed = true; });
    connections.push(conn);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ url: `ws://127.0.0.1:${server.address().port}/ws?x-token=abc`, connections,
                close: () => { server.closeAllConnections?.(); server.close(); } })));
}

// ---- page helpers ------------------------------------------------------------------------

// Calls a host operation from the page: {ok, value} or {ok: false, error}.
async function invoke(page, cmd, args = {}, options) {
  return page.evaluate(async (cmd, args, options) => {
    try {
      return { ok: true, value: await window.__TOVEK__.invoke(cmd, args, options) };
    } catch (e) {
      return { ok: false, error: typeof e === 'string' ? e : String(e?.message ?? e) };
    }
  }, cmd, args, options);
}

// A channel whose messages the page keeps in window.__got[id].
async function channel(page) {
  return page.evaluate(() => {
    window.__got ??= {};
    const holder = {};
    const id = window.__TOVEK__.transformCallback((m) => holder.list.push(m));
    holder.list = window.__got[id] = [];
    return { __channel: id };
  });
}

async function received(page, ch) {
  return page.evaluate((id) => window.__got[id], ch.__channel);
}

const until = (fn, ms = 10000) => waitFor(fn, { timeout: ms, interval: 50 });


// Answers the file dialog titled `title` by typing a full path into it, or with null by only
// pressing Enter on what it shows.
async function answerDialog(app, title, filePath) {
  const win = (await app.xdotool('search', '--sync', '--name', `^${title}$`)).trim().split('\n')[0];
  await app.xdotool('windowactivate', '--sync', win);
  await waitFor(async () => (await app.xdotool('getwindowfocus')).trim() === win, { message: `the dialog ${title} given the keyboard` });
  if (filePath !== null) {
    await app.xdotool('key', 'ctrl+a');
    await app.xdotool('type', '--delay', '5', filePath);
  }
  await app.xdotool('key', 'Return');
}

async function pick(app, page, op, title, filePath, extra = {}) {
  const answer = invoke(page, `dialog|${op}`, { options: { title, ...extra } });
  await answerDialog(app, title, filePath);
  return answer;
}

// ---- the program -------------------------------------------------------------------------

let http;
let ws;
let app;
let page;
let tmp;
let openerLog;
let executable;

before(async () => {
  http = await httpServer();
  ws = await wsServer();
  tmp = await fs.mkdtemp(path.join(os.tmpdir(), 'tovek-services-'));
  // A stand-in for the desktop's opener, which records what it was asked to open. (Its folder
  // has no space: Qt splits the opener's command line at spaces.)
  const bin = path.join(tmp, 'bin');
  await fs.mkdir(bin);
  openerLog = path.join(tmp, 'opened.txt');
  await fs.writeFile(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openerLog}'\n`,
                     { mode: 0o755 });
  // Run from a folder with a space in its name, for the start-up entry's quoting.
  executable = path.join(tmp, 'my apps', 'tovek');
  await fs.mkdir(path.dirname(executable));
  await fs.copyFile(programPath, executable);
  await fs.chmod(executable, 0o755);
  app = await launch({ binary: executable, env: { PATH: `${bin}:${process.env.PATH}` } });
  page = await app.page('login');
});

after(async () => {
  await app?.kill();
  http?.close();
  ws?.close();
  if (tmp) await fs.rm(tmp, { recursive: true, force: true });
});

// ---- 1. HTTP -----------------------------------------------------------------------------

async function fetch(url, { method = 'GET', headers = [], body = null } = {}) {
  return page.evaluate(async (config) => {
    const t = window.__TOVEK__;
    const fail = (e) => ({ error: typeof e === 'string' ? e : String(e?.message ?? e) });
    let rid;
    try { rid = await t.invoke('http|fetch', { clientConfig: config }); } catch (e) { return fail(e); }
    try {
      const head = await t.invoke('http|fetch_send', { rid });
      const body = await t.invoke('http|fetch_read_body', { rid: head.rid });
      return { head, body: atob(body) };
    } catch (e) { return fail(e); }
  }, { method, url, headers, data: body });
}

test('http: requests, statuses, failures and the scope', async () => {
  const get = await fetch(http.url('/echo?fileName=a%20b.png&targetId=7'),
                          { headers: [['x-token', 'tok'], ['msgId', '42']] });
  assert.equal(get.head.status, 200);
  assert.equal(get.head.statusText, 'OK');
  assert.ok(get.head.headers.some(([n, v]) => n.toLowerCase() === 'x-echo' && v === 'yes'));
  const seen = JSON.parse(get.body);
  assert.equal(seen.method, 'GET');
  assert.equal(seen.target, '/echo?fileName=a%20b.png&targetId=7');
  assert.equal(seen.headers['x-token'], 'tok');
  assert.equal(seen.headers['msgid'], '42');

  const json = await fetch(http.url('/json'), { method: 'POST',
    headers: [['Content-Type', 'application/json']], body: Buffer.from('{"a":"中"}').toString('base64') });
  assert.equal(Buffer.from(JSON.parse(json.body).body, 'base64').toString(), '{"a":"中"}');
  assert.equal(JSON.parse(json.body).headers['content-type'], 'application/json');

  const raw = Buffer.from([...Array(256).keys()]);
  const bytes = await fetch(http.url('/raw'), { method: 'POST', body: raw.toString('base64') });
  assert.deepEqual(Buffer.from(JSON.parse(bytes.body).body, 'base64'), raw);

  for (const status of [404, 500]) {
    const r = await fetch(http.url(`/status/${status}`));
    assert.equal(r.head.status, status);
    assert.equal(r.body, `body of ${status}`);
    assert.ok(r.head.headers.some(([n, v]) => n.toLowerCase() === 'x-reason' && v === 'because'));
  }

  const closed = 'http://127.0.0.1:1/v1/api/x';
  assert.equal((await fetch(closed)).error, `error sending request for url (${closed})`);

  for (const url of ['file:///etc/passwd', 'data:text/plain,hi', 'ws://127.0.0.1:9100/ws']) {
    assert.equal((await fetch(url)).error, `url not allowed on the configured scope: ${url}`);
  }

  // A reply that never ends fails past its limit; the host's memory stays far below what an
  // unbounded read reaches (gigabytes in seconds): the 16 MiB taken, the network thread's buffers
  // and, in the sanitizer build, the allocator's quarantine.
  const peak = peakRssKiB(app.pid);
  const endless = http.url('/endless');
  assert.equal((await fetch(endless)).error, `reply too large for url (${endless}): more than 16777216 bytes`);
  const grown = (peakRssKiB(app.pid) - peak) / 1024;
  assert.ok(grown < 200, `the host's peak memory grew by ${grown.toFixed(0)} MiB`);

  const cancelled = await page.evaluate(async (url) => {
    const t = window.__TOVEK__;
    const rid = await t.invoke('http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null } });
    await t.invoke('http|fetch_send', { rid });
    const body = t.invoke('http|fetch_read_body', { rid }).then(() => 'read', (e) => String(e?.message ?? e));
    await new Promise((r) => setTimeout(r, 200));
    await t.invoke('http|fetch_cancel', { rid });
    return body;
  }, http.url('/stall'));
  assert.match(cancelled, /cancel/);
});

// ---- 2, 3, 5. transfers and files --------------------------------------------------------

test('upload: a picked file goes as the raw body with ordered progress', async () => {
  const file = path.join(tmp, 'upload me.bin');
  await fs.writeFile(file, payload);
  const picked = await pick(app, page, 'open', 'pick-upload', file);
  assert.equal(picked.value.path, file);

  const ch = await channel(page);
  const r = await invoke(page, 'upload|upload', { id: 1, url: http.url('/upload'), filePath: file,
    headers: { msgId: 'm-1', 'x-token': 'secret' }, onProgress: ch });
  assert.ok(r.ok, r.error);
  assert.deepEqual(JSON.parse(r.value), { code: 0, msg: '', data: payload.length });
  const up = http.uploads.at(-1);
  assert.deepEqual(up.body, payload);
  assert.equal(up.headers.msgid, 'm-1');
  assert.equal(up.headers['x-token'], 'secret');
  const progress = await until(async () => {
    const list = await received(page, ch);
    return list.reduce((s, m) => s + m.progress, 0) === payload.length && list;
  });
  let sum = 0;
  for (const m of progress) { sum += m.progress; assert.equal(m.total, sum); }

  const other = path.join(tmp, 'not picked.bin');
  await fs.writeFile(other, 'x');
  const refused = await invoke(page, 'upload|upload', { id: 2, url: http.url('/upload'), filePath: other,
    headers: {}, onProgress: await channel(page) });
  assert.equal(refused.error, `forbidden path: ${other}`);
});

test('download and write: only to the save dialog path', async () => {
  const target = path.join(tmp, 'saved file.bin');
  const saved = await pick(app, page, 'save', 'pick-download', target);
  assert.equal(saved.value, target);

  const ch = await channel(page);
  const r = await invoke(page, 'upload|download', { id: 3, url: http.url('/file'), filePath: target,
    headers: {}, onProgress: ch });
  assert.ok(r.ok, r.error);
  assert.deepEqual(await fs.readFile(target), payload);
  const list = await received(page, ch);
  assert.equal(list.reduce((s, m) => s + m.progress, 0), payload.length);

  // Streamed past the size the page was told: no file, and nothing beside it.
  const sized = path.join(tmp, 'sized.bin');
  await pick(app, page, 'save', 'pick-sized', sized);
  const peak = peakRssKiB(app.pid);
  const endless = await invoke(page, 'upload|download', { id: 5, url: http.url('/endless'), filePath: sized,
    headers: {}, maxBytes: 21, onProgress: await channel(page) });
  assert.equal(endless.error, `reply too large for url (${http.url('/endless')}): more than 21 bytes`);
  await until(async () => !(await fs.readdir(tmp)).some((f) => f.startsWith('sized')), 5000);
  assert.ok((peakRssKiB(app.pid) - peak) / 1024 < 100);

  const missing = path.join(tmp, 'missing.bin');
  await pick(app, page, 'save', 'pick-missing', missing);
  const notFound = await invoke(page, 'upload|download', { id: 4, url: http.url('/missing'),
    filePath: missing, headers: {}, onProgress: await channel(page) });
  assert.equal(notFound.ok, false);
  await assert.rejects(fs.access(missing));

  // fs: stat and write on what was picked, nothing else.
  const stat = await invoke(page, 'fs|stat', { path: target });
  assert.equal(stat.value.size, payload.length);
  assert.equal((await invoke(page, 'fs|stat', { path: '/etc/hostname' })).error,
               'forbidden path: /etc/hostname');
  const bytes = new Uint8Array([1, 2, 3, 250]);
  const write = await page.evaluate(async (p, b) => {
    try { await window.__TOVEK__.invoke('fs|write_file', new Uint8Array(b), { headers: { path: encodeURIComponent(p) } }); return 'ok'; }
    catch (e) { return String(e?.message ?? e); }
  }, target, [...bytes]);
  assert.equal(write, 'ok');
  assert.deepEqual([...await fs.readFile(target)], [...bytes]);
  // Anywhere else is refused, the application's own data folder included.
  const dataDir = path.join(app.home, '.local', 'share', 'com.velumo');
  await fs.mkdir(dataDir, { recursive: true });
  for (const elsewhere of [path.join(tmp, 'elsewhere.bin'), path.join(dataDir, 'x.bin')]) {
    const refused = await page.evaluate(async (p) => {
      try { await window.__TOVEK__.invoke('fs|write_file', new Uint8Array([1]), { headers: { path: encodeURIComponent(p) } }); return 'ok'; }
      catch (e) { return String(e?.message ?? e); }
    }, elsewhere);
    assert.equal(refused, `forbidden path: ${elsewhere}`);
    await assert.rejects(fs.access(elsewhere));
  }
});

test('save dialog: a proposed name opens where the user saved last, as its last segment only', async () => {
  const chosen = path.join(tmp, 'chosen');
  await fs.mkdir(chosen);
  const first = path.join(chosen, 'first.bin');
  assert.equal((await pick(app, page, 'save', 'pick-folder', first)).value, first);
  for (const [proposed, extension, name] of [
    ['~/.config/autostart/x.desktop', 'desktop', 'x.desktop'],
    ['../../x.sh', 'sh', 'x.sh'],
    ['.ssh/authorized_keys', null, 'authorized_keys'],
    ['.bashrc', 'bashrc', 'bashrc'],
    // 95 characters, 275 bytes: past what a file name may hold, cut between characters.
    ['报告'.repeat(45) + '1.pdf', 'pdf', '报告'.repeat(41) + '报.pdf'],
  ]) {
    const filters = extension ? [{ name: '文件', extensions: [extension] }] : [];
    // The user presses Enter on what the dialog shows.
    const saved = await pick(app, page, 'save', `propose-${name}`, null, { defaultPath: proposed, filters });
    assert.equal(saved.value, path.join(chosen, name), proposed);
  }
});

// ---- 4. WebSocket ------------------------------------------------------------------------

test('websocket: ordered frames, heartbeat, close, independence', async () => {
  const chA = await channel(page);
  const a = await invoke(page, 'websocket|connect', { url: ws.url, onMessage: chA, config: {} });
  assert.ok(a.ok, a.error);
  const connA = await until(() => ws.connections[0]);
  const chB = await channel(page);
  const b = await invoke(page, 'websocket|connect', { url: ws.url, onMessage: chB, config: {} });
  assert.ok(b.ok, b.error);
  const connB = await until(() => ws.connections[1]);

  for (const t of ['one', 'two', 'three']) connA.send(t);
  connB.send('to b');
  await until(async () => (await received(page, chA)).length === 3);
  assert.deepEqual(await received(page, chA), ['one', 'two', 'three'].map((data) => ({ type: 'Text', data })));

  assert.ok((await invoke(page, 'websocket|send', { id: a.value, message: { type: 'Text', data: 'heart' } })).ok);
  await until(() => connA.received.length === 1);
  assert.deepEqual(connA.received, ['heart']);

  connA.close(4000, 'bye');
  await until(async () => (await received(page, chA)).length === 4);
  assert.deepEqual((await received(page, chA))[3], { type: 'Close', data: { code: 4000, reason: 'bye' } });
  assert.deepEqual(await received(page, chB), [{ type: 'Text', data: 'to b' }]);
  assert.ok((await invoke(page, 'websocket|send', { id: b.value, message: { type: 'Text', data: 'heart' } })).ok);
  await until(() => connB.received.length === 1);

  const unknown = await invoke(page, 'websocket|send', { id: 987654, message: { type: 'Text', data: 'x' } });
  assert.equal(unknown.ok, false);
});

test('websocket: a frame over the size limit ends the connection and the host stays small', async () => {
  for (const [kind, opcode] of [['binary', 2], ['text', 1]]) {
    const ch = await channel(page);
    const before = ws.connections.length;
    const c = await invoke(page, 'websocket|connect', { url: ws.url, onMessage: ch, config: {} });
    assert.ok(c.ok, c.error);
    const conn = await until(() => ws.connections[before]);
    const peak = peakRssKiB(app.pid);
    await conn.sendLarge(opcode, 96 * 1024 * 1024);
    const heard = await until(async () => (await received(page, ch)).at(-1), 60000);
    // Told as a loss (a close or the error), which the page answers by reconnecting.
    assert.ok(typeof heard === 'string' || heard.type === 'Close', `${kind}: ${JSON.stringify(heard).slice(0, 200)}`);
    assert.equal((await received(page, ch)).length, 1, kind);
    await until(() => conn.closed, 20000);
    const grown = (peakRssKiB(app.pid) - peak) / 1024;
    assert.ok(grown < 64, `${kind}: the host's peak memory grew by ${grown.toFixed(0)} MiB`);
    assert.equal((await invoke(page, 'websocket|send', { id: c.value, message: { type: 'Text', data: 'x' } })).ok, false);
  }
});

// ---- 6. global shortcuts -----------------------------------------------------------------

// Only the home window binds shortcuts and switches the start-up entry (its settings pane).
async function openHome() {
  assert.ok((await invoke(page, 'webview|create_webview_window',
    { options: { label: 'home', url: '/probe', width: 300, height: 200 } })).ok);
  return app.waitForWindow('home');
}

async function closeHome() {
  await invoke(page, 'window|close', { label: 'home' });
  await until(async () => !(await page.evaluate(() => window.__TOVEK__.windows())).includes('home'));
}

test('global shortcuts: press and release, duplicates, release with the page', async () => {
  const refused = await invoke(page, 'global-shortcut|register', { shortcuts: ['Ctrl+Alt+K'], handler: await channel(page) });
  assert.equal(refused.error, 'Command global-shortcut|register not allowed by ACL');

  let home = await openHome();
  const ch = await channel(home);
  assert.ok((await invoke(home, 'global-shortcut|register', { shortcuts: ['Ctrl+Alt+K'], handler: ch })).ok);
  await app.xdotool('key', 'ctrl+alt+k');
  const events = await until(async () => { const l = await received(home, ch); return l.length >= 2 && l; });
  assert.deepEqual(events.map((e) => e.state), ['Pressed', 'Released']);
  assert.equal(events[0].shortcut, 'Ctrl+Alt+K');

  const again = await invoke(home, 'global-shortcut|register', { shortcuts: ['Ctrl+Alt+K'], handler: await channel(home) });
  assert.equal(again.error, 'HotKey already registerd: Ctrl+Alt+K');

  assert.ok((await invoke(home, 'global-shortcut|unregister', { shortcuts: ['Ctrl+Alt+K'] })).ok);
  await app.xdotool('key', 'ctrl+alt+k');
  await staysFor(400, async () => (await received(home, ch)).length === 2, { message: 'nothing from a released shortcut' });

  // The window registers, then goes away: the shortcut is free again for the next home window.
  assert.ok((await invoke(home, 'global-shortcut|register', { shortcuts: ['Ctrl+Alt+K'], handler: await channel(home) })).ok);
  await closeHome();
  home = await openHome();
  const ch2 = await channel(home);
  assert.ok((await invoke(home, 'global-shortcut|register', { shortcuts: ['Ctrl+Alt+K'], handler: ch2 })).ok);
  await app.xdotool('key', 'ctrl+alt+k');
  await until(async () => (await received(home, ch2)).length >= 2);

  for (const [text, ok] of [['CommandOrControl+Shift+ArrowUp', true], ['Option+F12', true],
                            ['Meta+K', false], ['Ctrl+Alt', false], ['Ctrl+K+J', false]]) {
    const r = await invoke(home, 'global-shortcut|register', { shortcuts: [text], handler: await channel(home) });
    assert.equal(r.ok, ok, `${text}: ${r.error}`);
  }
  await closeHome();
});

// ---- 7. autostart ------------------------------------------------------------------------

test('autostart: entry with the quoted path, disable twice, only from the home window', async () => {
  const entry = path.join(app.home, '.config', 'autostart', '托维.desktop');
  assert.equal((await invoke(page, 'autostart|enable')).error, 'Command autostart|enable not allowed by ACL');
  await assert.rejects(fs.access(entry));
  const home = await openHome();
  assert.ok((await invoke(home, 'autostart|enable')).ok);
  const text = await fs.readFile(entry, 'utf8');
  const exec = text.split('\n').find((l) => l.startsWith('Exec='));
  assert.equal(exec, `Exec="${executable}" --flag1`);
  assert.match(text, /\nX-GNOME-Autostart-enabled=true\n/);
  assert.ok((await invoke(home, 'autostart|disable')).ok);
  await assert.rejects(fs.access(entry));
  assert.equal((await invoke(home, 'autostart|disable')).ok, false);
  await closeHome();
});

// ---- 8. shell ----------------------------------------------------------------------------

test('shell: a target _blank web link opens with the system, a file link does not', async () => {
  const click = (href) => page.evaluate((href) => {
    const a = document.createElement('a');
    a.href = href;
    a.target = '_blank';
    a.textContent = 'link';
    document.body.appendChild(a);
    a.click();
    a.remove();
  }, href);
  await click('https://example.com/path?q=1');
  const log = await until(async () => (await fs.readFile(openerLog, 'utf8').catch(() => '')) || null);
  assert.equal(log, 'https://example.com/path?q=1\n');
  await click('file:///etc/passwd');
  await staysFor(500, async () => (await fs.readFile(openerLog, 'utf8')) === 'https://example.com/path?q=1\n', { message: 'nothing more opened' });
});
