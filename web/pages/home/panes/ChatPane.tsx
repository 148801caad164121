import { ChatContent } from '../../chat/ChatContent';
import { useChatData } from '../../../core/store';

// The chat pane of the home window: the conversation chosen in the store (set by `chat-list-jump`
// from any window). The chat list that chooses it joins this pane later.
export default function ChatPane() {
  const { currentChatId, currentChatUserInfo } = useChatData();
  return (
    <div className="home-pane" data-pane="chat">
      {currentChatId !== '' && currentChatUserInfo && <ChatContent userInfo={currentChatUserInfo} />}
    </div>
  );
}
