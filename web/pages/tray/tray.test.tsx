import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { drained, installFakeHost, type FakeHost } from '../../test/fakeHost';
import TrayMenu from '.';
import { besideTray, listenForTrayMenu } from './placement';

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

type Box = { x: number; y: number; width: number; height: number };
const inside = (a: Box, b: Box) => a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width && a.y + a.height <= b.y + b.height;
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// Screens in physical pixels; a tray that the work area leaves out (a window manager reserved
// it), and one it takes in (nobody reserved it).
const full = (width: number, height: number) => ({ x: 0, y: 0, width, height });
const screens = {
  bottomFree: { bounds: full(1280, 800), workArea: full(1280, 800), scaleFactor: 1 },
  bottomReserved: { bounds: full(1920, 1080), workArea: full(1920, 1040), scaleFactor: 1 },
  scaled: { bounds: full(1920, 1200), workArea: full(1920, 1200), scaleFactor: 1.5 },
  topReserved: { bounds: full(1920, 1080), workArea: { x: 0, y: 36, width: 1920, height: 1044 }, scaleFactor: 1 },
  leftReserved: { bounds: full(1600, 900), workArea: { x: 48, y: 0, width: 1552, height: 900 }, scaleFactor: 1.25 },
};

describe('beside the tray icon', () => {
  test.each([
    // menu (120 × 160, left edge at the pointer) and box (280 × 160, centred on the pointer)
    ['tray bottom right, free: above the icon, pulled in from the right edge', 'bottomFree', { x: 1263, y: 784 }, { x: 1257, y: 777, width: 22, height: 22 }, 'start', { x: 1160, y: 617 }],
    ['the same for the box', 'bottomFree', { x: 1263, y: 784 }, { x: 1257, y: 777, width: 22, height: 22 }, 'center', { x: 1000, y: 617 }],
    ['a reserved bottom panel: on its top', 'bottomReserved', { x: 1850, y: 1060 }, { x: 1840, y: 1050, width: 24, height: 24 }, 'center', { x: 1640, y: 880 }],
    ['tray at the top at 1.5: under the icon, inside the right edge', 'scaled', { x: 1902, y: 18 }, { x: 1886, y: 1, width: 33, height: 34 }, 'center', { x: 1000, y: 24 }],
    ['a reserved top panel: under it', 'topReserved', { x: 300, y: 12 }, { x: 290, y: 2, width: 24, height: 24 }, 'start', { x: 300, y: 36 }],
    ['tray on the left at 1.25: right of the panel, bottom edge at the pointer', 'leftReserved', { x: 20, y: 500 }, { x: 8, y: 488, width: 30, height: 30 }, 'start', { x: 39, y: 240 }],
    ['tray at the right at 1.5, box centred on the pointer', 'scaled', { x: 1900, y: 600 }, { x: 1886, y: 583, width: 33, height: 34 }, 'center', { x: 977, y: 320 }],
    ['tray at the right, near the bottom: pulled up into the screen', 'scaled', { x: 1900, y: 1150 }, { x: 1886, y: 1133, width: 33, height: 34 }, 'center', { x: 977, y: 640 }],
    ['no icon place known: beside the pointer', 'bottomReserved', { x: 1850, y: 1075 }, null, 'start', { x: 1800, y: 880 }],
  ] as const)('%s', (_, screen, pointer, icon, align, expected) => {
    const s = screens[screen];
    const size = align === 'start' ? { width: 120, height: 160 } : { width: 280, height: 160 };
    const at = besideTray(pointer, icon, s, size, align);
    expect(at).toEqual(expected);
    // What the user sees, in physical pixels: whole, inside the available area, clear of the icon.
    const f = s.scaleFactor;
    const shown = { x: at.x * f, y: at.y * f, width: size.width * f, height: size.height * f };
    expect(inside(shown, s.workArea)).toBe(true);
    expect(overlaps(shown, icon ?? { ...pointer, width: 1, height: 1 })).toBe(false);
  });

  test('a pop-up taller than the room beside the icon stays inside the screen', () => {
    const at = besideTray({ x: 600, y: 790 }, { x: 590, y: 780, width: 20, height: 20 }, { bounds: full(800, 800), workArea: full(800, 800), scaleFactor: 1 }, { width: 280, height: 900 }, 'center');
    expect(at).toEqual({ x: 460, y: 0 });
  });
});

describe('placement on a right click', () => {
  const monitor = { name: 'S', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1.5, workArea: { position: { x: 0, y: 0 }, size: { width: 1920, height: 1040 } } };

  test('with home and menu windows: placed beside the icon on the pointer\'s screen, raised, shown and focused', async () => {
    host.windows = ['home', 'tray_menu', 'massage-box'];
    host.on('window|monitor_from_point', () => monitor);
    host.on('tray|get_by_id', () => 4);
    host.on('tray|rect', () => ({ position: { x: 1790, y: 1046 }, size: { width: 33, height: 34 } }));
    listenForTrayMenu();
    await waitFor(() => expect(host.listeners('tray_menu')).toHaveLength(1));
    act(() => host.emit('tray_menu', { x: 1800, y: 1050 }));
    await waitFor(() =>
      expect(windowOps()).toEqual([
        ['window|monitor_from_point', undefined, { x: 1800, y: 1050 }],
        ['window|set_always_on_top', 'tray_menu', true],
        ['window|set_position', 'tray_menu', { x: 1160, y: 533 }],
        ['window|show', 'tray_menu', undefined],
        ['window|set_focus', 'tray_menu', undefined],
      ]),
    );
    expect(host.last('window|monitor_from_point')!.args.value).toEqual({ x: 1800, y: 1050 });
    expect(host.last('tray|rect')!.args).toEqual({ rid: 4 });
  });

  test('a host that knows neither screen nor icon: this page\'s screen, beside the pointer', async () => {
    host.windows = ['home', 'tray_menu'];
    Object.defineProperty(window.screen, 'width', { value: 1280, configurable: true });
    Object.defineProperty(window.screen, 'height', { value: 720, configurable: true });
    Object.defineProperty(window.screen, 'availWidth', { value: 1280, configurable: true });
    Object.defineProperty(window.screen, 'availHeight', { value: 700, configurable: true });
    listenForTrayMenu();
    await waitFor(() => expect(host.listeners('tray_menu')).toHaveLength(1));
    act(() => host.emit('tray_menu', { x: 1800, y: 1050 }));
    await waitFor(() => expect(host.last('window|set_position')?.args.value).toEqual({ x: 1160, y: 540 }));
  });

  test.each([
    ['only the login window', ['login']],
    ['home without a menu window', ['home']],
  ])('%s: nothing opens', async (_, windows) => {
    host.windows = windows;
    listenForTrayMenu();
    await waitFor(() => expect(host.listeners('tray_menu')).toHaveLength(1));
    host.emit('tray_menu', { x: 1800, y: 1050 });
    await act(drained); // placed with the host's answers, or not at all
    expect(host.calls.filter((c) => c.cmd.startsWith('window|'))).toEqual([]);
  });
});

describe('the menu page', () => {
  test('shows the signed-in user, and a profile saved later', async () => {
    const view = render(<TrayMenu />);
    await waitFor(() => expect(view.container.querySelector('.tray-menu-name')!.textContent).toBe('爱丽丝'));
    expect(view.container.querySelector('.tray-menu-portrait')!.getAttribute('src')).toBe('http://p/7.png');
    act(() => host.emit('user-info-reload', { userid: '7', username: '<b>小爱</b>', portrait: 'http://p/8.png' }));
    expect(view.container.querySelector('.tray-menu-name')!.textContent).toBe('<b>小爱</b>');
    expect(view.container.querySelector('.tray-menu-portrait')!.getAttribute('src')).toBe('http://p/8.png');
  });

  test('打开主页面 shows, restores and focuses home, then hides the menu; 退出 exits with 0', async () => {
    host.label = 'tray_menu';
    host.windows = ['home', 'tray_menu'];
    const view = render(<TrayMenu />);
    // Its start-up is done once it shows the user.
    await waitFor(() => expect(view.container.querySelector('.tray-menu-name')!.textContent).toBe('爱丽丝'));
    await waitFor(() => expect(host.listeners('user-info-reload')).toHaveLength(1));
    host.calls.length = 0;
    fireEvent.click(view.getByText('打开主页面'));
    await waitFor(() =>
      expect(windowOps()).toEqual([
        ['window|show', 'home', undefined],
        ['window|unminimize', 'home', undefined],
        ['window|set_focus', 'home', undefined],
        ['window|hide', 'tray_menu', undefined],
      ]),
    );
    fireEvent.click(view.getByText('退出'));
    expect(host.callsOf('process|exit').map((c) => c.args)).toEqual([{ code: 0 }]);
  });
});
