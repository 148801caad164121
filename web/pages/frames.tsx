// The frames of the windows whose pages are still to come: each shows its own window's frame and
// window buttons and nothing else, so that no window ever shows another window's page. A page
// that lands replaces its frame in the route table (App.tsx) with one line.
import { CustomDragDiv } from '../components';
import './frames.css';

/** /tray, window `tray_menu`: created hidden at home start-up, hidden again when it loses focus. */
export function TrayMenuFrame() {
  return (
    <div className="frame-popup-container">
      <div className="frame-popup" />
    </div>
  );
}

/** /messagebox, window `massage-box`: like the tray menu, a hidden pop-up above the tray. */
export function MessageBoxFrame() {
  return (
    <div className="frame-popup-container">
      <CustomDragDiv className="frame-popup" />
    </div>
  );
}
