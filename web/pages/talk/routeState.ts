import type { MeasuredRows } from '../../components';
import type { Id, TalkItem } from '../../core/records';

/** What the talk pages hand each other in the history entry's state on every move between the
 * list, the details and the create page. Other panes set only `targetId`. */
export interface TalkRouteState {
  /** The author whose talks are listed; absent = every talk the server shows this user. */
  targetId?: Id;
  /** The talks the list held when it was left, in list order. */
  allTalk?: TalkItem[];
  /** The list's scroll offset when it was left. */
  scrollTop?: number;
  /** The talks' measured places when the list was left, so that the offset shows what it did. */
  measured?: MeasuredRows;
  /** The talk the details page shows. */
  talk?: TalkItem;
  /** Set by the list on this very object once it has restored `scrollTop`, so the position is
   * restored once per arrival. */
  isLoadComplete?: boolean;
}

export const PAGE_SIZE = 10;

// Talks deleted in this window, by id. A history entry made before a deletion, which the mouse's
// back button reaches again, still holds the talk: neither the list nor the details show it from
// there. One entry per deletion the user made.
const deletedTalks = new Set<string>();
export const markDeleted = (talkId: Id) => void deletedTalks.add(String(talkId));
export const isDeleted = (talkId: Id) => deletedTalks.has(String(talkId));
export const withoutDeleted = (talks: TalkItem[]) => talks.filter((t) => !isDeleted(t.talkId));

/** The name shown for a person: the user's alias for them when set. */
export const shownName = (p: { name: string; remark?: string | null }) => (p.remark ? p.remark : p.name);
