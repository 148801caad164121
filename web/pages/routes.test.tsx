import { afterEach, describe, expect, test } from 'vitest';
import type { ComponentType } from 'react';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { matchPath } from 'react-router-dom';
import { routes } from '../App';
import { drained, installFakeHost } from '../test/fakeHost';
import type { FakeHost } from '../test/fakeHost';
import About from './about';
import Home from './home';
import Login from './login';

let host: FakeHost | undefined;
afterEach(() => {
  cleanup();
  host?.uninstall();
  host = undefined;
});

/** The page the route table shows at path: the first row that matches it (its code loaded). */
const routeAt = (path: string) => routes.find((r) => matchPath(path, { path: r.path }))?.component;
async function pageAt(path: string): Promise<ComponentType | undefined> {
  const route = routeAt(path);
  return route && 'load' in route ? (await route.load()).default : route;
}

test.each([
  '/tray',
  '/messagebox',
  '/command',
  '/chat',
  '/screenshot',
  '/videochat',
  '/imageviewer',
  '/about',
  '/register',
])('%s has a page of its own, not the login page', async (path) => {
  const page = await pageAt(path);
  expect(page).toBeDefined();
  expect(page).not.toBe(Login);
  expect(routes.filter((r) => r.component === routeAt(path))).toHaveLength(1);
  // Loading a page's code (the image viewer's library) takes a while on a busy machine.
}, 30_000);

test('/home and the panes below it are the home window', async () => {
  for (const path of ['/home', '/home/friend', '/home/set']) expect(await pageAt(path)).toBe(Home);
});

const windowOps = () => host!.calls.filter((c) => /^window\|(close|hide)$/.test(c.cmd)).map((c) => `${c.cmd} ${c.args.label}`);

// The about page in its window: what its close button and Escape do (null: it
// has no close button / ignores Escape). None of them ends the program.
describe.each([
  ['About', About, 'about', 'close', null],
] as [string, ComponentType, string, string | null, string | null][])('%s in window %s', (_name, Page, label, closeButton, escape) => {
  test(`shows no form; close button: ${closeButton ?? 'none'}; Escape: ${escape ?? 'ignored'}; never the process exit`, async () => {
    host = installFakeHost({ label, windows: ['home', label] });
    const view = render(<Page />);
    await waitFor(() => expect(view.container.querySelector('.window-operation')).not.toBeNull());
    expect(view.container.querySelector('input')).toBeNull();

    const buttons = view.container.querySelectorAll('.window-operation [role="button"]');
    if (closeButton) {
      fireEvent.click(buttons[buttons.length - 1]);
      await waitFor(() => expect(windowOps()).toEqual([`window|${closeButton} ${label}`]));
    } else {
      expect(buttons).toHaveLength(0);
    }
    host.calls.length = 0;
    fireEvent.keyDown(document, { key: 'Escape' });
    fireEvent.keyDown(document, { key: 'Esc', keyCode: 27 });
    await act(drained);
    expect(windowOps()).toEqual(escape ? [`window|${escape} ${label}`, `window|${escape} ${label}`] : []);
    expect(host.callsOf('process|exit')).toEqual([]);
  });
});

test('the about window shows the logo, the word-mark, the version and the framework, and no maximise button', async () => {
  host = installFakeHost({ label: 'about' });
  const view = render(<About />);
  await waitFor(() => expect(view.container.querySelectorAll('img')).toHaveLength(3));
  const pictures = [...view.container.querySelectorAll('img')];
  expect(pictures.map((i) => i.getAttribute('src'))).toEqual(['/logo.png', '/tovek.png', '/qt.svg']);
  for (const img of pictures.slice(0, 2)) expect(img.hasAttribute('data-drag-region')).toBe(true);
  expect(view.container.textContent).toContain(`v${__APP_VERSION__}`);
  expect(view.container.textContent).toMatch(/基于\s*框架/);
  expect(view.container.querySelectorAll('.window-operation [role="button"]')).toHaveLength(2);
});
