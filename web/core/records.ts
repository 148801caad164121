// Records of the chat server's HTTP API and pushes. JSON keys are the server's. Ids are texts;
// date-time values are kept as the server sends them and only formatted for display.

export type Id = string;
/** A date-time text (or milliseconds) as the server sends it. */
export type DateTime = string | number;

/** Every JSON reply of the server. `code` 0 is success; `msg` is the server's error text. */
export interface Envelope<T = unknown> {
  code: number;
  msg: string;
  data: T;
}

export interface LoginResult {
  userId: Id;
  username: string;
  token: string;
  portrait: string;
}

export interface UserProfile {
  id: Id;
  name: string;
  account: string;
  portrait: string;
  /** "男" or "女". */
  sex: string;
  signature: string;
  birthday: string;
  /** Further fields of the server are posted back unchanged. */
  [key: string]: unknown;
}

export interface UserSearchItem {
  id: Id;
  name: string;
  account: string;
  portrait: string;
}

export interface FriendItem {
  friendId: Id;
  name: string;
  /** The alias the user gave; shown instead of `name` when not empty. */
  remark: string;
  portrait: string;
  account: string;
  /** Only in the flat list with unread counts. */
  unreadNum?: number;
}

export interface FriendGroup {
  groupId: Id;
  name: string;
  /** A group the user made (may be renamed and deleted). */
  isCustom: boolean;
  friends?: FriendItem[] | null;
}

export interface GroupOption {
  label: string;
  value: Id;
}

export interface TalkContent {
  text: string;
  /** Picture file names; each is fetched with UserApi.getImg and the author's id. */
  img: string[];
}

export interface FriendDetails {
  friendId: Id;
  name: string;
  remark: string;
  portrait: string;
  account: string;
  sex: string;
  birthday: string;
  signature: string;
  isConcern: boolean;
  groupName?: string | null;
  talkContent?: TalkContent | null;
}

export type MsgKind = 'text' | 'img' | 'file' | 'voice' | 'call' | 'retraction';

export interface MsgContent {
  type: MsgKind | string;
  /** The text itself for "text"; a JSON text for the other kinds (see the content records). */
  content: string;
}

/** Content of "img" and "file" messages; the server's copies of files add `url`. */
export interface FileContent {
  name: string;
  size: number;
  url?: string;
}

export interface VoiceContent {
  name: string;
  size: number;
  /** Seconds. */
  time: number;
  /** The transcript, after speech-to-text. */
  text?: string;
}

export interface CallContent {
  /** Seconds. */
  time: number;
  type: 'audio' | 'video';
}

export interface Message {
  id: Id;
  fromId: Id;
  msgContent: MsgContent;
  isShowTime: boolean;
  updateTime: DateTime;
  /** Pages' own copies only: speech-to-text is running. */
  loading?: boolean;
  /** Pages' own copies only: the kind a message retracted by this user had before. */
  type?: string;
}

export interface ChatListItem {
  id: Id;
  fromId: Id;
  name: string;
  remark: string;
  portrait: string;
  updateTime: DateTime;
  lastMsgContent: MsgContent;
  unreadNum: number;
  isTop: boolean;
}

export interface ChatList {
  tops: ChatListItem[];
  others: ChatListItem[];
}

export interface FriendNotification {
  id: Id;
  fromId: Id;
  fromName: string;
  fromPortrait: string;
  toName: string;
  toPortrait: string;
  status: 'wait' | 'reject' | 'agree' | string;
  createTime: DateTime;
  content: string;
}

export interface SystemNotification {
  id: Id;
  createTime: DateTime;
  /** JSON text of {img, text}. */
  content: string;
}

/** Unread counts by navigation key; an absent key counts as none. */
export type UnreadCounts = Partial<Record<'chat' | 'friend' | 'talk' | 'notify' | 'set', number>>;

export interface TalkItem {
  talkId: Id;
  userId: Id;
  name: string;
  remark: string;
  portrait: string;
  time: DateTime;
  content: TalkContent;
  likeNum: number;
  commentNum: number;
  latestComment: { name: string; content: string }[];
}

export interface TalkLike {
  id: Id;
  userId: Id;
  name: string;
  remark: string;
  portrait: string;
}

export interface TalkComment {
  name: string;
  remark: string;
  portrait: string;
  createTime: DateTime;
  content: string;
}

export type VideoSignalType = 'invite' | 'accept' | 'offer' | 'answer' | 'candidate' | 'hangup';

/** Call signalling, as pushed in "video" frames. */
export interface VideoSignal {
  type: VideoSignalType;
  fromId?: Id;
  isOnlyAudio?: boolean;
  desc?: unknown;
  candidate?: unknown;
  /** On "hangup": the callee was in another call. */
  busy?: boolean;
}

/** A push of the server's WebSocket. */
export interface WsFrame {
  type: 'msg' | 'notify' | 'video' | string;
  content: unknown;
}
