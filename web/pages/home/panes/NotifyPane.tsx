// The frame of the notify pane of the home window; the notify page replaces it.
export default function NotifyPane() {
  return <div className="home-pane" data-pane="notify" />;
}
