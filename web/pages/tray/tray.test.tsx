import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flush, installFakeHost, type FakeHost } from '../../test/fakeHost';
import TrayMenu from '.';
import { listenForTrayMenu, trayMenuPosition } from './placement';

let host: FakeHost;

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  host = installFakeHost({ label: 'login', windows: ['login'], session: { user_id: '7', username: '爱丽丝', token: 't', portrait: 'http://p/7.png' } });
  host.on('window|scale_factor', () => 1.5);
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

const windowOps = () => host.calls.filter((c) => c.cmd.startsWith('window|')).map((c) => [c.cmd, c.args.label, c.args.value]);

describe('placement on a right click', () => {
  test.each([
    [{ x: 1800, y: 1050 }, 1.5, { x: 1200, y: 540 }],
    [{ x: 1800, y: 1050 }, 1, { x: 1800, y: 890 }],
    // A taskbar at the top: the menu still ends at the pointer, partly off the screen.
    [{ x: 500, y: 10 }, 1, { x: 500, y: -150 }],
  ])('pointer %j at factor %s → %j', (pointer, factor, expected) => {
    expect(trayMenuPosition(pointer, factor)).toEqual(expected);
  });

  test('with home and menu windows: the menu is raised, moved, shown and focused, in that order', async () => {
    host.windows = ['home', 'tray_menu', 'massage-box'];
    listenForTrayMenu();
    await act(flush);
    host.emit('tray_menu', { x: 1800, y: 1050 });
    await act(flush);
    expect(windowOps()).toEqual([
      ['window|scale_factor', 'home', undefined],
      ['window|set_always_on_top', 'tray_menu', true],
      ['window|set_position', 'tray_menu', { x: 1200, y: 540 }],
      ['window|show', 'tray_menu', undefined],
      ['window|set_focus', 'tray_menu', undefined],
    ]);
  });

  test.each([
    ['only the login window', ['login']],
    ['home without a menu window', ['home']],
  ])('%s: nothing opens', async (_, windows) => {
    host.windows = windows;
    listenForTrayMenu();
    await act(flush);
    host.emit('tray_menu', { x: 1800, y: 1050 });
    await act(flush);
    expect(host.calls.filter((c) => c.cmd.startsWith('window|') && c.cmd !== 'window|scale_factor')).toEqual([]);
  });
});

describe('the menu page', () => {
  test('shows the signed-in user, and a profile saved later', async () => {
    const view = render(<TrayMenu />);
    await act(flush);
    expect(view.container.querySelector('.tray-menu-name')!.textContent).toBe('爱丽丝');
    expect(view.container.querySelector('.tray-menu-portrait')!.getAttribute('src')).toBe('http://p/7.png');
    act(() => host.emit('user-info-reload', { userid: '7', username: '<b>小爱</b>', portrait: 'http://p/8.png' }));
    expect(view.container.querySelector('.tray-menu-name')!.textContent).toBe('<b>小爱</b>');
    expect(view.container.querySelector('.tray-menu-portrait')!.getAttribute('src')).toBe('http://p/8.png');
  });

  test('打开主页面 shows, restores and focuses home, then hides the menu; 退出 exits with 0', async () => {
    host.label = 'tray_menu';
    host.windows = ['home', 'tray_menu'];
    const view = render(<TrayMenu />);
    await act(flush);
    host.calls.length = 0;
    fireEvent.click(view.getByText('打开主页面'));
    await act(flush);
    expect(windowOps()).toEqual([
      ['window|show', 'home', undefined],
      ['window|unminimize', 'home', undefined],
      ['window|set_focus', 'home', undefined],
      ['window|hide', 'tray_menu', undefined],
    ]);
    fireEvent.click(view.getByText('退出'));
    expect(host.callsOf('process|exit').map((c) => c.args)).toEqual([{ code: 0 }]);
  });
});
