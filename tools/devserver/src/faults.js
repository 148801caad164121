// Server faults on demand, for tests of how a client bears them (test mode only). A rule names a
// path (exact, a prefix ending in "*", or "*" for every path), optionally a method, a kind and how
// many requests it takes (none: until cleared):
//   status    answer `status` (500 unless given) with a plain-text body
//   not-json  answer 200 with a body that is no JSON (an HTML error page, as a proxy gives)
//   stall     read the request, then answer nothing until the rules are cleared, or, with
//             `delayMs`, answer normally once that time has passed
// With `delayMs`, the other kinds strike once that time has passed.
//   drop      read the request, send the headers and part of a JSON body, then cut the connection
//   reply     answer 200 with `body` as JSON (a malformed reply: a list holding null, a text
//             where a list belongs, ...)
//   endless   answer 200 with a body that never ends (the start of a JSON reply, then filler),
//             as fast as the client takes it or at `rate` bytes a second, until the client goes
//             or the rules are cleared; in chunks, or with `framing` "close" as one body that
//             ends only with the connection
// The request body is always read to its end first, so an upload is carried out in full and the
// fault hits its reply; a delayed request leaves it to its handler.
//
// Control: GET /__test/faults lists the rules (each with `hits`); POST /__test/faults {rules:[…]}
// (or one rule) adds; DELETE /__test/faults, or POST {clear: true}, clears the rules and cuts every
// stalled request.
import { finished } from 'node:stream/promises';

const KINDS = new Set(['status', 'not-json', 'stall', 'drop', 'reply', 'endless']);
const ENDLESS_CHUNK = 64 * 1024;
const NOT_JSON = '<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>';

function ruleFrom(body) {
  if (!body || typeof body !== 'object') throw new Error('a rule is an object');
  const { path, kind } = body;
  if (typeof path !== 'string' || !(path === '*' || path.startsWith('/'))) throw new Error('path: "*" or a path beginning with "/"');
  if (!KINDS.has(kind)) throw new Error(`kind: one of ${[...KINDS].join(', ')}`);
  const count = body.count == null ? null : Number(body.count);
  if (count !== null && !(Number.isInteger(count) && count > 0)) throw new Error('count: a positive integer');
  const delayMs = body.delayMs == null ? 0 : Number(body.delayMs);
  if (!(Number.isInteger(delayMs) && delayMs >= 0)) throw new Error('delayMs: a whole number of milliseconds');
  const status = body.status == null ? 500 : Number(body.status);
  if (!(Number.isInteger(status) && status >= 100 && status <= 599)) throw new Error('status: an HTTP status');
  if (kind === 'reply' && body.body === undefined) throw new Error('body: the reply to send');
  const rate = body.rate == null ? null : Number(body.rate);
  if (rate !== null && !(Number.isInteger(rate) && rate > 0)) throw new Error('rate: bytes a second');
  const framing = body.framing ?? 'chunked';
  if (framing !== 'chunked' && framing !== 'close') throw new Error('framing: "chunked" or "close"');
  return {
    path,
    method: typeof body.method === 'string' ? body.method.toUpperCase() : null,
    kind,
    count,
    delayMs,
    status,
    ...(kind === 'reply' ? { body: body.body } : {}),
    ...(kind === 'endless' ? { rate, framing } : {}),
    hits: 0,
  };
}

function matches(rule, method, pathname) {
  if (rule.method && rule.method !== method) return false;
  if (rule.path === '*') return true;
  return rule.path.endsWith('*') ? pathname.startsWith(rule.path.slice(0, -1)) : rule.path === pathname;
}

async function drainBody(req) {
  if (req.complete) return;
  req.resume();
  await finished(req).catch(() => {});
}

export class FaultTable {
  #rules = [];
  #held = new Set(); // responses of stalled requests, cut when cleared

  list() {
    return this.#rules.map((r) => ({ ...r }));
  }

  add(body) {
    const list = Array.isArray(body?.rules) ? body.rules : [body];
    const rules = list.map(ruleFrom);
    this.#rules.push(...rules);
    return rules.length;
  }

  clear() {
    this.#rules.length = 0;
    for (const res of this.#held) res.destroy();
    this.#held.clear();
  }

  #take(method, pathname) {
    const i = this.#rules.findIndex((r) => matches(r, method, pathname));
    if (i < 0) return null;
    const rule = this.#rules[i];
    rule.hits += 1;
    if (rule.count !== null && rule.hits >= rule.count) this.#rules.splice(i, 1);
    return rule;
  }

  /** The control requests; sendJson(status, body) answers. */
  async control(req, sendJson) {
    if (req.method === 'GET') return sendJson(200, { code: 0, msg: 'success', data: this.list() });
    if (req.method === 'DELETE') {
      await drainBody(req);
      this.clear();
      return sendJson(200, { code: 0, msg: 'success', data: null });
    }
    if (req.method !== 'POST') return sendJson(405, { code: 405, msg: '接口不存在', data: null });
    const chunks = [];
    for await (const c of req) chunks.push(c);
    try {
      const body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
      if (body?.clear === true) {
        this.clear();
        return sendJson(200, { code: 0, msg: 'success', data: null });
      }
      const added = this.add(body);
      return sendJson(200, { code: 0, msg: 'success', data: { added } });
    } catch (e) {
      return sendJson(400, { code: 400, msg: String(e.message), data: null });
    }
  }

  /** Applies the first rule matching the request. True when the fault answered (or will never
   * answer) it; false when the request goes on to its normal handling. */
  async intercept(req, res, method, pathname) {
    const rule = this.#take(method, pathname);
    if (!rule) return false;
    // A delayed answer is the normal one: the body stays for the request's own handler.
    if (rule.kind === 'stall' && rule.delayMs > 0) {
      await new Promise((r) => setTimeout(r, rule.delayMs));
      return res.destroyed;
    }
    await drainBody(req);
    // The fault comes late: a slow server that then fails.
    if (rule.delayMs > 0) await new Promise((r) => setTimeout(r, rule.delayMs));
    if (res.destroyed) return true;
    switch (rule.kind) {
      case 'status': {
        const text = `${rule.status} fault injected`;
        res.writeHead(rule.status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
        res.end(text);
        return true;
      }
      case 'not-json':
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(NOT_JSON) });
        res.end(NOT_JSON);
        return true;
      case 'stall':
        this.#held.add(res);
        res.on('close', () => this.#held.delete(res));
        return true;
      case 'reply': {
        const text = JSON.stringify(rule.body);
        res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
        res.end(text);
        return true;
      }
      case 'endless': {
        this.#held.add(res);
        res.on('close', () => this.#held.delete(res));
        if (rule.framing === 'close') {
          res.useChunkedEncodingByDefault = false;
          res.shouldKeepAlive = false;
        }
        res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', ...(rule.framing === 'close' ? { Connection: 'close' } : {}) });
        res.write('{"code":0,"msg":"success","data":"');
        const filler = Buffer.alloc(rule.rate ? Math.min(rule.rate, ENDLESS_CHUNK) : ENDLESS_CHUNK, 'x');
        const started = Date.now();
        let sent = 0;
        // Written only when the client took the last piece: the server's own memory stays flat.
        const more = () => {
          while (!res.destroyed) {
            if (rule.rate && sent >= ((Date.now() - started) / 1000) * rule.rate) {
              setTimeout(more, 20);
              return;
            }
            sent += filler.length;
            if (!res.write(filler)) {
              res.once('drain', more);
              return;
            }
          }
        };
        more();
        return true;
      }
      case 'drop': {
        const whole = JSON.stringify({ code: 0, msg: 'success', data: { text: 'x'.repeat(4096) } });
        res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(whole) });
        res.write(whole.slice(0, 100));
        // The part already written goes out before the connection is cut.
        setTimeout(() => res.destroy(), 50);
        return true;
      }
      default:
        return false;
    }
  }
}
