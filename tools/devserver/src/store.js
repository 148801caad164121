// The server's data in an SQLite file (--data FILE), so that accounts, friends, chats, talks,
// uploads and sign-ins outlive a restart.
//
// The in-memory State stays the one the routes work on. After each request the store turns it
// into rows (one JSON text per user, message, request, notice, talk and token) and writes only
// the rows that changed since the last save, in one transaction: SQLite's journal and fsync make
// a save all-or-nothing, so a hard kill loses at most the request being answered.
//
// SQLite here is node-sqlite3-wasm: SQLite compiled to WebAssembly that reads and writes the file
// itself, with no native build and nothing fetched at install time.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { pairKey } from './state.js';

const require = createRequire(import.meta.url);
const { Database } = require('node-sqlite3-wasm');

const FORMAT = 'tovek-devserver 1';
// Tables of (id, data) rows; each is built from the state by one function of snapshot().
const TABLES = ['users', 'tokens', 'messages', 'friend_requests', 'notices', 'talks'];

const SCHEMA = `
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE tokens (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE messages (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE friend_requests (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE notices (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE talks (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE media (id TEXT PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL, bytes BLOB NOT NULL);
`;

export class StoreError extends Error {}

const byNumericId = (a, b) => Number(a) - Number(b) || (a < b ? -1 : a > b ? 1 : 0);

// The rows of the whole state: table -> Map(id -> JSON text); meta -> Map(key -> text).
function snapshot(state) {
  const t = Object.fromEntries(TABLES.map((name) => [name, new Map()]));
  for (const [id, user] of state.users) {
    t.users.set(id, JSON.stringify({
      user,
      groups: state.groups.get(id),
      friends: [...state.friends.get(id)],
      // A chat entry points at its last message; the row keeps the message's id.
      chats: [...state.chats.get(id)].map(([peer, e]) => [peer, { ...e, last: e.last ? e.last.id : null }]),
      pictures: [...state.pictures.get(id)],
    }));
  }
  for (const [token, uid] of state.tokens) t.tokens.set(token, uid);
  for (const [id, msg] of state.messageIndex) t.messages.set(id, JSON.stringify(msg));
  for (const r of state.friendRequests) t.friend_requests.set(r.id, JSON.stringify(r));
  for (const n of state.systemNotices) t.notices.set(n.id, JSON.stringify(n));
  for (const talk of state.talks) t.talks.set(talk.talkId, JSON.stringify(talk));
  // The lists' order is not their ids' order (a repeated friend request moves to the end).
  const meta = new Map([
    ['format', FORMAT],
    ['seq', JSON.stringify(state.seq)],
    ['order', JSON.stringify({
      friend_requests: state.friendRequests.map((r) => r.id),
      notices: state.systemNotices.map((n) => n.id),
      talks: state.talks.map((x) => x.talkId),
    })],
  ]);
  return { tables: t, meta };
}

// Only one server writes a data file: the file's owner record names its process. A record left
// by a process that is gone (a hard kill) is taken over, with the lock folder SQLite's file
// layer may have left behind in the middle of a write.
function claim(file) {
  const owner = `${file}.owner`;
  let pid = null;
  try {
    pid = Number(fs.readFileSync(owner, 'utf8').trim());
  } catch (err) {
    if (err.code !== 'ENOENT') throw new StoreError(`cannot read ${owner}: ${err.message}`);
  }
  if (pid && pid !== process.pid) {
    let alive = true;
    try {
      process.kill(pid, 0);
    } catch (err) {
      alive = err.code === 'EPERM';
    }
    if (alive) throw new StoreError(`data file ${file} is in use by process ${pid}`);
  }
  fs.rmSync(`${file}.lock`, { recursive: true, force: true });
  try {
    fs.writeFileSync(owner, `${process.pid}\n`);
  } catch (err) {
    throw new StoreError(`cannot write ${owner}: ${err.message}`);
  }
  return () => {
    try {
      if (Number(fs.readFileSync(owner, 'utf8').trim()) === process.pid) fs.rmSync(owner, { force: true });
    } catch { /* gone already */ }
  };
}

export class Store {
  /**
   * Opens (or creates) the data file. Throws StoreError, leaving the file as it was, when it is
   * not one of ours, is damaged, or cannot be read.
   */
  constructor(file) {
    this.file = file;
    try {
      const st = fs.statSync(file, { throwIfNoEntry: false });
      if (st && !st.isFile()) throw new StoreError(`data file ${file} is not a file`);
      if (st) fs.accessSync(file, fs.constants.R_OK | fs.constants.W_OK);
    } catch (err) {
      throw err instanceof StoreError ? err : new StoreError(`cannot open data file ${file}: ${err.message}`);
    }
    this.release = claim(file);
    try {
      this.db = new Database(file);
    } catch (err) {
      this.release();
      throw new StoreError(`cannot open data file ${file}: ${err.message}`);
    }
    try {
      this.isNew = this.#check();
    } catch (err) {
      this.#closeDb();
      this.release();
      throw err instanceof StoreError ? err : new StoreError(`data file ${file} is damaged or not a database: ${err.message}`);
    }
    this.saved = { tables: Object.fromEntries(TABLES.map((name) => [name, new Map()])), meta: new Map() };
    this.savedMedia = new Map(); // media id -> the item object last written
  }

  // True for a new (empty) file, which gets the schema; an existing one must be ours and sound.
  #check() {
    const tables = this.db.all("SELECT name FROM sqlite_master WHERE type = 'table'").map((r) => r.name);
    if (tables.length === 0) {
      this.db.exec(`BEGIN; ${SCHEMA} INSERT INTO meta VALUES ('format', '${FORMAT}'); COMMIT;`);
      return true;
    }
    const format = tables.includes('meta') ? this.db.get("SELECT value FROM meta WHERE key = 'format'")?.value : null;
    if (format !== FORMAT) throw new StoreError(`${this.file} is not a data file of this server (format ${format ?? 'unknown'})`);
    const check = this.db.all('PRAGMA quick_check').map((r) => Object.values(r)[0]);
    if (check.length !== 1 || check[0] !== 'ok') throw new StoreError(`data file ${this.file} is damaged: ${check.slice(0, 3).join('; ')}`);
    return false;
  }

  /** Fills an empty state and media store from the file. */
  load(state, media) {
    const rows = (table) => this.db.all(`SELECT id, data FROM ${table}`);
    const meta = new Map(this.db.all('SELECT key, value FROM meta').map((r) => [r.key, r.value]));
    try {
      if (meta.has('seq')) state.seq = JSON.parse(meta.get('seq'));
      const messages = rows('messages').map((r) => JSON.parse(r.data)).sort((a, b) => byNumericId(a.id, b.id));
      for (const msg of messages) {
        state.messageIndex.set(msg.id, msg);
        const key = pairKey(msg.fromId, msg.toId);
        if (!state.messages.has(key)) state.messages.set(key, []);
        state.messages.get(key).push(msg);
      }
      for (const r of rows('users')) {
        const d = JSON.parse(r.data);
        state.users.set(r.id, d.user);
        state.accounts.set(d.user.account, r.id);
        state.groups.set(r.id, d.groups);
        state.friends.set(r.id, new Map(d.friends));
        state.chats.set(r.id, new Map(d.chats.map(([peer, e]) => [peer, { ...e, last: e.last ? state.messageIndex.get(e.last) ?? null : null }])));
        state.pictures.set(r.id, new Map(d.pictures));
      }
      for (const r of rows('tokens')) state.tokens.set(r.id, r.data);
      const order = meta.has('order') ? JSON.parse(meta.get('order')) : {};
      const ordered = (table) => {
        const items = new Map(rows(table).map((r) => [r.id, JSON.parse(r.data)]));
        const ids = (order[table] || []).filter((id) => items.has(id));
        const rest = [...items.keys()].filter((id) => !ids.includes(id)).sort(byNumericId);
        return [...ids, ...rest].map((id) => items.get(id));
      };
      state.friendRequests = ordered('friend_requests');
      state.systemNotices = ordered('notices');
      state.talks = ordered('talks');
    } catch (err) {
      throw new StoreError(`data file ${this.file} is damaged: ${err.message}`);
    }
    for (const r of this.db.all('SELECT id, name, type, bytes FROM media')) {
      media.putBuffer(r.id, r.name, r.type, Buffer.from(r.bytes));
      this.savedMedia.set(r.id, media.get(r.id));
    }
    this.saved = snapshot(state);
  }

  /** Writes what changed since the last save, all or nothing. */
  save(state, media) {
    const now = snapshot(state);
    const ops = [];
    for (const name of TABLES) {
      const before = this.saved.tables[name];
      const after = now.tables[name];
      for (const [id, text] of after) if (before.get(id) !== text) ops.push([`INSERT OR REPLACE INTO ${name} (id, data) VALUES (?, ?)`, [id, text]]);
      for (const id of before.keys()) if (!after.has(id)) ops.push([`DELETE FROM ${name} WHERE id = ?`, [id]]);
    }
    for (const [key, value] of now.meta) if (this.saved.meta.get(key) !== value) ops.push(['INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)', [key, value]]);
    const mediaNow = new Map(media.items);
    for (const [id, item] of mediaNow) {
      if (this.savedMedia.get(id) !== item) ops.push(['INSERT OR REPLACE INTO media (id, name, type, bytes) VALUES (?, ?, ?, ?)', [id, item.name, item.type, () => fs.readFileSync(item.file)]]);
    }
    for (const id of this.savedMedia.keys()) if (!mediaNow.has(id)) ops.push(['DELETE FROM media WHERE id = ?', [id]]);
    if (ops.length === 0) return 0;
    this.db.exec('BEGIN');
    try {
      for (const [sql, values] of ops) this.db.run(sql, values.map((v) => (typeof v === 'function' ? v() : v)));
      this.db.exec('COMMIT');
    } catch (err) {
      if (this.db.inTransaction) this.db.exec('ROLLBACK');
      throw err;
    }
    this.saved = now;
    this.savedMedia = mediaNow;
    return ops.length;
  }

  #closeDb() {
    try {
      this.db?.close();
    } catch { /* closing a file that failed its check */ }
    this.db = null;
  }

  close() {
    if (!this.db) return;
    this.#closeDb();
    this.release();
  }
}
