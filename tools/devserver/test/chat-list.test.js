// The chat list paths: pinned and other conversations newest first, pinning, removal until the
// next message, creation for friends only, details, reading, the friend search of the list and
// the history control the client tests seed with.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, control, makeUsers, sleep } from '../test-support/harness.js';

const text = (content) => ({ type: 'text', content });
const ids = (items) => items.map((i) => i.fromId);

test('list, pin, remove, create, detail, read and the history control', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c, d } = await makeUsers(server, ['a', 'b', 'c', 'd'], [['a', 'b'], ['a', 'c']]);
  const list = () => ok(server, 'GET', '/v1/api/chat-list/list', { token: a.token });
  const post = (path, body) => ok(server, 'POST', path, { token: a.token, body });

  assert.deepEqual(await list(), { tops: [], others: [] });
  const { lastId } = await control(server, 'messages', { from: b.id, to: a.id, count: 3 });
  const [newest] = await post('/v1/api/message/record/desc', { targetId: b.id, index: 0, num: 1 });
  assert.deepEqual([newest.id, newest.msgContent], [lastId, text('消息 3')]);
  await sleep(5);
  await ok(server, 'POST', '/v1/api/message/send/to/user', { token: c.token, body: { toUserId: a.id, msgContent: text('c here') } });
  let l = await list();
  assert.deepEqual(ids(l.others), [c.id, b.id], 'newest first');
  assert.deepEqual(l.others.map((i) => i.unreadNum), [1, 3]);
  assert.deepEqual(l.others[1].lastMsgContent, text('消息 3'));

  const bItem = l.others[1];
  await post('/v1/api/chat-list/top', { chatListId: bItem.id, isTop: true });
  l = await list();
  assert.deepEqual([ids(l.tops), ids(l.others)], [[b.id], [c.id]]);
  assert.equal(l.tops[0].isTop, true);
  await post('/v1/api/chat-list/top', { chatListId: bItem.id, isTop: false });
  assert.deepEqual(ids((await list()).tops), []);

  await post('/v1/api/chat-list/delete', { chatListId: bItem.id });
  assert.deepEqual(ids((await list()).others), [c.id]);
  await control(server, 'messages', { from: b.id, to: a.id });
  l = await list();
  assert.deepEqual(ids(l.others), [b.id, c.id], 'a new message brings a removed conversation back');
  assert.equal(l.others[0].unreadNum, 1, 'removal forgot the unread messages');

  await ok(server, 'GET', `/v1/api/chat-list/read/${encodeURIComponent(b.id)}`, { token: a.token });
  assert.equal((await list()).others[0].unreadNum, 0);
  assert.equal((await ok(server, 'GET', `/v1/api/chat-list/detail/${b.id}`, { token: a.token })).name, 'B');

  // A stranger has no conversation to create or look at; a friend without one gets a fresh one.
  assert.notEqual((await api(server, 'POST', '/v1/api/chat-list/create', { token: a.token, body: { userId: d.id } })).json.code, 0);
  assert.notEqual((await api(server, 'GET', `/v1/api/chat-list/detail/${d.id}`, { token: a.token })).json.code, 0);
  await post('/v1/api/chat-list/delete', { chatListId: l.others[1].id });
  const created = await post('/v1/api/chat-list/create', { userId: c.id });
  assert.equal(created.fromId, c.id);
  assert.deepEqual(ids((await list()).others), [c.id, b.id]);

  // The list's friend search: name, remark or account; an empty text finds nothing.
  await post('/v1/api/friend/set/remark', { friendId: c.id, remark: '老王' });
  assert.deepEqual((await post('/v1/api/friend/search', { friendInfo: '老王' })).map((f) => f.friendId), [c.id]);
  assert.deepEqual(await post('/v1/api/friend/search', { friendInfo: '  ' }), []);

  const refused = await api(server, 'POST', '/__test/messages', { body: { from: a.id, to: 'nobody' } });
  assert.equal(refused.json.code, 400);
});
