// Friend requests: who may ask whom, who may accept, what each side sees.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, makeUsers, connectReady } from '../test-support/harness.js';

const friendIds = (groups) => groups.flatMap((g) => (g.friends || []).map((f) => f.friendId));

test('apply, notify, accept; only the receiver accepts', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b } = await makeUsers(server, ['a', 'b']);
  const aWs = await connectReady(server, a.id, a.token);
  const bWs = await connectReady(server, b.id, b.token);
  t.after(() => [aWs, bWs].forEach((s) => s.close()));

  assert.notEqual((await api(server, 'POST', '/v1/api/notify/friend/apply', { token: a.token, body: { userId: a.id, content: '' } })).json.code, 0, 'request to oneself');
  await ok(server, 'POST', '/v1/api/notify/friend/apply', { token: a.token, body: { userId: b.id, content: '我是 A' } });
  const notify = await bWs.next((f) => f.type === 'notify');
  assert.equal(notify.content.fromId, a.id);
  assert.equal(notify.content.status, 'wait');
  assert.equal((await ok(server, 'GET', '/v1/api/user/unread', { token: b.token })).notify, 1);

  const [forB] = await ok(server, 'GET', '/v1/api/notify/friend/list', { token: b.token });
  const [forA] = await ok(server, 'GET', '/v1/api/notify/friend/list', { token: a.token });
  assert.equal(forB.id, forA.id, 'both sides see the same request');
  assert.equal(forB.content, '我是 A');

  const own = await api(server, 'POST', '/v1/api/friend/agree', { token: a.token, body: { notifyId: forA.id } });
  assert.notEqual(own.json.code, 0, 'the sender accepted its own request');
  assert.deepEqual(friendIds(await ok(server, 'GET', '/v1/api/friend/list', { token: a.token })), []);

  await ok(server, 'POST', '/v1/api/friend/agree', { token: b.token, body: { notifyId: forB.id } });
  assert.deepEqual(friendIds(await ok(server, 'GET', '/v1/api/friend/list', { token: a.token })), [b.id]);
  assert.deepEqual(friendIds(await ok(server, 'GET', '/v1/api/friend/list', { token: b.token })), [a.id]);
  assert.equal((await aWs.next((f) => f.type === 'notify')).content.status, 'agree', 'the requester hears of the acceptance');
  assert.equal((await ok(server, 'GET', '/v1/api/notify/friend/list', { token: a.token }))[0].status, 'agree');
  assert.notEqual((await api(server, 'POST', '/v1/api/friend/agree', { token: b.token, body: { notifyId: forB.id } })).json.code, 0, 'accepted twice');
  assert.notEqual((await api(server, 'POST', '/v1/api/notify/friend/apply', { token: a.token, body: { userId: b.id, content: '' } })).json.code, 0,
    'request to an existing friend');

  await ok(server, 'POST', '/v1/api/notify/read', { token: b.token, body: { notifyType: 'friend' } });
  assert.equal((await ok(server, 'GET', '/v1/api/user/unread', { token: b.token })).notify, 0);
});

test('groups, remarks and deletion keep every friend somewhere', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c } = await makeUsers(server, ['a', 'b', 'c'], [['a', 'b'], ['a', 'c']]);
  await ok(server, 'POST', '/v1/api/group/create', { token: a.token, body: { groupName: '同事' } });
  const options = await ok(server, 'GET', '/v1/api/group/list', { token: a.token });
  const work = options.find((o) => o.label === '同事').value;
  const fixed = options.find((o) => o.label !== '同事').value;
  assert.notEqual((await api(server, 'POST', '/v1/api/group/delete', { token: a.token, body: { groupId: fixed } })).json.code, 0, 'deleted the default group');
  assert.notEqual((await api(server, 'POST', '/v1/api/group/update', { token: b.token, body: { groupId: work, groupName: 'x' } })).json.code, 0,
    'renamed another user\'s group');
  assert.notEqual((await api(server, 'POST', '/v1/api/friend/set/group', { token: b.token, body: { friendId: a.id, groupId: work } })).json.code, 0,
    'moved a friend into another user\'s group');

  await ok(server, 'POST', '/v1/api/friend/set/group', { token: a.token, body: { friendId: b.id, groupId: work } });
  await ok(server, 'POST', '/v1/api/friend/set/remark', { token: a.token, body: { friendId: b.id, remark: '小B' } });
  let details = await ok(server, 'GET', `/v1/api/friend/details/${b.id}`, { token: a.token });
  assert.equal(details.groupName, '同事');
  assert.equal(details.remark, '小B');
  assert.equal((await ok(server, 'POST', '/v1/api/friend/search', { token: a.token, body: { friendInfo: '小b' } }))[0].friendId, b.id);

  await ok(server, 'POST', '/v1/api/group/delete', { token: a.token, body: { groupId: work } });
  const groups = await ok(server, 'GET', '/v1/api/friend/list', { token: a.token });
  assert.deepEqual(groups.map((g) => g.name), ['我的好友']);
  assert.deepEqual(friendIds(groups).sort(), [b.id, c.id].sort(), 'a friend was lost with the group');

  await ok(server, 'POST', '/v1/api/friend/delete', { token: a.token, body: { friendId: c.id } });
  assert.deepEqual(friendIds(await ok(server, 'GET', '/v1/api/friend/list', { token: c.token })), []);
  assert.notEqual((await api(server, 'GET', `/v1/api/friend/details/${c.id}`, { token: a.token })).json.code, 0);
});
