// What the server refuses to send, and that a refused send leaves nothing behind: no record, no
// push. Then every sendable kind goes through and arrives as sent.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, makeUsers, connectReady, rawUpload, sleep } from '../test-support/harness.js';

const send = (server, who, toUserId, msgContent, extra = {}) =>
  api(server, 'POST', '/v1/api/message/send/to/user', { token: who.token, body: { toUserId, msgContent, ...extra } });

test('refused sends: no record and no push', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b, c } = await makeUsers(server, ['a', 'b', 'c'], [['a', 'b']]);
  const bWs = await connectReady(server, b.id, b.token);
  const cWs = await connectReady(server, c.id, c.token);
  t.after(() => [bWs, cWs].forEach((s) => s.close()));

  const file = (content) => ({ type: 'file', content: JSON.stringify(content) });
  const cases = [
    ['a stranger', c.id, { type: 'text', content: 'hi' }],
    ['oneself', a.id, { type: 'text', content: 'hi' }],
    ['an unknown user', '999999', { type: 'text', content: 'hi' }],
    ['an unknown kind', b.id, { type: 'sticker', content: 'x' }],
    ['a forged retraction', b.id, { type: 'retraction', content: '' }],
    ['no kind', b.id, { content: 'hi' }],
    ['content that is no text', b.id, { type: 'text', content: { html: '<b>' } }],
    ['a file record that is no JSON', b.id, { type: 'file', content: '{name' }],
    ['a file without a name', b.id, file({ size: 3 })],
    ['a file with a negative size', b.id, file({ name: 'x.txt', size: -1 })],
    ['a voice without its length', b.id, { type: 'voice', content: JSON.stringify({ name: 'voice.wav', size: 3 }) }],
    ['a call of an unknown kind', b.id, { type: 'call', content: JSON.stringify({ type: 'fax', time: 1 }) }],
  ];
  for (const [what, to, msgContent] of cases) {
    const r = await send(server, a, to, msgContent);
    assert.equal(r.status, 200, what);
    assert.notEqual(r.json.code, 0, `${what} was accepted`);
    assert.equal(typeof r.json.msg, 'string', what);
  }
  for (const peer of [b, c]) {
    assert.deepEqual(await ok(server, 'POST', '/v1/api/message/record', { token: a.token, body: { targetId: peer.id, index: 0, num: 20 } }), []);
  }
  await sleep(50);
  assert.deepEqual([...bWs.frames, ...cWs.frames].filter((f) => f.type === 'msg'), []);
});

test('every sendable kind arrives as sent; media only from its sender, voice-to-text only once uploaded', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b } = await makeUsers(server, ['a', 'b'], [['a', 'b']]);
  const bWs = await connectReady(server, b.id, b.token);
  t.after(() => bWs.close());

  const kinds = [
    { type: 'text', content: '<img src=x onerror=alert(1)> 😀' },
    { type: 'img', content: JSON.stringify({ name: 'img.png', size: 4 }) },
    { type: 'file', content: JSON.stringify({ name: '<b>x</b>.txt', size: 5 }) },
    { type: 'voice', content: JSON.stringify({ name: 'voice.wav', size: 3, time: 3 }) },
    { type: 'call', content: JSON.stringify({ time: 12, type: 'audio' }) },
  ];
  const sent = [];
  for (const msgContent of kinds) {
    const r = await send(server, a, b.id, msgContent, { isShowTime: msgContent.type === 'text' });
    assert.equal(r.json.code, 0, JSON.stringify(r.json));
    const pushed = await bWs.next((f) => f.type === 'msg' && f.content.id === r.json.data.id);
    assert.deepEqual(pushed.content, r.json.data);
    sent.push(r.json.data);
  }
  const [text, img, file, voice] = sent;
  assert.equal(text.msgContent.content, kinds[0].content);
  assert.equal(text.isShowTime, true);
  assert.equal(img.isShowTime, false);
  assert.equal(JSON.parse(img.msgContent.content).name, 'img.png');
  assert.equal(JSON.parse(file.msgContent.content).name, '<b>x</b>.txt');
  assert.equal(JSON.parse(voice.msgContent.content).time, 3);

  // The receiver cannot upload under the sender's message; voice-to-text waits for the upload.
  const bUpload = await rawUpload(server, '/v1/api/message/send/file', b.token, Buffer.from('RIFF'), { name: 'voice.wav', type: 'audio/wav', extra: { msgId: voice.id } });
  assert.notEqual(bUpload.json?.code, 0, 'the receiver uploaded into the sender\'s message');
  const early = await api(server, 'GET', '/v1/api/message/voice/to/text', { token: b.token, query: { msgId: voice.id } });
  assert.notEqual(early.json.code, 0, 'transcribed before the recording arrived');
  const up = await rawUpload(server, '/v1/api/message/send/file', a.token, Buffer.from('RIF'), { name: 'voice.wav', type: 'audio/wav', extra: { msgId: voice.id } });
  assert.equal(up.json.code, 0, JSON.stringify(up.json));
  const transcribed = await ok(server, 'GET', '/v1/api/message/voice/to/text', { token: b.token, query: { msgId: voice.id } });
  assert.equal(transcribed.id, voice.id);
  assert.match(JSON.parse(transcribed.msgContent.content).text, /3/);
});
