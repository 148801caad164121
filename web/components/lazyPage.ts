import { lazy } from 'react';
import type { ComponentType, LazyExoticComponent } from 'react';

/** A page (or pane) whose code arrives as a script of its own when it is first shown; `load`
 * fetches it ahead (before React renders, or when the window is idle). */
export type LazyPage = LazyExoticComponent<ComponentType> & { load: () => Promise<{ default: ComponentType }> };

export function lazyPage(importer: () => Promise<{ default: ComponentType }>): LazyPage {
  let loading: Promise<{ default: ComponentType }> | undefined;
  // One fetch however often it is asked for: an early start and React.lazy share it.
  const load = () => (loading ??= importer());
  return Object.assign(lazy(load), { load });
}
