import Set from '../../set';

// The set pane of the home window: the settings pages.
export default function SetPane() {
  return (
    <div className="home-pane" data-pane="set">
      <Set />
    </div>
  );
}
