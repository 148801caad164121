// Two users chatting: pushes, unread counts, paging, retraction and who may
// touch a conversation; call signals relayed only inside a call.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, makeUsers, connectReady, connectWs, sleep } from '../test-support/harness.js';

const text = (content) => ({ type: 'text', content });
const unreadOf = (list, peerId) => [...list.tops, ...list.others].find((c) => c.fromId === peerId)?.unreadNum;

test('message push, unread, read, retraction and strangers', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c } = await makeUsers(server, ['a', 'b', 'c'], [['a', 'b']]);
  const bWs = await connectReady(server, b.id, b.token);
  // A second session of A: it hears A's own messages, the sending one does not.
  const aSend = await ok(server, 'POST', '/__test/token', { body: { userId: a.id } });
  const aOther = await connectReady(server, a.id, a.token);
  const aSending = await connectReady(server, a.id, aSend.token);
  t.after(() => [bWs, aOther, aSending].forEach((s) => s.close()));

  const sent = await ok(server, 'POST', '/v1/api/message/send/to/user', { token: aSend.token, body: { toUserId: b.id, msgContent: text('你好 B'), isShowTime: true } });
  const pushed = await bWs.next((f) => f.type === 'msg');
  assert.deepEqual(pushed.content, sent);
  assert.equal(pushed.content.fromId, a.id);
  assert.equal((await aOther.next((f) => f.type === 'msg')).content.id, sent.id);
  await sleep(50);
  assert.equal(aSending.frames.length, 0, 'the sending session got its own message back');

  let list = await ok(server, 'GET', '/v1/api/chat-list/list', { token: b.token });
  assert.equal(unreadOf(list, a.id), 1);
  assert.equal((await ok(server, 'GET', '/v1/api/user/unread', { token: b.token })).chat, 1);
  assert.equal(unreadOf(await ok(server, 'GET', '/v1/api/chat-list/list', { token: a.token }), b.id), 0, 'the sender has nothing unread');
  await ok(server, 'GET', `/v1/api/chat-list/read/${a.id}`, { token: b.token });
  list = await ok(server, 'GET', '/v1/api/chat-list/list', { token: b.token });
  assert.equal(unreadOf(list, a.id), 0);
  assert.equal((await ok(server, 'GET', '/v1/api/user/unread', { token: b.token })).chat, 0);

  // C is no member of the conversation: it reads nothing of it and retracts nothing.
  const cAttempts = [
    ['POST', '/v1/api/message/retraction', { body: { msgId: sent.id } }],
    ['POST', '/v1/api/message/reedit', { body: { msgId: sent.id } }],
    ['GET', '/v1/api/message/get/media', { query: { msgId: sent.id } }],
    ['GET', '/v1/api/message/voice/to/text', { query: { msgId: sent.id } }],
    ['POST', '/v1/api/message/send/to/user', { body: { toUserId: a.id, msgContent: text('spam') } }],
  ];
  for (const [method, path, args] of cAttempts) {
    const r = await api(server, method, path, { token: c.token, ...args });
    assert.notEqual(r.json.code, 0, `C: ${path}`);
  }
  assert.deepEqual(await ok(server, 'POST', '/v1/api/message/record', { token: c.token, body: { targetId: a.id, index: 0, num: 20 } }), []);
  const bRetract = await api(server, 'POST', '/v1/api/message/retraction', { token: b.token, body: { msgId: sent.id } });
  assert.notEqual(bRetract.json.code, 0, 'the receiver retracted the sender\'s message');

  await ok(server, 'POST', '/v1/api/message/retraction', { token: a.token, body: { msgId: sent.id } });
  const retracted = await bWs.next((f) => f.type === 'msg' && f.content.msgContent.type === 'retraction');
  assert.equal(retracted.content.id, sent.id);
  assert.equal(retracted.content.msgContent.content, '');
  const [stored] = await ok(server, 'POST', '/v1/api/message/record', { token: b.token, body: { targetId: a.id, index: 0, num: 20 } });
  assert.deepEqual(stored.msgContent, { type: 'retraction', content: '' });
  const again = await api(server, 'POST', '/v1/api/message/retraction', { token: a.token, body: { msgId: sent.id } });
  assert.notEqual(again.json.code, 0, 'retracted twice');
  const reedit = await ok(server, 'POST', '/v1/api/message/reedit', { token: a.token, body: { msgId: sent.id } });
  assert.equal(reedit.msgContent.content, '你好 B');
  const bReedit = await api(server, 'POST', '/v1/api/message/reedit', { token: b.token, body: { msgId: sent.id } });
  assert.notEqual(bReedit.json.code, 0, 'the receiver re-edited the sender\'s text');
});

test('history pages from the newest end', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b } = await makeUsers(server, ['a', 'b'], [['a', 'b']]);
  for (let i = 1; i <= 25; i++) {
    const from = i % 2 ? a : b;
    const to = i % 2 ? b : a;
    await ok(server, 'POST', '/v1/api/message/send/to/user', { token: from.token, body: { toUserId: to.id, msgContent: text(`m${i}`) } });
  }
  const page = async (path, index, num) => (await ok(server, 'POST', path, { token: a.token, body: { targetId: b.id, index, num } }))
    .map((m) => m.msgContent.content);
  const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => `m${from + i}`);
  assert.deepEqual(await page('/v1/api/message/record', 0, 20), range(6, 25));
  assert.deepEqual(await page('/v1/api/message/record', 20, 20), range(1, 5));
  assert.deepEqual(await page('/v1/api/message/record', 40, 20), []);
  assert.deepEqual(await page('/v1/api/message/record/desc', 0, 3), ['m25', 'm24', 'm23']);
  assert.deepEqual(await page('/v1/api/message/record/desc', 23, 20), ['m2', 'm1']);
});

test('call signals reach only the other user of the call, stamped with the sender', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c } = await makeUsers(server, ['a', 'b', 'c'], [['a', 'b'], ['b', 'c']]);
  const bWs = await connectReady(server, b.id, b.token);
  const aWs = await connectReady(server, a.id, a.token);
  t.after(() => [aWs, bWs].forEach((s) => s.close()));
  const post = (who, path, body) => api(server, 'POST', `/v1/api/video/${path}`, { token: who.token, body });

  // C is B's friend but not in a call with B: none of its signals pass.
  for (const [path, body] of [['accept', { userId: b.id }], ['offer', { userId: b.id, desc: { sdp: 'x' } }], ['candidate', { userId: b.id, candidate: {} }], ['hangup', { userId: b.id }]]) {
    assert.notEqual((await post(c, path, body)).json.code, 0, `C ${path}`);
  }
  assert.notEqual((await post(c, 'invite', { userId: a.id, isOnlyAudio: false })).json.code, 0, 'invite to a non-friend');

  assert.equal((await post(a, 'invite', { userId: b.id, isOnlyAudio: true })).json.code, 0);
  assert.deepEqual((await bWs.next((f) => f.type === 'video')).content, { type: 'invite', fromId: a.id, isOnlyAudio: true });
  assert.notEqual((await post(a, 'accept', { userId: b.id })).json.code, 0, 'the caller accepted its own call');
  assert.equal((await post(b, 'accept', { userId: a.id })).json.code, 0);
  assert.deepEqual((await aWs.next((f) => f.type === 'video')).content, { type: 'accept', fromId: b.id });
  const desc = { type: 'offer', sdp: 'v=0\r\n' };
  assert.equal((await post(a, 'offer', { userId: b.id, desc })).json.code, 0);
  assert.deepEqual((await bWs.next((f) => f.content.type === 'offer')).content, { type: 'offer', fromId: a.id, desc });
  assert.equal((await post(b, 'hangup', { userId: a.id })).json.code, 0);
  assert.deepEqual((await aWs.next((f) => f.content.type === 'hangup')).content, { type: 'hangup', fromId: b.id });
  assert.notEqual((await post(a, 'candidate', { userId: b.id, candidate: {} })).json.code, 0, 'signal after the hang-up');
  assert.equal(bWs.frames.filter((f) => f.type === 'video').length, 2, 'B got a signal it should not have');

  // A callee in another call answers with a hang-up marked busy.
  assert.equal((await post(a, 'invite', { userId: b.id, isOnlyAudio: false })).json.code, 0);
  assert.equal((await post(b, 'hangup', { userId: a.id, busy: true })).json.code, 0);
  assert.deepEqual((await aWs.next((f) => f.content.type === 'hangup' && 'busy' in f.content)).content, { type: 'hangup', fromId: b.id, busy: true });
});

test('a WebSocket with a bad token is closed', async (t) => {
  const server = await start();
  t.after(() => server.close());
  for (const token of ['', 'not-a-token']) {
    const s = connectWs(server, token);
    const { code } = await s.closed;
    assert.equal(code, 4001);
  }
  // A good token: the heartbeat text keeps the connection and needs no answer.
  const { a } = await makeUsers(server, ['a']);
  const good = await connectReady(server, a.id, a.token);
  t.after(() => good.close());
  good.ws.send('heart');
  await ok(server, 'POST', '/__test/push', { body: { userId: a.id, frame: { type: 'notify', content: {} } } });
  assert.deepEqual(await good.next(), { type: 'notify', content: {} });
  assert.equal(good.frames.length, 1);
});
