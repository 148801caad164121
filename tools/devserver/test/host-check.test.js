// DNS rebinding: a web page that re-points a name of its own at the server's address reaches it
// with that name in the Host header. Only the names the server is known by are answered, over
// HTTP and for the WebSocket upgrade alike.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { start, makeUsers } from '../test-support/harness.js';

// A raw request with the Host header as given: {status, body}.
function request(port, host, { path = '/v1/api/login/public-key', upgrade = false, to = '127.0.0.1' } = {}) {
  return new Promise((resolve, reject) => {
    const headers = { Host: host };
    if (upgrade) Object.assign(headers, { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' });
    const req = http.request({ host: to, port, path, headers, setHost: false });
    req.on('response', (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, body: '' });
    });
    req.on('error', reject);
    req.end();
  });
}

test('requests naming another host are refused with 403; loopback names and the listen address are answered', async () => {
  const server = await start({ publicHost: 'media.tovek.test' });
  try {
    const { a } = await makeUsers(server, ['a']);
    const port = server.httpPort;
    const cases = [
      [`127.0.0.1:${port}`, 200],
      [`localhost:${port}`, 200],
      [`LOCALHOST`, 200],
      [`media.tovek.test:${port}`, 200],
      [`evil.example:${port}`, 403],
      [`127.0.0.1.evil.example:${port}`, 403],
      [`10.0.0.5:${port}`, 403],
      ['', 403],
    ];
    for (const [host, status] of cases) {
      const r = await request(port, host);
      assert.equal(r.status, status, `Host ${JSON.stringify(host)}`);
      if (status === 200) assert.equal(JSON.parse(r.body).code, 0);
    }
    // The WebSocket port: the upgrade, and a plain request.
    const ws = `/ws?x-token=${a.token}`;
    assert.equal((await request(server.wsPort, `127.0.0.1:${server.wsPort}`, { path: ws, upgrade: true })).status, 101);
    assert.equal((await request(server.wsPort, `evil.example:${server.wsPort}`, { path: ws, upgrade: true })).status, 403);
    assert.equal((await request(server.wsPort, 'evil.example', { path: ws })).status, 403);
    // Nobody signed in through the refused upgrade.
    assert.equal(server.state.tokens.get(a.token), a.id);
  } finally {
    await server.close();
  }
});

test('a server started on another address answers at that address, and on every address only names in figures', async () => {
  for (const [listen, host, status] of [
    ['127.0.0.2', '127.0.0.2', 200],
    ['127.0.0.2', 'rebound.example', 403],
    ['0.0.0.0', '192.168.1.20', 200],
    ['0.0.0.0', 'rebound.example', 403],
  ]) {
    const server = await start({ host: listen });
    try {
      const r = await request(server.httpPort, `${host}:${server.httpPort}`, { to: listen === '0.0.0.0' ? '127.0.0.1' : listen });
      assert.equal(r.status, status, `${listen} / ${host}`);
    } finally {
      await server.close();
    }
  }
});
