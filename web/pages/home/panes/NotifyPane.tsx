import Notify from '../../notify';

// The notify pane of the home window: the notifications page.
export default function NotifyPane() {
  return (
    <div className="home-pane" data-pane="notify">
      <Notify />
    </div>
  );
}
