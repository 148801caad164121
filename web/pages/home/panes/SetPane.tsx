// The frame of the set pane of the home window; the set page replaces it.
export default function SetPane() {
  return <div className="home-pane" data-pane="set" />;
}
