// Every path of the chat API. A handler gets the request context and returns
// the envelope's `data`, or throws an ApiError that becomes a refusal.
import crypto from 'node:crypto';
import { decryptPassword, hashPassword, verifyPassword } from './rsa.js';
import { BOOL_SETS, JsonList, SHORTCUT_SETS, pairKey } from './state.js';
import { cleanType, typeFromName } from './media.js';

export class ApiError extends Error {
  constructor(code, msg) {
    super(msg);
    this.code = code;
  }
}

const E = {
  auth: () => new ApiError(401, '请先登录'),
  param: (what) => new ApiError(400, what ? `参数错误: ${what}` : '参数错误'),
  forbidden: (msg = '无权操作') => new ApiError(403, msg),
  notFound: (msg) => new ApiError(404, msg),
  conflict: (msg) => new ApiError(409, msg),
};

const LOGIN_FAILED = '账号或密码错误';
const MEDIA_KINDS = ['img', 'file', 'voice'];
const SENDABLE_KINDS = ['text', 'img', 'file', 'voice', 'call'];

// ---- argument helpers --------------------------------------------------------

function str(v, name, { min = 0, max = 1000, trim = false } = {}) {
  if (typeof v !== 'string') throw E.param(name);
  const t = trim ? v.trim() : v;
  if (t.length < min || t.length > max) throw E.param(name);
  return t;
}

function id(v, name) {
  if (typeof v === 'number' && Number.isInteger(v)) return String(v);
  return str(v, name, { min: 1, max: 64 });
}

function int(v, name, { min = 0, max = Number.MAX_SAFE_INTEGER, dflt } = {}) {
  if (v === undefined && dflt !== undefined) return dflt;
  const n = typeof v === 'string' && v.trim() !== '' ? Number(v) : v;
  if (!Number.isInteger(n) || n < min || n > max) throw E.param(name);
  return n;
}

function bool(v, name) {
  if (typeof v !== 'boolean') throw E.param(name);
  return v;
}

function obj(body) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) throw E.param();
  return body;
}

function user(ctx, userId) {
  const u = ctx.state.users.get(userId);
  if (!u) throw E.notFound('用户不存在');
  return u;
}

function friendOf(ctx, friendId) {
  const rel = ctx.state.friends.get(ctx.user.id).get(friendId);
  if (!rel) throw E.forbidden('对方不是你的好友');
  return rel;
}

function myGroup(ctx, groupId, { custom = false } = {}) {
  const g = ctx.state.groups.get(ctx.user.id).find((x) => x.groupId === groupId);
  if (!g) throw E.notFound('分组不存在');
  if (custom && !g.isCustom) throw E.forbidden('默认分组不能修改');
  return g;
}

// A message the caller may see: only the two members of its conversation.
function memberMessage(ctx, msgId) {
  const msg = ctx.state.messageIndex.get(msgId);
  if (!msg || (msg.fromId !== ctx.user.id && msg.toId !== ctx.user.id)) throw E.notFound('消息不存在');
  return msg;
}

function visibleTalk(ctx, talkId) {
  const t = ctx.state.talks.find((x) => x.talkId === talkId);
  if (!t || !ctx.state.canSeeTalk(ctx.user.id, t)) throw E.notFound('说说不存在');
  return t;
}

function pageOf(list, index, num) {
  const end = Math.max(0, list.length - index);
  return list.slice(Math.max(0, end - num), end);
}

function mediaContent(kind, raw) {
  let c;
  try {
    c = JSON.parse(raw);
  } catch {
    throw E.param('msgContent.content');
  }
  if (!c || typeof c !== 'object') throw E.param('msgContent.content');
  if (kind === 'call') {
    if (!['audio', 'video'].includes(c.type) || !(Number.isFinite(c.time) && c.time >= 0)) throw E.param('msgContent.content');
    return { time: c.time, type: c.type };
  }
  const name = str(c.name, 'msgContent.content.name', { min: 1, max: 255 });
  const size = int(c.size, 'msgContent.content.size');
  const out = { name, size };
  if (kind === 'voice') {
    if (!(Number.isFinite(c.time) && c.time >= 0)) throw E.param('msgContent.content.time');
    out.time = c.time;
  }
  return out;
}

function transcriptFor(msg) {
  return `（语音转文字）这是一条 ${msg.content.time} 秒的语音消息`;
}

// ---- handlers ----------------------------------------------------------------

async function login(ctx) {
  const b = obj(ctx.body);
  const account = typeof b.account === 'string' ? b.account : '';
  const password = decryptPassword(ctx.key, b.password);
  const u = ctx.state.userByAccount(account);
  // Same work and same answer for an unknown account, a wrong password and
  // a ciphertext that does not decrypt.
  const ok = await verifyPassword(password ?? '', u?.pwHash);
  if (!u || password === null || !ok) throw new ApiError(1, LOGIN_FAILED);
  const token = ctx.issueToken(u.id);
  return { userId: u.id, username: u.name, token, portrait: ctx.r.portrait(u) };
}

async function register(ctx) {
  const b = obj(ctx.body);
  const username = str(b.username, 'username', { min: 1, max: 30, trim: true });
  const account = str(b.account, 'account', { min: 1, max: 30, trim: true });
  if (!/^[^\s]+$/.test(account)) throw new ApiError(2, '账号不能包含空白字符');
  const password = decryptPassword(ctx.key, b.password);
  if (password === null) throw new ApiError(3, '密码解密失败，请重试');
  if (password.length < 1 || password.length > 64) throw new ApiError(4, '密码长度不正确');
  if (ctx.state.userByAccount(account)) throw new ApiError(5, '账号已存在');
  const pwHash = await hashPassword(password);
  if (ctx.state.userByAccount(account)) throw new ApiError(5, '账号已存在');
  ctx.state.addUser({ account, name: username, pwHash });
  return null;
}

function userSearch(ctx) {
  const kw = str(obj(ctx.body).userInfo, 'userInfo', { max: 100, trim: true }).toLowerCase();
  if (!kw) return [];
  return [...ctx.state.users.values()]
    .filter((u) => u.account.toLowerCase().includes(kw) || u.name.toLowerCase().includes(kw) || u.id === kw)
    .slice(0, 20)
    .map((u) => ctx.r.searchItem(u));
}

function userUpdate(ctx) {
  const b = obj(ctx.body);
  const u = ctx.user;
  const next = {
    name: b.name === undefined ? u.name : str(b.name, 'name', { min: 1, max: 30, trim: true }),
    sex: b.sex === undefined ? u.sex : b.sex,
    signature: b.signature === undefined || b.signature === null ? u.signature : str(b.signature, 'signature', { max: 100 }),
    birthday: b.birthday === undefined || b.birthday === null ? u.birthday : str(b.birthday, 'birthday', { max: 40 }),
  };
  if (!['男', '女'].includes(next.sex)) throw E.param('sex');
  if (next.birthday !== '' && Number.isNaN(Date.parse(next.birthday))) throw E.param('birthday');
  // The portrait changes only through the upload; a posted URL is ignored.
  Object.assign(u, next);
  return null;
}

function getImg(ctx) {
  const fileName = str(ctx.query.fileName, 'fileName', { min: 1, max: 255 });
  const owner = user(ctx, id(ctx.query.targetId, 'targetId'));
  const pic = ctx.state.pictures.get(owner.id).get(fileName);
  if (!pic) throw E.notFound('图片不存在');
  visibleTalk(ctx, pic.talkId);
  return ctx.r.url(ctx.media.urlPath(pic.mediaId, fileName));
}

function userSetUpdate(ctx) {
  const b = obj(ctx.body);
  const key = str(b.key, 'key', { min: 1, max: 40 });
  if (BOOL_SETS.includes(key)) bool(b.value, 'value');
  else if (key === 'sendMsgShortcut') {
    if (!['Enter', 'Alt + Enter'].includes(b.value)) throw E.param('value');
  } else if (SHORTCUT_SETS.includes(key)) str(b.value, 'value', { max: 100 });
  else throw E.param('key');
  ctx.user.sets[key] = b.value;
  return null;
}

/** The user's friends whose name, remark or account holds kw, in any case (all without one), as
 * the renderer's friend entries. */
function friendsFound(ctx, kw) {
  const k = (kw || '').trim().toLowerCase();
  const found = [];
  ctx.state.friends.get(ctx.user.id).forEach((rel, fid) => {
    const e = ctx.r.friendEntry(fid, rel);
    if (!k || e.lowerName.includes(k) || e.lowerRemark.includes(k) || e.lowerAccount.includes(k)) found.push(e);
  });
  return found;
}

function friendSearchList(ctx, kw) {
  return friendsFound(ctx, kw).map((e) => ({ ...e.item }));
}

function friendAgree(ctx) {
  const notifyId = id(obj(ctx.body).notifyId, 'notifyId');
  const r = ctx.state.friendRequests.find((x) => x.id === notifyId);
  if (!r || (r.toId !== ctx.user.id && r.fromId !== ctx.user.id)) throw E.notFound('好友请求不存在');
  if (r.toId !== ctx.user.id) throw E.forbidden('只有被请求的一方可以同意');
  if (r.status !== 'wait') throw E.conflict('该请求已处理');
  r.status = 'agree';
  r.readByTo = true;
  ctx.state.makeFriends(r.fromId, r.toId);
  // Requests that crossed (each asked the other) are settled by the same friendship: accepting
  // the other one later must not be offered again, nor make a second one.
  for (const x of ctx.state.friendRequests) {
    if (x.status === 'wait' && ((x.fromId === r.fromId && x.toId === r.toId) || (x.fromId === r.toId && x.toId === r.fromId))) {
      x.status = 'agree';
      x.readByTo = true;
    }
  }
  ctx.push(r.fromId, { type: 'notify', content: ctx.r.friendNotification(r) });
  return null;
}

function friendApply(ctx) {
  const b = obj(ctx.body);
  const target = user(ctx, id(b.userId, 'userId'));
  const content = b.content === undefined || b.content === null ? '' : str(b.content, 'content', { max: 200 });
  if (target.id === ctx.user.id) throw E.forbidden('不能添加自己为好友');
  if (ctx.state.isFriend(ctx.user.id, target.id)) throw E.conflict('对方已经是你的好友');
  let r = ctx.state.friendRequests.find((x) => x.fromId === ctx.user.id && x.toId === target.id && x.status === 'wait');
  if (r) {
    // A repeated request refreshes the waiting one instead of piling up.
    ctx.state.friendRequests.splice(ctx.state.friendRequests.indexOf(r), 1);
    Object.assign(r, { content, createTime: new Date().toISOString(), readByTo: false });
  } else {
    r = { id: ctx.state.nextId(), fromId: ctx.user.id, toId: target.id, content, status: 'wait', createTime: new Date().toISOString(), readByTo: false };
  }
  ctx.state.friendRequests.push(r);
  ctx.push(target.id, { type: 'notify', content: ctx.r.friendNotification(r) });
  return null;
}

function groupCreate(ctx) {
  const name = str(obj(ctx.body).groupName, 'groupName', { min: 1, max: 30 });
  if (!name.trim()) throw E.param('groupName');
  const groups = ctx.state.groups.get(ctx.user.id);
  if (groups.some((g) => g.name === name)) throw E.conflict('分组已存在');
  groups.push({ groupId: ctx.state.nextId(), name, isCustom: true });
  return null;
}

function groupUpdate(ctx) {
  const b = obj(ctx.body);
  const g = myGroup(ctx, id(b.groupId, 'groupId'), { custom: true });
  const name = str(b.groupName, 'groupName', { min: 1, max: 30 });
  if (!name.trim()) throw E.param('groupName');
  if (ctx.state.groups.get(ctx.user.id).some((x) => x !== g && x.name === name)) throw E.conflict('分组已存在');
  g.name = name;
  return null;
}

function groupDelete(ctx) {
  const g = myGroup(ctx, id(obj(ctx.body).groupId, 'groupId'), { custom: true });
  const groups = ctx.state.groups.get(ctx.user.id);
  groups.splice(groups.indexOf(g), 1);
  // Friends of a deleted group fall back to the default group.
  const fallback = ctx.state.defaultGroup(ctx.user.id).groupId;
  for (const rel of ctx.state.friends.get(ctx.user.id).values()) if (rel.groupId === g.groupId) rel.groupId = fallback;
  return null;
}

function chatList(ctx) {
  const entries = [...ctx.state.chats.get(ctx.user.id).values()].filter((e) => e.shown);
  entries.sort((a, b) => (a.updateTime < b.updateTime ? 1 : a.updateTime > b.updateTime ? -1 : 0));
  const items = (top) => entries.filter((e) => e.isTop === top).map((e) => ctx.r.chatItem(ctx.user.id, e));
  return { tops: items(true), others: items(false) };
}

function chatEntryById(ctx, chatListId) {
  const e = [...ctx.state.chats.get(ctx.user.id).values()].find((x) => x.id === chatListId);
  if (!e) throw E.notFound('会话不存在');
  return e;
}

function chatCreate(ctx) {
  const peer = user(ctx, id(obj(ctx.body).userId, 'userId'));
  if (peer.id === ctx.user.id) throw E.forbidden('不能和自己聊天');
  friendOf(ctx, peer.id);
  const e = ctx.state.chatEntry(ctx.user.id, peer.id);
  if (!e.shown) {
    e.shown = true;
    e.updateTime = new Date().toISOString();
  }
  return ctx.r.chatItem(ctx.user.id, e);
}

function chatDetail(ctx) {
  const peer = user(ctx, ctx.params.id);
  const existing = ctx.state.chats.get(ctx.user.id).get(peer.id);
  if (!existing) {
    if (peer.id === ctx.user.id) throw E.forbidden('不能和自己聊天');
    friendOf(ctx, peer.id);
  }
  return ctx.r.chatItem(ctx.user.id, existing || ctx.state.chatEntry(ctx.user.id, peer.id));
}

function chatRead(ctx) {
  const e = ctx.state.chats.get(ctx.user.id).get(ctx.params.id);
  if (!e) {
    user(ctx, ctx.params.id);
    return null; // nothing unread with a user never talked to
  }
  e.unreadNum = 0;
  return null;
}

function sendMsg(ctx) {
  const b = obj(ctx.body);
  const to = user(ctx, id(b.toUserId, 'toUserId'));
  if (to.id === ctx.user.id) throw E.forbidden('不能给自己发消息');
  friendOf(ctx, to.id);
  const mc = obj(b.msgContent);
  if (!SENDABLE_KINDS.includes(mc.type)) throw E.param('msgContent.type');
  const raw = str(mc.content, 'msgContent.content', { max: 20000 });
  const content = mc.type === 'text' ? raw : mediaContent(mc.type, raw);
  const msg = ctx.state.addMessage(ctx.user.id, to.id, mc.type, content, { isShowTime: b.isShowTime === true });
  if (MEDIA_KINDS.includes(msg.type)) msg.mediaId = ctx.media.newId();
  ctx.pushMessage(msg);
  return ctx.r.message(msg);
}

function record(ctx, desc) {
  const b = obj(ctx.body);
  const peer = user(ctx, id(b.targetId, 'targetId'));
  const index = int(b.index, 'index', { dflt: 0 });
  const num = int(b.num, 'num', { min: 1, max: 200, dflt: 20 });
  const key = pairKey(ctx.user.id, peer.id);
  const page = pageOf(ctx.state.messages.get(key) || [], index, num).map((m) => ctx.r.message(m));
  return desc ? page.reverse() : page;
}

function getMedia(ctx) {
  const msg = memberMessage(ctx, id(ctx.query.msgId, 'msgId'));
  if (!['img', 'voice'].includes(msg.type)) throw E.param('msgId');
  return ctx.r.url(ctx.media.urlPath(msg.mediaId, msg.content.name));
}

function retraction(ctx) {
  const msg = memberMessage(ctx, id(obj(ctx.body).msgId, 'msgId'));
  if (msg.fromId !== ctx.user.id) throw E.forbidden('只能撤回自己的消息');
  if (msg.type === 'retraction') throw E.conflict('消息已撤回');
  msg.original = { type: msg.type, content: msg.content };
  msg.type = 'retraction';
  msg.content = '';
  ctx.pushMessage(msg);
  return null;
}

function reedit(ctx) {
  const msg = memberMessage(ctx, id(obj(ctx.body).msgId, 'msgId'));
  if (msg.fromId !== ctx.user.id) throw E.forbidden('只能编辑自己的消息');
  if (msg.type !== 'retraction' || msg.original?.type !== 'text') throw E.conflict('该消息不能重新编辑');
  return { ...ctx.r.message(msg), msgContent: { type: 'text', content: msg.original.content } };
}

function voiceToText(ctx) {
  const msg = memberMessage(ctx, id(ctx.query.msgId, 'msgId'));
  if (msg.type !== 'voice') throw E.param('msgId');
  if (!ctx.media.has(msg.mediaId)) throw E.notFound('语音尚未上传');
  msg.transcript = transcriptFor(msg);
  return ctx.r.message(msg);
}

async function sendFile(ctx) {
  const msgId = id(ctx.header('msgid'), 'msgId');
  const msg = ctx.state.messageIndex.get(msgId);
  if (!msg || msg.fromId !== ctx.user.id) throw E.notFound('消息不存在');
  if (!MEDIA_KINDS.includes(msg.type)) throw E.param('msgId');
  const type = cleanType(ctx.header('type')) || typeFromName(msg.content.name);
  await ctx.receiveUpload(msg.mediaId, msg.content.name, type);
  return null;
}

function getFile(ctx) {
  const msgId = id(ctx.header('msgid') ?? ctx.query.msgId, 'msgId');
  const msg = memberMessage(ctx, msgId);
  if (!MEDIA_KINDS.includes(msg.type) || !ctx.media.has(msg.mediaId)) throw E.notFound('文件不存在');
  ctx.sendMedia(msg.mediaId, { download: true });
  return ctx.SENT;
}

async function uploadPortrait(ctx) {
  const name = ctx.uploadName() || 'portrait.png';
  const type = cleanType(ctx.header('type')) || typeFromName(name);
  if (!type.startsWith('image/')) throw E.param('type');
  const mediaId = ctx.media.newId();
  await ctx.receiveUpload(mediaId, name, type);
  ctx.user.portrait = ctx.media.urlPath(mediaId, name);
  return ctx.r.portrait(ctx.user);
}

async function talkUploadImg(ctx) {
  const talkId = id(ctx.header('talkid'), 'talkId');
  const talk = ctx.state.talks.find((t) => t.talkId === talkId);
  if (!talk || talk.userId !== ctx.user.id) throw E.notFound('说说不存在');
  if (talk.img.length >= 30) throw E.conflict('图片过多');
  const original = ctx.uploadName() || 'img.png';
  const type = cleanType(ctx.header('type')) || typeFromName(original);
  if (!type.startsWith('image/')) throw E.param('type');
  // Names are unique per author, since pictures are looked up by name.
  const pics = ctx.state.pictures.get(ctx.user.id);
  let name = original;
  for (let n = 1; pics.has(name); n++) name = original.replace(/(\.[^.]*)?$/, (ext) => `(${n})${ext}`);
  const mediaId = ctx.media.newId();
  pics.set(name, { mediaId, talkId, pending: true });
  try {
    await ctx.receiveUpload(mediaId, name, type);
  } catch (err) {
    pics.delete(name);
    throw err;
  }
  pics.set(name, { mediaId, talkId });
  talk.img.push(name);
  return null;
}

function talkList(ctx) {
  const b = obj(ctx.body);
  const index = int(b.index, 'index', { dflt: 0 });
  const num = int(b.num, 'num', { min: 1, max: 50, dflt: 10 });
  const target = b.targetId === undefined || b.targetId === null || b.targetId === '' ? null : id(b.targetId, 'targetId');
  return [...ctx.state.talks].reverse()
    .filter((t) => (!target || t.userId === target) && ctx.state.canSeeTalk(ctx.user.id, t))
    .slice(index, index + num)
    .map((t) => ctx.r.talkItem(ctx.user.id, t));
}

function talkCreate(ctx) {
  const b = obj(ctx.body);
  const text = str(b.text ?? '', 'text', { max: 2000 });
  if (!Array.isArray(b.permission)) throw E.param('permission');
  const permission = [...new Set(b.permission.map((p) => id(p, 'permission')))];
  for (const p of permission) if (!ctx.state.isFriend(ctx.user.id, p)) throw E.param('permission');
  const talk = { talkId: ctx.state.nextId(), userId: ctx.user.id, text, img: [], permission, time: new Date().toISOString(), likes: [], comments: [] };
  ctx.state.talks.push(talk);
  return { id: talk.talkId };
}

function talkDelete(ctx) {
  const t = visibleTalk(ctx, id(obj(ctx.body).talkId, 'talkId'));
  if (t.userId !== ctx.user.id) throw E.forbidden('只能删除自己的说说');
  ctx.state.talks.splice(ctx.state.talks.indexOf(t), 1);
  const pics = ctx.state.pictures.get(t.userId);
  for (const [name, p] of pics) {
    if (p.talkId === t.talkId) {
      pics.delete(name);
      ctx.media.remove(p.mediaId);
    }
  }
  return null;
}

function likeCreate(ctx) {
  const t = visibleTalk(ctx, id(obj(ctx.body).talkId, 'talkId'));
  if (t.likes.some((l) => l.userId === ctx.user.id)) throw E.conflict('已经点过赞了');
  t.likes.push({ id: ctx.state.nextId(), userId: ctx.user.id });
  return null;
}

function likeDelete(ctx) {
  const t = visibleTalk(ctx, id(obj(ctx.body).talkId, 'talkId'));
  const i = t.likes.findIndex((l) => l.userId === ctx.user.id);
  if (i < 0) throw E.conflict('还没有点赞');
  t.likes.splice(i, 1);
  return null;
}

function commentCreate(ctx) {
  const b = obj(ctx.body);
  const t = visibleTalk(ctx, id(b.talkId, 'talkId'));
  const content = str(b.comment, 'comment', { min: 1, max: 500 });
  if (!content.trim()) throw E.param('comment');
  t.comments.push({ id: ctx.state.nextId(), userId: ctx.user.id, content, createTime: new Date().toISOString() });
  return null;
}

function commentDelete(ctx) {
  const b = obj(ctx.body);
  const commentId = id(b.commentId ?? b.id, 'commentId');
  const t = ctx.state.talks.find((x) => x.comments.some((c) => c.id === commentId));
  if (!t || !ctx.state.canSeeTalk(ctx.user.id, t)) throw E.notFound('评论不存在');
  const i = t.comments.findIndex((c) => c.id === commentId);
  if (t.comments[i].userId !== ctx.user.id && t.userId !== ctx.user.id) throw E.forbidden('只能删除自己的评论');
  t.comments.splice(i, 1);
  return null;
}

// Call signalling: relayed only between the two users of a call, always
// stamped with the sender's id.
function video(type) {
  return (ctx) => {
    const b = obj(ctx.body);
    const peer = user(ctx, id(b.userId, 'userId'));
    const me = ctx.user.id;
    const key = pairKey(me, peer.id);
    const signal = { type, fromId: me };
    if (type === 'invite') {
      if (peer.id === me) throw E.forbidden('不能和自己通话');
      friendOf(ctx, peer.id);
      ctx.state.calls.set(key, { callerId: me, calleeId: peer.id });
      signal.isOnlyAudio = b.isOnlyAudio === true;
    } else {
      const call = ctx.state.calls.get(key);
      if (!call) throw E.notFound('通话不存在');
      if (type === 'accept' && call.calleeId !== me) throw E.forbidden('只有被叫方可以接听');
      if (type === 'offer' || type === 'answer') {
        if (b.desc === undefined || b.desc === null) throw E.param('desc');
        signal.desc = b.desc;
      }
      if (type === 'candidate') {
        if (b.candidate === undefined || b.candidate === null) throw E.param('candidate');
        signal.candidate = b.candidate;
      }
      if (type === 'hangup') {
        ctx.state.calls.delete(key);
        // The callee was in another call.
        if (b.busy === true) signal.busy = true;
      }
    }
    ctx.push(peer.id, { type: 'video', content: signal });
    return null;
  };
}

// ---- table -------------------------------------------------------------------
// auth: false = no token needed; raw: the handler consumes the body itself.

export const ROUTES = [
  ['POST', '/v1/api/login', login, { auth: false }],
  ['GET', '/v1/api/login/public-key', (ctx) => ctx.publicKey, { auth: false }],
  ['POST', '/v1/api/user/register', register, { auth: false }],
  ['POST', '/v1/api/user/search', userSearch],
  ['GET', '/v1/api/user/unread', (ctx) => ({ chat: ctx.state.unreadChat(ctx.user.id), notify: ctx.state.unreadNotify(ctx.user.id) })],
  ['GET', '/v1/api/user/info', (ctx) => ctx.r.profile(ctx.user)],
  ['POST', '/v1/api/user/upload/portrait', uploadPortrait, { raw: true }],
  ['POST', '/v1/api/user/update', userUpdate],
  ['GET', '/v1/api/user/get/img', getImg],
  ['GET', '/v1/api/user-set', (ctx) => ({ sets: { ...ctx.user.sets } })],
  ['POST', '/v1/api/user-set/update', userSetUpdate],
  ['GET', '/v1/api/friend/list', (ctx) => ctx.r.friendGroups(ctx.user.id)],
  ['GET', '/v1/api/friend/details/:id', (ctx) => {
    friendOf(ctx, ctx.params.id);
    return ctx.r.friendDetails(ctx.user.id, ctx.params.id);
  }],
  ['POST', '/v1/api/friend/search', (ctx) => {
    const kw = str(obj(ctx.body).friendInfo, 'friendInfo', { max: 100, trim: true });
    return kw ? new JsonList(friendsFound(ctx, kw).map((e) => e.json)) : [];
  }],
  ['POST', '/v1/api/friend/agree', friendAgree],
  ['POST', '/v1/api/friend/set/remark', (ctx) => {
    const b = obj(ctx.body);
    const rel = friendOf(ctx, id(b.friendId, 'friendId'));
    rel.remark = str(b.remark ?? '', 'remark', { max: 30, trim: true });
    return null;
  }],
  ['POST', '/v1/api/friend/set/group', (ctx) => {
    const b = obj(ctx.body);
    const rel = friendOf(ctx, id(b.friendId, 'friendId'));
    rel.groupId = myGroup(ctx, id(b.groupId, 'groupId')).groupId;
    return null;
  }],
  ['POST', '/v1/api/friend/delete', (ctx) => {
    const fid = id(obj(ctx.body).friendId, 'friendId');
    friendOf(ctx, fid);
    ctx.state.unfriend(ctx.user.id, fid);
    return null;
  }],
  ['POST', '/v1/api/friend/carefor', (ctx) => {
    friendOf(ctx, id(obj(ctx.body).friendId, 'friendId')).isConcern = true;
    return null;
  }],
  ['POST', '/v1/api/friend/uncarefor', (ctx) => {
    friendOf(ctx, id(obj(ctx.body).friendId, 'friendId')).isConcern = false;
    return null;
  }],
  ['GET', '/v1/api/friend/list/flat', (ctx) => friendSearchList(ctx, ctx.query.friendInfo)],
  ['GET', '/v1/api/friend/list/flat/unread', (ctx) => friendSearchList(ctx, ctx.query.friendInfo).map((f) => ({
    ...f, unreadNum: ctx.state.chats.get(ctx.user.id).get(f.friendId)?.unreadNum || 0,
  }))],
  ['POST', '/v1/api/group/create', groupCreate],
  ['POST', '/v1/api/group/update', groupUpdate],
  ['POST', '/v1/api/group/delete', groupDelete],
  ['GET', '/v1/api/group/list', (ctx) => ctx.state.groups.get(ctx.user.id).map((g) => ({ label: g.name, value: g.groupId }))],
  ['GET', '/v1/api/chat-list/list', chatList],
  ['POST', '/v1/api/chat-list/create', chatCreate],
  ['GET', '/v1/api/chat-list/read/all', (ctx) => {
    for (const e of ctx.state.chats.get(ctx.user.id).values()) e.unreadNum = 0;
    return null;
  }],
  ['GET', '/v1/api/chat-list/read/:id', chatRead],
  ['GET', '/v1/api/chat-list/detail/:id', chatDetail],
  ['POST', '/v1/api/chat-list/delete', (ctx) => {
    const e = chatEntryById(ctx, id(obj(ctx.body).chatListId, 'chatListId'));
    Object.assign(e, { shown: false, isTop: false, unreadNum: 0 });
    return null;
  }],
  ['POST', '/v1/api/chat-list/top', (ctx) => {
    const b = obj(ctx.body);
    const e = chatEntryById(ctx, id(b.chatListId, 'chatListId'));
    e.isTop = bool(b.isTop, 'isTop');
    return null;
  }],
  ['POST', '/v1/api/message/send/to/user', sendMsg],
  ['POST', '/v1/api/message/record', (ctx) => record(ctx, false)],
  ['POST', '/v1/api/message/record/desc', (ctx) => record(ctx, true)],
  ['POST', '/v1/api/message/send/file', sendFile, { raw: true }],
  ['GET', '/v1/api/message/get/file', getFile],
  ['GET', '/v1/api/message/get/media', getMedia],
  ['POST', '/v1/api/message/retraction', retraction],
  ['POST', '/v1/api/message/reedit', reedit],
  ['GET', '/v1/api/message/voice/to/text', voiceToText],
  ['POST', '/v1/api/notify/friend/apply', friendApply],
  ['GET', '/v1/api/notify/friend/list', (ctx) => ctx.state.friendRequests
    .filter((r) => r.fromId === ctx.user.id || r.toId === ctx.user.id)
    .reverse()
    .map((r) => ctx.r.friendNotification(r))],
  ['POST', '/v1/api/notify/read', (ctx) => {
    const t = obj(ctx.body).notifyType;
    if (t === 'system') for (const n of ctx.state.systemNotices) { if (n.userId === ctx.user.id) n.read = true; }
    else if (t === 'friend') for (const r of ctx.state.friendRequests) { if (r.toId === ctx.user.id) r.readByTo = true; }
    else throw E.param('notifyType');
    return null;
  }],
  ['GET', '/v1/api/notify/system/list', (ctx) => ctx.state.systemNotices
    .filter((n) => n.userId === ctx.user.id)
    .reverse()
    .map((n) => ctx.r.systemNotification(n))],
  ['POST', '/v1/api/talk/list', talkList],
  ['POST', '/v1/api/talk/create', talkCreate],
  ['POST', '/v1/api/talk/upload/img', talkUploadImg, { raw: true }],
  ['POST', '/v1/api/talk/delete', talkDelete],
  ['POST', '/v1/api/talk/details', (ctx) => ctx.r.talkItem(ctx.user.id, visibleTalk(ctx, id(obj(ctx.body).talkId, 'talkId')))],
  ['POST', '/v1/api/talk-like/list', (ctx) => visibleTalk(ctx, id(obj(ctx.body).talkId, 'talkId')).likes.map((l) => ctx.r.talkLike(ctx.user.id, l))],
  ['POST', '/v1/api/talk-like/create', likeCreate],
  ['POST', '/v1/api/talk-like/delete', likeDelete],
  ['POST', '/v1/api/talk-comment/list', (ctx) => visibleTalk(ctx, id(obj(ctx.body).talkId, 'talkId')).comments.map((c) => ctx.r.talkComment(ctx.user.id, c))],
  ['POST', '/v1/api/talk-comment/create', commentCreate],
  ['POST', '/v1/api/talk-comment/delete', commentDelete],
  ['POST', '/v1/api/video/invite', video('invite')],
  ['POST', '/v1/api/video/accept', video('accept')],
  ['POST', '/v1/api/video/offer', video('offer')],
  ['POST', '/v1/api/video/answer', video('answer')],
  ['POST', '/v1/api/video/candidate', video('candidate')],
  ['POST', '/v1/api/video/hangup', video('hangup')],
];

export function newToken() {
  return crypto.randomBytes(24).toString('hex');
}
