import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { Root } from '../App';
import { createAppStore } from '../core/store';
import { installFakeHost } from '../test/fakeHost';
import type { FakeHost } from '../test/fakeHost';

let host: FakeHost;
afterEach(() => {
  cleanup();
  host.uninstall();
});

const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const windowOps = () => host.calls.filter((c) => /^window\|(close|hide)$/.test(c.cmd)).map((c) => `${c.cmd} ${c.args.label}`);

function openAt(path: string, label: string) {
  host = installFakeHost({ label, windows: ['home', label] });
  window.history.replaceState(null, '', path);
  return render(<Root store={createAppStore()} />);
}

// Each window's own route, what its close button and Escape do (null: it has none / ignores it).
describe.each([
  ['/tray', 'tray_menu', null, null],
  ['/messagebox', 'massage-box', null, null],
  ['/command', 'command', null, 'hide'],
  ['/chat', 'chat-42', 'close', null],
  ['/screenshot', 'screenshot', null, 'hide'],
  ['/videochat', 'video-chat', 'close', null],
  ['/imageviewer', 'image-viewer', 'close', 'close'],
  ['/about', 'about', 'close', null],
])('%s in window %s', (path, label, closeButton, escape) => {
  let view: ReturnType<typeof render>;
  beforeEach(async () => {
    view = openAt(path, label);
    await flush();
  });

  test('shows its own page: no login form, the path stays', () => {
    expect(window.location.pathname).toBe(path);
    expect(view.container.querySelector('input')).toBeNull();
    expect(view.container.querySelector('.login')).toBeNull();
    expect(view.container.textContent).not.toContain('登录');
  });

  test(`close button: ${closeButton ?? 'none'}; Escape: ${escape ?? 'ignored'}; never the process exit`, async () => {
    const buttons = view.container.querySelectorAll('.window-operation [role="button"]');
    if (closeButton) {
      fireEvent.click(buttons[buttons.length - 1]);
      await flush();
      expect(windowOps()).toEqual([`window|${closeButton} ${label}`]);
    } else {
      expect(buttons).toHaveLength(0);
    }
    host.calls.length = 0;
    fireEvent.keyDown(document, { key: 'Escape' });
    await flush();
    expect(windowOps()).toEqual(escape ? [`window|${escape} ${label}`] : []);
    expect(host.callsOf('process|exit')).toEqual([]);
  });
});

test('the about window shows the logo, the word-mark, the version and the framework, and no maximise button', async () => {
  const view = openAt('/about', 'about');
  await flush();
  const pictures = [...view.container.querySelectorAll('img')].map((i) => i.getAttribute('src'));
  expect(pictures).toEqual(['/logo.png', '/tovek.png', '/qt.svg']);
  for (const img of [...view.container.querySelectorAll('img')].slice(0, 2)) expect(img.hasAttribute('data-drag-region')).toBe(true);
  expect(view.container.textContent).toContain(`v${__APP_VERSION__}`);
  expect(view.container.textContent).toMatch(/基于\s*框架/);
  expect(view.container.querySelectorAll('.window-operation [role="button"]')).toHaveLength(2);
});
