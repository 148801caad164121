// Shared helpers of the devserver tests: start a server on free ports, call
// the API like the client does, and follow a user's WebSocket.
import crypto from 'node:crypto';
import { createRequire } from 'node:module';
import WebSocket from 'ws';
import { startServer } from '../src/server.js';

const require = createRequire(import.meta.url);

// One key for the whole test process: generating RSA keys is the slow part.
const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });

export async function start(options = {}) {
  return startServer({ httpPort: 0, wsPort: 0, test: true, privateKey, ...options });
}

// The client's JSON call: x-token and Content-Type on every request.
export async function api(server, method, path, { token = '', body, query, headers = {} } = {}) {
  const url = new URL(server.httpUrl + path);
  for (const [k, v] of Object.entries(query || {})) url.searchParams.set(k, v);
  const res = await fetch(url, {
    method,
    headers: { 'x-token': token, 'Content-Type': 'application/json', ...headers },
    body: method === 'POST' ? JSON.stringify(body ?? {}) : undefined,
  });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch { /* left null: the caller checks status */ }
  return { status: res.status, json, headers: res.headers };
}

// Expects code 0 and returns data.
export async function ok(server, method, path, opts) {
  const r = await api(server, method, path, opts);
  if (r.status !== 200 || r.json?.code !== 0) {
    throw new Error(`${method} ${path} -> ${r.status} ${JSON.stringify(r.json)}`);
  }
  return r.json.data;
}

export async function control(server, name, body) {
  return ok(server, body === undefined ? 'GET' : 'POST', `/__test/${name}`, { body });
}

// Creates users (each with a token) and optional friendships between them.
export async function makeUsers(server, names, friendPairs = []) {
  const users = await control(server, 'users', {
    users: names.map((n) => ({ account: n, password: `${n}-pw`, name: n.toUpperCase() })),
  });
  const byName = Object.fromEntries(users.map((u) => [u.account, u]));
  if (friendPairs.length) {
    await control(server, 'friends', { pairs: friendPairs.map(([a, b]) => [byName[a].id, byName[b].id]) });
  }
  return byName;
}

// The raw upload of a File held in memory, as the client sends it.
export async function rawUpload(server, path, token, bytes, { name, type, extra = {} } = {}) {
  const headers = { ...extra, 'x-token': token };
  if (name !== undefined) headers.name = name;
  if (type !== undefined) {
    headers.type = type;
    headers['Content-Type'] = type;
  }
  headers.size = String(bytes.length);
  const res = await fetch(server.httpUrl + path, { method: 'POST', headers, body: bytes });
  return { status: res.status, json: await res.json().catch(() => null) };
}

// A WebSocket that keeps every frame it receives and lets a test wait for one.
export function connectWs(server, token) {
  const ws = new WebSocket(`${server.wsUrl}/ws?x-token=${token}`);
  const frames = [];
  const waiters = [];
  ws.on('message', (data) => {
    let frame;
    try {
      frame = JSON.parse(data.toString());
    } catch {
      frame = data.toString();
    }
    frames.push(frame);
    for (const w of [...waiters]) {
      if (w.pred(frame)) {
        waiters.splice(waiters.indexOf(w), 1);
        w.resolve(frame);
      }
    }
  });
  const closed = new Promise((resolve) => ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
  const opened = new Promise((resolve, reject) => {
    ws.on('open', resolve);
    ws.on('error', reject);
  });
  return {
    ws, frames, closed, opened,
    next(pred = () => true, timeout = 2000) {
      const found = frames.find(pred);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const w = { pred, resolve };
        waiters.push(w);
        setTimeout(() => {
          if (waiters.includes(w)) {
            waiters.splice(waiters.indexOf(w), 1);
            reject(new Error(`no matching frame within ${timeout} ms; got ${JSON.stringify(frames)}`));
          }
        }, timeout);
      });
    },
    close() {
      ws.close();
    },
  };
}

// Ready means the server has registered the socket (it answers pushes).
export async function connectReady(server, userId, token) {
  const before = await socketsOf(server, userId);
  const c = connectWs(server, token);
  await c.opened;
  for (let i = 0; i < 50; i++) {
    if ((await socketsOf(server, userId)) > before) return c;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error('socket not registered');
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// JSEncrypt as the client uses it. The package's ES build does not load in
// Node, its UMD build does (it needs no window object for encryption).
export function jsencrypt(publicKey, text) {
  const JSEncrypt = require('jsencrypt');
  const enc = new JSEncrypt();
  enc.setPublicKey(publicKey);
  return enc.encrypt(text);
}

// Connected sockets are counted per user; wait until a user has n of them.
export async function socketsOf(server, userId) {
  const counts = await control(server, 'sockets');
  return counts[userId] || 0;
}
