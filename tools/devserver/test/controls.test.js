// The test controls: forced failures and stalls, the request log, pushes and
// dropped sockets; and the command line without --test, where none exist.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { start, api, ok, control, makeUsers, connectReady, connectWs } from '../test-support/harness.js';

const ENTRY = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');

test('forced failures, stalls and the request log', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a } = await makeUsers(server, ['a']);
  const info = () => fetch(`${server.httpUrl}/v1/api/user/info`, { headers: { 'x-token': a.token } });

  await control(server, 'fail', { path: '/v1/api/user/info', count: 2, status: 500 });
  assert.deepEqual([(await info()).status, (await info()).status, (await info()).status], [500, 500, 200]);

  await control(server, 'fail', { path: '/v1/api/user/info', code: 7, msg: '维护中' });
  const refused = await (await info()).json();
  assert.deepEqual([refused.code, refused.msg], [7, '维护中']);
  assert.equal((await (await info()).json()).code, 0);

  await control(server, 'fail', { path: '/v1/api/user/*', stallMs: 300 });
  const t0 = Date.now();
  const stalled = await info();
  assert.ok(Date.now() - t0 >= 290, `answered after ${Date.now() - t0} ms`);
  assert.equal((await stalled.json()).code, 0, 'a stall alone does not fail the call');
  const t1 = Date.now();
  await info();
  assert.ok(Date.now() - t1 < 250, 'the stall outlived its count');

  await control(server, 'clear-requests', {});
  await api(server, 'POST', '/v1/api/user/search', { token: a.token, body: { userInfo: '关键词' } });
  const [logged] = await control(server, 'requests');
  assert.equal(logged.method, 'POST');
  assert.equal(logged.path, '/v1/api/user/search');
  assert.equal(logged.headers['x-token'], a.token);
  assert.deepEqual(JSON.parse(logged.body), { userInfo: '关键词' });
});

test('push a frame, drop every socket, reset', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a } = await makeUsers(server, ['a']);
  const ws = await connectReady(server, a.id, a.token);
  const frame = { type: 'typing', content: { any: 1 } };
  assert.equal((await control(server, 'push', { userId: a.id, frame })).delivered, 1);
  assert.deepEqual(await ws.next(), frame);
  assert.equal((await control(server, 'drop-ws', {})).dropped, 1);
  await ws.closed;
  await control(server, 'reset', {});
  assert.notEqual((await api(server, 'GET', '/v1/api/user/info', { token: a.token })).json.code, 0, 'a token survived the reset');
  await control(server, 'reset', { seed: 'demo' });
  const demo = await ok(server, 'POST', '/__test/token', { body: { account: 'alice' } });
  assert.ok((await ok(server, 'GET', '/v1/api/user/unread', { token: demo.token })).chat > 0);
});

test('revoke: the user\'s sessions are refused, sockets cut on request; other users keep theirs', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b } = await makeUsers(server, ['a', 'b']);
  const second = await ok(server, 'POST', '/__test/token', { body: { userId: a.id } });
  const open = await connectReady(server, a.id, a.token);
  const info = async (token) => (await api(server, 'GET', '/v1/api/user/info', { token })).json;

  assert.deepEqual(await control(server, 'revoke', { userId: a.id }), { revoked: 2, dropped: 0 });
  for (const token of [a.token, second.token]) assert.deepEqual([(await info(token)).code, (await info(token)).msg], [401, '请先登录']);
  assert.equal((await info(b.token)).code, 0);
  // The socket opened before stays until asked for; a new one is refused for the token.
  assert.equal((await control(server, 'sockets'))[a.id], 1);
  assert.equal((await connectWs(server, a.token).closed).code, 4001);

  const fresh = await ok(server, 'POST', '/__test/token', { body: { userId: a.id } });
  await connectReady(server, a.id, fresh.token);
  assert.deepEqual(await control(server, 'revoke', { userId: a.id, dropSockets: true }), { revoked: 1, dropped: 2 });
  await open.closed;
  await assert.rejects(control(server, 'revoke', { userId: 'nobody' }));
});

test('command line: listen line, request log, no controls without --test', async (t) => {
  const child = spawn(process.execPath, [ENTRY, '--http-port', '0', '--ws-port', '0', '--seed', 'demo'], { stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => child.kill());
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  while (!/\n/.test(out)) await once(child.stdout, 'data');
  const m = /^devserver listening http=(127\.0\.0\.1:\d+) ws=(127\.0\.0\.1:\d+)/.exec(out);
  assert.ok(m, out);
  const base = `http://${m[1]}`;

  const reset = await fetch(`${base}/__test/reset`, { method: 'POST', body: '{}' });
  assert.equal(reset.status, 404);
  const key = await (await fetch(`${base}/v1/api/login/public-key`)).json();
  assert.equal(key.code, 0);
  const ws = new (await import('ws')).default(`ws://${m[2]}/ws?x-token=secret-token-value`);
  await once(ws, 'close');
  await new Promise((r) => setTimeout(r, 100));
  assert.match(out, /^POST \/__test\/reset 404$/m);
  assert.match(out, /^GET \/v1\/api\/login\/public-key 200$/m);
  assert.ok(!out.includes('secret-token-value'), 'a token reached the log');
});

test('burst and storm: stored messages from senders taking turns or at a rate, pushed in order; request counts beyond the log', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c, d } = await makeUsers(server, ['a', 'b', 'c', 'd'], [['a', 'b'], ['a', 'c']]);
  const ws = await connectReady(server, a.id, a.token);
  const sent = await control(server, 'burst', { toId: a.id, fromIds: [b.id, c.id], count: 5, text: '压测' });
  assert.deepEqual(sent, { sent: 5, pushed: 5 });
  await ws.next((f) => f.content?.msgContent?.content === '压测 5');
  const pushed = ws.frames.filter((f) => f.type === 'msg').map((f) => [f.content.fromId, f.content.msgContent.content]);
  assert.deepEqual(pushed, [[b.id, '压测 1'], [c.id, '压测 2'], [b.id, '压测 3'], [c.id, '压测 4'], [b.id, '压测 5']]);
  assert.equal((await ok(server, 'GET', '/v1/api/user/unread', { token: a.token })).chat, 5);
  const history = await ok(server, 'POST', '/v1/api/message/record', { token: a.token, body: { targetId: c.id, num: 10 } });
  assert.deepEqual(history.map((m) => m.msgContent.content), ['压测 2', '压测 4']);

  for (const [body, code] of [
    [{ toId: a.id, fromIds: [d.id], count: 1 }, 400], // not a friend
    [{ toId: a.id, fromIds: [], count: 1 }, 400],
    [{ toId: a.id, fromIds: [b.id], count: 0 }, 400],
    [{ toId: a.id, fromIds: [b.id], count: 1.5 }, 400],
    [{ toId: 'nobody', fromIds: [b.id], count: 1 }, 404],
  ]) {
    const r = await api(server, 'POST', '/__test/burst', { body });
    assert.equal(r.json.code, code, JSON.stringify(body));
  }

  // The storm: one friend's messages at a rate, stored and pushed in order.
  const stormed = await control(server, 'storm', { toId: a.id, fromId: c.id, rate: 2000, seconds: 0.05, text: '风暴' });
  assert.deepEqual(stormed, { sent: 100 });
  await ws.next((f) => f.content?.msgContent?.content === '风暴 100');
  const storm = ws.frames.filter((f) => f.content?.msgContent?.content?.startsWith('风暴'));
  assert.deepEqual(storm.map((f) => f.content.msgContent.content), Array.from({ length: 100 }, (_, i) => `风暴 ${i + 1}`));
  assert.ok(storm.every((f) => f.content.fromId === c.id));
  assert.equal((await ok(server, 'GET', '/v1/api/user/unread', { token: a.token })).chat, 105);
  for (const [body, code] of [
    [{ toId: a.id, fromId: d.id, rate: 10, seconds: 1 }, 400], // not a friend
    [{ toId: a.id, fromId: b.id, rate: 0, seconds: 1 }, 400],
    [{ toId: a.id, fromId: b.id, rate: 10, seconds: 61 }, 400],
  ]) {
    const r = await api(server, 'POST', '/__test/storm', { body });
    assert.equal(r.json.code, code, JSON.stringify(body));
  }

  await control(server, 'clear-requests', {});
  for (let i = 0; i < 1005; i++) await api(server, 'GET', '/v1/api/user/unread', { token: a.token });
  await api(server, 'GET', '/v1/api/chat-list/list', { token: a.token });
  assert.deepEqual(await control(server, 'request-counts'), { '/v1/api/user/unread': 1005, '/v1/api/chat-list/list': 1 });
  assert.equal((await control(server, 'requests')).length, 1000);
  await control(server, 'clear-requests', {});
  assert.deepEqual(await control(server, 'request-counts'), {});
});
