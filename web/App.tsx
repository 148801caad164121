import { Suspense, useEffect } from 'react';
import { createRoot, hydrateRoot, type Root as ReactRoot } from 'react-dom/client';
import type { ComponentType, ReactNode } from 'react';
import { Provider } from 'react-redux';
import { BrowserRouter, Redirect, Route, Switch } from 'react-router-dom';
import { PartBoundary, ToastProvider, pressFocusedButton } from './components';
import { lazyPage, type LazyPage } from './components/lazyPage';
import type { AppStore } from './core/store';
import { testRoutes } from '@test-build';
// The login page comes with the app's own script: a page chunk would cost the first window one
// more round of script requests before its first paint. Home is a chunk like the other pages, so
// the login window loads none of its code (its window pays a few tens of milliseconds for it).
import Login from './pages/login';

/** The route table: first match wins, and a path also matches every path below it (/home covers
 * /home/chat). Each window's url picks its page, never another window's. The test build adds its
 * test pages at the end (web/e2e). */
export const routes: { path: string; component: ComponentType | LazyPage }[] = [
  { path: '/login', component: Login },
  { path: '/home', component: lazyPage(() => import('./pages/home')) },
  { path: '/tray', component: lazyPage(() => import('./pages/tray')) },
  { path: '/messagebox', component: lazyPage(() => import('./pages/messagebox')) },
  { path: '/chat', component: lazyPage(() => import('./pages/chat/window/ChatWindow')) },
  { path: '/screenshot', component: lazyPage(() => import('./pages/screenshot')) },
  { path: '/videochat', component: lazyPage(() => import('./pages/videochat')) },
  { path: '/imageviewer', component: lazyPage(() => import('./pages/imageviewer')) },
  { path: '/about', component: lazyPage(() => import('./pages/about')) },
  { path: '/register', component: lazyPage(() => import('./pages/register')) },
  { path: '/command', component: lazyPage(() => import('./pages/chat/command/Command')) },
  ...testRoutes,
];

/** The route that shows the page at path, as the switch picks it; none where it redirects. */
export function routeAt(path: string): (typeof routes)[number] | undefined {
  return routes.find((r) => path === r.path || path.startsWith(r.path + '/'));
}

/** Starts fetching the code of the page at path before React renders, so the page's script loads
 * alongside the start of the app. */
export function preloadPage(path: string): void {
  const target = routeAt(path)?.component ?? routes[0].component;
  if ('load' in target) target.load().catch(() => {});
}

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
    window.addEventListener('keydown', pressFocusedButton);
    return () => {
      window.removeEventListener('keydown', blockBrowserKeys);
      window.removeEventListener('keydown', pressFocusedButton);
    };
  }, []);
  return (
    <div style={{ width: '100%', height: '100%' }} onContextMenu={(e) => e.preventDefault()}>
      {/* A page that fails to render shows a reload in its window instead of nothing. */}
      <PartBoundary className="window">
        {/* Transparent windows show nothing while their page's script arrives. */}
        <Suspense fallback={null}>
          <Switch>
            {routes.map((r) => (
              <Route key={r.path} path={r.path} component={r.component} />
            ))}
            <Redirect to="/login" />
          </Switch>
        </Suspense>
      </PartBoundary>
    </div>
  );
}

/** Everything a window renders: its store, its toast layer, the router and the routes. The build
 * renders it once with a router fixed at /login (web/prerender.tsx). */
export function Root({ store, router: Router = BrowserRouter }: { store: AppStore; router?: ComponentType<{ children?: ReactNode }> }) {
  return (
    <Provider store={store}>
      <ToastProvider>
        <Router>
          <App />
        </Router>
      </ToastProvider>
    </Provider>
  );
}

/** A path that names no page becomes /login, replacing the entry, as the route table's redirect
 * would; before the first render, so that this render is the login page's own. */
export function leaveUnknownPath(): void {
  if (!routeAt(window.location.pathname)) window.history.replaceState(window.history.state, '', '/login');
}

/** Renders the window's page into container. The login page's first frame comes drawn in the
 * HTML (rendered by the build, web/prerender.tsx), so the window shows it before the script has
 * arrived: React takes it over as it stands. Any other page starts from an empty root. */
export function mountRoot(container: HTMLElement, store: AppStore): ReactRoot {
  if (routeAt(window.location.pathname)?.path === '/login' && container.firstChild) {
    return hydrateRoot(container, <Root store={store} />);
  }
  container.replaceChildren();
  const root = createRoot(container);
  root.render(<Root store={store} />);
  return root;
}
