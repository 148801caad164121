// The server's whole in-memory state, plus the functions that turn it into
// the records the client reads. Records carry absolute URLs, so every render
// takes the base address (scheme, host, port) the reader reached us on.

export const DEFAULT_SETS = Object.freeze({
  sendMsgShortcut: 'Enter',
  bootstrap: false,
  friendMsgNotify: true,
  msgTone: true,
  audioVideoTone: true,
  screenshot: 'Ctrl + Alt + A',
  openUnreadMsg: 'Ctrl + Alt + Q',
  hideOrShowHome: 'Ctrl + Alt + W',
  closeMsgWindow: 'Ctrl + Alt + C',
  command: 'Ctrl + Alt + X',
});

export const BOOL_SETS = ['bootstrap', 'friendMsgNotify', 'msgTone', 'audioVideoTone'];
export const SHORTCUT_SETS = ['screenshot', 'openUnreadMsg', 'hideOrShowHome', 'closeMsgWindow', 'command'];

export const DEFAULT_GROUP_NAME = '我的好友';
const PORTRAIT_COLOURS = ['#4c9bff', '#ffa0cf', '#52c41a', '#fa8c16', '#722ed1', '#13c2c2'];
export const PORTRAIT_COUNT = PORTRAIT_COLOURS.length;

export function portraitSvg(k) {
  const c = PORTRAIT_COLOURS[k % PORTRAIT_COLOURS.length];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">` +
    `<rect width="128" height="128" fill="${c}"/><circle cx="64" cy="50" r="24" fill="#fff"/>` +
    `<ellipse cx="64" cy="118" rx="44" ry="36" fill="#fff"/></svg>`;
}

export const NOTICE_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="400" height="240" viewBox="0 0 400 240">` +
  `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#80d2ff"/>` +
  `<stop offset="1" stop-color="#7fb5ff"/></linearGradient></defs><rect width="400" height="240" fill="url(#g)"/>` +
  `<circle cx="170" cy="120" r="50" fill="#fff" opacity=".7"/><circle cx="230" cy="120" r="50" fill="#fff" opacity=".5"/></svg>`;

export class State {
  constructor() {
    this.reset();
  }

  reset() {
    this.seq = { user: 10000, other: 0 };
    this.users = new Map(); // id -> user
    this.accounts = new Map(); // account -> id
    this.tokens = new Map(); // token -> user id
    this.groups = new Map(); // owner id -> [{groupId, name, isCustom}]
    this.friends = new Map(); // owner id -> Map(friend id -> {groupId, remark, isConcern})
    this.chats = new Map(); // owner id -> Map(peer id -> entry)
    this.messages = new Map(); // pair key -> [message]
    this.messageIndex = new Map(); // message id -> message
    this.friendRequests = []; // newest last
    this.systemNotices = []; // {id, userId, createTime, text, img, read}
    this.talks = []; // newest last
    this.pictures = new Map(); // owner id -> Map(file name -> {mediaId, talkId})
    this.calls = new Map(); // pair key -> {callerId, calleeId}
  }

  nextId() {
    this.seq.other += 1;
    return String(this.seq.other);
  }

  nextUserId() {
    this.seq.user += 1;
    return String(this.seq.user);
  }

  // ---- users -------------------------------------------------------------

  addUser({ account, name, pwHash, sex = '男', signature = '', birthday = '2000-01-01' }) {
    const id = this.nextUserId();
    const user = {
      id, account, name, pwHash, sex, signature, birthday,
      portrait: `/static/portrait-${Number(id) % PORTRAIT_COUNT}.svg`,
      sets: { ...DEFAULT_SETS },
      createTime: new Date().toISOString(),
    };
    this.users.set(id, user);
    this.accounts.set(account, id);
    this.groups.set(id, [{ groupId: this.nextId(), name: DEFAULT_GROUP_NAME, isCustom: false }]);
    this.friends.set(id, new Map());
    this.chats.set(id, new Map());
    this.pictures.set(id, new Map());
    return user;
  }

  userByAccount(account) {
    const id = this.accounts.get(account);
    return id ? this.users.get(id) : undefined;
  }

  defaultGroup(ownerId) {
    return this.groups.get(ownerId).find((g) => !g.isCustom);
  }

  // ---- friends -----------------------------------------------------------

  isFriend(a, b) {
    return Boolean(this.friends.get(a)?.has(b));
  }

  makeFriends(a, b) {
    if (a === b) return;
    for (const [x, y] of [[a, b], [b, a]]) {
      const map = this.friends.get(x);
      if (!map.has(y)) map.set(y, { groupId: this.defaultGroup(x).groupId, remark: '', isConcern: false, since: new Date().toISOString() });
    }
  }

  unfriend(a, b) {
    this.friends.get(a)?.delete(b);
    this.friends.get(b)?.delete(a);
    this.calls.delete(pairKey(a, b));
  }

  // ---- conversations -----------------------------------------------------

  conversation(a, b) {
    const key = pairKey(a, b);
    let list = this.messages.get(key);
    if (!list) {
      list = [];
      this.messages.set(key, list);
    }
    return list;
  }

  chatEntry(ownerId, peerId) {
    const map = this.chats.get(ownerId);
    let entry = map.get(peerId);
    if (!entry) {
      entry = { id: this.nextId(), peerId, updateTime: new Date().toISOString(), last: null, unreadNum: 0, isTop: false, shown: false };
      map.set(peerId, entry);
    }
    return entry;
  }

  addMessage(fromId, toId, type, content, { isShowTime = false, time } = {}) {
    const msg = {
      id: this.nextId(), fromId, toId, type, content, isShowTime,
      updateTime: time || new Date().toISOString(),
      mediaId: null, original: null, transcript: null,
    };
    this.conversation(fromId, toId).push(msg);
    this.messageIndex.set(msg.id, msg);
    const mine = this.chatEntry(fromId, toId);
    const theirs = this.chatEntry(toId, fromId);
    for (const e of [mine, theirs]) {
      e.updateTime = msg.updateTime;
      e.last = msg;
      e.shown = true;
    }
    theirs.unreadNum += 1;
    return msg;
  }

  unreadChat(userId) {
    let n = 0;
    for (const e of this.chats.get(userId).values()) n += e.unreadNum;
    return n;
  }

  unreadNotify(userId) {
    const sys = this.systemNotices.filter((n) => n.userId === userId && !n.read).length;
    const fr = this.friendRequests.filter((r) => r.toId === userId && !r.readByTo).length;
    return sys + fr;
  }

  // ---- talks -------------------------------------------------------------

  canSeeTalk(viewerId, talk) {
    if (talk.userId === viewerId) return true;
    if (!this.isFriend(viewerId, talk.userId)) return false;
    return talk.permission.length === 0 || talk.permission.includes(viewerId);
  }
}

export function pairKey(a, b) {
  return a < b ? `${a}|${b}` : `${b}|${a}`;
}

// ---- record renderers ------------------------------------------------------

/** A list whose items are given as their JSON: a reply writes their bytes as they are. */
export class JsonList {
  constructor(parts) {
    this.parts = parts;
  }
}

// A friend item with its JSON and the texts a search looks in (lower case), kept on the
// friendship itself while what it is made of stays the same: a search among ten thousand friends
// neither builds nor encodes each of them anew, nor looks each up in a table of its own. Every use
// compares those parts, so a change shows at once. Not enumerable: neither the data file nor a
// copy of the relation carries it.
const FRIEND_ENTRY = Symbol('friend entry');

export class Renderer {
  constructor(state, media, base) {
    this.s = state;
    this.media = media;
    this.base = base;
  }

  url(p) {
    return this.base + p;
  }

  portrait(user) {
    return this.url(user.portrait);
  }

  displayName(viewerId, user) {
    return this.s.friends.get(viewerId)?.get(user.id)?.remark || user.name;
  }

  profile(user) {
    return {
      id: user.id, name: user.name, account: user.account, portrait: this.portrait(user),
      sex: user.sex, signature: user.signature, birthday: user.birthday,
    };
  }

  searchItem(user) {
    return { id: user.id, name: user.name, account: user.account, portrait: this.portrait(user) };
  }

  friendItem(ownerId, friendId) {
    return this.#friendRecord(friendId, this.s.users.get(friendId), this.s.friends.get(ownerId).get(friendId));
  }

  #friendRecord(friendId, u, rel) {
    return { friendId, name: u.name, remark: rel.remark, portrait: this.portrait(u), account: u.account };
  }

  /** friendItem's record of the friend `friendId` whose relation to the owner is `rel` (`item`),
   * its JSON (`json`), and its name, remark and account in lower case. */
  friendEntry(friendId, rel) {
    const u = this.s.users.get(friendId);
    const e = rel[FRIEND_ENTRY];
    if (e && e.base === this.base && e.friendId === friendId && e.name === u.name && e.remark === rel.remark
        && e.portrait === u.portrait && e.account === u.account) return e;
    const item = this.#friendRecord(friendId, u, rel);
    const made = {
      base: this.base, friendId, name: u.name, remark: rel.remark, portrait: u.portrait, account: u.account,
      item, json: Buffer.from(JSON.stringify(item)),
      lowerName: u.name.toLowerCase(), lowerRemark: rel.remark.toLowerCase(), lowerAccount: u.account.toLowerCase(),
    };
    Object.defineProperty(rel, FRIEND_ENTRY, { value: made, writable: true, configurable: true });
    return made;
  }

  friendGroups(ownerId) {
    const rels = this.s.friends.get(ownerId);
    return this.s.groups.get(ownerId).map((g) => ({
      groupId: g.groupId,
      name: g.name,
      isCustom: g.isCustom,
      friends: [...rels.entries()].filter(([, r]) => r.groupId === g.groupId).map(([fid]) => this.friendItem(ownerId, fid)),
    }));
  }

  talkContent(talk) {
    return { text: talk.text, img: [...talk.img] };
  }

  friendDetails(ownerId, friendId) {
    const u = this.s.users.get(friendId);
    const rel = this.s.friends.get(ownerId).get(friendId);
    const group = this.s.groups.get(ownerId).find((g) => g.groupId === rel.groupId);
    const latest = [...this.s.talks].reverse().find((t) => t.userId === friendId && this.s.canSeeTalk(ownerId, t));
    const d = {
      ...this.friendItem(ownerId, friendId),
      sex: u.sex, birthday: u.birthday, signature: u.signature,
      isConcern: rel.isConcern, groupName: group ? group.name : '',
    };
    if (latest) d.talkContent = this.talkContent(latest);
    return d;
  }

  // The JSON text of a message's content as the client reads it.
  contentText(msg) {
    if (msg.type === 'text' || msg.type === 'retraction') return msg.content;
    if (msg.type === 'call') return JSON.stringify(msg.content);
    const c = { ...msg.content };
    if (msg.type === 'file') c.url = this.url(this.media.urlPath(msg.mediaId, c.name));
    if (msg.type === 'voice' && msg.transcript !== null) c.text = msg.transcript;
    return JSON.stringify(c);
  }

  msgContent(msg) {
    return { type: msg.type, content: this.contentText(msg) };
  }

  message(msg) {
    return { id: msg.id, fromId: msg.fromId, msgContent: this.msgContent(msg), isShowTime: msg.isShowTime, updateTime: msg.updateTime };
  }

  chatItem(ownerId, entry) {
    const u = this.s.users.get(entry.peerId);
    return {
      id: entry.id,
      fromId: entry.peerId,
      name: u.name,
      remark: this.s.friends.get(ownerId).get(entry.peerId)?.remark || '',
      portrait: this.portrait(u),
      updateTime: entry.updateTime,
      lastMsgContent: entry.last ? this.msgContent(entry.last) : { type: 'text', content: '' },
      unreadNum: entry.unreadNum,
      isTop: entry.isTop,
    };
  }

  friendNotification(r) {
    const from = this.s.users.get(r.fromId);
    const to = this.s.users.get(r.toId);
    return {
      id: r.id, fromId: r.fromId, toId: r.toId,
      fromName: from.name, fromPortrait: this.portrait(from),
      toName: to.name, toPortrait: this.portrait(to),
      status: r.status, createTime: r.createTime, content: r.content,
    };
  }

  systemNotification(n) {
    return { id: n.id, createTime: n.createTime, content: JSON.stringify({ img: n.img || this.url('/static/notice.svg'), text: n.text }) };
  }

  talkItem(viewerId, talk) {
    const u = this.s.users.get(talk.userId);
    return {
      talkId: talk.talkId,
      userId: talk.userId,
      name: u.name,
      remark: viewerId === talk.userId ? '' : this.s.friends.get(viewerId)?.get(talk.userId)?.remark || '',
      portrait: this.portrait(u),
      time: talk.time,
      content: this.talkContent(talk),
      likeNum: talk.likes.length,
      commentNum: talk.comments.length,
      latestComment: talk.comments.slice(-3).reverse().map((c) => ({ name: this.s.users.get(c.userId).name, content: c.content })),
    };
  }

  talkLike(viewerId, like) {
    const u = this.s.users.get(like.userId);
    return { id: like.id, userId: u.id, name: u.name, remark: this.s.friends.get(viewerId)?.get(u.id)?.remark || '', portrait: this.portrait(u) };
  }

  talkComment(viewerId, c) {
    const u = this.s.users.get(c.userId);
    return {
      id: c.id, userId: u.id, name: u.name, remark: this.s.friends.get(viewerId)?.get(u.id)?.remark || '',
      portrait: this.portrait(u), createTime: c.createTime, content: c.content,
    };
  }
}
