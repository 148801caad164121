// The home window's conversation cards: loaded whole at start, on reconnect and when the user
// asks; a message, a send or a read changes the one card it concerns, which goes to the other
// windows as `chat-card`. A list of 10,000 cards is megabytes: it is not fetched per message.
import { ChatListApi } from '../../../core/api';
import { idText, isRecord, type ChatListItem, type Id, type Message } from '../../../core/records';
import { detach } from '../../../host';
import { emitEvent, emitEventTo } from '../../../core/events';
import { afterNextFrame } from '../../../core/idle';

/** One changed card, to every window (the message box keeps its unread conversations by it). */
export const CHAT_CARD_EVENT = 'chat-card';
/** {fromId}: a conversation read in another window; the home window clears its card's badge. */
export const CHAT_READ_EVENT = 'chat-read';
/** Every conversation read in another window: the home window clears every card's badge. */
export const CHAT_READ_ALL_EVENT = 'chat-read-all';
/** {label}: a window that listens now asks the home window for the unread cards it missed. */
export const CHAT_UNREAD_ASK_EVENT = 'chat-unread-ask';
/** The answer, to the asking window only: the unread cards in the list's order. */
export const CHAT_UNREAD_EVENT = 'chat-unread';

export interface ChatLists {
  tops: ChatListItem[];
  others: ChatListItem[];
}

export const NO_CARDS: ChatLists = { tops: [], others: [] };


/** The conversations of a reply list that carry the fields the cards rely on. */
export function cardsOf(value: unknown): ChatListItem[] {
  if (!Array.isArray(value)) return [];
  return value.filter((v) => isRecord(v) && idText(v.fromId) !== '').map((v) => ({ ...v, fromId: idText(v.fromId) }) as ChatListItem);
}

const sameCard = (a: ChatListItem, b: ChatListItem) =>
  (Object.keys(a) as (keyof ChatListItem)[]).length === Object.keys(b).length &&
  (Object.keys(a) as (keyof ChatListItem)[]).every((k) => (k === 'lastMsgContent' ? JSON.stringify(a[k]) === JSON.stringify(b[k]) : a[k] === b[k]));

/** Where a card goes in its section: before the first card that is not newer (newest first). */
function placeIn(section: ChatListItem[], card: ChatListItem): ChatListItem[] {
  const time = String(card.updateTime ?? '');
  let at = section.findIndex((c) => String(c.updateTime ?? '') <= time);
  if (at < 0) at = section.length;
  return [...section.slice(0, at), card, ...section.slice(at)];
}

/** The lists with `card` in its place (its section by `isTop`, newest first); the other cards
 * stay the same objects. Unchanged lists when the card is there already as it is. */
export function withCard(lists: ChatLists, card: ChatListItem): ChatLists {
  const top = card.isTop === true;
  const own = top ? lists.tops : lists.others;
  const i = own.findIndex((c) => c.fromId === card.fromId);
  if (i >= 0 && sameCard(own[i], card)) return lists;
  const rest = withoutCard(lists, card.fromId);
  const placed = placeIn(top ? rest.tops : rest.others, card);
  return top ? { tops: placed, others: rest.others } : { tops: rest.tops, others: placed };
}

export function withoutCard(lists: ChatLists, fromId: Id): ChatLists {
  const drop = (section: ChatListItem[]) => (section.some((c) => c.fromId === fromId) ? section.filter((c) => c.fromId !== fromId) : section);
  const tops = drop(lists.tops);
  const others = drop(lists.others);
  return tops === lists.tops && others === lists.others ? lists : { tops, others };
}

export const findCard = (lists: ChatLists, fromId: Id) => lists.tops.find((c) => c.fromId === fromId) ?? lists.others.find((c) => c.fromId === fromId) ?? null;

/** The card after a message of its conversation: its preview and time, and one more unread
 * when the peer sent it. A retraction says nothing of the card (the retracted message may not
 * be its last): null. */
export function cardAfter(card: ChatListItem, message: Message, received: boolean): ChatListItem | null {
  if (message.msgContent.type === 'retraction') return null;
  const unread = Number(card.unreadNum);
  return {
    ...card,
    lastMsgContent: message.msgContent,
    updateTime: message.updateTime || card.updateTime,
    unreadNum: received ? (Number.isFinite(unread) && unread > 0 ? unread : 0) + 1 : card.unreadNum,
  };
}

type Listener = () => void;

/** Whether the card's conversation has messages not yet read. */
export const hasUnread = (card: { unreadNum?: unknown }): boolean => Number(card.unreadNum) > 0;

/** The cards of this window, with the functions that change them. */
export class ChatCards {
  #lists: ChatLists = NO_CARDS;
  #listeners = new Set<Listener>();
  // Cards asked of the server, by conversation: one request at a time; `again` when something
  // changed the card while it was on its way, so that one more follows it.
  #fetching = new Map<Id, { again: boolean }>();
  // A loaded list waits for the next frame to be told to the other windows.
  #telling = false;
  // Whether a whole list has come: until then the cards are no answer to an ask.
  #loaded = false;
  // Whether other windows exist to hear a list: until then none is told (megabytes through the
  // host to no one). A window made later asks for what it needs (answerUnread).
  #othersExist = false;
  // Whether a loaded list has been drawn, and the work waiting for that.
  #shown = false;
  #whenShown = new Set<() => void>();

  get = () => this.#lists;

  /** Whether a whole list has come (the cards a page coming back shows at once). */
  get loaded() {
    return this.#loaded;
  }

  subscribe = (listener: Listener) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  #set(next: ChatLists) {
    if (next === this.#lists) return;
    this.#lists = next;
    this.#listeners.forEach((l) => l());
  }

  /** A whole list from the server, told to every window as `chat-list` once this window has
   * drawn it: the host and every listening window read the whole list, megabytes at thousands
   * of cards, which would otherwise hold up the frame that shows the cards. Loads that come
   * before it are told as one, the cards as they are then. */
  load(tops: ChatListItem[], others: ChatListItem[]) {
    this.#loaded = true;
    this.#set({ tops, others });
    if (this.#telling) return;
    this.#telling = true;
    afterNextFrame(() => {
      this.#telling = false;
      const { tops: t, others: o } = this.#lists;
      if (this.#othersExist) detach(() => emitEvent('chat-list', [...t, ...o]));
      this.#shown = true;
      [...this.#whenShown].forEach((run) => run());
    });
  }

  /** The other windows are being made: from now on every loaded list is told to them. */
  othersMade() {
    this.#othersExist = true;
  }

  /** Runs `run` once a loaded list has been drawn (at once when one has), or after `latestMs`
   * without one (a list that fails or takes long). Returns the cancel. */
  whenShown(run: () => void, latestMs: number): () => void {
    if (this.#shown) {
      run();
      return () => {};
    }
    const go = () => {
      cancel();
      run();
    };
    const timer = setTimeout(go, latestMs);
    const cancel = () => {
      clearTimeout(timer);
      this.#whenShown.delete(go);
    };
    this.#whenShown.add(go);
    return cancel;
  }

  /** Tells the window `label` the unread cards, once a list has been loaded. Before that the
   * asker, which listens already, hears the loaded list's broadcast: no second copy of megabytes
   * of cards is asked of the server. */
  answerUnread(label: string) {
    if (!this.#loaded || !label) return;
    const { tops, others } = this.#lists;
    const unread = [...tops, ...others].filter(hasUnread);
    detach(() => emitEventTo(label, CHAT_UNREAD_EVENT, unread));
  }

  /** One card changed here: placed, and told to every window. */
  place(card: ChatListItem) {
    this.#set(withCard(this.#lists, card));
    detach(() => emitEvent(CHAT_CARD_EVENT, card));
  }

  /** A message received from its peer, or sent to it (`toUserId`). */
  message(message: Message, received: boolean, peer: Id = message.fromId) {
    const card = this.#fetching.has(peer) ? null : findCard(this.#lists, peer);
    const next = card && cardAfter(card, message, received);
    if (next) this.place(next);
    else this.fetch(peer);
  }

  /** The conversation was read: no badge, and no unread conversation in the message box. */
  read(fromId: Id) {
    const on = this.#fetching.get(fromId);
    if (on) on.again = true; // its answer may predate the read
    const card = findCard(this.#lists, fromId);
    if (card && Number(card.unreadNum) !== 0) this.place({ ...card, unreadNum: 0 });
  }

  /** Every conversation read at once (the message box's "忽略全部"): no card keeps a badge. */
  readAll() {
    const read = (section: ChatListItem[]) => (section.some(hasUnread) ? section.map((c) => (hasUnread(c) ? { ...c, unreadNum: 0 } : c)) : section);
    const tops = read(this.#lists.tops);
    const others = read(this.#lists.others);
    if (tops !== this.#lists.tops || others !== this.#lists.others) this.#set({ tops, others });
  }

  /** A chat begun (the conversation `ChatListApi.create` answered with, made now or shown
   * again): its card in its place. Returns the card, or undefined for data that holds none. */
  begun(data: unknown): ChatListItem | undefined {
    const card = cardsOf([data])[0];
    if (card) this.place(card);
    return card;
  }

  /** A card the server now shows otherwise (a remark set elsewhere): asked for again when the
   * list holds it. */
  refresh(fromId: Id) {
    if (findCard(this.#lists, fromId)) this.fetch(fromId);
  }

  /** The one card from the server: a conversation not in the list yet, a retraction, or a
   * message that came while the card was on its way. A burst costs two requests, the last begun
   * after the last message. */
  fetch(fromId: Id) {
    if (!fromId) return;
    const on = this.#fetching.get(fromId);
    if (on) {
      on.again = true;
      return;
    }
    const mine = { again: false };
    this.#fetching.set(fromId, mine);
    Promise.resolve()
      .then(() => ChatListApi.detail(fromId))
      .then((reply) => {
        const card = reply?.code === 0 ? cardsOf([reply.data])[0] : undefined;
        if (card && card.fromId === fromId) this.place(card);
      })
      .catch(() => {})
      .finally(() => {
        this.#fetching.delete(fromId);
        if (mine.again) this.fetch(fromId);
      });
  }
}

/** The cards of the home window. */
export const chatCards = new ChatCards();

/** The keys of `after` that changed place relative to the others since `before`: those outside
 * a longest run of keys kept in their old order. A card moved to the top is the one key; cards
 * removed or added move none of the others. */
export function movedKeys(before: string[], after: string[]): Set<string> {
  const old = new Map(before.map((k, i) => [k, i]));
  const kept = after.filter((k) => old.has(k));
  // Longest increasing run of old positions (patience sorting), with links to rebuild it.
  const tails: number[] = [];
  const link: number[] = [];
  kept.forEach((k, i) => {
    const v = old.get(k)!;
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (old.get(kept[tails[mid]])! < v) lo = mid + 1;
      else hi = mid;
    }
    link[i] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = i;
  });
  const stay = new Set<string>();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = link[i]) stay.add(kept[i]);
  return new Set(kept.filter((k) => !stay.has(k)));
}
