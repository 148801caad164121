import { useState } from 'react';
import { Redirect, Route, Switch, useHistory } from 'react-router-dom';
import { CustomDragDiv, Icon } from '../../components';
import GeneralSet from './GeneralSet';
import MessageNotifySet from './MessageNotifySet';
import ShortcutSet from './ShortcutSet';
import './set.css';

const ENTRIES = [
  { label: '通用', path: '/home/set/general', icon: 'tongyongshezhi' },
  { label: '快捷键', path: '/home/set/shortcut', icon: 'kuaijiejian' },
  { label: '消息通知', path: '/home/set/message-notify', icon: 'tongzhi' },
];

/** The settings pane of the home window (/home/set): the list of pages and the chosen page. */
export default function Set() {
  const history = useHistory();
  // Follows clicks only: the first entry whenever the pane is mounted.
  const [selected, setSelected] = useState(0);
  return (
    <div className="set">
      <div className="set-list">
        <CustomDragDiv className="set-list-top">
          <span className="set-list-top-title">系统设置</span>
        </CustomDragDiv>
        <div className="set-list-items">
          {ENTRIES.map((entry, i) => (
            <div
              key={entry.path}
              className={`set-list-item${i === selected ? ' selected' : ''}`}
              role="button"
              tabIndex={0}
              onClick={() => {
                setSelected(i);
                history.push(entry.path);
              }}
            >
              <span className="set-list-item-icon">
                <Icon name={entry.icon} size={16} />
              </span>
              <span className="set-list-item-label">{entry.label}</span>
            </div>
          ))}
        </div>
      </div>
      {/* Toasts stand centred in the title bar of the page, clear of its title on the left. */}
      <div className="set-content" data-toast-anchor="top">
        <Switch>
          <Route path="/home/set/general" component={GeneralSet} />
          <Route path="/home/set/shortcut" component={ShortcutSet} />
          <Route path="/home/set/message-notify" component={MessageNotifySet} />
          <Redirect to="/home/set/general" />
        </Switch>
      </div>
    </div>
  );
}
