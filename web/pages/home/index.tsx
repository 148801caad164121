import { useRef } from 'react';
import { Redirect, Route, Switch } from 'react-router-dom';
import { CustomBox, WindowOperation } from '../../components';
import type { UserInfo } from '../../host';
import { Nav } from './Nav';
import { MyProfile } from './Profile';
import { emptySession, hideCurrentWindow, useHomeStartup, useUnreadCounts } from './startup';
import ChatPane from './panes/ChatPane';
import FriendPane from './panes/FriendPane';
import NotifyPane from './panes/NotifyPane';
import SetPane from './panes/SetPane';
import TalkPane from './panes/TalkPane';
import './home.css';

/** The main window of a signed-in user (window `home`, route /home). */
export default function Home() {
  const session = useRef<UserInfo>(emptySession());
  const [unread, loadUnreadCounts] = useUnreadCounts();
  useHomeStartup(session, loadUnreadCounts);

  return (
    <CustomBox className="home">
      <Nav unread={unread}>
        <MyProfile session={session} />
      </Nav>
      <div className="home-content">
        <Switch>
          <Route path="/home/chat" component={ChatPane} />
          <Route path="/home/friend" component={FriendPane} />
          <Route path="/home/set" component={SetPane} />
          <Route path="/home/notify" component={NotifyPane} />
          <Route path="/home/talk" component={TalkPane} />
          <Redirect to="/home/chat" />
        </Switch>
      </div>
      {/* The close button only hides the window: the page keeps its listeners and the WebSocket. */}
      <WindowOperation hide={false} onClose={hideCurrentWindow} />
    </CustomBox>
  );
}
