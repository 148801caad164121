// Pictures, files, voice recordings, portraits and talk pictures: stored as
// sent and served back byte for byte with their content types.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { start, api, ok, makeUsers, rawUpload } from '../test-support/harness.js';

const PNG = Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), crypto.randomBytes(3000)]);

async function fetchBytes(url, headers = {}) {
  const res = await fetch(url, { headers });
  return { res, bytes: Buffer.from(await res.arrayBuffer()) };
}

let server;
let u;
test.before(async () => {
  server = await start();
  u = await makeUsers(server, ['a', 'b', 'c'], [['a', 'b']]);
});
test.after(() => server?.close());

const sendMsg = (from, to, type, content) => ok(server, 'POST', '/v1/api/message/send/to/user', { token: from.token, body: { toUserId: to.id, msgContent: { type, content: JSON.stringify(content) } } });

test('a raw picture upload with a non-ASCII name is served back identical, with CORS for the app', async () => {
  const msg = await sendMsg(u.a, u.b, 'img', { name: '照片 1.png', size: PNG.length });
  const up = await rawUpload(server, '/v1/api/message/send/file', u.a.token, PNG, { name: encodeURIComponent('照片 1.png'), type: 'image/png', extra: { msgId: msg.id } });
  assert.equal(up.json.code, 0, up.json.msg);
  const url = await ok(server, 'GET', '/v1/api/message/get/media', { token: u.b.token, query: { msgId: msg.id } });
  assert.ok(url.startsWith(server.httpUrl + '/'), url);
  assert.ok(decodeURIComponent(url).endsWith('/照片 1.png'), url);

  for (const origin of ['tovek://app', 'http://localhost:5173', 'http://127.0.0.1:9300']) {
    const { res, bytes } = await fetchBytes(url, { Origin: origin });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/png');
    assert.equal(res.headers.get('access-control-allow-origin'), origin);
    assert.ok(bytes.equals(PNG), 'picture changed on the way');
  }
  const foreign = await fetch(url, { headers: { Origin: 'http://evil.example' } });
  assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  for (const headers of [{ Origin: 'http://evil.example' }, { Origin: 'tovek://app' }, {}]) {
    assert.equal((await fetch(url, { headers })).headers.get('vary'), 'Origin', JSON.stringify(headers));
  }
  const preflight = await fetch(`${server.httpUrl}/v1/api/message/send/file`, {
    method: 'OPTIONS',
    headers: { Origin: 'tovek://app', 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'x-token,msgid,name,type,size' },
  });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get('access-control-allow-origin'), 'tovek://app');
  assert.match(preflight.headers.get('access-control-allow-headers'), /x-token/i);
  assert.match(preflight.headers.get('access-control-allow-headers'), /msgId/i);
});

test('a file transfer upload (msgId and token only) is stored under the message and downloaded identical', async () => {
  const data = crypto.randomBytes(300 * 1024);
  const msg = await sendMsg(u.a, u.b, 'file', { name: 'Résumé 报告.pdf', size: data.length });
  const url = JSON.parse(msg.msgContent.content).url;
  assert.ok(decodeURIComponent(url).endsWith('/Résumé 报告.pdf'), url);
  const res = await fetch(`${server.httpUrl}/v1/api/message/send/file`, { method: 'POST', headers: { msgId: msg.id, 'x-token': u.a.token }, body: data });
  assert.equal((await res.json()).code, 0);

  const viaUrl = await fetchBytes(url);
  assert.equal(viaUrl.res.headers.get('content-type'), 'application/pdf');
  assert.ok(viaUrl.bytes.equals(data));
  const download = await fetchBytes(`${server.httpUrl}/v1/api/message/get/file`, { msgId: msg.id, 'x-token': u.b.token });
  assert.equal(download.res.status, 200);
  assert.equal(download.res.headers.get('content-type'), 'application/pdf');
  assert.ok(download.bytes.equals(data));

  const stranger = await api(server, 'GET', '/v1/api/message/get/file', { token: u.c.token, headers: { msgId: msg.id } });
  assert.notEqual(stranger.json.code, 0, 'a third user downloaded the file');
  const byReceiver = await rawUpload(server, '/v1/api/message/send/file', u.b.token, Buffer.from('evil'), { extra: { msgId: msg.id } });
  assert.notEqual(byReceiver.json.code, 0, 'the receiver replaced the sender\'s file');
  // A body that is not the size announced is refused and the stored copy stays.
  const short = await fetch(`${server.httpUrl}/v1/api/message/send/file`, { method: 'POST', headers: { msgId: msg.id, 'x-token': u.a.token, size: String(data.length) }, body: data.subarray(1) });
  assert.notEqual((await short.json()).code, 0);
  assert.ok((await fetchBytes(url)).bytes.equals(data), 'a refused upload replaced the file');
});

test('voice recording: stored as audio, transcribed on request', async () => {
  const rec = crypto.randomBytes(2048);
  const msg = await sendMsg(u.a, u.b, 'voice', { name: 'voice.wav', size: rec.length, time: 4 });
  await rawUpload(server, '/v1/api/message/send/file', u.a.token, rec, { name: 'voice.wav', type: 'audio/wav', extra: { msgId: msg.id } });
  const url = await ok(server, 'GET', '/v1/api/message/get/media', { token: u.a.token, query: { msgId: msg.id } });
  const { res, bytes } = await fetchBytes(url);
  assert.equal(res.headers.get('content-type'), 'audio/wav');
  assert.ok(bytes.equals(rec));
  const done = await ok(server, 'GET', '/v1/api/message/voice/to/text', { token: u.b.token, query: { msgId: msg.id } });
  const content = JSON.parse(done.msgContent.content);
  assert.equal(typeof content.text, 'string');
  assert.ok(content.text.length > 0);
  const [again] = await ok(server, 'POST', '/v1/api/message/record/desc', { token: u.a.token, body: { targetId: u.b.id, index: 0, num: 1 } });
  assert.equal(JSON.parse(again.msgContent.content).text, content.text, 'the transcript is kept with the message');
});

test('portrait and talk pictures; ids in paths may arrive percent-encoded', async () => {
  const bad = await rawUpload(server, '/v1/api/user/upload/portrait', u.a.token, Buffer.from('<html>'), { name: 'x.html', type: 'text/html' });
  assert.notEqual(bad.json.code, 0, 'a non-picture became a portrait');
  const up = await rawUpload(server, '/v1/api/user/upload/portrait', u.a.token, PNG, { name: 'me.png', type: 'image/png' });
  assert.equal(up.json.code, 0);
  assert.equal((await ok(server, 'GET', '/v1/api/user/info', { token: u.a.token })).portrait, up.json.data);
  assert.ok((await fetchBytes(up.json.data)).bytes.equals(PNG));

  const talk = await ok(server, 'POST', '/v1/api/talk/create', { token: u.a.token, body: { text: 'only B', permission: [u.b.id] } });
  await rawUpload(server, '/v1/api/talk/upload/img', u.a.token, PNG, { name: 'view.png', type: 'image/png', extra: { talkId: talk.id } });
  const stranger = await rawUpload(server, '/v1/api/talk/upload/img', u.b.token, PNG, { name: 'x.png', type: 'image/png', extra: { talkId: talk.id } });
  assert.notEqual(stranger.json.code, 0, 'a picture added to another user\'s talk');
  const url = await ok(server, 'GET', '/v1/api/user/get/img', { token: u.b.token, query: { fileName: 'view.png', targetId: u.a.id } });
  assert.ok((await fetchBytes(url)).bytes.equals(PNG));
  const hidden = await api(server, 'GET', '/v1/api/user/get/img', { token: u.c.token, query: { fileName: 'view.png', targetId: u.a.id } });
  assert.notEqual(hidden.json.code, 0, 'a picture of a talk the user may not see');

  const encoded = [...u.b.id].map((ch) => `%${ch.charCodeAt(0).toString(16)}`).join('');
  const detail = await ok(server, 'GET', `/v1/api/chat-list/detail/${encoded}`, { token: u.a.token });
  assert.equal(detail.fromId, u.b.id);
  assert.notEqual((await api(server, 'GET', '/v1/api/friend/details/%E0%A4%A', { token: u.a.token })).json.code, 0);
});
