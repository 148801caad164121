// The frame of the chat pane of the home window; the chat page replaces it.
export default function ChatPane() {
  return <div className="home-pane" data-pane="chat" />;
}
