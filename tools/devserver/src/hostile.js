// Test controls that put any text where a server or a peer could: names, signatures, remarks,
// talks, comments, friend requests and file names, past the limits the API holds its own
// clients to. A client must not trust those limits: a hostile or newer server may send anything.
//
//   POST /__test/hostile/profile  {userId, name?, signature?}
//   POST /__test/hostile/remark   {owner, friend, remark}
//   POST /__test/hostile/file     {from, to, name, size?}       -> {id}; pushed as a message
//   POST /__test/hostile/talk     {userId, text, permission?}   -> {talkId}
//   POST /__test/hostile/comment  {talkId, userId, content}
//   POST /__test/hostile/request  {from, to, content}           -> {id}; pushed as a notice
import { ApiError } from './routes.js';

const text = (v, what) => {
  if (typeof v !== 'string') throw new ApiError(400, `缺少 ${what}`);
  return v;
};

/** Runs the control `name` ("profile", "remark", …); its data, or an ApiError. */
export function hostileControl(name, body, { state, media, pushMessage, pushNotice }) {
  const userOf = (id) => {
    const u = state.users.get(String(id));
    if (!u) throw new ApiError(404, '用户不存在');
    return u;
  };
  switch (name) {
    case 'profile': {
      const u = userOf(body.userId);
      if (body.name !== undefined) u.name = text(body.name, 'name');
      if (body.signature !== undefined) u.signature = text(body.signature, 'signature');
      return null;
    }
    case 'remark': {
      const rel = state.friends.get(userOf(body.owner).id)?.get(userOf(body.friend).id);
      if (!rel) throw new ApiError(400, '不是好友');
      rel.remark = text(body.remark, 'remark');
      return null;
    }
    case 'file': {
      const from = userOf(body.from).id;
      const to = userOf(body.to).id;
      const size = Number.isInteger(body.size) && body.size >= 0 ? body.size : 0;
      const msg = state.addMessage(from, to, 'file', { name: text(body.name, 'name'), size });
      msg.mediaId = media.newId();
      pushMessage(msg);
      return { id: msg.id };
    }
    case 'talk': {
      const u = userOf(body.userId);
      const permission = Array.isArray(body.permission) ? body.permission.map(String) : [];
      const talk = { talkId: state.nextId(), userId: u.id, text: text(body.text, 'text'), img: [], permission, time: new Date().toISOString(), likes: [], comments: [] };
      state.talks.push(talk);
      return { talkId: talk.talkId };
    }
    case 'comment': {
      const talk = state.talks.find((t) => t.talkId === String(body.talkId));
      if (!talk) throw new ApiError(404, '说说不存在');
      talk.comments.push({ id: state.nextId(), userId: userOf(body.userId).id, content: text(body.content, 'content'), createTime: new Date().toISOString() });
      return null;
    }
    case 'request': {
      const from = userOf(body.from).id;
      const to = userOf(body.to).id;
      const r = { id: state.nextId(), fromId: from, toId: to, content: text(body.content, 'content'), status: 'wait', createTime: new Date().toISOString(), readByTo: false };
      state.friendRequests.push(r);
      pushNotice(to, r);
      return { id: r.id };
    }
    default:
      return undefined;
  }
}
