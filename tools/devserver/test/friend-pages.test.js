// What the friends page relies on: crossing requests make one friendship, and a friendship made
// by a request shows on both sides in the default group with its details.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { start, api, ok, makeUsers, rawUpload } from '../test-support/harness.js';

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

test('the friend search answers with each friend as the friend list has it, after every change of what the item is made of', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c } = await makeUsers(server, ['a', 'b', 'c'], [['a', 'b'], ['a', 'c']]);
  // The friend list's item of `id` as a reader at `host` gets it, or undefined.
  const listed = async (id, host) => {
    const groups = host ? (await viaHost(server, host, a.token, 'GET', '/v1/api/friend/list')).data : await ok(server, 'GET', '/v1/api/friend/list', { token: a.token });
    return groups.flatMap((g) => g.friends || []).find((f) => f.friendId === id);
  };
  const search = (friendInfo) => ok(server, 'POST', '/v1/api/friend/search', { token: a.token, body: { friendInfo } });
  const changes = [
    ['the friend renames itself', () => ok(server, 'POST', '/v1/api/user/update', { token: b.token, body: { name: 'Bee' } }), 'bee'],
    ['the user gives a remark', () => ok(server, 'POST', '/v1/api/friend/set/remark', { token: a.token, body: { friendId: b.id, remark: '小蜜' } }), '小蜜'],
    ['the user changes the remark', () => ok(server, 'POST', '/v1/api/friend/set/remark', { token: a.token, body: { friendId: b.id, remark: '大蜜' } }), '大蜜'],
    ['the friend uploads a portrait', () => rawUpload(server, '/v1/api/user/upload/portrait', b.token, PNG, { name: 'p.png', type: 'image/png' }), 'bee'],
  ];
  await search('b'); // every item made once, before the changes
  for (const [what, change, keyword] of changes) {
    const before = await search(keyword);
    await change();
    const found = await search(keyword);
    assert.deepEqual(found, [await listed(b.id)], what);
    if (what !== 'the friend uploads a portrait') assert.notDeepEqual(found, before, `${what}: the reply did not change`);
  }
  assert.deepEqual(await search('大蜜'), await search('BEE'), 'any case');
  assert.deepEqual(await search('小蜜'), [], 'an old remark still found');
  assert.deepEqual((await search('c'))[0], await listed(c.id));

  // Another address of the server: the portraits' addresses follow it.
  const other = await viaHost(server, 'localhost', a.token, 'POST', '/v1/api/friend/search', { friendInfo: 'bee' });
  assert.deepEqual(other.data, [await listed(b.id, 'localhost')]);
  assert.match(other.data[0].portrait, /^http:\/\/localhost:/);
  assert.match((await search('bee'))[0].portrait, /^http:\/\/127\.0\.0\.1:/);

  await ok(server, 'POST', '/v1/api/friend/delete', { token: a.token, body: { friendId: b.id } });
  assert.deepEqual(await search('bee'), []);
  assert.deepEqual(await search('c'), [await listed(c.id)], 'the other friend as before');
});

const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');

/** A JSON call that names the server as `host` (the Host header a client reaching it there sends). */
function viaHost(server, host, token, method, path, body) {
  const { port } = new URL(server.httpUrl);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: { host: `${host}:${port}`, 'x-token': token, 'Content-Type': 'application/json' } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve(JSON.parse(text)));
    });
    req.on('error', reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}
