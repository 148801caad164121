// The notifications page (/home/notify): the two kinds of notification on the left, the list of
// the chosen kind on the right. Choosing a kind marks it read on the server.
import { useEffect, useRef, useState } from 'react';
import { Redirect, Route, Switch, useHistory } from 'react-router-dom';
import { CustomDragDiv, Icon } from '../../components';
import { NotifyApi } from '../../core/api';
import { detach } from '../../host';
import { FriendNotify } from './FriendNotify';
import { SystemNotify } from './SystemNotify';
import './notify.css';
import { emitEvent } from '../../core/events';

export type NotifyType = 'system' | 'friend';

export const NOTIFY_KINDS: { key: NotifyType; label: string; icon: string; route: string }[] = [
  { key: 'system', label: '系统通知', icon: 'xitong', route: '/home/notify/system' },
  { key: 'friend', label: '好友通知', icon: 'haoyou', route: '/home/notify/friend' },
];

/** Marks one kind read; the home window reloads its counts when the server took it. */
function markRead(notifyType: NotifyType): void {
  detach(() =>
    NotifyApi.read({ notifyType }).then((reply) => {
      if (reply?.code === 0) return emitEvent('on-unread-info', {});
    }),
  );
}

export default function Notify() {
  const history = useHistory();
  const [selected, setSelected] = useState<NotifyType>('system');
  // One read request per shown kind: on opening and on each change, never for a repeated click.
  const marked = useRef<NotifyType | null>(null);

  useEffect(() => {
    if (marked.current === selected) return;
    marked.current = selected;
    markRead(selected);
  }, [selected]);

  return (
    <div className="notify">
      <div className="notify-list">
        <CustomDragDiv className="notify-list-top">
          <div className="notify-list-top-title">通知</div>
        </CustomDragDiv>
        <div className="notify-list-items">
          {NOTIFY_KINDS.map((kind) => (
            <div
              key={kind.key}
              className={`notify-list-item${kind.key === selected ? ' selected' : ''}`}
              role="button"
              tabIndex={0}
              onClick={() => {
                setSelected(kind.key);
                history.push(kind.route);
              }}
            >
              <div className="notify-list-item-icon">
                <Icon name={kind.icon} size={16} className="icon" />
              </div>
              <div className="notify-list-item-label">{kind.label}</div>
            </div>
          ))}
        </div>
      </div>
      {/* Toasts stand centred in the title bar of the notices, clear of their title on the left. */}
      <CustomDragDiv className="notify-content" data-toast-anchor="top">
        <Switch>
          <Route path="/home/notify/friend" component={FriendNotify} />
          <Route path="/home/notify/system" component={SystemNotify} />
          <Redirect to="/home/notify/system" />
        </Switch>
      </CustomDragDiv>
    </div>
  );
}
