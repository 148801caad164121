// HTTP API, media serving and the WebSocket push channel of the development
// chat server. startServer() is used by the command line and by test harnesses.
import fs from 'node:fs';
import http from 'node:http';
import { once } from 'node:events';
import { WebSocketServer } from 'ws';
import { State, Renderer, JsonList, portraitSvg, PORTRAIT_COUNT, NOTICE_SVG } from './state.js';
import { MediaStore } from './media.js';
import { ROUTES, ApiError, newToken } from './routes.js';
import { loadOrCreateKey, publicKeyPem, hashPassword } from './rsa.js';
import { seedDemo } from './seed.js';
import { burst, storm } from './burst.js';
import { Store } from './store.js';
import { hostileControl } from './hostile.js';
import { FaultTable } from './faults.js';

const JSON_LIMIT = 1024 * 1024;
const DRAIN_LIMIT = 64 * 1024 * 1024;
const JSON_TYPE = /^application\/json\s*(;|$)/i;
// A request must send its headers, and all of its body, within these bounds.
const HEADERS_TIMEOUT = 10_000;
const REQUEST_TIMEOUT = 120_000;
const UPLOAD_LIMIT = 200 * 1024 * 1024;
const REQUEST_LOG_LIMIT = 1000;
const TEST_PREFIX = '/__test/';
const SENT = Symbol('sent');

const STATIC = new Map([
  ['/static/notice.svg', NOTICE_SVG],
  ...Array.from({ length: PORTRAIT_COUNT }, (_, k) => [`/static/portrait-${k}.svg`, portraitSvg(k)]),
]);

function compileRoutes() {
  return ROUTES.map(([method, pattern, handler, opts = {}]) => {
    const parts = pattern.split('/');
    return { method, pattern, parts, handler, auth: opts.auth !== false, raw: Boolean(opts.raw) };
  });
}

function matchRoute(routes, method, pathname) {
  const segs = pathname.split('/');
  let pathMatched = false;
  for (const r of routes) {
    if (r.parts.length !== segs.length) continue;
    const params = {};
    let ok = true;
    for (let i = 0; i < segs.length && ok; i++) {
      if (r.parts[i].startsWith(':')) {
        if (!segs[i]) ok = false;
        else params[r.parts[i].slice(1)] = segs[i];
      } else if (r.parts[i] !== segs[i]) ok = false;
    }
    if (!ok) continue;
    pathMatched = true;
    if (r.method === method) return { route: r, params };
  }
  return { route: null, pathMatched };
}

// Host header as a base address for the URLs in records; a malformed one
// falls back to the listen address.
function hostnameOf(hostHeader) {
  if (typeof hostHeader !== 'string' || !/^(\[[0-9a-fA-F:.]+\]|[A-Za-z0-9.-]+)(:\d{1,5})?$/.test(hostHeader)) return null;
  return hostHeader.startsWith('[') ? hostHeader.slice(0, hostHeader.indexOf(']') + 1) : hostHeader.split(':')[0];
}

function formatHost(h) {
  return h.includes(':') && !h.startsWith('[') ? `[${h}]` : h;
}

export async function startServer(options = {}) {
  const opts = {
    host: '127.0.0.1', httpPort: 9200, wsPort: 9100, seed: null, test: false, keyFile: null,
    allowOrigins: ['tovek://app'], log: false, ...options,
  };
  if (!opts.keyFile && typeof options.key === 'string') opts.keyFile = options.key;
  const log = typeof opts.log === 'function' ? opts.log : opts.log ? (line) => console.log(line) : () => {};
  const key = opts.privateKey || loadOrCreateKey(opts.keyFile);
  const publicKey = publicKeyPem(key);
  const state = new State();
  const media = new MediaStore(opts.uploadLimit || UPLOAD_LIMIT);
  // dataFile: keep the data in that SQLite file (seeded only when new); without it, in memory.
  const dataFile = opts.dataFile ?? opts.data ?? null;
  let store = null;
  if (dataFile) {
    try {
      store = new Store(dataFile);
    } catch (err) {
      media.destroy();
      throw err;
    }
  }
  const routes = compileRoutes();
  const sockets = new Map(); // user id -> Set(ws)
  const faults = []; // {path, count, status, code, msg, stallMs}
  const faultTable = new FaultTable(); // 500s, bodies that are no JSON, stalls, cut connections
  let requestLog = [];
  let requestCounts = new Map(); // path -> API requests since the last clear (the log keeps only the last ones)
  let httpPort = 0;
  let wsPort = 0;

  // publicHost: the host name that media addresses carry whatever name the request reached us
  // by (clients that call the API at one name and load pictures and voice at another).
  if (opts.publicHost != null && hostnameOf(opts.publicHost) !== opts.publicHost) throw new Error(`bad publicHost: ${opts.publicHost}`);
  const listenBase = () => `http://${formatHost(opts.host === '0.0.0.0' || opts.host === '::' ? '127.0.0.1' : opts.host)}:${httpPort}`;
  const baseFromHost = (hostHeader) => {
    const h = opts.publicHost ?? hostnameOf(hostHeader);
    return h ? `http://${h}:${httpPort}` : listenBase();
  };

  // A web page the user visits can reach a loopback server through a name of its own that it
  // re-points at 127.0.0.1 (DNS rebinding); its requests then carry that name. Only the names
  // this server is known by are answered: loopback, the address it listens on and the public
  // host name. An address in figures cannot be re-pointed, so a server listening on every
  // address also answers each of its addresses.
  const wildcard = opts.host === '0.0.0.0' || opts.host === '::';
  const knownHosts = new Set(['127.0.0.1', 'localhost', '[::1]', formatHost(opts.host), opts.publicHost].filter(Boolean).map((h) => h.toLowerCase()));
  function hostAllowed(hostHeader) {
    const h = hostnameOf(hostHeader)?.toLowerCase();
    if (!h) return false;
    if (knownHosts.has(h)) return true;
    return wildcard && (/^\d{1,3}(\.\d{1,3}){3}$/.test(h) || h.startsWith('['));
  }
  function refuseHost(res) {
    res.writeHead(403, { 'Content-Type': 'text/plain; charset=utf-8', Connection: 'close' });
    res.end('unknown host');
  }

  function originAllowed(origin) {
    if (!origin) return false;
    if (opts.allowOrigins.includes(origin)) return true;
    return /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/.test(origin);
  }

  // Every answer depends on the Origin it came with: a cache must not hand one origin's answer
  // to another.
  function corsHeaders(req) {
    const origin = req.headers.origin;
    if (!originAllowed(origin)) return { Vary: 'Origin' };
    return {
      'Access-Control-Allow-Origin': origin,
      'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
      'Access-Control-Allow-Headers': 'x-token, content-type, name, type, size, msgId, talkId',
      'Access-Control-Max-Age': '600',
      Vary: 'Origin',
    };
  }

  // ---- pushes --------------------------------------------------------------

  function pushFrame(userId, frame, exceptToken) {
    let n = 0;
    for (const ws of sockets.get(userId) || []) {
      if (exceptToken && ws.token === exceptToken) continue;
      if (ws.readyState !== ws.OPEN) continue;
      const content = typeof frame === 'function' ? frame(ws) : frame;
      ws.send(typeof content === 'string' ? content : JSON.stringify(content));
      n += 1;
    }
    return n;
  }

  // A message (or its retraction) goes to the receiver and to the sender's
  // other sessions, rendered with the base each socket reached us on.
  function pushMessage(msg, senderToken) {
    const frame = (ws) => ({ type: 'msg', content: new Renderer(state, media, ws.base).message(msg) });
    const n = pushFrame(msg.toId, frame);
    pushFrame(msg.fromId, frame, senderToken);
    return n;
  }

  function dropSockets(filter = () => true) {
    let n = 0;
    for (const set of sockets.values()) {
      for (const ws of set) {
        if (filter(ws)) {
          ws.terminate();
          n += 1;
        }
      }
    }
    return n;
  }

  function issueToken(userId) {
    const token = newToken();
    state.tokens.set(token, userId);
    return token;
  }

  async function createUser({ account, password, name }) {
    if (typeof account !== 'string' || !account || state.userByAccount(account)) throw new ApiError(409, `账号不可用: ${account}`);
    const pwHash = await hashPassword(typeof password === 'string' ? password : '123456');
    return state.addUser({ account, name: typeof name === 'string' && name ? name : account, pwHash });
  }

  async function applySeed(seed) {
    if (!seed) return;
    if (seed !== 'demo') throw new Error(`unknown seed: ${seed}`);
    await seedDemo({ state, media, createUser });
  }

  // ---- responses -----------------------------------------------------------

  // Every answer is written after the data is saved: what a client was told is done survives a
  // hard kill. A save that fails turns the answer into an error.
  function persist() {
    if (!store) return true;
    try {
      store.save(state, media);
      return true;
    } catch (err) {
      console.error(`devserver: cannot save to ${dataFile}: ${err?.message || err}`);
      return false;
    }
  }

  function sendJson(res, req, status, body) {
    if (!persist()) {
      status = 500;
      body = { code: 500, msg: '服务器内部错误: 数据未能保存', data: null };
    }
    // Encoded once: measuring the text and then writing it would encode a large list twice.
    const bytes = replyBytes(body);
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': bytes.length, ...corsHeaders(req) });
    res.end(bytes);
  }

  /** A reply's bytes. A list whose items are encoded already goes in as they are, where
   * JSON.stringify would have put it (the envelope's last field), in one copy. */
  function replyBytes(body) {
    if (!(body.data instanceof JsonList)) return Buffer.from(JSON.stringify(body));
    const head = Buffer.from(JSON.stringify({ ...body, data: null }).slice(0, -'null}'.length) + '[');
    const { parts } = body.data;
    let size = head.length + Math.max(parts.length - 1, 0) + 2; // the commas, "]" and "}"
    for (const p of parts) size += p.length;
    const out = Buffer.allocUnsafe(size);
    out.set(head, 0);
    let at = head.length;
    // set, not copy: ten thousand small copies cost far less without a call into C++ each.
    for (let i = 0; i < parts.length; i++) {
      if (i > 0) out[at++] = 0x2c; // ,
      out.set(parts[i], at);
      at += parts[i].length;
    }
    out[at++] = 0x5d; // ]
    out[at++] = 0x7d; // }
    return out;
  }

  function sendEnvelope(res, req, code, msg, data = null) {
    sendJson(res, req, 200, { code, msg, data });
  }

  function sendMediaItem(req, res, mediaId, { download = false } = {}) {
    const item = media.get(mediaId);
    if (!item) {
      res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8', ...corsHeaders(req) });
      res.end('not found');
      return;
    }
    const headers = {
      'Content-Type': item.type,
      'Content-Length': item.size,
      'X-Content-Type-Options': 'nosniff',
      // Uploaded SVG or HTML must never run as a page of ours.
      'Content-Security-Policy': "default-src 'none'; style-src 'unsafe-inline'; sandbox",
      'Cache-Control': 'private, max-age=3600',
      ...corsHeaders(req),
    };
    if (download) headers['Content-Disposition'] = `attachment; filename*=UTF-8''${encodeURIComponent(item.name)}`;
    res.writeHead(200, headers);
    if (req.method === 'HEAD') return res.end();
    fs.createReadStream(item.file).pipe(res);
  }

  // A JSON body: only with a JSON content type, at most JSON_LIMIT bytes. An oversize body is
  // read to its end (up to DRAIN_LIMIT) so that the client gets the 413, not a reset.
  async function readJsonBody(req) {
    const hasBody = Number(req.headers['content-length'] || 0) > 0 || req.headers['transfer-encoding'] !== undefined;
    if (hasBody && !JSON_TYPE.test(req.headers['content-type'] || '')) throw new ApiError(415, '请求格式错误: 需要 application/json');
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      if (size > DRAIN_LIMIT) break;
      if (size <= JSON_LIMIT) chunks.push(chunk);
    }
    if (size > JSON_LIMIT) throw new ApiError(413, '请求体过大');
    const text = Buffer.concat(chunks).toString('utf8');
    return { text, size };
  }

  // The answer to a refused request: 413 as a status of its own (the client must not retry it
  // as a business error), every other ApiError as an envelope.
  function sendApiError(res, req, err) {
    if (!req.complete) req.resume();
    if (err.code === 413) return sendJson(res, req, 413, { code: 413, msg: err.message, data: null });
    return sendEnvelope(res, req, err.code, err.message);
  }

  // ---- test controls -------------------------------------------------------

  async function handleTestControl(req, res, pathname, url) {
    const name = pathname.slice(TEST_PREFIX.length);
    let body = {};
    if (req.method === 'POST') {
      let text;
      try {
        ({ text } = await readJsonBody(req));
      } catch (err) {
        if (err instanceof ApiError) return sendApiError(res, req, err);
        throw err;
      }
      try {
        body = text ? JSON.parse(text) : {};
      } catch {
        return sendEnvelope(res, req, 400, '请求格式错误');
      }
    }
    const ok = (data = null) => sendEnvelope(res, req, 0, 'success', data);
    const base = baseFromHost(req.headers.host);
    switch (`${req.method} ${name}`) {
      case 'POST reset': {
        dropSockets();
        state.reset();
        media.clear();
        faults.length = 0;
        faultTable.clear();
        requestLog = [];
        requestCounts = new Map();
        await applySeed(body.seed ?? null);
        return ok();
      }
      case 'POST users': {
        const list = Array.isArray(body.users) ? body.users : [body];
        const out = [];
        for (const u of list) {
          const user = await createUser(u);
          out.push({ id: user.id, account: user.account, name: user.name, token: issueToken(user.id) });
        }
        return ok(Array.isArray(body.users) ? out : out[0]);
      }
      case 'POST token': {
        const user = state.users.get(String(body.userId)) || state.userByAccount(body.account);
        if (!user) return sendEnvelope(res, req, 404, '用户不存在');
        return ok({ id: user.id, token: issueToken(user.id) });
      }
      case 'POST revoke': {
        // The user's sessions end, as a server that revokes them or lost its data would end them:
        // every later call with their tokens is refused. Open sockets stay unless dropSockets.
        const uid = String(body.userId ?? '');
        if (!state.users.has(uid)) return sendEnvelope(res, req, 404, '用户不存在');
        let revoked = 0;
        for (const [token, owner] of state.tokens) {
          if (owner !== uid) continue;
          state.tokens.delete(token);
          revoked += 1;
        }
        const dropped = body.dropSockets === true ? dropSockets((ws) => ws.userId === uid) : 0;
        return ok({ revoked, dropped });
      }
      case 'POST friends': {
        const pairs = Array.isArray(body.pairs) ? body.pairs : [[body.a, body.b]];
        for (const [a, b] of pairs) {
          if (!state.users.has(String(a)) || !state.users.has(String(b)) || String(a) === String(b)) {
            return sendEnvelope(res, req, 400, `无效的好友对: ${a}, ${b}`);
          }
          state.makeFriends(String(a), String(b));
        }
        return ok();
      }
      case 'POST notice': {
        const n = { id: state.nextId(), userId: String(body.userId), createTime: new Date().toISOString(), text: String(body.text ?? ''), img: body.img || null, read: false };
        if (!state.users.has(n.userId)) return sendEnvelope(res, req, 404, '用户不存在');
        state.systemNotices.push(n);
        pushFrame(n.userId, (ws) => ({ type: 'notify', content: new Renderer(state, media, ws.base).systemNotification(n) }));
        return ok({ id: n.id });
      }
      case 'POST messages': {
        // History without pushes: `count` text messages from one user to another.
        const from = String(body.from ?? '');
        const to = String(body.to ?? '');
        const count = Number.isInteger(body.count) && body.count > 0 && body.count <= 10000 ? body.count : 1;
        if (!state.users.has(from) || !state.users.has(to) || from === to) return sendEnvelope(res, req, 400, '无效的用户');
        let last = null;
        for (let i = 1; i <= count; i++) last = state.addMessage(from, to, 'text', `${body.text ?? '消息'} ${i}`);
        return ok({ lastId: last.id });
      }
      case 'POST push': {
        const frame = body.frame;
        if (frame === undefined) return sendEnvelope(res, req, 400, '缺少 frame');
        return ok({ delivered: pushFrame(String(body.userId), frame) });
      }
      case 'POST fail': {
        if (typeof body.path !== 'string' || !body.path.startsWith('/')) return sendEnvelope(res, req, 400, '缺少 path');
        const f = {
          path: body.path,
          method: typeof body.method === 'string' ? body.method.toUpperCase() : null,
          count: Number.isInteger(body.count) && body.count > 0 ? body.count : 1,
          status: Number.isInteger(body.status) ? body.status : null,
          code: Number.isInteger(body.code) ? body.code : null,
          msg: typeof body.msg === 'string' ? body.msg : '模拟的失败',
          stallMs: Number.isInteger(body.stallMs) && body.stallMs > 0 ? body.stallMs : 0,
        };
        faults.push(f);
        return ok();
      }
      case 'POST clear-faults':
        faults.length = 0;
        return ok();
      case 'POST drop-ws':
        return ok({ dropped: dropSockets() });
      case 'GET requests': {
        const p = url.searchParams.get('path');
        return ok(requestLog.filter((r) => !p || r.path === p));
      }
      case 'POST clear-requests':
        requestLog = [];
        requestCounts = new Map();
        return ok();
      case 'GET request-counts':
        return ok(Object.fromEntries(requestCounts));
      case 'POST burst': {
        try {
          return ok(burst(state, (msg) => pushMessage(msg), body));
        } catch (err) {
          if (err instanceof ApiError) return sendEnvelope(res, req, err.code, err.message);
          throw err;
        }
      }
      case 'POST storm': {
        try {
          return ok(await storm(state, (msg) => pushMessage(msg), body));
        } catch (err) {
          if (err instanceof ApiError) return sendEnvelope(res, req, err.code, err.message);
          throw err;
        }
      }
      case 'GET sockets':
        return ok(Object.fromEntries([...sockets].map(([uid, set]) => [uid, set.size])));
      default: {
        if (req.method === 'POST' && name.startsWith('hostile/')) {
          const pushNotice = (userId, r) => pushFrame(userId, (ws) => ({ type: 'notify', content: new Renderer(state, media, ws.base).friendNotification(r) }));
          try {
            const data = hostileControl(name.slice('hostile/'.length), body, { state, media, pushMessage: (msg) => pushMessage(msg), pushNotice });
            if (data !== undefined) return ok(data);
          } catch (err) {
            if (err instanceof ApiError) return sendEnvelope(res, req, err.code, err.message);
            throw err;
          }
        }
        return sendJson(res, req, 404, { code: 404, msg: '接口不存在', data: null });
      }
    }
  }

  function takeFault(method, pathname) {
    const i = faults.findIndex((f) => (f.path.endsWith('*') ? pathname.startsWith(f.path.slice(0, -1)) : f.path === pathname) && (!f.method || f.method === method));
    if (i < 0) return null;
    const f = faults[i];
    f.count -= 1;
    if (f.count <= 0) faults.splice(i, 1);
    return f;
  }

  // ---- request handling ----------------------------------------------------

  async function handle(req, res) {
    const url = new URL(req.url, 'http://x');
    const pathname = url.pathname;
    const method = req.method;

    if (method === 'OPTIONS') {
      res.writeHead(204, corsHeaders(req));
      return res.end();
    }
    if (opts.test && pathname === TEST_PREFIX + 'faults') return faultTable.control(req, (status, body) => sendJson(res, req, status, body));
    if (opts.test && pathname.startsWith(TEST_PREFIX)) return handleTestControl(req, res, pathname, url);
    if (opts.test && (await faultTable.intercept(req, res, method, pathname))) return;

    if ((method === 'GET' || method === 'HEAD') && STATIC.has(pathname)) {
      const body = STATIC.get(pathname);
      res.writeHead(200, { 'Content-Type': 'image/svg+xml', 'Content-Length': Buffer.byteLength(body), 'X-Content-Type-Options': 'nosniff', ...corsHeaders(req) });
      return res.end(method === 'HEAD' ? undefined : body);
    }
    const mediaMatch = /^\/media\/([0-9a-f]{32})\/[^/]+$/.exec(pathname);
    if ((method === 'GET' || method === 'HEAD') && mediaMatch) return sendMediaItem(req, res, mediaMatch[1]);

    const { route, params, pathMatched } = matchRoute(routes, method, pathname);
    if (!route) {
      req.resume();
      return sendJson(res, req, pathMatched ? 405 : 404, { code: pathMatched ? 405 : 404, msg: '接口不存在', data: null });
    }

    const entry = { time: new Date().toISOString(), method, path: pathname, query: Object.fromEntries(url.searchParams), headers: { ...req.headers }, body: null };
    if (opts.test) {
      requestLog.push(entry);
      if (requestLog.length > REQUEST_LOG_LIMIT) requestLog.shift();
      requestCounts.set(pathname, (requestCounts.get(pathname) ?? 0) + 1);
    }

    const fault = opts.test ? takeFault(method, pathname) : null;
    if (fault?.stallMs) await new Promise((r) => setTimeout(r, fault.stallMs));
    if (fault && (fault.status || fault.code !== null)) {
      req.resume();
      if (fault.status && fault.status !== 200) return sendJson(res, req, fault.status, { code: fault.status, msg: fault.msg, data: null });
      return sendEnvelope(res, req, fault.code, fault.msg);
    }

    const ctx = {
      state, media, key, publicKey, params: {}, query: entry.query, body: undefined, user: null, token: null, SENT,
      r: new Renderer(state, media, baseFromHost(req.headers.host)),
      header: (n) => {
        const v = req.headers[n];
        return Array.isArray(v) ? v[0] : v;
      },
      uploadName: () => {
        const raw = ctx.header('name');
        if (typeof raw !== 'string' || !raw) return null;
        let name = raw;
        try {
          name = decodeURIComponent(raw);
        } catch { /* a name that was sent unencoded */ }
        name = name.replace(/^.*[\\/]/, '').slice(0, 255);
        return name || null;
      },
      issueToken,
      push: (userId, frame) => pushFrame(userId, frame),
      pushMessage: (msg) => pushMessage(msg, ctx.token),
      receiveUpload: async (mediaId, name, type) => {
        const declared = ctx.header('size');
        let expected = null;
        if (declared !== undefined) {
          expected = Number(String(declared).trim());
          if (!Number.isSafeInteger(expected) || expected < 0) throw new ApiError(400, '参数错误: size');
        }
        try {
          entry.body = await media.putStream(mediaId, name, type, req, expected);
        } catch (err) {
          if (err?.tooLarge) throw new ApiError(413, '文件过大');
          if (err?.sizeMismatch) throw new ApiError(400, `文件大小不符: 收到 ${err.size} 字节`);
          throw err;
        }
      },
      sendMedia: (mediaId, o) => sendMediaItem(req, res, mediaId, o),
    };

    try {
      for (const [k, v] of Object.entries(params)) {
        try {
          ctx.params[k] = decodeURIComponent(v);
        } catch {
          throw new ApiError(400, '参数错误');
        }
      }
      if (route.auth) {
        const token = ctx.header('x-token');
        const uid = token ? state.tokens.get(token) : undefined;
        if (!uid || !state.users.has(uid)) throw new ApiError(401, '请先登录');
        ctx.token = token;
        ctx.user = state.users.get(uid);
      }
      if (!route.raw && method === 'POST') {
        const { text } = await readJsonBody(req);
        entry.body = text;
        try {
          ctx.body = text ? JSON.parse(text) : {};
        } catch {
          throw new ApiError(400, '请求格式错误');
        }
      } else if (!route.raw) {
        req.resume();
      }
      const data = await route.handler(ctx);
      if (data === SENT) return;
      sendEnvelope(res, req, 0, 'success', data);
    } catch (err) {
      if (err instanceof ApiError) return sendApiError(res, req, err);
      if (!req.complete) req.resume();
      console.error(`devserver: ${method} ${pathname}: ${err?.stack || err}`);
      if (!res.headersSent) sendJson(res, req, 500, { code: 500, msg: '服务器内部错误', data: null });
      else res.destroy();
    }
  }

  const requestTimeout = opts.requestTimeoutMs ?? REQUEST_TIMEOUT;
  const timeouts = {
    requestTimeout,
    headersTimeout: Math.min(HEADERS_TIMEOUT, requestTimeout),
    connectionsCheckingInterval: Math.min(1000, requestTimeout),
  };
  const httpServer = http.createServer(timeouts, (req, res) => {
    const pathname = (req.url || '').split('?')[0];
    res.on('finish', () => log(`${req.method} ${pathname} ${res.statusCode}`));
    if (!hostAllowed(req.headers.host)) return refuseHost(res);
    handle(req, res).catch((err) => {
      // A request the client (or a time-out) cut off has nobody left to answer.
      if (req.destroyed && !req.complete) return;
      console.error(`devserver: ${err?.stack || err}`);
      if (!res.headersSent) {
        res.writeHead(500);
        res.end();
      }
    });
  });

  // ---- WebSocket -------------------------------------------------------------

  const wsHttp = http.createServer(timeouts, (req, res) => {
    if (!hostAllowed(req.headers.host)) return refuseHost(res);
    res.writeHead(426, { 'Content-Type': 'text/plain' });
    res.end('WebSocket only');
  });
  const wss = new WebSocketServer({ noServer: true, maxPayload: 64 * 1024 });
  wsHttp.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://x');
    if (!hostAllowed(req.headers.host)) {
      log(`WS ${url.pathname} 403`);
      socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    if (url.pathname !== '/ws') {
      log(`WS ${url.pathname} 404`);
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      const token = url.searchParams.get('x-token');
      const uid = token ? state.tokens.get(token) : undefined;
      if (!uid || !state.users.has(uid)) {
        log('WS /ws closed: invalid token');
        ws.close(4001, 'invalid token');
        return;
      }
      log('WS /ws 101');
      ws.token = token;
      ws.userId = uid;
      ws.base = baseFromHost(req.headers.host);
      if (!sockets.has(uid)) sockets.set(uid, new Set());
      sockets.get(uid).add(ws);
      // The client's heartbeat is the text "heart"; it needs no answer.
      ws.on('message', () => {});
      ws.on('close', () => {
        const set = sockets.get(uid);
        set?.delete(ws);
        if (set?.size === 0) sockets.delete(uid);
      });
      ws.on('error', () => {});
    });
  });

  try {
    if (store && !store.isNew) store.load(state, media);
    else await applySeed(opts.seed);
    if (store) store.save(state, media);
  } catch (err) {
    store?.close();
    media.destroy();
    throw err;
  }

  httpServer.listen(opts.httpPort, opts.host);
  try {
    await once(httpServer, 'listening');
  } catch (err) {
    store?.close();
    throw err;
  }
  httpPort = httpServer.address().port;
  wsHttp.listen(opts.wsPort, opts.host);
  try {
    await once(wsHttp, 'listening');
  } catch (err) {
    httpServer.close();
    store?.close();
    throw err;
  }
  wsPort = wsHttp.address().port;

  const hostText = formatHost(opts.host);
  let closed = false;
  return {
    httpUrl: `http://${hostText}:${httpPort}`,
    wsUrl: `ws://${hostText}:${wsPort}`,
    httpPort,
    wsPort,
    host: opts.host,
    publicKey,
    state,
    // In-process callers (the benchmarks) store pictures and push what they add to the state.
    media,
    pushMessage: (msg) => pushMessage(msg),
    async close() {
      if (closed) return;
      closed = true;
      faultTable.clear();
      dropSockets();
      wss.close();
      httpServer.closeAllConnections?.();
      wsHttp.closeAllConnections?.();
      await Promise.all([new Promise((r) => httpServer.close(r)), new Promise((r) => wsHttp.close(r))]);
      persist();
      store?.close();
      media.destroy();
    },
  };
}
