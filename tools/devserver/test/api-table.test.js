// Every path of the API, called the way the client calls it: with a valid
// token the reply is code 0 and `data` has the record's shape; without a
// token the same call is refused.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, control, makeUsers, rawUpload, jsencrypt } from '../test-support/harness.js';
import { check, opt, oneOf } from '../test-support/schema.js';
import { ROUTES } from '../src/routes.js';

const enumOf = (...values) => (v) => (values.includes(v) ? null : `expected one of ${values.join(', ')}, got ${JSON.stringify(v)}`);
const jsonWith = (shape) => (v) => {
  let parsed;
  try {
    parsed = JSON.parse(v);
  } catch {
    return 'expected JSON text';
  }
  const errs = check(shape, parsed, 'content');
  return errs.length ? errs.join('; ') : null;
};

const S = {};
S.MsgContent = { type: enumOf('text', 'img', 'file', 'voice', 'call', 'retraction'), content: 'string' };
S.Message = { id: 'id', fromId: 'id', msgContent: S.MsgContent, isShowTime: 'boolean', updateTime: 'date' };
S.LoginResult = { userId: 'id', username: 'string', token: 'string', portrait: 'url' };
S.UserProfile = { id: 'id', name: 'string', account: 'string', portrait: 'url', sex: enumOf('男', '女'), signature: 'string', birthday: 'date' };
S.UserSearchItem = { id: 'id', name: 'string', account: 'string', portrait: 'url' };
S.FriendItem = { friendId: 'id', name: 'string', remark: 'string', portrait: 'url', account: 'string' };
S.FriendGroup = { groupId: 'id', name: 'string', isCustom: 'boolean', friends: opt([S.FriendItem]) };
S.GroupOption = { label: 'string', value: 'id' };
S.TalkContent = { text: 'string', img: ['string'] };
S.FriendDetails = {
  ...S.FriendItem, sex: enumOf('男', '女'), birthday: 'date', signature: 'string', isConcern: 'boolean',
  groupName: opt('string'), talkContent: opt(S.TalkContent),
};
S.ChatListItem = {
  id: 'id', fromId: 'id', name: 'string', remark: 'string', portrait: 'url', updateTime: 'date',
  lastMsgContent: S.MsgContent, unreadNum: 'int', isTop: 'boolean',
};
S.ChatList = { tops: [S.ChatListItem], others: [S.ChatListItem] };
S.FriendNotification = {
  id: 'id', fromId: 'id', fromName: 'string', fromPortrait: 'url', toName: 'string', toPortrait: 'url',
  status: enumOf('wait', 'reject', 'agree'), createTime: 'date', content: 'string',
};
S.SystemNotification = { id: 'id', createTime: 'date', content: jsonWith({ img: 'url', text: 'string' }) };
S.UnreadCounts = (v) => (v && typeof v === 'object' && Object.entries(v).every(([k, n]) => ['chat', 'friend', 'talk', 'notify', 'set'].includes(k) && Number.isInteger(n))
  ? null : 'expected nav key -> integer');
S.TalkItem = {
  talkId: 'id', userId: 'id', name: 'string', remark: 'string', portrait: 'url', time: 'date', content: S.TalkContent,
  likeNum: 'int', commentNum: 'int', latestComment: [{ name: 'string', content: 'string' }],
};
S.TalkLike = { id: 'id', userId: 'id', name: 'string', remark: 'string', portrait: 'url' };
S.TalkComment = { name: 'string', remark: 'string', portrait: 'url', createTime: 'date', content: 'string' };
S.UserSets = {
  sendMsgShortcut: enumOf('Enter', 'Alt + Enter'), bootstrap: 'boolean', friendMsgNotify: 'boolean', msgTone: 'boolean',
  audioVideoTone: 'boolean', screenshot: 'string', openUnreadMsg: 'string', hideOrShowHome: 'string', closeMsgWindow: 'string', command: 'string',
};
const NOTHING = 'null';
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');

let server;
let fx;

test.before(async () => {
  server = await start();
  const u = await makeUsers(server, ['a', 'b', 'c', 'd'], [['a', 'b']]);
  const A = u.a.token;
  const send = (type, content, to = u.b.id) => ok(server, 'POST', '/v1/api/message/send/to/user', { token: A, body: { toUserId: to, msgContent: { type, content } } });
  const text = await send('text', 'hello');
  const img = await send('img', JSON.stringify({ name: 'img.png', size: PNG.length }));
  await rawUpload(server, '/v1/api/message/send/file', A, PNG, { name: 'img.png', type: 'image/png', extra: { msgId: img.id } });
  const voice = await send('voice', JSON.stringify({ name: 'voice.wav', size: 4, time: 3 }));
  await rawUpload(server, '/v1/api/message/send/file', A, Buffer.from('RIFF'), { name: 'voice.wav', type: 'audio/wav', extra: { msgId: voice.id } });
  const file = await send('file', JSON.stringify({ name: 'notes.txt', size: 5 }));
  await rawUpload(server, '/v1/api/message/send/file', A, Buffer.from('notes'), { extra: { msgId: file.id } });
  const talk = await ok(server, 'POST', '/v1/api/talk/create', { token: A, body: { text: 'first talk', permission: [u.b.id] } });
  await rawUpload(server, '/v1/api/talk/upload/img', A, PNG, { name: 'p.png', type: 'image/png', extra: { talkId: talk.id } });
  await ok(server, 'POST', '/v1/api/notify/friend/apply', { token: u.c.token, body: { userId: u.a.id, content: 'hi' } });
  const [request] = await ok(server, 'GET', '/v1/api/notify/friend/list', { token: A });
  await control(server, 'notice', { userId: u.a.id, text: 'welcome' });
  await ok(server, 'POST', '/v1/api/group/create', { token: A, body: { groupName: 'G' } });
  const groups = await ok(server, 'GET', '/v1/api/group/list', { token: A });
  const chat = await ok(server, 'POST', '/v1/api/chat-list/create', { token: A, body: { userId: u.b.id } });
  fx = { u, A, B: u.b.token, text, img, voice, file, talkId: talk.id, notifyId: request.id, groupId: groups.find((g) => g.label === 'G').value, chatListId: chat.id };
});

test.after(() => server?.close());

// [method, path, request(fx) -> {body|query|raw|token}, schema, extra check(data, fx), options]
const ROWS = [
  ['POST', '/v1/api/login', (f) => ({ body: { account: 'a', password: jsencrypt(f.publicKey, 'a-pw') } }), S.LoginResult, null, { auth: false }],
  ['GET', '/v1/api/login/public-key', () => ({}), 'string', (d) => assert.match(d, /BEGIN PUBLIC KEY/), { auth: false }],
  ['POST', '/v1/api/user/register', (f) => ({ body: { username: 'New', account: 'newone', password: jsencrypt(f.publicKey, 'pw') } }), NOTHING, null, { auth: false }],
  ['POST', '/v1/api/user/search', () => ({ body: { userInfo: 'b' } }), [S.UserSearchItem], (d, f) => assert.ok(d.some((x) => x.id === f.u.b.id))],
  ['GET', '/v1/api/user/unread', () => ({}), S.UnreadCounts, (d) => assert.equal(d.notify, 2)],
  ['GET', '/v1/api/user/info', () => ({}), S.UserProfile, (d, f) => assert.equal(d.id, f.u.a.id)],
  ['POST', '/v1/api/user/upload/portrait', () => ({ raw: { bytes: PNG, name: 'me.png', type: 'image/png' } }), 'url'],
  ['POST', '/v1/api/user/update', () => ({ body: { name: 'A2', sex: '女', signature: 's', birthday: '2001-02-03' } }), NOTHING],
  ['GET', '/v1/api/user/get/img', (f) => ({ query: { fileName: 'p.png', targetId: f.u.a.id } }), 'url'],
  ['GET', '/v1/api/user-set', () => ({}), { sets: S.UserSets }],
  ['POST', '/v1/api/user-set/update', () => ({ body: { key: 'msgTone', value: false } }), NOTHING],
  ['GET', '/v1/api/friend/list', () => ({}), [S.FriendGroup], (d, f) => assert.ok(d.some((g) => g.friends?.some((x) => x.friendId === f.u.b.id)))],
  ['GET', '/v1/api/friend/details/{friendId}', (f) => ({ id: f.u.b.id }), S.FriendDetails],
  ['POST', '/v1/api/friend/search', () => ({ body: { friendInfo: 'B' } }), [S.FriendItem], (d) => assert.equal(d.length, 1)],
  ['POST', '/v1/api/friend/agree', (f) => ({ body: { notifyId: f.notifyId } }), NOTHING],
  ['POST', '/v1/api/friend/set/remark', (f) => ({ body: { friendId: f.u.b.id, remark: 'bee' } }), NOTHING],
  ['POST', '/v1/api/friend/set/group', (f) => ({ body: { friendId: f.u.b.id, groupId: f.groupId } }), NOTHING],
  ['POST', '/v1/api/friend/carefor', (f) => ({ body: { friendId: f.u.b.id } }), NOTHING],
  ['POST', '/v1/api/friend/uncarefor', (f) => ({ body: { friendId: f.u.b.id } }), NOTHING],
  ['GET', '/v1/api/friend/list/flat', () => ({}), [S.FriendItem], (d) => assert.equal(d.length, 2)],
  ['GET', '/v1/api/friend/list/flat/unread', () => ({ query: { friendInfo: 'bee' } }), [{ ...S.FriendItem, unreadNum: 'int' }], (d) => assert.equal(d.length, 1)],
  ['POST', '/v1/api/group/create', () => ({ body: { groupName: 'H' } }), NOTHING],
  ['POST', '/v1/api/group/update', (f) => ({ body: { groupId: f.groupId, groupName: 'G2' } }), NOTHING],
  ['GET', '/v1/api/group/list', () => ({}), [S.GroupOption], (d) => assert.deepEqual(d.map((g) => g.label).slice(1), ['G2', 'H'])],
  ['GET', '/v1/api/chat-list/list', () => ({}), S.ChatList, (d) => assert.equal(d.tops.length + d.others.length, 1)],
  ['POST', '/v1/api/chat-list/create', (f) => ({ body: { userId: f.u.c.id } }), S.ChatListItem],
  ['GET', '/v1/api/chat-list/read/{fromId}', (f) => ({ id: f.u.b.id }), NOTHING],
  ['GET', '/v1/api/chat-list/detail/{fromId}', (f) => ({ id: f.u.b.id }), S.ChatListItem],
  ['POST', '/v1/api/chat-list/top', (f) => ({ body: { chatListId: f.chatListId, isTop: true } }), NOTHING],
  ['GET', '/v1/api/chat-list/read/all', () => ({}), NOTHING],
  ['POST', '/v1/api/chat-list/delete', (f) => ({ body: { chatListId: f.chatListId } }), NOTHING],
  ['POST', '/v1/api/message/send/to/user', (f) => ({ body: { toUserId: f.u.b.id, msgContent: { type: 'text', content: 'hi again' }, isShowTime: true } }), S.Message,
    (d) => assert.equal(d.isShowTime, true)],
  ['POST', '/v1/api/message/record', (f) => ({ body: { targetId: f.u.b.id, index: 0, num: 20 } }), [S.Message], (d) => assert.equal(d.length, 5)],
  ['POST', '/v1/api/message/record/desc', (f) => ({ body: { targetId: f.u.b.id, index: 0, num: 2 } }), [S.Message], (d, f) => assert.equal(d[1].id, f.file.id)],
  ['POST', '/v1/api/message/send/file', (f) => ({ raw: { bytes: PNG, name: 'img.png', type: 'image/png', extra: { msgId: f.img.id } } }), NOTHING],
  ['GET', '/v1/api/message/get/file', (f) => ({ headers: { msgId: f.file.id } }), null, null, { download: 'notes' }],
  ['GET', '/v1/api/message/get/media', (f) => ({ query: { msgId: f.img.id } }), 'url'],
  ['POST', '/v1/api/message/retraction', (f) => ({ body: { msgId: f.text.id } }), NOTHING],
  ['POST', '/v1/api/message/reedit', (f) => ({ body: { msgId: f.text.id } }), S.Message, (d) => assert.equal(d.msgContent.content, 'hello')],
  ['GET', '/v1/api/message/voice/to/text', (f) => ({ query: { msgId: f.voice.id } }), S.Message,
    (d) => assert.equal(check({ name: 'string', size: 'int', time: 'number', text: 'string' }, JSON.parse(d.msgContent.content)).length, 0)],
  ['POST', '/v1/api/notify/friend/apply', (f) => ({ body: { userId: f.u.d.id, content: 'hello d' } }), NOTHING],
  ['GET', '/v1/api/notify/friend/list', () => ({}), [S.FriendNotification], (d) => assert.equal(d.length, 2)],
  ['POST', '/v1/api/notify/read', () => ({ body: { notifyType: 'system' } }), NOTHING],
  ['GET', '/v1/api/notify/system/list', () => ({}), [S.SystemNotification], (d) => assert.equal(d.length, 1)],
  ['POST', '/v1/api/talk/list', () => ({ body: { index: 0, num: 10 } }), [S.TalkItem], (d) => assert.deepEqual(d[0].content.img, ['p.png'])],
  ['POST', '/v1/api/talk/create', () => ({ body: { text: 'second', permission: [] } }), { id: 'id' }, (d, f) => { f.talk2 = d.id; }],
  ['POST', '/v1/api/talk/upload/img', (f) => ({ raw: { bytes: PNG, name: 'p.png', type: 'image/png', extra: { talkId: f.talk2 } } }), NOTHING],
  ['POST', '/v1/api/talk/details', (f) => ({ body: { talkId: f.talk2 } }), S.TalkItem, (d) => assert.deepEqual(d.content.img, ['p(1).png'])],
  ['POST', '/v1/api/talk-like/create', (f) => ({ body: { talkId: f.talkId } }), NOTHING],
  ['POST', '/v1/api/talk-like/list', (f) => ({ body: { talkId: f.talkId } }), [S.TalkLike], (d, f) => assert.deepEqual(d.map((l) => l.userId), [f.u.a.id])],
  ['POST', '/v1/api/talk-like/delete', (f) => ({ body: { talkId: f.talkId } }), NOTHING],
  ['POST', '/v1/api/talk-comment/create', (f) => ({ body: { talkId: f.talkId, comment: 'nice' } }), NOTHING],
  ['POST', '/v1/api/talk-comment/list', (f) => ({ body: { talkId: f.talkId } }), [S.TalkComment], (d, f) => { f.commentId = d[0].id; assert.equal(d[0].content, 'nice'); }],
  ['POST', '/v1/api/talk-comment/delete', (f) => ({ body: { commentId: f.commentId } }), NOTHING],
  ['POST', '/v1/api/talk/delete', (f) => ({ body: { talkId: f.talk2 } }), NOTHING],
  ['POST', '/v1/api/video/invite', (f) => ({ body: { userId: f.u.b.id, isOnlyAudio: true } }), NOTHING],
  ['POST', '/v1/api/video/accept', (f) => ({ token: f.B, body: { userId: f.u.a.id } }), NOTHING],
  ['POST', '/v1/api/video/offer', (f) => ({ body: { userId: f.u.b.id, desc: { type: 'offer', sdp: 'v=0' } } }), NOTHING],
  ['POST', '/v1/api/video/answer', (f) => ({ token: f.B, body: { userId: f.u.a.id, desc: { type: 'answer', sdp: 'v=0' } } }), NOTHING],
  ['POST', '/v1/api/video/candidate', (f) => ({ body: { userId: f.u.b.id, candidate: { candidate: 'candidate:1', sdpMid: '0' } } }), NOTHING],
  ['POST', '/v1/api/video/hangup', (f) => ({ body: { userId: f.u.b.id } }), NOTHING],
  ['POST', '/v1/api/friend/delete', (f) => ({ body: { friendId: f.u.c.id } }), NOTHING],
  ['POST', '/v1/api/group/delete', (f) => ({ body: { groupId: f.groupId } }), NOTHING],
];

async function call(method, pattern, req, token) {
  const path = pattern.replace(/\{[^}]+\}/, () => encodeURIComponent(req.id));
  if (req.raw) {
    const { bytes, name, type, extra } = req.raw;
    return rawUpload(server, path, token, bytes, { name, type, extra });
  }
  return api(server, method, path, { token, body: req.body, query: req.query, headers: req.headers });
}

test('the table covers every path the server serves', () => {
  const served = ROUTES.map(([m, p]) => `${m} ${p.replace(/:id$/, '{}')}`).sort();
  const listed = ROWS.map(([m, p]) => `${m} ${p.replace(/\{[^}]+\}$/, '{}')}`).sort();
  assert.deepEqual([...new Set(listed)], served);
  assert.equal(served.length, 63);
});

test('every path: code 0 with the record shape, refused without a token', async (t) => {
  fx.publicKey = await ok(server, 'GET', '/v1/api/login/public-key');
  for (const [method, path, build, schema, extra, opts = {}] of ROWS) {
    await t.test(`${method} ${path}`, async () => {
      const req = build(fx);
      if (opts.auth !== false) {
        const refused = await call(method, path, req, '');
        assert.equal(refused.status, 200, 'a refusal is an envelope, not an HTTP error');
        assert.notEqual(refused.json?.code, 0, 'answered without a token');
      }
      const token = req.token ?? fx.A;
      if (opts.download) {
        const res = await fetch(server.httpUrl + path, { headers: { 'x-token': token, ...req.headers } });
        assert.equal(res.status, 200);
        assert.equal(Buffer.from(await res.arrayBuffer()).toString(), opts.download);
        return;
      }
      const r = await call(method, path, req, token);
      assert.equal(r.status, 200);
      assert.equal(r.json.code, 0, `refused: ${r.json.msg}`);
      assert.equal(typeof r.json.msg, 'string');
      assert.deepEqual(check(schema, r.json.data), []);
      if (extra) await extra(r.json.data, fx);
    });
  }
});
