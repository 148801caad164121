import { useEffect } from 'react';
import type { ComponentType } from 'react';
import { Provider } from 'react-redux';
import { BrowserRouter, Redirect, Route, Switch } from 'react-router-dom';
import { ToastProvider } from './components';
import type { AppStore } from './core/store';
import { testRoutes } from '@test-build';
import About from './pages/about';
import Home from './pages/home';
import Login from './pages/login';
import Register from './pages/register';
import ChatWindow from './pages/chat/window/ChatWindow';
import Command from './pages/chat/command/Command';
import Screenshot from './pages/screenshot';
import ImageViewer from './pages/imageviewer';
import VideoChat from './pages/videochat';
import TrayMenu from './pages/tray';
import MessageBox from './pages/messagebox';

/** The route table: first match wins, and a path also matches every path below it (/home covers
 * /home/chat). Each window's url picks its page, never another window's. The test build adds its
 * test pages at the end (web/e2e). */
export const routes: { path: string; component: ComponentType }[] = [
  { path: '/login', component: Login },
  { path: '/home', component: Home },
  { path: '/tray', component: TrayMenu },
  { path: '/messagebox', component: MessageBox },
  { path: '/chat', component: ChatWindow },
  { path: '/screenshot', component: Screenshot },
  { path: '/videochat', component: VideoChat },
  { path: '/imageviewer', component: ImageViewer },
  { path: '/about', component: About },
  { path: '/register', component: Register },
  { path: '/command', component: Command },
  ...testRoutes,
];

// Browser shortcuts (reload, print, find, zoom, developer tools, cut, redo ...) stay off; only
// paste, select all, copy and undo keep their default.
const ALLOWED_WITH_MODIFIER = new Set(['v', 'a', 'c', 'z']);

export function blockBrowserKeys(e: KeyboardEvent): void {
  if ((e.ctrlKey || e.altKey) && !ALLOWED_WITH_MODIFIER.has(e.key)) e.preventDefault();
}

export default function App() {
  useEffect(() => {
    // Bubbling phase: the pages' own key handlers run first.
    window.addEventListener('keydown', blockBrowserKeys);
    return () => window.removeEventListener('keydown', blockBrowserKeys);
  }, []);
  return (
    <div style={{ width: '100%', height: '100%' }} onContextMenu={(e) => e.preventDefault()}>
      <Switch>
        {routes.map((r) => (
          <Route key={r.path} path={r.path} component={r.component} />
        ))}
        <Redirect to="/login" />
      </Switch>
    </div>
  );
}

/** Everything a window renders: its store, its toast layer, the router and the routes. */
export function Root({ store }: { store: AppStore }) {
  return (
    <Provider store={store}>
      <ToastProvider>
        <BrowserRouter>
          <App />
        </BrowserRouter>
      </ToastProvider>
    </Provider>
  );
}
