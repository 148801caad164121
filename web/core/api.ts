// One object per server area. Every member makes exactly one call of `request`; pages read
// `code` themselves. The data of a successful reply is read through its record's shape first
// (records.ts), so that a page never renders a value of the wrong kind.
import { request, unreadableReply } from './http';
import type { FileTransferArgs, ProgressFn, RequestOptions } from './http';
import { listOf, Shapes, UNREADABLE, type Envelope, type Reader } from './records';
import type {
  ChatList,
  ChatListItem,
  FriendDetails,
  FriendGroup,
  FriendItem,
  FriendNotification,
  GroupOption,
  Id,
  LoginResult,
  Message,
  MsgContent,
  SystemNotification,
  TalkComment,
  TalkItem,
  TalkLike,
  UnreadCounts,
  UserProfile,
  UserSearchItem,
} from './records';
import type { UserSets } from './storage';

/** The reply with its data read by reader. The data of a refusal is not read; data that cannot
 * be read fails the call as a reply that is no JSON does, so the page keeps what it showed. */
const readWith =
  <T>(reader: Reader<T>) =>
  (reply: Envelope<unknown>): Envelope<T> => {
    if (reply.code !== 0) return reply as Envelope<T>;
    const data = reader(reply.data);
    if (data === UNREADABLE) throw unreadableReply();
    return { ...reply, data };
  };

const get = <T>(reader: Reader<T>, path: string, params?: Record<string, unknown>, options?: RequestOptions) =>
  request.get(path, params, options).then(readWith(reader));
const post = <T>(reader: Reader<T>, path: string, data?: unknown, options?: RequestOptions) =>
  request.post(path, data, options).then(readWith(reader));

// An id placed in a path is encoded, so that no id can reach another path.
const seg = (id: Id | number) => encodeURIComponent(String(id));

// Sent without the session token: before a sign-in, the token belongs to the previous user.
const NO_TOKEN = { token: false } as const;

export const LoginApi = {
  login: (data: { account: string; password: string }) => post<LoginResult>(Shapes.LoginResult, '/v1/api/login', data, NO_TOKEN),
  publicKey: () => get(Shapes.text, '/v1/api/login/public-key', {}, NO_TOKEN),
};

export const UserApi = {
  search: (data: { userInfo: string }) => post<UserSearchItem[]>(listOf(Shapes.UserSearchItem), '/v1/api/user/search', data),
  unread: () => get<UnreadCounts>(Shapes.UnreadCounts, '/v1/api/user/unread'),
  info: () => get<UserProfile>(Shapes.UserProfile, '/v1/api/user/info'),
  upload: (file: Blob) => request.upload('/v1/api/user/upload/portrait', file).then((reply) => reply && readWith(Shapes.text)(reply)),
  update: (data: UserProfile) => request.post('/v1/api/user/update', data),
  getImg: (params: { fileName: string; targetId: Id }) => get(Shapes.text, '/v1/api/user/get/img', params),
  register: (data: { username: string; account: string; password: string }) =>
    request.post('/v1/api/user/register', data, NO_TOKEN),
};

export const UserSetApi = {
  getUserSet: () => get<{ sets: Partial<UserSets> }>(Shapes.UserSetsReply, '/v1/api/user-set'),
  update: <K extends keyof UserSets>(data: { key: K; value: UserSets[K] }) => request.post('/v1/api/user-set/update', data),
};

export const FriendApi = {
  list: () => get<FriendGroup[]>(listOf(Shapes.FriendGroup), '/v1/api/friend/list'),
  details: (friendId: Id) => get<FriendDetails>(Shapes.FriendDetails, '/v1/api/friend/details/' + seg(friendId)),
  search: (data: { friendInfo: string }) => post<FriendItem[]>(listOf(Shapes.FriendItem), '/v1/api/friend/search', data),
  agree: (data: { notifyId: Id }) => request.post('/v1/api/friend/agree', data),
  setRemark: (data: { friendId: Id; remark: string }) => request.post('/v1/api/friend/set/remark', data),
  setGroup: (data: { friendId: Id; groupId: Id }) => request.post('/v1/api/friend/set/group', data),
  delete: (data: { friendId: Id }) => request.post('/v1/api/friend/delete', data),
  careFor: (data: { friendId: Id }) => request.post('/v1/api/friend/carefor', data),
  unCareFor: (data: { friendId: Id }) => request.post('/v1/api/friend/uncarefor', data),
  listFlat: (params?: { friendInfo?: string }) => get<FriendItem[]>(listOf(Shapes.FriendItem), '/v1/api/friend/list/flat', params),
  listFlatUnread: (params: { friendInfo: string }) =>
    get<FriendItem[]>(listOf(Shapes.FriendItem), '/v1/api/friend/list/flat/unread', params),
};

export const GroupApi = {
  create: (data: { groupName: string }) => request.post('/v1/api/group/create', data),
  update: (data: { groupId: Id; groupName: string }) => request.post('/v1/api/group/update', data),
  delete: (data: { groupId: Id }) => request.post('/v1/api/group/delete', data),
  list: () => get<GroupOption[]>(listOf(Shapes.GroupOption), '/v1/api/group/list'),
};

export const ChatListApi = {
  list: () => get<ChatList>(Shapes.ChatList, '/v1/api/chat-list/list'),
  create: (data: { userId: Id }) => post<ChatListItem>(Shapes.ChatListItem, '/v1/api/chat-list/create', data),
  read: (fromId: Id) => request.get('/v1/api/chat-list/read/' + seg(fromId)),
  detail: (fromId: Id) => get<ChatListItem>(Shapes.ChatListItem, '/v1/api/chat-list/detail/' + seg(fromId)),
  delete: (data: { chatListId: Id }) => request.post('/v1/api/chat-list/delete', data),
  top: (data: { chatListId: Id; isTop: boolean }) => request.post('/v1/api/chat-list/top', data),
  readAll: () => request.get('/v1/api/chat-list/read/all'),
};

export const MessageApi = {
  sendMsg: (data: { toUserId: Id; msgContent: MsgContent; isShowTime?: boolean }) =>
    post<Message>(Shapes.Message, '/v1/api/message/send/to/user', data),
  record: (data: { targetId: Id; index: number; num: number }) => post<Message[]>(listOf(Shapes.Message), '/v1/api/message/record', data),
  recordDesc: (data: { targetId: Id; index: number; num: number }) =>
    post<Message[]>(listOf(Shapes.Message), '/v1/api/message/record/desc', data),
  sendFile: (args: FileTransferArgs, onProgress?: ProgressFn) =>
    request.uploadFile('/v1/api/message/send/file', args, onProgress),
  getFile: (args: FileTransferArgs, onProgress?: ProgressFn) =>
    request.downloadFile('/v1/api/message/get/file', args, onProgress),
  getMedia: (params: { msgId: Id }) => get(Shapes.text, '/v1/api/message/get/media', params),
  sendMedia: (file: Blob, headers: { msgId: Id }) => request.upload('/v1/api/message/send/file', file, headers),
  retraction: (data: { msgId: Id }) => request.post('/v1/api/message/retraction', data),
  reedit: (data: { msgId: Id }) => post<Message>(Shapes.Message, '/v1/api/message/reedit', data),
  voiceToText: (params: { msgId: Id }) => get<Message>(Shapes.Message, '/v1/api/message/voice/to/text', params),
};

export const NotifyApi = {
  friendApply: (data: { userId: Id; content: string }) => request.post('/v1/api/notify/friend/apply', data),
  friendList: () => get<FriendNotification[]>(listOf(Shapes.FriendNotification), '/v1/api/notify/friend/list'),
  read: (data: { notifyType: 'system' | 'friend' }) => request.post('/v1/api/notify/read', data),
  systemList: () => get<SystemNotification[]>(listOf(Shapes.SystemNotification), '/v1/api/notify/system/list'),
};

export const TalkApi = {
  list: (data: { index: number; num: number; targetId?: Id }) => post<TalkItem[]>(listOf(Shapes.TalkItem), '/v1/api/talk/list', data),
  create: (data: { text: string; permission: Id[] }) => post(Shapes.NewTalk, '/v1/api/talk/create', data),
  uploadImg: (file: Blob, headers: { talkId: Id }) => request.upload('/v1/api/talk/upload/img', file, headers),
  delete: (data: { talkId: Id }) => request.post('/v1/api/talk/delete', data),
  details: (data: Record<string, unknown>) => request.post('/v1/api/talk/details', data),
};

export const TalkLikeApi = {
  list: (data: { talkId: Id }) => post<TalkLike[]>(listOf(Shapes.TalkLike), '/v1/api/talk-like/list', data),
  create: (data: { talkId: Id }) => request.post('/v1/api/talk-like/create', data),
  delete: (data: { talkId: Id }) => request.post('/v1/api/talk-like/delete', data),
};

export const TalkCommentApi = {
  list: (data: { talkId: Id }) => post<TalkComment[]>(listOf(Shapes.TalkComment), '/v1/api/talk-comment/list', data),
  create: (data: { talkId: Id; comment: string }) => request.post('/v1/api/talk-comment/create', data),
  delete: (data: Record<string, unknown>) => request.post('/v1/api/talk-comment/delete', data),
};

export const VideoApi = {
  invite: (data: { userId: Id; isOnlyAudio: boolean }) => request.post('/v1/api/video/invite', data),
  accept: (data: { userId: Id }) => request.post('/v1/api/video/accept', data),
  offer: (data: { userId: Id; desc: unknown }) => request.post('/v1/api/video/offer', data),
  answer: (data: { userId: Id; desc: unknown }) => request.post('/v1/api/video/answer', data),
  candidate: (data: { userId: Id; candidate: unknown }) => request.post('/v1/api/video/candidate', data),
  hangup: (data: { userId: Id; busy?: boolean }) => request.post('/v1/api/video/hangup', data),
};
