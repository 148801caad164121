// Demo data for `--seed demo`: a few users who know each other, with
// conversations (some unread), notices, a waiting friend request and talks.
// The accounts and passwords are listed in the README.

const PICTURE = (colour, label) => `<svg xmlns="http://www.w3.org/2000/svg" width="320" height="240" viewBox="0 0 320 240">` +
  `<rect width="320" height="240" fill="${colour}"/><text x="160" y="130" font-size="28" text-anchor="middle" fill="#fff">${label}</text></svg>`;

export const DEMO_ACCOUNTS = [
  { account: 'alice', password: 'alice123', name: '爱丽丝', sex: '女', signature: '今天也要开心', birthday: '1998-03-05' },
  { account: 'bob', password: 'bob123', name: '鲍勃', sex: '男', signature: '在路上', birthday: '1996-11-20' },
  { account: 'carol', password: 'carol123', name: '卡萝尔', sex: '女', signature: '', birthday: '2000-07-14' },
  { account: 'dave', password: 'dave123', name: '大卫', sex: '男', signature: '你好，世界', birthday: '1995-01-30' },
];

export async function seedDemo({ state, media, createUser }) {
  const now = Date.now();
  const ago = (minutes) => new Date(now - minutes * 60000).toISOString();
  const users = [];
  for (const a of DEMO_ACCOUNTS) {
    const u = await createUser(a);
    Object.assign(u, { sex: a.sex, signature: a.signature, birthday: a.birthday });
    users.push(u);
  }
  const [A, B, C, D] = users.map((u) => u.id);

  state.makeFriends(A, B);
  state.makeFriends(A, C);
  state.makeFriends(B, C);
  const classmates = { groupId: state.nextId(), name: '同学', isCustom: true };
  state.groups.get(A).push(classmates);
  state.friends.get(A).get(B).groupId = classmates.groupId;
  state.friends.get(A).get(B).remark = '老鲍';
  state.friends.get(A).get(C).isConcern = true;

  const say = (from, to, text, minutes, isShowTime = true) => state.addMessage(from, to, 'text', text, { isShowTime, time: ago(minutes) });
  say(B, C, '卡萝尔你好', 300);
  state.addMessage(A, C, 'call', { time: 65, type: 'audio' }, { time: ago(600) });
  say(A, B, '周末一起去爬山吗？', 180);
  say(B, A, '好啊，几点出发？', 175, false);
  say(A, B, '早上八点，地铁站见 😀', 170, false);
  say(B, A, '没问题', 30);
  say(B, A, '记得带水', 29, false);
  say(C, A, '爱丽丝，明天的报告准备好了吗？', 12);
  // Unread as a real exchange would leave it: Alice has read nothing since
  // Bob's last two messages and Carol's question; Bob has read Alice's.
  state.chatEntry(A, B).unreadNum = 2;
  state.chatEntry(A, C).unreadNum = 1;
  state.chatEntry(C, A).unreadNum = 0;
  state.chatEntry(B, A).unreadNum = 0;
  state.chatEntry(C, B).unreadNum = 1;
  state.chatEntry(A, B).isTop = true;

  for (const u of users) {
    state.systemNotices.push({ id: state.nextId(), userId: u.id, createTime: ago(1440), text: '欢迎使用托维！在这里和好友畅聊吧~', img: null, read: false });
  }
  state.friendRequests.push({ id: state.nextId(), fromId: D, toId: A, content: '我是大卫，加个好友吧', status: 'wait', createTime: ago(60), readByTo: false });
  state.friendRequests.push({ id: state.nextId(), fromId: D, toId: B, content: '你好', status: 'wait', createTime: ago(50), readByTo: false });

  const talk = (userId, text, minutes, permission = []) => {
    const t = { talkId: state.nextId(), userId, text, img: [], permission, time: ago(minutes), likes: [], comments: [] };
    state.talks.push(t);
    return t;
  };
  const t1 = talk(B, '今天天气真好，出去走走', 2000);
  const t2 = talk(A, '新学期开始啦', 900);
  talk(C, '只给爱丽丝看的小秘密', 400, [A]);
  const pic = media.newId();
  media.putBuffer(pic, 'sky.svg', 'image/svg+xml', Buffer.from(PICTURE('#7fb5ff', '蓝天')));
  state.pictures.get(B).set('sky.svg', { mediaId: pic, talkId: t1.talkId });
  t1.img.push('sky.svg');
  t1.likes.push({ id: state.nextId(), userId: A }, { id: state.nextId(), userId: C });
  t1.comments.push({ id: state.nextId(), userId: A, content: '真美！', createTime: ago(1900) });
  t2.comments.push({ id: state.nextId(), userId: B, content: '加油', createTime: ago(800) });
}
