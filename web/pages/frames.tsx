// The frames of the windows whose pages are still to come: each shows its own window's frame and
// window buttons and nothing else, so that no window ever shows another window's page. A page
// that lands replaces its frame in the route table (App.tsx) with one line.
import { useEffect } from 'react';
import { CustomBox, CustomDragDiv, WindowOperation } from '../components';
import { detach, host_window_close, host_window_get_current, host_window_hide } from '../host';
import './frames.css';

/** Escape anywhere in the page hides or closes this window, as the finished page does. */
function useEscape(action: 'hide' | 'close'): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' && e.keyCode !== 27) return;
      const w = host_window_get_current();
      detach(() => (action === 'hide' ? host_window_hide(w) : host_window_close(w)));
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [action]);
}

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

/** /command, window `command`: always on top, without window buttons; Escape hides it. */
export function CommandFrame() {
  useEscape('hide');
  return (
    <div className="frame-popup-container">
      <CustomDragDiv className="frame-popup frame-command" />
    </div>
  );
}

/** /chat, windows `chat-<id>`: the close button closes (destroys) the window. */
export function ChatWindowFrame() {
  return (
    <CustomBox className="frame-light">
      <WindowOperation hide={false} />
      <div />
    </CustomBox>
  );
}
