// What the friends page relies on: crossing requests make one friendship, and a friendship made
// by a request shows on both sides in the default group with its details.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, makeUsers } from '../test-support/harness.js';

const friendIds = (groups) => groups.flatMap((g) => (g.friends || []).map((f) => f.friendId));

test('crossing requests: the first acceptance makes the one friendship and settles both', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b } = await makeUsers(server, ['a', 'b']);
  await ok(server, 'POST', '/v1/api/notify/friend/apply', { token: a.token, body: { userId: b.id, content: 'a→b' } });
  await ok(server, 'POST', '/v1/api/notify/friend/apply', { token: b.token, body: { userId: a.id, content: 'b→a' } });
  const fromA = (await ok(server, 'GET', '/v1/api/notify/friend/list', { token: b.token })).find((r) => r.fromId === a.id);
  const fromB = (await ok(server, 'GET', '/v1/api/notify/friend/list', { token: a.token })).find((r) => r.fromId === b.id);

  await ok(server, 'POST', '/v1/api/friend/agree', { token: b.token, body: { notifyId: fromA.id } });
  const second = await api(server, 'POST', '/v1/api/friend/agree', { token: a.token, body: { notifyId: fromB.id } });
  assert.notEqual(second.json.code, 0, 'the crossing request was still open after the friendship');

  for (const [me, peer] of [[a, b], [b, a]]) {
    const groups = await ok(server, 'GET', '/v1/api/friend/list', { token: me.token });
    assert.deepEqual(friendIds(groups), [peer.id], 'exactly one entry for the friend');
    assert.equal(groups.find((g) => !g.isCustom).friends[0].friendId, peer.id, 'in the default group');
    const requests = await ok(server, 'GET', '/v1/api/notify/friend/list', { token: me.token });
    assert.deepEqual(requests.map((r) => r.status), ['agree', 'agree']);
    assert.equal((await ok(server, 'GET', '/v1/api/user/unread', { token: me.token })).notify, 0, 'a settled request is no longer unread');
  }
  const details = await ok(server, 'GET', `/v1/api/friend/details/${b.id}`, { token: a.token });
  assert.deepEqual(
    { friendId: details.friendId, remark: details.remark, isConcern: details.isConcern, groupName: details.groupName },
    { friendId: b.id, remark: '', isConcern: false, groupName: '我的好友' },
  );
});
