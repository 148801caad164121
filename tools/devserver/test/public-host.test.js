// publicHost: media addresses carry the configured host name, whatever name the request used;
// the media are still served by the same server.
import test from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { start, ok, makeUsers } from '../test-support/harness.js';

test('portraits, pictures and pushed messages carry the public host name', async () => {
  const server = await start({ publicHost: 'media.tovek.test' });
  try {
    const u = await makeUsers(server, ['a', 'b'], [['a', 'b']]);
    const base = `http://media.tovek.test:${server.httpPort}/`;
    const info = await ok(server, 'GET', '/v1/api/user/info', { token: u.a.token });
    assert.ok(info.portrait.startsWith(base), info.portrait);

    const ws = new WebSocket(`${server.wsUrl}/ws?x-token=${u.b.token}`);
    const pushed = new Promise((resolve) => ws.on('message', (d) => resolve(JSON.parse(String(d)))));
    await new Promise((resolve) => ws.on('open', resolve));
    await new Promise((r) => setTimeout(r, 100));
    const msg = await ok(server, 'POST', '/v1/api/message/send/to/user', {
      token: u.a.token,
      body: { toUserId: u.b.id, msgContent: { type: 'file', content: JSON.stringify({ name: 'a.txt', size: 1 }) } },
    });
    for (const m of [msg, (await pushed).content]) {
      const url = JSON.parse(m.msgContent.content).url;
      assert.ok(url.startsWith(base), url);
    }
    ws.close();
    // The same path at the address the server listens on is the same item.
    const path = new URL(info.portrait).pathname;
    const res = await fetch(server.httpUrl + path);
    assert.equal(res.status, 200);
  } finally {
    await server.close();
  }
});

test('a public host that is no host name is refused at start', async () => {
  for (const bad of ['', 'a b', 'media.test/x', 'http://media.test']) {
    await assert.rejects(start({ publicHost: bad }), /publicHost/, JSON.stringify(bad));
  }
});
