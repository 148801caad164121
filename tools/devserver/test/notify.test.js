// Notices and their read marks: each kind is read on its own, and only the user's own entries.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, control as controlOf, makeUsers, connectReady } from '../test-support/harness.js';

test('system notices and friend requests are marked read per kind, each user for himself', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c } = await makeUsers(server, ['a', 'b', 'c']);
  const aWs = await connectReady(server, a.id, a.token);
  t.after(() => aWs.close());

  const control = (name, body) => controlOf(server, name, body);
  await control('notice', { userId: a.id, text: '维护通知', img: 'http://pic/1.png' });
  const pushed = await aWs.next((f) => f.type === 'notify');
  assert.deepEqual(JSON.parse(pushed.content.content), { img: 'http://pic/1.png', text: '维护通知' });
  await control('notice', { userId: b.id, text: '给 b 的' });
  await ok(server, 'POST', '/v1/api/notify/friend/apply', { token: b.token, body: { userId: a.id, content: 'b→a' } });
  await ok(server, 'POST', '/v1/api/notify/friend/apply', { token: a.token, body: { userId: c.id, content: 'a→c' } });

  const unread = async (u) => (await ok(server, 'GET', '/v1/api/user/unread', { token: u.token })).notify;
  // One notice and one incoming request; a's own request to c is not unread for a.
  assert.equal(await unread(a), 2);
  const system = await ok(server, 'GET', '/v1/api/notify/system/list', { token: a.token });
  assert.deepEqual(system.map((n) => JSON.parse(n.content).text), ['维护通知']);
  const friends = await ok(server, 'GET', '/v1/api/notify/friend/list', { token: a.token });
  assert.deepEqual(friends.map((r) => r.content), ['a→c', 'b→a'], 'sent and received, newest first');

  await ok(server, 'POST', '/v1/api/notify/read', { token: a.token, body: { notifyType: 'system' } });
  assert.equal(await unread(a), 1, 'the request is still unread');
  assert.equal(await unread(b), 1, "b's notice is b's");
  await ok(server, 'POST', '/v1/api/notify/read', { token: a.token, body: { notifyType: 'friend' } });
  assert.equal(await unread(a), 0);
  assert.equal(await unread(c), 1, "a's reading leaves c's request unread");

  for (const notifyType of ['talk', undefined, 5]) {
    const r = await api(server, 'POST', '/v1/api/notify/read', { token: a.token, body: { notifyType } });
    assert.notEqual(r.json.code, 0, `notifyType ${notifyType}`);
  }
});
