// The frame of the talk pane of the home window; the talk page replaces it.
export default function TalkPane() {
  return <div className="home-pane" data-pane="talk" />;
}
