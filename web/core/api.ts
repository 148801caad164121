// One object per server area. Every member makes exactly one call of `request` and hands its
// promise on as it is: pages read `code` themselves.
import { request } from './http';
import type { FileTransferArgs, ProgressFn } from './http';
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

// An id placed in a path is encoded, so that no id can reach another path.
const seg = (id: Id | number) => encodeURIComponent(String(id));

// Sent without the session token: before a sign-in, the token belongs to the previous user.
const NO_TOKEN = { token: false } as const;

export const LoginApi = {
  login: (data: { account: string; password: string }) => request.post<LoginResult>('/v1/api/login', data, NO_TOKEN),
  publicKey: () => request.get<string>('/v1/api/login/public-key', {}, NO_TOKEN),
};

export const UserApi = {
  search: (data: { userInfo: string }) => request.post<UserSearchItem[]>('/v1/api/user/search', data),
  unread: () => request.get<UnreadCounts>('/v1/api/user/unread'),
  info: () => request.get<UserProfile>('/v1/api/user/info'),
  upload: (file: Blob) => request.upload<string>('/v1/api/user/upload/portrait', file),
  update: (data: UserProfile) => request.post('/v1/api/user/update', data),
  getImg: (params: { fileName: string; targetId: Id }) => request.get<string>('/v1/api/user/get/img', params),
  register: (data: { username: string; account: string; password: string }) =>
    request.post('/v1/api/user/register', data, NO_TOKEN),
};

export const UserSetApi = {
  getUserSet: () => request.get<{ sets: UserSets }>('/v1/api/user-set'),
  update: <K extends keyof UserSets>(data: { key: K; value: UserSets[K] }) => request.post('/v1/api/user-set/update', data),
};

export const FriendApi = {
  list: () => request.get<FriendGroup[]>('/v1/api/friend/list'),
  details: (friendId: Id) => request.get<FriendDetails>('/v1/api/friend/details/' + seg(friendId)),
  search: (data: { friendInfo: string }) => request.post<FriendItem[]>('/v1/api/friend/search', data),
  agree: (data: { notifyId: Id }) => request.post('/v1/api/friend/agree', data),
  setRemark: (data: { friendId: Id; remark: string }) => request.post('/v1/api/friend/set/remark', data),
  setGroup: (data: { friendId: Id; groupId: Id }) => request.post('/v1/api/friend/set/group', data),
  delete: (data: { friendId: Id }) => request.post('/v1/api/friend/delete', data),
  careFor: (data: { friendId: Id }) => request.post('/v1/api/friend/carefor', data),
  unCareFor: (data: { friendId: Id }) => request.post('/v1/api/friend/uncarefor', data),
  listFlat: (params?: { friendInfo?: string }) => request.get<FriendItem[]>('/v1/api/friend/list/flat', params),
  listFlatUnread: (params: { friendInfo: string }) =>
    request.get<FriendItem[]>('/v1/api/friend/list/flat/unread', params),
};

export const GroupApi = {
  create: (data: { groupName: string }) => request.post('/v1/api/group/create', data),
  update: (data: { groupId: Id; groupName: string }) => request.post('/v1/api/group/update', data),
  delete: (data: { groupId: Id }) => request.post('/v1/api/group/delete', data),
  list: () => request.get<GroupOption[]>('/v1/api/group/list'),
};

export const ChatListApi = {
  list: () => request.get<ChatList>('/v1/api/chat-list/list'),
  create: (data: { userId: Id }) => request.post<ChatListItem>('/v1/api/chat-list/create', data),
  read: (fromId: Id) => request.get('/v1/api/chat-list/read/' + seg(fromId)),
  detail: (fromId: Id) => request.get<ChatListItem>('/v1/api/chat-list/detail/' + seg(fromId)),
  delete: (data: { chatListId: Id }) => request.post('/v1/api/chat-list/delete', data),
  top: (data: { chatListId: Id; isTop: boolean }) => request.post('/v1/api/chat-list/top', data),
  readAll: () => request.get('/v1/api/chat-list/read/all'),
};

export const MessageApi = {
  sendMsg: (data: { toUserId: Id; msgContent: MsgContent; isShowTime?: boolean }) =>
    request.post<Message>('/v1/api/message/send/to/user', data),
  record: (data: { targetId: Id; index: number; num: number }) => request.post<Message[]>('/v1/api/message/record', data),
  recordDesc: (data: { targetId: Id; index: number; num: number }) =>
    request.post<Message[]>('/v1/api/message/record/desc', data),
  sendFile: (args: FileTransferArgs, onProgress?: ProgressFn) =>
    request.uploadFile('/v1/api/message/send/file', args, onProgress),
  getFile: (args: FileTransferArgs, onProgress?: ProgressFn) =>
    request.downloadFile('/v1/api/message/get/file', args, onProgress),
  getMedia: (params: { msgId: Id }) => request.get<string>('/v1/api/message/get/media', params),
  sendMedia: (file: Blob, headers: { msgId: Id }) => request.upload('/v1/api/message/send/file', file, headers),
  retraction: (data: { msgId: Id }) => request.post('/v1/api/message/retraction', data),
  reedit: (data: { msgId: Id }) => request.post<Message>('/v1/api/message/reedit', data),
  voiceToText: (params: { msgId: Id }) => request.get<Message>('/v1/api/message/voice/to/text', params),
};

export const NotifyApi = {
  friendApply: (data: { userId: Id; content: string }) => request.post('/v1/api/notify/friend/apply', data),
  friendList: () => request.get<FriendNotification[]>('/v1/api/notify/friend/list'),
  read: (data: { notifyType: 'system' | 'friend' }) => request.post('/v1/api/notify/read', data),
  systemList: () => request.get<SystemNotification[]>('/v1/api/notify/system/list'),
};

export const TalkApi = {
  list: (data: { index: number; num: number; targetId?: Id }) => request.post<TalkItem[]>('/v1/api/talk/list', data),
  create: (data: { text: string; permission: Id[] }) => request.post<{ id: Id }>('/v1/api/talk/create', data),
  uploadImg: (file: Blob, headers: { talkId: Id }) => request.upload('/v1/api/talk/upload/img', file, headers),
  delete: (data: { talkId: Id }) => request.post('/v1/api/talk/delete', data),
  details: (data: Record<string, unknown>) => request.post('/v1/api/talk/details', data),
};

export const TalkLikeApi = {
  list: (data: { talkId: Id }) => request.post<TalkLike[]>('/v1/api/talk-like/list', data),
  create: (data: { talkId: Id }) => request.post('/v1/api/talk-like/create', data),
  delete: (data: { talkId: Id }) => request.post('/v1/api/talk-like/delete', data),
};

export const TalkCommentApi = {
  list: (data: { talkId: Id }) => request.post<TalkComment[]>('/v1/api/talk-comment/list', data),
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
