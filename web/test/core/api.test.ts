import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { installFakeHost } from '../fakeHost';
import type { FakeHost, FakeHttpRequest } from '../fakeHost';
import * as api from '../../core/api';
import {
  ChatListApi,
  FriendApi,
  GroupApi,
  LoginApi,
  MessageApi,
  NotifyApi,
  TalkApi,
  TalkCommentApi,
  TalkLikeApi,
  UserApi,
  UserSetApi,
  VideoApi,
} from '../../core/api';

let host: FakeHost;
let seen: FakeHttpRequest[];
const BASE = 'http://127.0.0.1:9200';
// A reply no member may alter: an odd code and a payload.
const ENVELOPE = { code: 3, msg: '原样', data: { any: ['thing'] } };

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost({ session: { user_id: '1', token: 't' } });
  seen = [];
  host.serveHttp((r) => {
    seen.push(r);
    return { body: ENVELOPE };
  });
  host.on('upload|upload', () => JSON.stringify(ENVELOPE));
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

const png = () => new File(['PNG'], 'p.png', { type: 'image/png' });
const desc = { type: 'offer', sdp: 'v=0' };
const cand = { candidate: 'candidate:1', sdpMid: '0' };

type Expect =
  | { json: string; body?: unknown; query?: string; noToken?: true } // "METHOD /path"
  | { raw: string; headers: Record<string, string> }
  | { transfer: 'upload' | 'download'; path: string };

const table: [string, () => Promise<unknown>, Expect][] = [
  ['LoginApi.login', () => LoginApi.login({ account: 'a', password: 'p' }), { json: 'POST /v1/api/login', body: { account: 'a', password: 'p' }, noToken: true }],
  ['LoginApi.publicKey', () => LoginApi.publicKey(), { json: 'GET /v1/api/login/public-key', noToken: true }],
  ['UserApi.search', () => UserApi.search({ userInfo: 'bo' }), { json: 'POST /v1/api/user/search', body: { userInfo: 'bo' } }],
  ['UserApi.unread', () => UserApi.unread(), { json: 'GET /v1/api/user/unread' }],
  ['UserApi.info', () => UserApi.info(), { json: 'GET /v1/api/user/info' }],
  ['UserApi.upload', () => UserApi.upload(png()), { raw: '/v1/api/user/upload/portrait', headers: { name: 'p.png', type: 'image/png', size: '3' } }],
  [
    'UserApi.update',
    () => UserApi.update({ id: '1', name: 'n', account: 'a', portrait: 'u', sex: '男', signature: 's', birthday: '1990-05-01', extra: 1 }),
    { json: 'POST /v1/api/user/update', body: { id: '1', name: 'n', account: 'a', portrait: 'u', sex: '男', signature: 's', birthday: '1990-05-01', extra: 1 } },
  ],
  ['UserApi.getImg', () => UserApi.getImg({ fileName: 'a.png', targetId: '7' }), { json: 'GET /v1/api/user/get/img', query: '?fileName=a.png&targetId=7' }],
  ['UserApi.register', () => UserApi.register({ username: 'u', account: 'a', password: 'p' }), { json: 'POST /v1/api/user/register', body: { username: 'u', account: 'a', password: 'p' }, noToken: true }],
  ['UserSetApi.getUserSet', () => UserSetApi.getUserSet(), { json: 'GET /v1/api/user-set' }],
  ['UserSetApi.update', () => UserSetApi.update({ key: 'msgTone', value: false }), { json: 'POST /v1/api/user-set/update', body: { key: 'msgTone', value: false } }],
  ['FriendApi.list', () => FriendApi.list(), { json: 'GET /v1/api/friend/list' }],
  ['FriendApi.details', () => FriendApi.details('1001'), { json: 'GET /v1/api/friend/details/1001' }],
  ['FriendApi.search', () => FriendApi.search({ friendInfo: 'k' }), { json: 'POST /v1/api/friend/search', body: { friendInfo: 'k' } }],
  ['FriendApi.agree', () => FriendApi.agree({ notifyId: '4' }), { json: 'POST /v1/api/friend/agree', body: { notifyId: '4' } }],
  ['FriendApi.setRemark', () => FriendApi.setRemark({ friendId: '2', remark: 'r' }), { json: 'POST /v1/api/friend/set/remark', body: { friendId: '2', remark: 'r' } }],
  ['FriendApi.setGroup', () => FriendApi.setGroup({ friendId: '2', groupId: '3' }), { json: 'POST /v1/api/friend/set/group', body: { friendId: '2', groupId: '3' } }],
  ['FriendApi.delete', () => FriendApi.delete({ friendId: '2' }), { json: 'POST /v1/api/friend/delete', body: { friendId: '2' } }],
  ['FriendApi.careFor', () => FriendApi.careFor({ friendId: '2' }), { json: 'POST /v1/api/friend/carefor', body: { friendId: '2' } }],
  ['FriendApi.unCareFor', () => FriendApi.unCareFor({ friendId: '2' }), { json: 'POST /v1/api/friend/uncarefor', body: { friendId: '2' } }],
  ['FriendApi.listFlat', () => FriendApi.listFlat(), { json: 'GET /v1/api/friend/list/flat' }],
  ['FriendApi.listFlat with a keyword', () => FriendApi.listFlat({ friendInfo: '张' }), { json: 'GET /v1/api/friend/list/flat', query: '?friendInfo=%E5%BC%A0' }],
  ['FriendApi.listFlatUnread', () => FriendApi.listFlatUnread({ friendInfo: 'k' }), { json: 'GET /v1/api/friend/list/flat/unread', query: '?friendInfo=k' }],
  ['GroupApi.create', () => GroupApi.create({ groupName: 'g' }), { json: 'POST /v1/api/group/create', body: { groupName: 'g' } }],
  ['GroupApi.update', () => GroupApi.update({ groupId: '1', groupName: 'g' }), { json: 'POST /v1/api/group/update', body: { groupId: '1', groupName: 'g' } }],
  ['GroupApi.delete', () => GroupApi.delete({ groupId: '1' }), { json: 'POST /v1/api/group/delete', body: { groupId: '1' } }],
  ['GroupApi.list', () => GroupApi.list(), { json: 'GET /v1/api/group/list' }],
  ['ChatListApi.list', () => ChatListApi.list(), { json: 'GET /v1/api/chat-list/list' }],
  ['ChatListApi.create', () => ChatListApi.create({ userId: '9' }), { json: 'POST /v1/api/chat-list/create', body: { userId: '9' } }],
  ['ChatListApi.read', () => ChatListApi.read('42'), { json: 'GET /v1/api/chat-list/read/42' }],
  ['ChatListApi.detail', () => ChatListApi.detail('42'), { json: 'GET /v1/api/chat-list/detail/42' }],
  ['ChatListApi.delete', () => ChatListApi.delete({ chatListId: '5' }), { json: 'POST /v1/api/chat-list/delete', body: { chatListId: '5' } }],
  ['ChatListApi.top', () => ChatListApi.top({ chatListId: '5', isTop: true }), { json: 'POST /v1/api/chat-list/top', body: { chatListId: '5', isTop: true } }],
  ['ChatListApi.readAll', () => ChatListApi.readAll(), { json: 'GET /v1/api/chat-list/read/all' }],
  [
    'MessageApi.sendMsg',
    () => MessageApi.sendMsg({ toUserId: '2', msgContent: { type: 'text', content: 'hi' }, isShowTime: true }),
    { json: 'POST /v1/api/message/send/to/user', body: { toUserId: '2', msgContent: { type: 'text', content: 'hi' }, isShowTime: true } },
  ],
  ['MessageApi.record', () => MessageApi.record({ targetId: '2', index: 0, num: 20 }), { json: 'POST /v1/api/message/record', body: { targetId: '2', index: 0, num: 20 } }],
  ['MessageApi.recordDesc', () => MessageApi.recordDesc({ targetId: '2', index: 5, num: 10 }), { json: 'POST /v1/api/message/record/desc', body: { targetId: '2', index: 5, num: 10 } }],
  ['MessageApi.sendFile', () => MessageApi.sendFile({ path: '/f.zip', msgId: '8' }), { transfer: 'upload', path: '/v1/api/message/send/file' }],
  ['MessageApi.getFile', () => MessageApi.getFile({ path: '/f.zip', msgId: '8' }), { transfer: 'download', path: '/v1/api/message/get/file' }],
  ['MessageApi.getMedia', () => MessageApi.getMedia({ msgId: '8' }), { json: 'GET /v1/api/message/get/media', query: '?msgId=8' }],
  ['MessageApi.sendMedia', () => MessageApi.sendMedia(png(), { msgId: '8' }), { raw: '/v1/api/message/send/file', headers: { msgId: '8', name: 'p.png', type: 'image/png', size: '3' } }],
  ['MessageApi.retraction', () => MessageApi.retraction({ msgId: '8' }), { json: 'POST /v1/api/message/retraction', body: { msgId: '8' } }],
  ['MessageApi.reedit', () => MessageApi.reedit({ msgId: '8' }), { json: 'POST /v1/api/message/reedit', body: { msgId: '8' } }],
  ['MessageApi.voiceToText', () => MessageApi.voiceToText({ msgId: '8' }), { json: 'GET /v1/api/message/voice/to/text', query: '?msgId=8' }],
  ['NotifyApi.friendApply', () => NotifyApi.friendApply({ userId: '3', content: '你好' }), { json: 'POST /v1/api/notify/friend/apply', body: { userId: '3', content: '你好' } }],
  ['NotifyApi.friendList', () => NotifyApi.friendList(), { json: 'GET /v1/api/notify/friend/list' }],
  ['NotifyApi.read', () => NotifyApi.read({ notifyType: 'system' }), { json: 'POST /v1/api/notify/read', body: { notifyType: 'system' } }],
  ['NotifyApi.systemList', () => NotifyApi.systemList(), { json: 'GET /v1/api/notify/system/list' }],
  ['TalkApi.list', () => TalkApi.list({ index: 0, num: 10, targetId: '4' }), { json: 'POST /v1/api/talk/list', body: { index: 0, num: 10, targetId: '4' } }],
  ['TalkApi.list without an author', () => TalkApi.list({ index: 10, num: 10, targetId: undefined }), { json: 'POST /v1/api/talk/list', body: { index: 10, num: 10 } }],
  ['TalkApi.create', () => TalkApi.create({ text: 't', permission: ['2', '3'] }), { json: 'POST /v1/api/talk/create', body: { text: 't', permission: ['2', '3'] } }],
  ['TalkApi.uploadImg', () => TalkApi.uploadImg(png(), { talkId: '6' }), { raw: '/v1/api/talk/upload/img', headers: { talkId: '6', name: 'p.png', size: '3' } }],
  ['TalkApi.delete', () => TalkApi.delete({ talkId: '6' }), { json: 'POST /v1/api/talk/delete', body: { talkId: '6' } }],
  ['TalkApi.details', () => TalkApi.details({ talkId: '6' }), { json: 'POST /v1/api/talk/details', body: { talkId: '6' } }],
  ['TalkLikeApi.list', () => TalkLikeApi.list({ talkId: '6' }), { json: 'POST /v1/api/talk-like/list', body: { talkId: '6' } }],
  ['TalkLikeApi.create', () => TalkLikeApi.create({ talkId: '6' }), { json: 'POST /v1/api/talk-like/create', body: { talkId: '6' } }],
  ['TalkLikeApi.delete', () => TalkLikeApi.delete({ talkId: '6' }), { json: 'POST /v1/api/talk-like/delete', body: { talkId: '6' } }],
  ['TalkCommentApi.list', () => TalkCommentApi.list({ talkId: '6' }), { json: 'POST /v1/api/talk-comment/list', body: { talkId: '6' } }],
  ['TalkCommentApi.create', () => TalkCommentApi.create({ talkId: '6', comment: '好' }), { json: 'POST /v1/api/talk-comment/create', body: { talkId: '6', comment: '好' } }],
  ['TalkCommentApi.delete', () => TalkCommentApi.delete({ id: '1' }), { json: 'POST /v1/api/talk-comment/delete', body: { id: '1' } }],
  ['VideoApi.invite', () => VideoApi.invite({ userId: '2', isOnlyAudio: true }), { json: 'POST /v1/api/video/invite', body: { userId: '2', isOnlyAudio: true } }],
  ['VideoApi.accept', () => VideoApi.accept({ userId: '2' }), { json: 'POST /v1/api/video/accept', body: { userId: '2' } }],
  ['VideoApi.offer', () => VideoApi.offer({ userId: '2', desc }), { json: 'POST /v1/api/video/offer', body: { userId: '2', desc } }],
  ['VideoApi.answer', () => VideoApi.answer({ userId: '2', desc }), { json: 'POST /v1/api/video/answer', body: { userId: '2', desc } }],
  ['VideoApi.candidate', () => VideoApi.candidate({ userId: '2', candidate: cand }), { json: 'POST /v1/api/video/candidate', body: { userId: '2', candidate: cand } }],
  ['VideoApi.hangup', () => VideoApi.hangup({ userId: '2' }), { json: 'POST /v1/api/video/hangup', body: { userId: '2' } }],
];

test('the table covers every member of the twelve objects (64)', () => {
  const members = Object.entries(api).flatMap(([object, value]) => Object.keys(value as object).map((m) => `${object}.${m}`));
  expect(members).toHaveLength(64);
  const covered = new Set(table.map(([name]) => name.split(' ')[0]));
  expect(members.filter((m) => !covered.has(m))).toEqual([]);
});

test.each(table)('%s', async (_name, call, expected) => {
  const result = await call();
  if ('json' in expected) {
    const [method, path] = expected.json.split(' ');
    expect(seen).toHaveLength(1);
    expect(seen[0].method).toBe(method);
    expect(seen[0].url).toBe(BASE + path + (expected.query ?? ''));
    // Sign-in and registration never carry the previous session's token.
    expect(seen[0].headers).toEqual([
      ...(expected.noToken ? [] : [['x-token', 't']]),
      ['Content-Type', 'application/json'],
    ]);
    expect(host.callsOf('get_user_info')).toHaveLength(expected.noToken ? 0 : 1);
    if (method === 'POST') expect(JSON.parse(seen[0].body!)).toEqual(expected.body ?? {});
    else expect(seen[0].body).toBeNull();
    expect(result).toEqual(ENVELOPE);
  } else if ('raw' in expected) {
    expect(seen).toHaveLength(1);
    expect(seen[0].method).toBe('POST');
    expect(seen[0].url).toBe(BASE + expected.raw);
    expect(Object.fromEntries(seen[0].headers)).toMatchObject({ ...expected.headers, 'x-token': 't' });
    expect(seen[0].body).toBe('PNG');
    expect(result).toEqual(ENVELOPE);
  } else {
    const cmd = expected.transfer === 'upload' ? 'upload|upload' : 'upload|download';
    expect(host.callsOf(cmd)).toHaveLength(1);
    expect(host.last(cmd)!.args).toMatchObject({ url: BASE + expected.path, filePath: '/f.zip', headers: { msgId: '8', 'x-token': 't' } });
    expect(seen).toHaveLength(0);
    if (expected.transfer === 'upload') expect(result).toEqual(ENVELOPE);
  }
});

test('sendMedia and sendFile post to the same path; only sendMedia sends name, type and size', async () => {
  await MessageApi.sendMedia(png(), { msgId: '8' });
  await MessageApi.sendFile({ path: '/f.png', msgId: '8' });
  expect(seen[0].url).toBe(host.last('upload|upload')!.args.url);
  expect(Object.keys(host.last('upload|upload')!.args.headers).sort()).toEqual(['msgId', 'x-token']);
});

test.each([
  ['FriendApi.details', () => FriendApi.details('7/../../user/info'), '/v1/api/friend/details/7%2F..%2F..%2Fuser%2Finfo'],
  ['ChatListApi.read', () => ChatListApi.read('a?b#c'), '/v1/api/chat-list/read/a%3Fb%23c'],
  ['ChatListApi.detail', () => ChatListApi.detail('x y'), '/v1/api/chat-list/detail/x%20y'],
])('%s: an id cannot reshape the path', async (_name, call, path) => {
  await call();
  expect(seen[0].url).toBe(BASE + path);
});
