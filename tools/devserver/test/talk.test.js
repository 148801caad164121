// Talks: who sees them, who may delete them, likes and comments, paging.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, makeUsers, rawUpload } from '../test-support/harness.js';

test('visibility lists, author-only deletion, likes, comments and pages', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c, d } = await makeUsers(server, ['a', 'b', 'c', 'd'], [['a', 'b'], ['a', 'c']]);
  const list = async (who, body = {}) => (await ok(server, 'POST', '/v1/api/talk/list', { token: who.token, body: { index: 0, num: 10, ...body } }))
    .map((x) => x.content.text);
  const create = (text, permission = []) => ok(server, 'POST', '/v1/api/talk/create', { token: a.token, body: { text, permission } });

  const open = await create('for everyone');
  const secret = await create('only B', [b.id]);
  assert.notEqual((await api(server, 'POST', '/v1/api/talk/create', { token: a.token, body: { text: 'x', permission: [d.id] } })).json.code, 0,
    'a visibility list naming a non-friend');
  assert.deepEqual(await list(a), ['only B', 'for everyone']);
  assert.deepEqual(await list(b), ['only B', 'for everyone']);
  assert.deepEqual(await list(c), ['for everyone']);
  assert.deepEqual(await list(d), [], 'a stranger sees talks');
  assert.deepEqual(await list(c, { targetId: a.id }), ['for everyone']);
  assert.notEqual((await api(server, 'POST', '/v1/api/talk-like/create', { token: c.token, body: { talkId: secret.id } })).json.code, 0,
    'liked a talk that is hidden from the user');

  assert.notEqual((await api(server, 'POST', '/v1/api/talk/delete', { token: b.token, body: { talkId: open.id } })).json.code, 0, 'B deleted A\'s talk');
  await ok(server, 'POST', '/v1/api/talk-like/create', { token: b.token, body: { talkId: open.id } });
  assert.notEqual((await api(server, 'POST', '/v1/api/talk-like/create', { token: b.token, body: { talkId: open.id } })).json.code, 0, 'liked twice');
  for (const [who, text] of [[b, 'one'], [c, 'two'], [a, 'three'], [b, 'four']]) {
    await ok(server, 'POST', '/v1/api/talk-comment/create', { token: who.token, body: { talkId: open.id, comment: text } });
  }
  const [item] = await ok(server, 'POST', '/v1/api/talk/list', { token: c.token, body: { index: 0, num: 10 } });
  assert.equal(item.likeNum, 1);
  assert.equal(item.commentNum, 4);
  assert.deepEqual(item.latestComment.map((x) => x.content), ['four', 'three', 'two']);
  const comments = await ok(server, 'POST', '/v1/api/talk-comment/list', { token: a.token, body: { talkId: open.id } });
  assert.deepEqual(comments.map((x) => x.content), ['one', 'two', 'three', 'four']);
  const cComment = comments.find((x) => x.content === 'two');
  assert.notEqual((await api(server, 'POST', '/v1/api/talk-comment/delete', { token: b.token, body: { commentId: cComment.id } })).json.code, 0,
    'B deleted C\'s comment');

  await ok(server, 'POST', '/v1/api/talk/delete', { token: a.token, body: { talkId: secret.id } });
  assert.deepEqual(await list(b), ['for everyone']);

  for (let i = 0; i < 12; i++) await create(`t${i}`);
  const first = await list(a);
  const second = await list(a, { index: 10 });
  assert.equal(first.length, 10);
  assert.deepEqual(second, ['t1', 't0', 'for everyone']);
});

test('a talk shown to chosen friends is refused to everyone else on every path', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c } = await makeUsers(server, ['a', 'b', 'c'], [['a', 'b'], ['a', 'c'], ['b', 'c']]);
  const secret = await ok(server, 'POST', '/v1/api/talk/create', { token: a.token, body: { text: 'only B', permission: [b.id] } });
  const name = '照片 1.png';
  const up = await rawUpload(server, '/v1/api/talk/upload/img', a.token, Buffer.from('png'), {
    name: encodeURIComponent(name), type: 'image/png', extra: { talkId: secret.id },
  });
  assert.equal(up.json.code, 0);
  await ok(server, 'POST', '/v1/api/talk-comment/create', { token: b.token, body: { talkId: secret.id, comment: 'hi' } });
  await ok(server, 'POST', '/v1/api/talk-like/create', { token: b.token, body: { talkId: secret.id } });

  const [seen] = await ok(server, 'POST', '/v1/api/talk/list', { token: b.token, body: { index: 0, num: 10, targetId: a.id } });
  assert.deepEqual(seen.content, { text: 'only B', img: [name] }, 'the picture keeps its decoded name');
  const calls = [
    ['POST', '/v1/api/talk/details', { body: { talkId: secret.id } }],
    ['POST', '/v1/api/talk-like/list', { body: { talkId: secret.id } }],
    ['POST', '/v1/api/talk-like/create', { body: { talkId: secret.id } }],
    ['POST', '/v1/api/talk-like/delete', { body: { talkId: secret.id } }],
    ['POST', '/v1/api/talk-comment/list', { body: { talkId: secret.id } }],
    ['POST', '/v1/api/talk-comment/create', { body: { talkId: secret.id, comment: 'let me in' } }],
    ['POST', '/v1/api/talk/delete', { body: { talkId: secret.id } }],
    ['GET', '/v1/api/user/get/img', { query: { fileName: name, targetId: a.id } }],
  ];
  for (const [method, path, opts] of calls) {
    const reply = await api(server, method, path, { token: c.token, ...opts });
    assert.notEqual(reply.json.code, 0, `${path} answered a user outside the visibility list`);
    assert.equal(reply.json.data ?? null, null, `${path} leaked data`);
  }
  assert.deepEqual(await ok(server, 'POST', '/v1/api/talk/list', { token: c.token, body: { index: 0, num: 10, targetId: a.id } }), []);
  // Nothing C tried changed the talk.
  const [after] = await ok(server, 'POST', '/v1/api/talk/list', { token: b.token, body: { index: 0, num: 10 } });
  assert.equal(after.likeNum, 1);
  assert.equal(after.commentNum, 1);

  for (let i = 0; i < 24; i++) await ok(server, 'POST', '/v1/api/talk/create', { token: a.token, body: { text: `p${i}`, permission: [] } });
  const sizes = [];
  for (const index of [0, 10, 20, 25]) {
    sizes.push((await ok(server, 'POST', '/v1/api/talk/list', { token: b.token, body: { index, num: 10 } })).length);
  }
  assert.deepEqual(sizes, [10, 10, 5, 0]);
});
