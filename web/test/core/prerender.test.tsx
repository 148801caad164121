// The login page's first frame that the build puts into the page's HTML, and the start of a
// window over it: React must take the frame over as it stands, whatever is stored.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, fireEvent } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { leaveUnknownPath, mountRoot } from '../../App';
import { createAppStore } from '../../core/store';
import { renderLogin } from '../../prerender';
import { installFakeHost } from '../fakeHost';
import type { FakeHost } from '../fakeHost';

let host: FakeHost;
let root: Root | undefined;
let container: HTMLElement;
beforeEach(() => {
  host = installFakeHost({ label: 'login', windows: ['login'] });
  container = document.createElement('div');
  container.id = 'root';
  document.body.append(container);
});
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  container.remove();
  localStorage.clear();
  host.uninstall();
  vi.restoreAllMocks();
});

/** Starts a window at path over the HTML the build made, as main.tsx does. Returns the frame's
 * button and fields as the HTML drew them, and what React reported while it took them over. */
async function startAt(path: string) {
  window.history.replaceState(null, '', path);
  // The server renderer's notes on effects it leaves to the page are no fault of the frame.
  const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
  container.innerHTML = renderLogin();
  quiet.mockRestore();
  const drawn = { button: container.querySelector('.login-button'), inputs: [...container.querySelectorAll('input')] };
  const reported: unknown[] = [];
  vi.spyOn(console, 'error').mockImplementation((...args) => void reported.push(args));
  const onError = (e: ErrorEvent) => reported.push(e.error ?? e.message);
  window.addEventListener('error', onError);
  try {
    leaveUnknownPath();
    await act(async () => {
      root = mountRoot(container, createAppStore());
    });
  } finally {
    window.removeEventListener('error', onError);
  }
  return { drawn, reported };
}

describe("the login page's first frame in the HTML", () => {
  test.each([
    ['/index.html', {}],
    ['/', {}],
    ['/login', {}],
    ['/login', { reagents: ['alice', 'bob'], serverIp: 'http://10.0.0.1:9200', serverWs: 'ws://10.0.0.1:9100' }],
    ['/index.html', { reagents: ['carol'] }],
  ])('at %s with %j stored is taken over as it stands, and works', async (path, stored) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, JSON.stringify(value));
    const { drawn, reported } = await startAt(path);
    expect(drawn.button?.textContent).toBe('登 录');
    expect(drawn.inputs.map((i) => i.placeholder)).toEqual(['请输入用户名', '请输入密码']);
    expect(reported).toEqual([]);
    expect(window.location.pathname).toBe('/login');
    // The very elements of the HTML: taken over, not drawn anew.
    expect(container.querySelector('.login-button')).toBe(drawn.button);
    expect([...container.querySelectorAll('input')]).toEqual(drawn.inputs);

    // React answers the user on them.
    fireEvent.change(drawn.inputs[0], { target: { value: 'alice' } });
    fireEvent.change(drawn.inputs[1], { target: { value: 'alice123' } });
    expect(drawn.button?.classList.contains('disabled')).toBe(false);
  });

  test('after a refused session: taken over as it stands, then the account filled in and the password field focused', async () => {
    localStorage.setItem('session-expired', JSON.stringify({ account: 'alice' }));
    const { reported } = await startAt('/login');
    expect(reported).toEqual([]);
    const [account, password] = [...container.querySelectorAll('input')];
    expect(account.value).toBe('alice');
    expect(document.activeElement).toBe(password);
  });

  test('a window of another page drops the frame and shows its own page', async () => {
    const { drawn, reported } = await startAt('/about');
    expect(reported).toEqual([]);
    expect(window.location.pathname).toBe('/about');
    expect(container.contains(drawn.button)).toBe(false);
    expect(container.querySelector('.login-form')).toBeNull();
  });
});
