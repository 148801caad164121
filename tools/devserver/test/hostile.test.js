// The hostile-text controls: texts past the API's limits land where the API serves them, and
// the ones a client is told about are pushed as the API would push them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, ok, control, makeUsers, connectReady, api } from '../test-support/harness.js';

test('hostile controls: names, remarks, files, talks, comments and requests past the limits', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c } = await makeUsers(server, ['a', 'b', 'c'], [['a', 'b']]);
  const long = '<img src=x onerror=alert(1)>' + 'W'.repeat(10000) + '\u0000\u202E';

  await control(server, 'hostile/profile', { userId: b.id, name: long, signature: long });
  await control(server, 'hostile/remark', { owner: a.id, friend: b.id, remark: long });
  const details = await ok(server, 'GET', `/v1/api/friend/details/${b.id}`, { token: a.token });
  assert.deepEqual([details.name, details.signature, details.remark], [long, long, long]);

  const ws = await connectReady(server, a.id, a.token);
  const { id } = await control(server, 'hostile/file', { from: b.id, to: a.id, name: long, size: 10 });
  const pushed = await ws.next((f) => f.type === 'msg');
  assert.equal(pushed.content.id, id);
  assert.equal(JSON.parse(pushed.content.msgContent.content).name, long);

  const { talkId } = await control(server, 'hostile/talk', { userId: b.id, text: long });
  await control(server, 'hostile/comment', { talkId, userId: b.id, content: long });
  const talk = await ok(server, 'POST', '/v1/api/talk/details', { token: a.token, body: { talkId } });
  assert.equal(talk.content.text, long);
  const comments = await ok(server, 'POST', '/v1/api/talk-comment/list', { token: a.token, body: { talkId } });
  assert.deepEqual(comments.map((x) => x.content), [long]);

  await control(server, 'hostile/request', { from: c.id, to: a.id, content: long });
  const notice = await ws.next((f) => f.type === 'notify');
  assert.equal(notice.content.content, long);
  ws.close();

  // A text the controls cannot place is refused, not stored.
  const refused = await api(server, 'POST', '/__test/hostile/remark', { body: { owner: a.id, friend: c.id, remark: 'x' } });
  assert.equal(refused.json.code, 400);
  const unknown = await api(server, 'POST', '/__test/hostile/nothing', { body: {} });
  assert.equal(unknown.status, 404);
});
