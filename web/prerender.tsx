// The login window's first frame, rendered once by the build into the page's HTML (vite.config.ts),
// so that the window paints it before its script has arrived; the script then takes it over
// (main.tsx). Runs in Node at build time only: no bundle holds it.
import type { ReactNode } from 'react';
import { renderToString } from 'react-dom/server';
import { StaticRouter } from 'react-router-dom';
import { Root, routes } from './App';
import { createAppStore } from './core/store';

/** Local storage as a window of a new profile finds it: empty. The first frame must not depend
 * on what is stored (the page reads it as it starts, after this frame). */
function emptyStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (i) => [...items.keys()][i] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, String(value)),
  };
}

function AtLogin({ children }: { children?: ReactNode }) {
  return <StaticRouter location="/login">{children}</StaticRouter>;
}

/** The markup of the root element of the login window's first frame. */
export function renderLogin(): string {
  globalThis.localStorage ??= emptyStorage();
  return renderToString(<Root store={createAppStore()} router={AtLogin} />);
}

/** The paths of every page but the login page: each is served a page of its own whose root is
 * empty, since only the login page's first frame is in the HTML. */
export const otherPages = (): string[] => routes.map((r) => r.path).filter((p) => p !== '/login');
