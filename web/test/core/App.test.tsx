import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Root, routes } from '../../App';
import { FAILED_TEXT, RELOAD_TEXT } from '../../components';
import { createAppStore } from '../../core/store';
import { installFakeHost } from '../fakeHost';
import type { FakeHost } from '../fakeHost';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});
afterEach(() => {
  cleanup();
  host.uninstall();
});

function openAt(path: string) {
  window.history.replaceState(null, '', path);
  const lengthBefore = window.history.length;
  const view = render(<Root store={createAppStore()} />);
  return { view, lengthBefore };
}

describe('routes', () => {
  test.each(['/index.html', '/nope', '/', '/homes/chat'])('%s leads to /login, replacing the entry', (path) => {
    const { lengthBefore } = openAt(path);
    expect(window.location.pathname).toBe('/login');
    expect(window.history.length).toBe(lengthBefore);
  });

  test('/login stays', () => {
    openAt('/login');
    expect(window.location.pathname).toBe('/login');
  });

  test('a route also matches the paths below it', () => {
    const Probe = () => <div>home page</div>;
    routes.unshift({ path: '/probe', component: Probe });
    try {
      openAt('/probe/friend');
      expect(window.location.pathname).toBe('/probe/friend');
      expect(screen.getByText('home page')).toBeTruthy();
    } finally {
      routes.shift();
    }
  });
});

test("a page that fails to render shows a reload in its window; the reload mounts it afresh", () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  let fail = true;
  const Probe = () => {
    if (fail) throw new Error('render fault');
    return <div>probe page</div>;
  };
  routes.unshift({ path: '/probe', component: Probe });
  try {
    openAt('/probe');
    expect(screen.getByRole('alert').textContent).toContain(FAILED_TEXT);
    fail = false;
    fireEvent.click(screen.getByText(RELOAD_TEXT));
    expect(screen.getByText('probe page')).toBeTruthy();
    expect(screen.queryByText(FAILED_TEXT)).toBeNull();
  } finally {
    routes.shift();
    vi.restoreAllMocks();
  }
});

describe('browser reactions', () => {
  const Page = () => (
    <div>
      <input data-testid="field" />
      <span data-testid="menu" onContextMenu={() => (menuOpened = true)}>
        item
      </span>
    </div>
  );
  let menuOpened = false;
  beforeEach(() => {
    menuOpened = false;
    routes.unshift({ path: '/probe', component: Page });
    openAt('/probe');
  });
  afterEach(() => {
    routes.shift();
  });

  test.each([
    ['Ctrl+A', { key: 'a', ctrlKey: true }, false],
    ['Ctrl+C', { key: 'c', ctrlKey: true }, false],
    ['Ctrl+V', { key: 'v', ctrlKey: true }, false],
    ['Ctrl+Z', { key: 'z', ctrlKey: true }, false],
    ['Alt+V', { key: 'v', altKey: true }, false],
    ['Ctrl+Shift+V', { key: 'V', ctrlKey: true, shiftKey: true }, true],
    ['Ctrl+X', { key: 'x', ctrlKey: true }, true],
    ['Ctrl+R', { key: 'r', ctrlKey: true }, true],
    ['Ctrl+P', { key: 'p', ctrlKey: true }, true],
    ['Alt+F4', { key: 'F4', altKey: true }, true],
    ['Ctrl+Shift+I', { key: 'I', ctrlKey: true, shiftKey: true }, true],
    ['F5 alone', { key: 'F5' }, false],
    ['r alone', { key: 'r' }, false],
  ])('%s: default blocked = %s, the page still hears it', (_n, init, blocked) => {
    let heard = false;
    const field = screen.getByTestId('field');
    field.addEventListener('keydown', () => (heard = true));
    const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
    act(() => void field.dispatchEvent(event));
    expect(heard).toBe(true);
    expect(event.defaultPrevented).toBe(blocked);
  });

  test("a right click never opens the browser's menu; the page's own handler runs", () => {
    const notPrevented = fireEvent.contextMenu(screen.getByTestId('menu'));
    expect(notPrevented).toBe(false);
    expect(menuOpened).toBe(true);
  });
});
