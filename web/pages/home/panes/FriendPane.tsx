// The frame of the friend pane of the home window; the friend page replaces it.
export default function FriendPane() {
  return <div className="home-pane" data-pane="friend" />;
}
