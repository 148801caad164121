// Where no tray icon can show news: a desktop notification for each conversation whose unread
// count rose while the home window was not the active one (its sender's name and the preview the
// message box shows; a click opens the conversation), the home window marked for attention, and
// the tone. A conversation read elsewhere takes its notification away.
import type { ChatListItem } from '../../core/records';
import {
  audio,
  detach,
  host_notification_close,
  host_notification_show,
  host_window_get_by_label,
  type HostWindow,
} from '../../host';
import { oneLine } from '../../core/time';
import { previewText } from '../chat/components/format';
import { TONE_FILE } from './flasher';
import { emitEvent } from '../../core/events';

const keyOf = (item: ChatListItem) => String(item.fromId);
/** The name a row of the message box shows. */
const nameOf = (item: ChatListItem) => String(item.remark || item.name || '');

/** The window the user works in: it has the focus and is on the screen (the window system may
 * leave a minimised window marked as active). */
const homeActive = (home: HostWindow) =>
  Promise.all([home.isFocused(), home.isMinimized(), home.isVisible()]).then(
    ([focused, minimized, visible]) => focused && !minimized && visible,
    () => false,
  );

export class DesktopNotices {
  /** Each conversation's unread count as last seen. */
  #unread = new Map<string, number>();
  #shown = new Map<string, { id: number; item: ChatListItem }>();

  /** A new unread list. With notify, conversations whose count rose are announced (and with tone,
   * the tone plays) unless the home window is active; without, the list is only taken note of. */
  async update(items: ChatListItem[], notify: { tone: boolean } | null): Promise<void> {
    const before = this.#unread;
    this.#unread = new Map(items.map((item) => [keyOf(item), Number(item.unreadNum) || 0]));
    for (const [key, shown] of this.#shown) {
      if (notify && this.#unread.has(key)) continue;
      this.#shown.delete(key);
      detach(() => host_notification_close(shown.id));
    }
    if (!notify) return;
    const fresh = items.filter((item) => (Number(item.unreadNum) || 0) > (before.get(keyOf(item)) ?? 0));
    if (fresh.length === 0) return;
    const home = host_window_get_by_label('home');
    if (!home || (await homeActive(home))) return;
    for (const item of fresh) detach(() => this.#show(item));
    detach(() => home.requestUserAttention());
    if (notify.tone) detach(() => audio(TONE_FILE));
  }

  /** Whether any notification is out. */
  get showing(): boolean {
    return this.#shown.size > 0;
  }

  /** Takes every notification away (the setting switched off, the page going). */
  clear(): void {
    for (const shown of this.#shown.values()) detach(() => host_notification_close(shown.id));
    this.#shown.clear();
  }

  async #show(item: ChatListItem): Promise<void> {
    const key = keyOf(item);
    let id = -1;
    id = await host_notification_show(
      { title: oneLine(nameOf(item)), body: previewText(item.lastMsgContent), replaces: this.#shown.get(key)?.id },
      (event) => {
        if ('action' in event) {
          // The newest row of that conversation, as a click on it in the message box sends.
          detach(() => emitEvent('chat-list-jump', this.#shown.get(key)?.item ?? item));
        } else if (this.#shown.get(key)?.id === id && 'closed' in event) {
          this.#shown.delete(key);
        }
      },
    );
    this.#shown.set(key, { id, item });
  }
}
