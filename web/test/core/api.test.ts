import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from '../fakeHost';
import type { FakeHost, FakeHttpRequest } from '../fakeHost';
import { chatListItem } from '../records';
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

// ---- reply shapes --------------------------------------------------------------------------
// Every successful reply is read through its record's shape. Property: for every field of a
// well-formed reply, a value of another kind in its place leaves out the nearest list element
// (or optional field) that holds it, or, with none, fails the call as an unreadable reply does;
// a field set to null stays as it is unless it is the record's key. Lists gain null, texts and
// numbers as elements, which are left out.
describe('reply shapes', () => {
  const friend = { friendId: '2', name: '鲍勃', remark: '老鲍', portrait: 'http://p/2.png', account: 'bob' };
  const msg = { id: '8', fromId: '2', msgContent: { type: 'text', content: 'hi' }, isShowTime: true, updateTime: '2024-05-01 10:00:00' };
  const chatItem = chatListItem('2', {
    name: '鲍勃',
    portrait: 'http://p/2.png',
    updateTime: '2024-05-01 10:00:00',
    unreadNum: 2,
    isTop: true,
  });
  const talk = {
    talkId: '6',
    userId: '2',
    name: '鲍勃',
    remark: '',
    portrait: 'http://p/2.png',
    time: '2024-05-01 10:00:00',
    content: { text: '春天', img: ['p.png'] },
    likeNum: 1,
    commentNum: 1,
    latestComment: [{ name: '爱丽丝', content: '好' }],
  };
  const SETS = { sendMsgShortcut: 'Enter', bootstrap: false, msgTone: true, screenshot: 'Ctrl + Alt + A' };

  // member, call, a well-formed `data`, fields left out when unreadable, fields the record needs
  const SAMPLES: [string, () => Promise<unknown>, unknown, string[], string[]][] = [
    ['LoginApi.login', () => LoginApi.login({ account: 'a', password: 'p' }), { userId: '1', username: '爱丽丝', token: 'tok', portrait: 'http://p/1.png' }, [], ['userId']],
    ['UserApi.search', () => UserApi.search({ userInfo: 'b' }), [{ id: '2', name: '鲍勃', account: 'bob', portrait: 'http://p/2.png' }], [], []],
    ['UserApi.unread', () => UserApi.unread(), { chat: 3, notify: 1 }, ['chat', 'notify'], []],
    ['UserApi.info', () => UserApi.info(), { id: '1', name: '爱丽丝', account: 'alice', portrait: 'u', sex: '女', signature: 's', birthday: '2000-03-05' }, [], []],
    ['UserSetApi.getUserSet', () => UserSetApi.getUserSet(), { sets: SETS }, Object.keys(SETS), ['sets']],
    ['FriendApi.list', () => FriendApi.list(), [{ groupId: 'g1', name: '同学', isCustom: true, friends: [friend] }], [], []],
    [
      'FriendApi.details',
      () => FriendApi.details('2'),
      { ...friend, sex: '男', birthday: '1999-01-02', signature: 's', isConcern: false, groupName: '同学', talkContent: { text: 't', img: ['a.png'] } },
      ['groupName', 'talkContent'],
      [],
    ],
    ['FriendApi.search', () => FriendApi.search({ friendInfo: 'b' }), [friend], [], []],
    ['FriendApi.listFlatUnread', () => FriendApi.listFlatUnread({ friendInfo: '' }), [{ ...friend, unreadNum: 3 }], [], []],
    ['GroupApi.list', () => GroupApi.list(), [{ label: '同学', value: 'g1' }], [], []],
    ['ChatListApi.list', () => ChatListApi.list(), { tops: [chatItem], others: [{ ...chatItem, fromId: '3', isTop: false }] }, [], ['fromId']],
    ['ChatListApi.detail', () => ChatListApi.detail('2'), chatItem, [], ['fromId']],
    ['MessageApi.record', () => MessageApi.record({ targetId: '2', index: 0, num: 20 }), [msg], [], ['id']],
    ['MessageApi.sendMsg', () => MessageApi.sendMsg({ toUserId: '2', msgContent: { type: 'text', content: 'hi' } }), msg, [], ['id']],
    [
      'NotifyApi.friendList',
      () => NotifyApi.friendList(),
      [{ id: '4', fromId: '5', fromName: '大卫', fromPortrait: 'u', toName: '爱丽丝', toPortrait: 'v', status: 'wait', createTime: '2024-05-01', content: '你好' }],
      [],
      [],
    ],
    ['NotifyApi.systemList', () => NotifyApi.systemList(), [{ id: '9', createTime: '2024-05-01', content: '{"text":"欢迎"}' }], [], []],
    ['TalkApi.list', () => TalkApi.list({ index: 0, num: 10 }), [talk], [], []],
    ['TalkApi.create', () => TalkApi.create({ text: 't', permission: [] }), { id: '6' }, [], ['id']],
    ['TalkLikeApi.list', () => TalkLikeApi.list({ talkId: '6' }), [{ id: 'l1', userId: '1', name: '爱丽丝', remark: '', portrait: 'u' }], [], []],
    ['TalkCommentApi.list', () => TalkCommentApi.list({ talkId: '6' }), [{ name: '爱丽丝', remark: '', portrait: 'u', createTime: '2024-05-01', content: '好' }], [], []],
  ];

  type Path = (string | number)[];
  /** Every place in a value: each field and each list element, at any depth. */
  function places(value: unknown, path: Path = []): { path: Path; value: unknown }[] {
    const here = path.length ? [{ path, value }] : [];
    if (Array.isArray(value)) return [...here, ...value.flatMap((v, i) => places(v, [...path, i]))];
    if (value && typeof value === 'object') return [...here, ...Object.entries(value).flatMap(([k, v]) => places(v, [...path, k]))];
    return here;
  }
  /** Values of other kinds than value's own. */
  function wrongKinds(value: unknown): unknown[] {
    if (typeof value === 'string') return [{ text: value }, [value], true];
    if (typeof value === 'number') return [{}, 'many', false];
    if (typeof value === 'boolean') return ['yes', {}, 1];
    if (Array.isArray(value)) return ['list', {}, 5];
    return ['record', [], 7];
  }
  const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v));
  function setAt(root: unknown, path: Path, value: unknown): unknown {
    const copy = clone(root);
    let at: any = copy;
    for (const k of path.slice(0, -1)) at = at[k];
    at[path.at(-1)!] = value;
    return copy;
  }
  function removeAt(root: unknown, path: Path): unknown {
    const copy = clone(root);
    let at: any = copy;
    for (const k of path.slice(0, -1)) at = at[k];
    if (Array.isArray(at)) at.splice(path.at(-1) as number, 1);
    else delete at[path.at(-1)!];
    return copy;
  }
  /** Where a bad value at path is cut off: the deepest list element or optional field on its way. */
  function cutAt(path: Path, optional: string[]): Path | null {
    for (let i = path.length; i > 0; i--) {
      const k = path[i - 1];
      if (typeof k === 'number' || optional.includes(k)) return path.slice(0, i);
    }
    return null;
  }

  const answer = (data: unknown) => host.serveHttp(() => ({ body: { code: 0, msg: '', data } }));
  const outcome = (call: () => Promise<unknown>) =>
    call().then(
      (r) => ({ data: (r as { data: unknown }).data }),
      (e) => ({ failed: (e as { message: string }).message }),
    );
  const UNREADABLE_REPLY = { failed: '网络错误: 服务器返回的数据无法解析' };

  test.each(SAMPLES)('%s: a well-formed reply comes through unchanged', async (_name, call, data) => {
    answer(data);
    expect(await outcome(call)).toEqual({ data });
  });

  test.each(SAMPLES)('%s: each field of another kind', async (_name, call, data, optional) => {
    for (const { path, value } of places(data)) {
      const cut = cutAt(path, optional);
      for (const bad of wrongKinds(value)) {
        answer(setAt(data, path, bad));
        const expected = cut ? { data: removeAt(data, cut) } : UNREADABLE_REPLY;
        expect({ at: path.join('.'), bad, ...(await outcome(call)) }).toEqual({ at: path.join('.'), bad, ...expected });
      }
    }
  });

  test.each(SAMPLES)('%s: null fields stay, a missing key is unreadable', async (_name, call, data, optional, keys) => {
    for (const { path } of places(data)) {
      const k = path.at(-1)!;
      if (typeof k === 'number') continue;
      answer(setAt(data, path, null));
      const cut = cutAt(path, optional);
      const expected = !keys.includes(String(k)) ? { data: setAt(data, path, null) } : cut ? { data: removeAt(data, cut) } : UNREADABLE_REPLY;
      expect({ at: path.join('.'), ...(await outcome(call)) }).toEqual({ at: path.join('.'), ...expected });
    }
  });

  test.each(SAMPLES)('%s: null, texts, numbers and lists among the elements of every list are left out', async (_name, call, data) => {
    for (const { path, value } of [{ path: [] as Path, value: data }, ...places(data)]) {
      if (!Array.isArray(value)) continue;
      const strays = value.every((v) => typeof v === 'string') ? [null, true, [], {}] : [null, 'x', 7, [], ['y']];
      answer(path.length ? setAt(data, path, [...strays, ...value, null]) : [...strays, ...value, null]);
      expect(await outcome(call)).toEqual({ data });
    }
  });

  test.each([
    ['a text', 'k-e-y', { data: 'k-e-y' }],
    ['a number', 42, { data: '42' }],
    ['an object', { key: 'x' }, UNREADABLE_REPLY],
    ['a list', ['x'], UNREADABLE_REPLY],
  ])('a text reply holding %s', async (_what, data, expected) => {
    answer(data);
    for (const call of [() => LoginApi.publicKey(), () => UserApi.getImg({ fileName: 'a', targetId: '1' }), () => MessageApi.getMedia({ msgId: '1' })]) {
      expect(await outcome(call)).toEqual(expected);
    }
  });

  test('ids and texts sent as numbers come as texts, counts sent as texts as numbers', async () => {
    answer({ tops: [{ ...chatItem, id: 5, fromId: 7, name: 12, unreadNum: '4' }], others: [] });
    expect(await outcome(() => ChatListApi.list())).toEqual({ data: { tops: [{ ...chatItem, id: '5', fromId: '7', name: '12', unreadNum: 4 }], others: [] } });
  });

  test.each([
    ['no JSON object', []],
    ['a code that is no number', { code: '0', msg: '', data: [] }],
    ['nothing', null],
  ])('a reply whose envelope is %s is unreadable', async (_what, body) => {
    host.serveHttp(() => ({ body: body === null ? 'null' : body }));
    expect(await outcome(() => FriendApi.list())).toEqual(UNREADABLE_REPLY);
  });

  test('the data of a refusal is handed on unread', async () => {
    host.serveHttp(() => ({ body: { code: 500, msg: '出错', data: 'not a list' } }));
    expect(await outcome(() => FriendApi.list())).toEqual({ data: 'not a list' });
  });
});
