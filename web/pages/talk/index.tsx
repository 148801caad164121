import { Redirect, Route, Switch } from 'react-router-dom';
import { Empty } from '../../components';
import AllTalk from './AllTalk';
import CreateTalk from './CreateTalk';
import TalkDetail from './TalkDetail';
import './talk.css';

export type { TalkRouteState } from './routeState';

/** The talk pane of the home window (/home/talk): the list, one talk's details, publishing. */
export default function TalkContainer() {
  return (
    // Toasts stand at the top of the pane, between its back or 说一说 button and the window's.
    <div className="talk-container" data-toast-anchor="top">
      <Switch>
        <Route path="/home/talk/all" component={AllTalk} />
        <Route path="/home/talk/detail" component={TalkDetail} />
        <Route path="/home/talk/create" component={CreateTalk} />
        {/* An empty stop other panes pass through so that the list is mounted afresh. */}
        <Route path="/home/talk/reload">
          <Empty />
        </Route>
        <Redirect to="/home/talk/all" />
      </Switch>
    </div>
  );
}
