import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { drained, installFakeHost } from '../fakeHost';
import type { FakeHost } from '../fakeHost';
import {
  chatWindowLabel,
  fromIdOfChatLabel,
  openAbout,
  openChatWindow,
  openCommand,
  openHome,
  openImageViewer,
  openLogin,
  openMessageBox,
  openRegister,
  openScreenshot,
  openTrayMenu,
  openVideoChat,
} from '../../core/windows';
import { getStorage, setStorage } from '../../core/storage';

let host: FakeHost;

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost({ label: 'home', windows: ['home'], session: { user_id: '42', username: 'Ann', token: 't' } });
  host.on('tray|get_by_id', () => 5);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

const created = () => host.callsOf('webview|create_webview_window').map((c) => c.args.options);
/** Window operations, as "op label", in the order they were asked for. */
const ops = () => host.calls.filter((c) => c.cmd.startsWith('window|')).map((c) => `${c.cmd.slice(7)} ${c.args.label}`);

describe('window table', () => {
  const below = () => window.screen.height + 100;
  const frameless = { decorations: false, shadow: false, transparent: true };
  test.each([
    ['openLogin', () => openLogin(), { label: 'login', url: '/login', title: '托维', width: 360, height: 510, center: true, resizable: false, fullscreen: false, ...frameless }],
    ['openHome', () => openHome(), { label: 'home', url: '/home', title: 'tovek', width: 1010, height: 750, minWidth: 900, minHeight: 600, center: true, ...frameless }],
    ['openRegister', () => openRegister(), { label: 'register', url: '/register', title: '注册', width: 640, height: 500, center: true, focus: true, resizable: false, ...frameless }],
    ['openAbout', () => openAbout(), { label: 'about', url: '/about', title: '关于tovek', width: 360, height: 510, center: true, focus: true, resizable: false, ...frameless }],
    ['openTrayMenu', () => openTrayMenu(), { label: 'tray_menu', url: '/tray', title: 'tovek', width: 120, height: 160, x: 0, y: 'below', skipTaskbar: true, alwaysOnTop: true, focus: true, center: false, resizable: false, ...frameless }],
    ['openMessageBox', () => openMessageBox(), { label: 'massage-box', url: '/messagebox', title: 'tovek', width: 280, height: 90, x: 0, y: 'below', skipTaskbar: true, alwaysOnTop: true, focus: true, center: false, resizable: false, ...frameless }],
    ['openCommand', () => openCommand(), { label: 'command', url: '/command', title: '命名行模式', width: 800, height: 500, x: 0, y: 'below', alwaysOnTop: true, skipTaskbar: true, resizable: false, ...frameless }],
    ['openChatWindow', () => openChatWindow('42', 'Bob'), { label: 'chat-42', url: '/chat', title: 'Bob', width: 760, height: 800, minWidth: 600, minHeight: 600, center: true, ...frameless }],
    ['openVideoChat', () => openVideoChat('7', true), { label: 'video-chat', url: '/videochat', title: 'tovek', width: 750, height: 600, center: true, focus: true, resizable: false, ...frameless }],
    ['openVideoChat audio only', () => openVideoChat('7', true, true), { label: 'video-chat', url: '/videochat', title: 'tovek', width: 370, height: 600, center: true, focus: true, resizable: false, ...frameless }],
    // An invitation: shown without the keyboard (the user may be typing elsewhere).
    ['openVideoChat for an invitation', () => openVideoChat('7', false), { label: 'video-chat', url: '/videochat', title: 'tovek', width: 750, height: 600, center: true, focus: false, resizable: false, ...frameless }],
    // Made hidden: its page shows it once the picture of the screen is its backdrop.
    ['openScreenshot', () => openScreenshot('chat-7'), { label: 'screenshot', url: '/screenshot', width: 500, height: 500, fullscreen: true, alwaysOnTop: true, transparent: true, focus: true, center: false, resizable: false, shadow: false, visible: false }],
    ['openImageViewer', () => openImageViewer('a.png', 'http://x/a.png'), { label: 'image-viewer', url: '/imageviewer', title: 'tovek', width: 800, height: 650, center: true, focus: true, decorations: false, resizable: false }],
  ] as [string, () => Promise<unknown>, Record<string, unknown>][])('%s', async (_n, open, options) => {
    host.windows = [];
    await open();
    await vi.waitFor(() => expect(created()).toEqual([{ ...options, ...(options.y === 'below' ? { y: below() } : {}) }]));
  });
});

test('an invitation\'s new call window asks for the user\'s attention once it exists; a call placed here takes the focus', async () => {
  host.windows = [];
  await openVideoChat('7', false);
  await vi.waitFor(() => expect(ops()).toEqual(['request_user_attention video-chat']));
  expect(created().map((o) => o.focus)).toEqual([false]);
  host.windows = [];
  await openVideoChat('8', true);
  await vi.waitFor(() => expect(host.windows).toEqual(['video-chat']));
  await drained(); // its creation reported
  expect(ops()).toEqual(['request_user_attention video-chat']);
  expect(created().map((o) => o.focus)).toEqual([false, true]);
});

describe('an existing window is brought forward instead', () => {
  test.each([
    ['openAbout', 'about', () => openAbout(), ['show about', 'unminimize about', 'set_focus about']],
    ['openRegister', 'register', () => openRegister(), ['show register', 'unminimize register', 'set_focus register']],
    ['openChatWindow (the title is ignored)', 'chat-42', () => openChatWindow('42', 'other title'), ['show chat-42', 'unminimize chat-42', 'set_focus chat-42']],
    ['openLogin', 'login', () => openLogin(), ['show login', 'set_focus login']],
    ['openVideoChat placing a call', 'video-chat', () => openVideoChat('7', true, true), ['show video-chat', 'set_focus video-chat']],
    ['openVideoChat for an invitation: the keyboard stays where it is', 'video-chat', () => openVideoChat('7', false, true), ['show video-chat']],
    ['openImageViewer', 'image-viewer', () => openImageViewer('a', 'u'), ['show image-viewer', 'set_focus image-viewer']],
    ['openCommand', 'command', () => openCommand(), ['show command', 'set_focus command', 'unminimize command']],
  ] as [string, string, () => Promise<unknown>, string[]][])('%s', async (_n, label, open, expected) => {
    host.windows = ['home', label];
    await open();
    await vi.waitFor(() => expect(ops()).toEqual(expected));
    expect(created()).toEqual([]);
  });

  test('openScreenshot asks the window there to start, after the hand-over: it shows itself', async () => {
    host.windows = ['home', 'screenshot'];
    setStorage('user42', {});
    let seen: unknown;
    host.on('event|emit_to', () => {
      seen = getStorage('user42');
      return null;
    });
    await openScreenshot('chat-9');
    await vi.waitFor(() => expect(host.callsOf('event|emit_to').map((c) => [c.args.target, c.args.event])).toEqual([['screenshot', 'screenshot-start']]));
    await drained();
    expect(created()).toEqual([]);
    expect(ops()).toEqual([]);
    expect(seen).toEqual({ screenshot: { toUserWindowLabel: 'chat-9' } });
  });

  test('calling openAbout twice leaves one window', async () => {
    await openAbout();
    await vi.waitFor(() => expect(host.windows).toContain('about'));
    await openAbout();
    await drained();
    expect(created()).toHaveLength(1);
    expect(host.windows.filter((l) => l === 'about')).toHaveLength(1);
  });
});

describe('hand-over records', () => {
  test.each([
    ['openVideoChat', () => openVideoChat('7', false), 'video-chat', 'video-chat', { userId: '7', isSender: false, isOnlyAudio: false }],
    ['openScreenshot', () => openScreenshot('chat-9'), 'screenshot', 'screenshot', { toUserWindowLabel: 'chat-9' }],
    ['openImageViewer', () => openImageViewer('pic.png', 'data:image/png;base64,AA'), 'image-viewer', 'image-viewer-url', { fileName: 'pic.png', url: 'data:image/png;base64,AA' }],
  ] as [string, () => Promise<unknown>, string, string, unknown][])('%s writes its record before the window is asked for', async (_n, open, label, subKey, record) => {
    setStorage('user42', { 'user-sets': { msgTone: true } });
    let seenAtCreate: unknown;
    host.on('webview|create_webview_window', () => {
      seenAtCreate = getStorage('user42');
      host.windows.push(label);
    });
    await open();
    expect(seenAtCreate).toEqual({ 'user-sets': { msgTone: true }, [subKey]: record });
  });

  test('a running call keeps its window and record: the opener names its peer', async () => {
    host.windows = ['home', 'video-chat'];
    const running = { userId: '7', isSender: false, isOnlyAudio: true };
    setStorage('user42', { 'video-chat': running });
    expect(await openVideoChat('8', true, false)).toBe('7');
    expect(created()).toEqual([]);
    expect(ops()).toEqual(['show video-chat', 'set_focus video-chat']);
    expect(getStorage('user42')).toEqual({ 'video-chat': running });
  });

  test('a call window whose call is over is waited for; the new call gets a window of its own', async () => {
    host.windows = ['home', 'video-chat'];
    setStorage('user42', { 'video-chat': { userId: '7', isSender: false, isOnlyAudio: false, ended: true } });
    let opened: string | null | undefined;
    const done = openVideoChat('7', false, true).then((r) => (opened = r));
    // It waits for the window to go.
    await vi.waitFor(() => expect(host.listeners('host://destroyed')).not.toHaveLength(0));
    await drained();
    expect([created(), ops(), opened]).toEqual([[], [], undefined]);
    host.windows = ['home'];
    host.emit('host://destroyed', null, 'video-chat');
    await done;
    expect(opened).toBeNull();
    expect(created().map((o) => [o.label, o.width])).toEqual([['video-chat', 370]]);
    expect(getStorage('user42')).toEqual({ 'video-chat': { userId: '7', isSender: false, isOnlyAudio: true } });
  });
});

describe('sign-in and switching user', () => {
  test('openHome sets the tooltip to the user name and closes login once the web view exists', async () => {
    host.windows = ['login'];
    host.on('webview|create_webview_window', (a) => {
      host.windows.push(a.options.label);
    });
    const done = openHome();
    await vi.waitFor(() => expect(host.last('tray|set_tooltip')?.args).toEqual({ rid: 5, tooltip: 'Ann' }));
    // It waits for the web view.
    await vi.waitFor(() => expect(host.listeners('host://webview-created')).not.toHaveLength(0));
    await drained();
    expect(ops()).toEqual([]);
    host.emit('host://webview-created', { label: 'home' }, 'home');
    await done;
    expect(ops()).toEqual(['close login']);
  });

  test('openHome with no user name shows "tovek" in the tooltip', async () => {
    host.session.username = '';
    host.windows = [];
    await openHome();
    await vi.waitFor(() => expect(host.last('tray|set_tooltip')?.args.tooltip).toBe('tovek'));
  });

  test('openLogin closes every other window, hidden ones included, once login exists', async () => {
    host.windows = ['home', 'tray_menu', 'massage-box', 'command', 'chat-1001'];
    await openLogin();
    await vi.waitFor(() => expect(host.windows).toEqual(['login']));
    expect(ops().sort()).toEqual(['close chat-1001', 'close command', 'close home', 'close massage-box', 'close tray_menu']);
    expect(host.last('tray|set_tooltip')!.args).toEqual({ rid: 5, tooltip: 'tovek' });
  });

  test('a refused creation closes nothing', async () => {
    host.windows = ['home'];
    host.on('webview|create_webview_window', () => {
      throw 'refused';
    });
    await openLogin();
    await vi.waitFor(() => expect(host.answered('webview|create_webview_window')).toBe(1));
    await drained();
    expect(ops()).toEqual([]);
  });
});

describe('windows kept hidden by the home page', () => {
  test.each([
    ['openTrayMenu', () => openTrayMenu(), 'tray_menu'],
    ['openMessageBox', () => openMessageBox(), 'massage-box'],
  ] as [string, () => Promise<void>, string][])('%s: hidden after creation, on its blur and on any later creation', async (_n, open, label) => {
    await open();
    await vi.waitFor(() => expect(ops()).toEqual([`hide ${label}`]));
    host.emit('host://blur', null, 'home');
    await drained();
    expect(ops()).toHaveLength(1);
    host.emit('host://blur', null, label);
    await vi.waitFor(() => expect(ops()).toEqual([`hide ${label}`, `hide ${label}`]));
    await openChatWindow('5', 'x');
    await vi.waitFor(() => expect(ops()).toEqual([`hide ${label}`, `hide ${label}`, `hide ${label}`]));
  });

  test('openCommand: created hidden and centred; shown by the next call; hidden again by a new window', async () => {
    await openCommand();
    await vi.waitFor(() => expect(ops()).toEqual(['hide command', 'center command']));
    await openCommand();
    expect(ops().slice(2)).toEqual(['show command', 'set_focus command', 'unminimize command']);
    await openChatWindow('9', 'x');
    await vi.waitFor(() => expect(ops().slice(5)).toEqual(['hide command', 'center command']));
  });
});

test('destroying a chat window created here raises chat-destroyed with its id', async () => {
  await openChatWindow('1001', 'Bob');
  await vi.waitFor(() => expect(host.listeners('host://destroyed')).not.toHaveLength(0));
  host.emit('host://destroyed', null, 'chat-77');
  host.emit('host://destroyed', null, 'chat-1001');
  await vi.waitFor(() => expect(host.callsOf('event|emit')).not.toHaveLength(0));
  await drained();
  expect(host.callsOf('event|emit').map((c) => c.args)).toEqual([{ event: 'chat-destroyed', payload: { fromId: '1001' } }]);
});

test('chat window labels: only label-safe ids name a window, and the id is read back from the label', async () => {
  expect(['42', 'ab_9'].map(chatWindowLabel)).toEqual(['chat-42', 'chat-ab_9']);
  expect(['', '4-2', '../x', 'a b', '4/2', '4:2'].map(chatWindowLabel)).toEqual([null, null, null, null, null, null]);
  expect(['chat-42', 'chat-42-x', 'chat-', 'chat-4/2', 'home', 'chatty-1'].map(fromIdOfChatLabel)).toEqual(['42', '42', null, null, null, null]);
  await openChatWindow('4-2', 'x');
  await openChatWindow('', 'x');
  await drained();
  expect(host.callsOf('webview|create_webview_window')).toEqual([]);
});
