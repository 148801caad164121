// The page of a conversation's own window (`chat-<fromId>`, route /chat): the conversation pane
// of the peer that the window's label names, in a rounded frame with the window buttons.
import { useEffect, useRef, useState } from 'react';
import { CustomBox, WindowOperation } from '../../../components';
import { ChatListApi } from '../../../core/api';
import type { ChatListItem } from '../../../core/records';
import { fromIdOfChatLabel } from '../../../core/windows';
import { detach, host_window_get_current, type UnlistenFn } from '../../../host';
import { ChatContent } from '../ChatContent';
import './chat-window.css';
import { isRecord } from '../../../core/records';
import { listenEvent } from '../../../core/events';


const closeWindow = () => detach(() => host_window_get_current().close());

export default function ChatWindow() {
  const [conversation, setConversation] = useState<ChatListItem | null>(null);
  // Once the pane shows, it closes the window on Escape and on the shortcut itself.
  const shown = useRef(false);
  shown.current = conversation !== null;

  useEffect(() => {
    let alive = true;
    const peer = fromIdOfChatLabel(host_window_get_current().label);
    if (peer !== null) {
      detach(() =>
        ChatListApi.detail(peer).then((reply) => {
          if (!alive || reply?.code !== 0 || !isRecord(reply.data)) return;
          setConversation({ ...(reply.data as unknown as ChatListItem), fromId: peer });
        }),
      );
    }
    // Until the conversation has loaded, or when it never does, the window still closes on
    // Escape and on the shortcut.
    let unlisten: UnlistenFn | undefined;
    detach(() =>
      listenEvent('closeMsgWindow', () => alive && !shown.current && closeWindow()).then((u) => (alive ? (unlisten = u) : u())),
    );
    const onKeyDown = (e: KeyboardEvent) => {
      if ((e.key === 'Escape' || e.keyCode === 27) && !shown.current) closeWindow();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      alive = false;
      document.removeEventListener('keydown', onKeyDown);
      if (unlisten) detach(unlisten);
    };
  }, []);

  return (
    <CustomBox className="chat-window">
      {conversation && <ChatContent userInfo={conversation} />}
      <WindowOperation hide={false} />
    </CustomBox>
  );
}
