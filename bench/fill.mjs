// Fills the in-process development server (startDevServer of the E2E harness) with one heavy
// user's data, through the server's own state, as fast as memory takes it: friends, their
// conversations, friend requests, talks and a long conversation. The programs then read it
// through the API like any other data.
//
//   import { fillUser } from '../fill.mjs';
//   const heavy = fillUser(server, 'heavy', { friends: 10000, chats: 10000, notices: 5000, talks: 1000 });
//   fillMessages(server, heavy.friendIds[0], heavy.id, 10000, { pictureEvery: 10 });
//   heavy: { id, account, password, friendIds: [...] }; sign in with account and password.

// A password hash the sign-in accepts: the server's own, taken from one real registration.
let hashCache = null;

const PICTURE = (n) => Buffer.from(`<svg xmlns="http://www.w3.org/2000/svg" width="240" height="160" viewBox="0 0 240 160">` +
  `<rect width="240" height="160" fill="#${((n * 2654435761) >>> 8).toString(16).padStart(6, '0').slice(0, 6)}"/>` +
  `<text x="120" y="90" font-size="28" text-anchor="middle" fill="#fff">${n}</text></svg>`);

const iso = (ms) => new Date(ms).toISOString();

/** A user to sign in as: registered through the control (so that the password works). */
export async function addSignInUser(server, account, password = `${account}123`, name = account) {
  const made = await server.control('users', { account, password, name });
  return { id: made.id, account, password, token: made.token };
}

/** `count` users named "<prefix>-<n>" (n from 1), stored directly (they never sign in). */
export function addUsers(server, prefix, count) {
  const state = server.state;
  hashCache ??= state.users.values().next().value?.pwHash ?? 'x';
  const ids = [];
  for (let n = 1; n <= count; n++) {
    const u = state.addUser({ account: `${prefix}-${n}`, name: `${prefix}好友${n}`, pwHash: hashCache });
    ids.push(u.id);
  }
  return ids;
}

/** Makes every one of `friendIds` a friend of `ownerId`; with `groups` > 1 they are spread over
 * that many custom groups ("分组1" ...) besides the default one, in turn. */
export function addFriends(server, ownerId, friendIds, { groups = 1 } = {}) {
  const state = server.state;
  const custom = [];
  for (let g = 1; g < groups; g++) {
    const group = { groupId: state.nextId(), name: `分组${g}`, isCustom: true };
    state.groups.get(ownerId).push(group);
    custom.push(group);
  }
  friendIds.forEach((f, i) => {
    state.makeFriends(ownerId, f);
    const slot = i % groups;
    if (slot > 0) state.friends.get(ownerId).get(f).groupId = custom[slot - 1].groupId;
  });
}

/** One message from each of `peerIds` to `ownerId`, oldest first, a minute apart: one chat-list
 * entry each. */
export function addChats(server, ownerId, peerIds, { text = '你好' } = {}) {
  const start = Date.now() - peerIds.length * 60000;
  peerIds.forEach((p, i) => server.state.addMessage(p, ownerId, 'text', `${text} ${i + 1}`, { time: iso(start + i * 60000) }));
}

/** Stores a picture message from `fromId` to `toId` (its picture in the media store). */
function addPicture(server, fromId, toId, n, time) {
  const picture = PICTURE(n);
  const msg = server.state.addMessage(fromId, toId, 'img', { name: `pic-${n}.svg`, size: picture.length }, { time });
  msg.mediaId = server.media.newId();
  server.media.putBuffer(msg.mediaId, `pic-${n}.svg`, 'image/svg+xml', picture);
  return msg;
}

/** `count` messages between two users (taking turns, `fromId` first), each "<text> <n>", a
 * second apart ending now, every `pictureEvery`-th a picture (0: none), a time mark every 50th.
 * Returns the last message. */
export function fillMessages(server, fromId, toId, count, { text = '历史', pictureEvery = 0 } = {}) {
  const start = Date.now() - count * 1000;
  let last = null;
  for (let n = 1; n <= count; n++) {
    const [a, b] = n % 2 ? [fromId, toId] : [toId, fromId];
    const time = iso(start + n * 1000);
    last = pictureEvery > 0 && n % pictureEvery === 0
      ? addPicture(server, a, b, n, time)
      : server.state.addMessage(a, b, 'text', `${text} ${n}`, { time, isShowTime: n % 50 === 1 });
  }
  return last;
}

/** Stores and pushes one live message (a picture when `picture`), as a send of `fromId` would. */
export function pushLive(server, fromId, toId, n, { text = '实时', picture = false } = {}) {
  const time = iso(Date.now());
  const msg = picture ? addPicture(server, fromId, toId, n, time) : server.state.addMessage(fromId, toId, 'text', `${text} ${n}`, { time });
  server.pushMessage(msg);
  return msg;
}

/** `count` waiting friend requests to `toId`, each from a new user ("<prefix>-<n>"). */
export function addRequests(server, toId, prefix, count) {
  const state = server.state;
  const from = addUsers(server, prefix, count);
  const start = Date.now() - count * 1000;
  from.forEach((f, i) => state.friendRequests.push({
    id: state.nextId(), fromId: f, toId, content: `我是${prefix}-${i + 1}`, status: 'wait', createTime: iso(start + i * 1000), readByTo: false,
  }));
  return from;
}

/** `count` talks by the given authors in turn ("说说 <n>", newest last). */
export function addTalks(server, authorIds, count) {
  const state = server.state;
  const start = Date.now() - count * 60000;
  for (let n = 1; n <= count; n++) {
    state.talks.push({
      talkId: state.nextId(), userId: authorIds[(n - 1) % authorIds.length], text: `说说 ${n}`, img: [], permission: [],
      time: iso(start + n * 60000), likes: [], comments: [],
    });
  }
}

/**
 * One heavy user: `friends` friends (in `groups` groups), the first `chats` of them with a chat
 * entry, `notices` waiting friend requests from other users, `talks` talks by the friends.
 * Returns { id, account, password, token, friendIds }.
 */
export async function fillUser(server, account, { friends = 0, groups = 1, chats = 0, notices = 0, talks = 0 } = {}) {
  const user = await addSignInUser(server, account);
  const friendIds = addUsers(server, `${account}-f`, friends);
  addFriends(server, user.id, friendIds, { groups });
  addChats(server, user.id, friendIds.slice(0, chats));
  if (notices) addRequests(server, user.id, `${account}-r`, notices);
  if (talks && friendIds.length) addTalks(server, friendIds.slice(0, 50), talks);
  return { ...user, friendIds };
}
