import type { UserSets } from './storage';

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

// ---- Reading what the server sent ------------------------------------------------------------
// Every reply is read through the shape of its record before a page sees it, so that no value of
// the wrong kind reaches a render. A value that cannot stand for its field makes its record
// unreadable; in a list an unreadable element is left out, while a list that is no list makes
// the whole reply unreadable (the caller then keeps what it showed). A field that is absent or
// null stays so (the pages have their defaults), except the key of a record; fields the server
// adds are kept as they are.

/** What a reader returns for a value that cannot stand for its record. */
export const UNREADABLE: unique symbol = Symbol('unreadable');
export type Reader<T> = (value: unknown) => T | typeof UNREADABLE;

/** A JSON object (not null, not a list). */
export const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);
const isAbsent = (v: unknown) => v === undefined || v === null;
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** An id: a text, or a number taken as its decimal text. */
const id: Reader<Id> = (v) => (typeof v === 'string' ? v : isNumber(v) ? String(v) : UNREADABLE);
/** An id as a text, or "" for anything that is none (as `id` reads it). */
export const idText = (v: unknown): Id => {
  const read = id(v);
  return read === UNREADABLE ? '' : read;
};
/** Text; a number is taken as its decimal text. */
const text: Reader<string> = (v) => (typeof v === 'string' ? v : isNumber(v) ? String(v) : UNREADABLE);
/** A count: a number, or a text that holds one. */
const count: Reader<number> = (v) =>
  isNumber(v) ? v : typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : UNREADABLE;
const flag: Reader<boolean> = (v) => (typeof v === 'boolean' ? v : UNREADABLE);
const dateTime: Reader<DateTime> = (v) => (typeof v === 'string' || isNumber(v) ? v : UNREADABLE);

/** A list: unreadable elements are left out; anything but a list is unreadable. */
export function listOf<T>(element: Reader<T>): Reader<T[]> {
  return (v) => {
    if (!Array.isArray(v)) return UNREADABLE;
    const out: T[] = [];
    for (const x of v) {
      const r = element(x);
      if (r !== UNREADABLE) out.push(r);
    }
    return out;
  };
}

const FIELD_REQUIRED = Symbol('required');
/** The record's key: without it, the record is unreadable. */
const key = <T>(reader: Reader<T>): Reader<T> => Object.assign((v: unknown) => reader(v), { [FIELD_REQUIRED]: true });
/** A field the pages can do without: left out when unreadable. */
const optional =
  <T>(reader: Reader<T>): Reader<T | undefined> =>
  (v) => {
    const r = reader(v);
    return r === UNREADABLE ? undefined : r;
  };

/** A record: every listed field that is present is read by its reader; one unreadable field makes
 * the record unreadable. */
function recordOf<T>(fields: Record<string, Reader<unknown>>): Reader<T> {
  const list = Object.entries(fields).map(([name, reader]) => ({
    name,
    reader,
    required: !!(reader as { [FIELD_REQUIRED]?: boolean })[FIELD_REQUIRED],
  }));
  // A record whose fields all read as they are is passed on as it is: a list of ten thousand
  // friends is read without ten thousand copies.
  return (v) => {
    if (!isRecord(v)) return UNREADABLE;
    let out: Record<string, unknown> | null = null;
    for (const { name, reader, required } of list) {
      const value = v[name];
      if (isAbsent(value)) {
        if (required) return UNREADABLE;
        continue;
      }
      const r = reader(value);
      if (r === UNREADABLE) return UNREADABLE;
      if (r === value) continue;
      out ??= { ...v };
      if (r === undefined) delete out[name];
      else out[name] = r;
    }
    return (out ?? v) as T;
  };
}

const msgContent = recordOf<MsgContent>({ type: text, content: text });
const talkContent = recordOf<TalkContent>({ text, img: listOf(text) });
const friendFields = { friendId: id, name: text, remark: text, portrait: text, account: text };
const friendItem = recordOf<FriendItem>({ ...friendFields, unreadNum: count });
const chatListItem = recordOf<ChatListItem>({
  id,
  fromId: key(id),
  name: text,
  remark: text,
  portrait: text,
  updateTime: dateTime,
  lastMsgContent: msgContent,
  unreadNum: count,
  isTop: flag,
});
const message = recordOf<Message>({ id: key(id), fromId: id, msgContent, isShowTime: flag, updateTime: dateTime });

const NAV_KEYS = ['chat', 'friend', 'talk', 'notify', 'set'] as const;

/** The reader of each record the server sends. */
export const Shapes = {
  /** A reply whose data is one text (an address, a key); none stays none. */
  text: ((v: unknown) => (isAbsent(v) ? v : text(v))) as Reader<string>,
  LoginResult: recordOf<LoginResult>({ userId: key(id), username: text, token: text, portrait: text }),
  UserProfile: recordOf<UserProfile>({
    id,
    name: text,
    account: text,
    portrait: text,
    sex: text,
    signature: text,
    birthday: text,
  }),
  UserSearchItem: recordOf<UserSearchItem>({ id, name: text, account: text, portrait: text }),
  FriendItem: friendItem,
  FriendGroup: recordOf<FriendGroup>({ groupId: id, name: text, isCustom: flag, friends: listOf(friendItem) }),
  GroupOption: recordOf<GroupOption>({ label: text, value: id }),
  FriendDetails: recordOf<FriendDetails>({
    ...friendFields,
    sex: text,
    birthday: text,
    signature: text,
    isConcern: flag,
    groupName: optional(text),
    talkContent: optional(talkContent),
  }),
  ChatListItem: chatListItem,
  ChatList: recordOf<ChatList>({ tops: listOf(chatListItem), others: listOf(chatListItem) }),
  Message: message,
  FriendNotification: recordOf<FriendNotification>({
    id,
    fromId: id,
    fromName: text,
    fromPortrait: text,
    toName: text,
    toPortrait: text,
    status: text,
    createTime: dateTime,
    content: text,
  }),
  SystemNotification: recordOf<SystemNotification>({ id, createTime: dateTime, content: text }),
  /** A count that is no count is left out (none). */
  UnreadCounts: recordOf<UnreadCounts>(Object.fromEntries(NAV_KEYS.map((name) => [name, optional(count)]))),
  TalkItem: recordOf<TalkItem>({
    talkId: id,
    userId: id,
    name: text,
    remark: text,
    portrait: text,
    time: dateTime,
    content: talkContent,
    likeNum: count,
    commentNum: count,
    latestComment: listOf(recordOf<{ name: string; content: string }>({ name: text, content: text })),
  }),
  TalkLike: recordOf<TalkLike>({ id, userId: id, name: text, remark: text, portrait: text }),
  TalkComment: recordOf<TalkComment>({ name: text, remark: text, portrait: text, createTime: dateTime, content: text }),
  NewTalk: recordOf<{ id: Id }>({ id: key(id) }),
  /** `data` of the settings call; a setting of the wrong kind is left out (its default applies). */
  UserSetsReply: recordOf<{ sets: Partial<UserSets> }>({
    sets: key(
      recordOf<Partial<UserSets>>({
        sendMsgShortcut: optional(text),
        bootstrap: optional(flag),
        friendMsgNotify: optional(flag),
        msgTone: optional(flag),
        audioVideoTone: optional(flag),
        screenshot: optional(text),
        openUnreadMsg: optional(text),
        hideOrShowHome: optional(text),
        closeMsgWindow: optional(text),
        command: optional(text),
      }),
    ),
  }),
};
