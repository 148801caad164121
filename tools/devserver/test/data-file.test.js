// --data FILE: what users did survives a restart of the server, from a clean stop and from a hard
// kill; a new file is seeded once; a file that is not ours, or is damaged, stops the server with a
// clear error and is left as it was.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { start, api, ok, control, jsencrypt, makeUsers, rawUpload } from '../test-support/harness.js';

const devserver = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const PNG = Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), crypto.randomBytes(2000)]);

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tovek-data-test-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));
let n = 0;
const newFile = () => path.join(tmp, `data-${++n}.db`);
// One key for the child servers: making one is slow.
const keyFile = path.join(tmp, 'key.pem');

async function signIn(server, account, password) {
  const key = await ok(server, 'GET', '/v1/api/login/public-key');
  return ok(server, 'POST', '/v1/api/login', { body: { account, password: jsencrypt(key, password) } });
}

// What each user sees through the API, with the server's own address taken out (a restart may
// listen elsewhere).
async function views(server, tokens) {
  const out = {};
  for (const [name, token] of Object.entries(tokens)) {
    const get = (p, query) => ok(server, 'GET', p, { token, query });
    const post = (p, body) => ok(server, 'POST', p, { token, body });
    const v = {
      info: await get('/v1/api/user/info'),
      sets: await get('/v1/api/user-set'),
      unread: await get('/v1/api/user/unread'),
      friends: await get('/v1/api/friend/list'),
      groups: await get('/v1/api/group/list'),
      chats: await get('/v1/api/chat-list/list'),
      requests: await get('/v1/api/notify/friend/list'),
      notices: await get('/v1/api/notify/system/list'),
      talks: await post('/v1/api/talk/list', { index: 0, num: 50 }),
    };
    v.details = [];
    for (const g of v.friends) for (const f of g.friends) v.details.push(await get(`/v1/api/friend/details/${f.friendId}`));
    v.records = [];
    for (const g of v.friends) {
      for (const f of g.friends) v.records.push(await post('/v1/api/message/record', { targetId: f.friendId, index: 0, num: 200 }));
    }
    v.talkParts = [];
    for (const t of v.talks) {
      v.talkParts.push(await post('/v1/api/talk-like/list', { talkId: t.talkId }), await post('/v1/api/talk-comment/list', { talkId: t.talkId }));
    }
    out[name] = v;
  }
  return JSON.parse(JSON.stringify(out).replaceAll(server.httpUrl, 'BASE'));
}

// A day's use on top of the demo data: a new account, a friend request and its answer, a group,
// a remark, messages with a picture, a talk with a picture, a like, a comment, a notice, reads.
async function useIt(server) {
  const key = await ok(server, 'GET', '/v1/api/login/public-key');
  await ok(server, 'POST', '/v1/api/user/register', { body: { username: '小明', account: 'ming', password: jsencrypt(key, 'ming-pw') } });
  const ming = await signIn(server, 'ming', 'ming-pw');
  const alice = await signIn(server, 'alice', 'alice123');
  const aliceId = (await ok(server, 'GET', '/v1/api/user/info', { token: alice.token })).id;
  const mingId = (await ok(server, 'GET', '/v1/api/user/info', { token: ming.token })).id;
  await ok(server, 'POST', '/v1/api/notify/friend/apply', { token: ming.token, body: { userId: aliceId, content: '你好，我是小明' } });
  const req = (await ok(server, 'GET', '/v1/api/notify/friend/list', { token: alice.token })).find((r) => r.fromId === mingId);
  await ok(server, 'POST', '/v1/api/friend/agree', { token: alice.token, body: { notifyId: req.id } });
  await ok(server, 'POST', '/v1/api/group/create', { token: ming.token, body: { groupName: '新朋友' } });
  await ok(server, 'POST', '/v1/api/friend/set/remark', { token: ming.token, body: { friendId: aliceId, remark: '小爱' } });
  await ok(server, 'POST', '/v1/api/user-set/update', { token: ming.token, body: { key: 'msgTone', value: false } });
  await ok(server, 'POST', '/v1/api/message/send/to/user', { token: ming.token, body: { toUserId: aliceId, msgContent: { type: 'text', content: '在吗？' } } });
  const pic = await ok(server, 'POST', '/v1/api/message/send/to/user', { token: ming.token, body: { toUserId: aliceId, msgContent: { type: 'img', content: JSON.stringify({ name: '图 1.png', size: PNG.length }) } } });
  const up = await rawUpload(server, '/v1/api/message/send/file', ming.token, PNG, { name: encodeURIComponent('图 1.png'), type: 'image/png', extra: { msgId: pic.id } });
  assert.equal(up.json?.code, 0, JSON.stringify(up.json));
  const talk = await ok(server, 'POST', '/v1/api/talk/create', { token: ming.token, body: { text: '第一条动态', permission: [] } });
  const tup = await rawUpload(server, '/v1/api/talk/upload/img', ming.token, PNG, { name: 'sea.png', type: 'image/png', extra: { talkId: talk.id } });
  assert.equal(tup.json?.code, 0, JSON.stringify(tup.json));
  await ok(server, 'POST', '/v1/api/talk-like/create', { token: alice.token, body: { talkId: talk.id } });
  await ok(server, 'POST', '/v1/api/talk-comment/create', { token: alice.token, body: { talkId: talk.id, comment: '欢迎！' } });
  await control(server, 'notice', { userId: mingId, text: '系统维护通知' });
  await ok(server, 'GET', `/v1/api/chat-list/read/all`, { token: alice.token });
  await ok(server, 'POST', '/v1/api/notify/read', { token: alice.token, body: { notifyType: 'friend' } });
  const picUrl = await ok(server, 'GET', '/v1/api/message/get/media', { token: alice.token, query: { msgId: pic.id } });
  return { tokens: { ming: ming.token, alice: alice.token }, picPath: new URL(picUrl).pathname };
}

async function bytesAt(server, p) {
  const res = await fetch(server.httpUrl + p);
  return { status: res.status, bytes: Buffer.from(await res.arrayBuffer()) };
}

// The command-line server in a child process, for a hard kill.
async function spawnServer(file) {
  const child = spawn(process.execPath, [devserver, '--data', file, '--seed', 'demo', '--test', '--quiet', '--key', keyFile, '--http-port', '0', '--ws-port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  const [code] = await Promise.race([once(child, 'exit'), new Promise((r) => {
    const check = () => (/listening http=(\S+)/.test(out) ? r([null]) : setTimeout(check, 20));
    check();
  })]);
  if (code !== null) throw new Error(`server exited ${code}: ${out}`);
  const [, http] = /listening http=(\S+)/.exec(out);
  return { child, httpUrl: `http://${http}`, output: () => out };
}

async function runCli(args) {
  const child = spawn(process.execPath, [devserver, ...args, '--quiet', '--key', keyFile, '--http-port', '0', '--ws-port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  const timer = setTimeout(() => child.kill('SIGKILL'), 60000);
  const [code] = await once(child, 'exit');
  clearTimeout(timer);
  return { code, out };
}

test('everything users did survives a clean restart and a hard kill, sessions included', async (t) => {
  const file = newFile();
  let server = await start({ dataFile: file, seed: 'demo' });
  const { tokens, picPath } = await useIt(server);
  const before = await views(server, tokens);
  await server.close();

  await t.test('clean stop', async () => {
    server = await start({ dataFile: file, seed: 'demo' });
    try {
      // The same tokens still work: nobody has to sign in again.
      assert.deepEqual(await views(server, tokens), before);
      const pic = await bytesAt(server, picPath);
      assert.equal(pic.status, 200);
      assert.ok(pic.bytes.equals(PNG), 'the uploaded picture changed');
      // The accounts still sign in with their passwords.
      await signIn(server, 'ming', 'ming-pw');
      await ok(server, 'POST', '/v1/api/message/send/to/user', { token: tokens.alice, body: { toUserId: before.ming.info.id, msgContent: { type: 'text', content: '回复' } } });
    } finally {
      await server.close();
    }
  });

  await t.test('hard kill right after an answer', async () => {
    const child = await spawnServer(file);
    const s = { httpUrl: child.httpUrl };
    const after = await views(s, tokens);
    const msg = await ok(s, 'POST', '/v1/api/message/send/to/user', { token: tokens.ming, body: { toUserId: before.alice.info.id, msgContent: { type: 'text', content: '最后一句' } } });
    child.child.kill('SIGKILL');
    await once(child.child, 'exit');
    server = await start({ dataFile: file, seed: 'demo' });
    try {
      const again = await views(server, tokens);
      const texts = again.ming.records.flat().map((m) => m.msgContent.content);
      assert.ok(texts.includes('回复') && texts.includes('最后一句'), `messages lost: ${texts.join(' | ')}`);
      assert.ok(again.ming.records.flat().some((m) => m.id === msg.id));
      assert.deepEqual(again.alice.friends, after.alice.friends);
      assert.deepEqual(again.ming.talkParts, after.ming.talkParts);
    } finally {
      await server.close();
    }
  });
});

test('a repeated friend request keeps its new place in the list after a restart', async () => {
  const file = newFile();
  let server = await start({ dataFile: file });
  const u = await makeUsers(server, ['ann', 'pat', 'sam']);
  const apply = (from) => ok(server, 'POST', '/v1/api/notify/friend/apply', { token: u[from].token, body: { userId: u.ann.id, content: `from ${from}` } });
  // Pat asks first, Sam next, then Pat again: Pat's request moves to the end, past a newer one.
  await apply('pat');
  await apply('sam');
  await apply('pat');
  // Without the server's own address: the restarted one listens elsewhere.
  const list = async () => JSON.parse(JSON.stringify(await ok(server, 'GET', '/v1/api/notify/friend/list', { token: u.ann.token })).replaceAll(server.httpUrl, 'BASE'));
  const before = await list();
  assert.deepEqual(before.map((r) => r.content), ['from pat', 'from sam']);
  await server.close();
  server = await start({ dataFile: file });
  try {
    assert.deepEqual(await list(), before);
  } finally {
    await server.close();
  }
});

test('a new file is seeded once; later starts keep what is there', async () => {
  const file = newFile();
  let server = await start({ dataFile: file, seed: 'demo' });
  const alice = await signIn(server, 'alice', 'alice123');
  const list = await ok(server, 'POST', '/v1/api/talk/list', { token: alice.token, body: { index: 0, num: 50 } });
  for (const t of list.filter((x) => x.name === '爱丽丝')) {
    await ok(server, 'POST', '/v1/api/talk/delete', { token: alice.token, body: { talkId: t.talkId } });
  }
  const countBefore = server.state.users.size;
  const talksBefore = server.state.talks.length;
  await server.close();
  server = await start({ dataFile: file, seed: 'demo' });
  try {
    assert.equal(server.state.users.size, countBefore, 'the demo accounts were added a second time');
    assert.equal(server.state.talks.length, talksBefore, 'a deleted demo talk came back');
    assert.equal(server.state.systemNotices.length, 4);
  } finally {
    await server.close();
  }
});

test('a file that is not a data file of ours, or is damaged, stops the server and stays as it was', async (t) => {
  const sound = newFile();
  const s = await start({ dataFile: sound, seed: 'demo' });
  await s.close();
  const good = fs.readFileSync(sound);
  const pageSize = good.readUInt16BE(16) || 65536;
  const cases = {
    'random bytes': crypto.randomBytes(8192),
    'a text file': Buffer.from('users: alice, bob\n'.repeat(200)),
    'a database page overwritten': Buffer.concat([good.subarray(0, pageSize), crypto.randomBytes(pageSize), good.subarray(2 * pageSize)]),
  };
  for (const [name, bytes] of Object.entries(cases)) {
    await t.test(name, async () => {
      const file = newFile();
      fs.writeFileSync(file, bytes);
      await assert.rejects(start({ dataFile: file, seed: 'demo' }), (err) => /data file|not a database|damaged|malformed/i.test(err.message));
      const cli = await runCli(['--data', file, '--seed', 'demo']);
      assert.equal(cli.code, 1, cli.out);
      assert.match(cli.out, /devserver: cannot start: .*(data file|damaged|not a database|malformed)/i);
      assert.ok(fs.readFileSync(file).equals(bytes), 'the file was changed');
    });
  }

  await t.test('an SQLite file of something else', async () => {
    const file = newFile();
    const { createRequire } = await import('node:module');
    const { Database } = createRequire(import.meta.url)('node-sqlite3-wasm');
    const db = new Database(file);
    db.exec('CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES (\'keep me\');');
    db.close();
    const bytes = fs.readFileSync(file);
    await assert.rejects(start({ dataFile: file }), /not a data file of this server/);
    assert.ok(fs.readFileSync(file).equals(bytes));
  });

  await t.test('a folder in place of the file', async () => {
    const dir = path.join(tmp, 'a-folder.db');
    fs.mkdirSync(dir);
    const cli = await runCli(['--data', dir]);
    assert.equal(cli.code, 1, cli.out);
    assert.match(cli.out, /devserver: cannot start: data file .* is not a file/);
  });
});

test('a second server on the same file is refused while the first runs; a killed one is taken over', async () => {
  const file = newFile();
  const first = await spawnServer(file);
  try {
    const cli = await runCli(['--data', file]);
    assert.equal(cli.code, 1, cli.out);
    assert.match(cli.out, /in use by process \d+/);
  } finally {
    first.child.kill('SIGKILL');
    await once(first.child, 'exit');
  }
  const next = await start({ dataFile: file, seed: 'demo' });
  try {
    await signIn(next, 'bob', 'bob123');
  } finally {
    await next.close();
  }
});
