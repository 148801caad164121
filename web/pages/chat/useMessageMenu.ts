// The message menu of a conversation pane: which options a message offers, and what each does
// (copy the text, retract an own message, turn a voice message into text).
import { useCallback, useRef, useState, type MouseEvent as ReactMouseEvent, type MutableRefObject } from 'react';
import { useToast, type MenuOption, type PointRecord } from '../../components';
import { MessageApi } from '../../core/api';
import { failureText } from '../../core/http';
import type { Message } from '../../core/records';
import { detach, host_clipboard_write_text } from '../../host';
import { MENU_OPTIONS, menuKeysFor, type MenuKey } from './conversation';

/** Writes a text to the clipboard: the page's own, else the host's when the page's is refused. */
async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    try {
      await host_clipboard_write_text(text);
      return true;
    } catch {
      return false;
    }
  }
}

export interface MessageMenuActions {
  /** The server retracted the message `id`. */
  retracted(id: string): void;
  /** The user asked for the message's voice as text. */
  voiceToText(message: Message): void;
}

export interface MessageMenu {
  /** Where the menu stands, when open. */
  menuAt: PointRecord | null;
  /** The option keys the chosen message does not offer (for the menu's `filter`). */
  hidden: string[];
  /** Opens the menu for a message at the pointer (a retraction line has none). */
  openMenu(e: ReactMouseEvent, message: Message): void;
  /** Does what the option says to the message the menu was opened for. */
  choose(option: MenuOption): void;
}

/** The menu of the messages of the user `ownId`'s conversation; `actions` are read at each choice. */
export function useMessageMenu(ownId: MutableRefObject<string>, actions: MessageMenuActions): MessageMenu {
  const toast = useToast();
  const [menuAt, setMenuAt] = useState<PointRecord | null>(null);
  const [hidden, setHidden] = useState<string[]>(['']);
  const chosen = useRef<Message | null>(null);
  const act = useRef(actions);
  act.current = actions;

  const openMenu = useCallback((e: ReactMouseEvent, message: Message) => {
    e.preventDefault();
    const keys = menuKeysFor(message, ownId.current);
    if (message.msgContent?.type === 'retraction') return;
    chosen.current = message;
    setHidden(['', ...MENU_OPTIONS.map((o) => o.key).filter((k) => !keys.includes(k))]);
    setMenuAt({ x: e.clientX, y: e.clientY });
  }, [ownId]);

  const choose = (option: MenuOption) => {
    const message = chosen.current;
    if (!message) return;
    const key = option.key as MenuKey;
    if (key === 'copy') {
      void copyText(message.msgContent.content).then((done) => {
        if (!done) toast('复制失败', true);
      });
    } else if (key === 'retraction') {
      detach(async () => {
        let reply;
        try {
          reply = await MessageApi.retraction({ msgId: message.id });
        } catch (e) {
          return toast('撤回失败：' + failureText(e), true);
        }
        if (reply?.code === 0) act.current.retracted(message.id);
        else toast(reply?.msg || '撤回失败', true);
      });
    } else if (key === 'voiceToText') {
      act.current.voiceToText(message);
    }
  };

  return { menuAt, hidden, openMenu, choose };
}
