// The tray menu window (tray_menu, /tray): who is signed in, bring the home window forward, quit.
import { useEffect, useState } from 'react';
import { CustomLine, useTrayPopup } from '../../components';
import {
  detach,
  get_user_info,
  host_process_exit,
  host_window_get_by_label,
  host_window_get_current,
  type UnlistenFn,
} from '../../host';
import './tray.css';
import { listenEvent } from '../../core/events';

interface Shown {
  username: string;
  portrait: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const shown = (value: unknown): Shown | null => {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  return { username: text(v.username), portrait: text(v.portrait) };
};

/** Restores and focuses the home window (also when minimised), then puts the menu away. */
export async function openHomeFromTray(): Promise<void> {
  const home = host_window_get_by_label('home');
  if (home) {
    await home.show();
    await home.unminimize();
    await home.setFocus();
  }
  await host_window_get_current().hide();
}

const HOME_PATH = 'M10,20V14H14V20H19V12H22L12,3L2,12H5V20H10Z';
const EXIT_PATH =
  'M16,17V14H9V10H16V7L21,12L16,17M14,2A2,2 0 0,1 16,4V6H14V4H5V20H14V18H16V20A2,2 0 0,1 14,22H5A2,2 0 0,1 3,20V4A2,2 0 0,1 5,2H14Z';

function Glyph({ path }: { path: string }) {
  return (
    <svg className="tray-menu-operation-icon" width={16} height={16} viewBox="0 0 24 24" aria-hidden="true">
      <path d={path} fill="currentColor" />
    </svg>
  );
}

/** Keys of the menu, heard wherever the focus is in its window (it opens with none on an item):
 * the arrows and Tab move between the items as in a menu, round from the last to the first, Down
 * or Tab taking the first and Up or Shift+Tab the last while none is focused; Enter and Space
 * press the item as on any button. */
function menuKeys(e: KeyboardEvent) {
  const key = e.key === 'Tab' ? (e.shiftKey ? 'ArrowUp' : 'ArrowDown') : e.key;
  const step = ({ ArrowDown: 1, ArrowUp: -1, Home: 1, End: -1 } as Record<string, number>)[key];
  if (step === undefined) return;
  e.preventDefault();
  const items = [...document.querySelectorAll<HTMLElement>('.tray-menu [role="menuitem"]')];
  if (items.length === 0) return;
  const at = e.key === 'Home' || e.key === 'End' ? -1 : items.indexOf(document.activeElement as HTMLElement);
  items[at < 0 ? (step > 0 ? 0 : items.length - 1) : (at + step + items.length) % items.length].focus();
}

export default function TrayMenu() {
  const [user, setUser] = useState<Shown>({ username: '', portrait: '' });
  useTrayPopup();

  useEffect(() => {
    document.addEventListener('keydown', menuKeys);
    return () => document.removeEventListener('keydown', menuKeys);
  }, []);

  useEffect(() => {
    let alive = true;
    let unlisten: UnlistenFn | null = null;
    detach(() =>
      get_user_info().then((info) => {
        const s = shown(info);
        if (alive && s) setUser((current) => (current.username || current.portrait ? current : s));
      }),
    );
    // A profile saved in the home window shows here at once.
    detach(() =>
      listenEvent('user-info-reload', (e) => {
        const s = shown(e.payload);
        if (alive && s) setUser(s);
      }).then((u) => (alive ? (unlisten = u) : u())),
    );
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);

  return (
    <div className="tray-menu-container">
      <div className="tray-menu">
        <img className="tray-menu-portrait" src={user.portrait || '/logo.png'} alt="" draggable={false} />
        <div className="tray-menu-name">{user.username}</div>
        <CustomLine />
        <div className="tray-menu-operation" role="menu">
          <button type="button" role="menuitem" className="tray-menu-operation-item" onClick={() => detach(openHomeFromTray)}>
            <Glyph path={HOME_PATH} />
            打开主页面
          </button>
          <button type="button" role="menuitem" className="tray-menu-operation-item" onClick={() => detach(() => host_process_exit(0))}>
            <Glyph path={EXIT_PATH} />
            退出
          </button>
        </div>
      </div>
    </div>
  );
}
