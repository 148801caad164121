import { Suspense, useEffect, useRef } from 'react';
import { Redirect, Route, Switch, useLocation } from 'react-router-dom';
import { CustomBox, PartBoundary, WindowOperation } from '../../components';
import { lazyPage } from '../../components/lazyPage';
import { whenIdle } from '../../core/idle';
import type { UserInfo } from '../../host';
import { Nav } from './Nav';
import { MyProfile } from './Profile';
import { emptySession, hideCurrentWindow, useHomeStartup, useUnreadCounts } from './startup';
import ChatPane from './panes/ChatPane';
import './home.css';

// The chat pane shows first; the others are scripts of their own, fetched once the window is idle
// after its first paint, so they are in place before the user picks one.
const FriendPane = lazyPage(() => import('./panes/FriendPane'));
const SetPane = lazyPage(() => import('./panes/SetPane'));
const NotifyPane = lazyPage(() => import('./panes/NotifyPane'));
const TalkPane = lazyPage(() => import('./panes/TalkPane'));

const loadPanesWhenIdle = () =>
  whenIdle(() => [FriendPane, SetPane, NotifyPane, TalkPane].forEach((p) => void p.load().catch(() => {})));

/** The main window of a signed-in user (window `home`, route /home). */
export default function Home() {
  const session = useRef<UserInfo>(emptySession());
  const [unread, loadUnreadCounts] = useUnreadCounts();
  useHomeStartup(session, loadUnreadCounts);
  useEffect(loadPanesWhenIdle, []);
  // Each pane fails alone, and a pane picked again starts afresh.
  const pane = useLocation().pathname.split('/')[2] ?? '';

  // The page itself stays whatever fails inside it: its listeners carry the pushes (calls, chat
  // windows, badges) for every window.
  return (
    <CustomBox className="home">
      <PartBoundary className="home-nav-failed">
        <Nav unread={unread}>
          <MyProfile session={session} />
        </Nav>
      </PartBoundary>
      <div className="home-content">
        <PartBoundary key={pane}>
          {/* The navigation stays while a pane's script arrives. */}
          <Suspense fallback={null}>
            <Switch>
              <Route path="/home/chat" component={ChatPane} />
              <Route path="/home/friend" component={FriendPane} />
              <Route path="/home/set" component={SetPane} />
              <Route path="/home/notify" component={NotifyPane} />
              <Route path="/home/talk" component={TalkPane} />
              <Redirect to="/home/chat" />
            </Switch>
          </Suspense>
        </PartBoundary>
      </div>
      {/* The close button only hides the window: the page keeps its listeners and the WebSocket. */}
      <WindowOperation hide={false} onClose={hideCurrentWindow} />
    </CustomBox>
  );
}
