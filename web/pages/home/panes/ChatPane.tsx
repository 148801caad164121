import Chat from '../../chat/list/Chat';

// The chat pane of the home window: the conversation list beside the conversation it selects.
export default function ChatPane() {
  return (
    <div className="home-pane" data-pane="chat">
      <Chat />
    </div>
  );
}
