import type { ReactNode } from 'react';
import { useHistory } from 'react-router-dom';
import { CustomDragDiv } from '../../components';
import type { UnreadCounts } from '../../core/records';
import { setCurrentOption, useAppDispatch, useHomeData, type NavOption } from '../../core/store';
import { openAbout } from '../../core/windows';
import { detach } from '../../host';

export interface NavEntry {
  key: NavOption;
  icon: string;
  route: string;
  /** What the entry opens: its tooltip. */
  title: string;
}

export const NAV_ENTRIES: NavEntry[] = [
  { key: 'chat', icon: 'chat', route: '/home/chat', title: '聊天' },
  { key: 'friend', icon: 'user', route: '/home/friend', title: '好友' },
  { key: 'talk', icon: 'talk', route: '/home/talk', title: '说说' },
  { key: 'notify', icon: 'notify', route: '/home/notify', title: '通知' },
  { key: 'set', icon: 'set', route: '/home/set', title: '设置' },
];

export interface NavProps {
  unread: UnreadCounts;
  /** The own avatar and its pop-up, at the foot of the column. */
  children?: ReactNode;
}

/** The navigation column: logo, the five entries with their unread badges, the own avatar. */
export function Nav({ unread, children }: NavProps) {
  const { currentOption } = useHomeData();
  const dispatch = useAppDispatch();
  const history = useHistory();

  // The highlight follows the store, so another page choosing an entry (a friend's "发消息")
  // moves it too.
  const choose = (entry: NavEntry) => {
    dispatch(setCurrentOption(entry.key));
    history.push(entry.route);
  };

  return (
    <CustomDragDiv className="home-nav">
      <img
        className="home-nav-icon"
        src="/logo.png"
        alt=""
        role="button"
        tabIndex={0}
        title="关于tovek"
        draggable={false}
        onClick={() => detach(openAbout)}
      />
      <div className="home-nav-options">
        {NAV_ENTRIES.map((entry) => {
          const selected = currentOption === entry.key;
          const count = unread[entry.key];
          return (
            <div
              key={entry.key}
              data-nav={entry.key}
              role="button"
              tabIndex={0}
              title={entry.title}
              className={`home-nav-option${selected ? ' selected' : ''}`}
              onClick={() => choose(entry)}
            >
              <img
                src={selected ? `/icon/${entry.icon}.png` : `/icon/${entry.icon}-empty.png`}
                alt=""
                draggable={false}
              />
              {typeof count === 'number' && count > 0 && <div className="home-nav-option-tip">{count}</div>}
            </div>
          );
        })}
      </div>
      {children}
    </CustomDragDiv>
  );
}
