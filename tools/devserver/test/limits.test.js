// What the server does with requests that break its limits: oversize and non-JSON bodies, a
// body that never ends; and the socket list once a socket has closed.
import test from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { once } from 'node:events';
import { start, control, makeUsers, connectReady } from '../test-support/harness.js';

// Sends raw bytes and collects what comes back until the server closes (or resets) the socket.
async function rawExchange(port, bytes, { timeoutMs = 5000 } = {}) {
  const socket = net.connect(port, '127.0.0.1');
  let reply = '';
  let timedOut = false;
  socket.on('data', (d) => { reply += d; });
  socket.on('error', () => {});
  socket.write(bytes);
  const timer = setTimeout(() => { timedOut = true; socket.destroy(); }, timeoutMs);
  await once(socket, 'close');
  clearTimeout(timer);
  return { reply, timedOut };
}

test('an oversize body gets the 413 envelope, on the API and on a test control', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a } = await makeUsers(server, ['a']);
  const big = JSON.stringify({ text: 'x'.repeat(2 * 1024 * 1024) });
  for (const path of ['/__test/users', '/v1/api/user/search']) {
    const res = await fetch(server.httpUrl + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'x-token': a.token },
      body: big,
    });
    assert.equal(res.status, 413, path);
    assert.deepEqual(await res.json(), { code: 413, msg: '请求体过大', data: null }, path);
  }
});

test('a body without a JSON content type is not read as JSON', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a } = await makeUsers(server, ['a']);
  for (const [path, type] of [['/__test/users', 'text/plain'], ['/v1/api/user/search', 'application/x-www-form-urlencoded'], ['/v1/api/user/search', undefined]]) {
    const headers = { 'x-token': a.token };
    if (type) headers['Content-Type'] = type;
    const res = await fetch(server.httpUrl + path, { method: 'POST', headers, body: new TextEncoder().encode('{"account":"z","userInfo":"a"}') });
    const json = await res.json();
    assert.equal(json.code, 415, `${path} ${type}`);
  }
  // With the JSON type (parameters allowed) the same body is read.
  const res = await fetch(`${server.httpUrl}/__test/users`, { method: 'POST', headers: { 'Content-Type': 'application/json; charset=utf-8' }, body: '{"account":"z"}' });
  assert.equal((await res.json()).data.account, 'z');
});

test('a request whose body never ends is answered 408 and closed', async (t) => {
  const server = await start({ requestTimeoutMs: 500 });
  t.after(() => server.close());
  const t0 = Date.now();
  const { reply, timedOut } = await rawExchange(server.httpPort,
    'POST /__test/users HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"acc');
  assert.ok(!timedOut, 'the server held the request open');
  assert.match(reply, /^HTTP\/1\.1 408/);
  assert.ok(Date.now() - t0 < 4000, `closed after ${Date.now() - t0} ms`);
  // Headers that never end are cut off too, on the WebSocket port as well.
  for (const port of [server.httpPort, server.wsPort]) {
    const { timedOut: held } = await rawExchange(port, 'GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n');
    assert.ok(!held, `port ${port} held unfinished headers open`);
  }
});

test('a closed socket leaves the socket list', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b } = await makeUsers(server, ['a', 'b']);
  const wsA = await connectReady(server, a.id, a.token);
  const wsB = await connectReady(server, b.id, b.token);
  assert.deepEqual(await control(server, 'sockets'), { [a.id]: 1, [b.id]: 1 });
  wsA.close();
  await wsA.closed;
  for (let i = 0; i < 50 && Object.keys(await control(server, 'sockets')).length > 1; i++) {
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.deepEqual(await control(server, 'sockets'), { [b.id]: 1 });
  wsB.close();
});
