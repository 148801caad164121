import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createMemoryHistory, type MemoryHistory } from 'history';
import { Router } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import { drained, installFakeHost, type FakeHost, type FakeHttpReply } from '../../test/fakeHost';
import { ok, refused, serveRoutes, type FakeServer } from '../../test/server';
import { isValidShortcut, keyName, sameAccelerator } from '../../core/accelerator';
import { autostartFailed } from './GeneralSet';
import Set from './index';
import { ShortcutInput } from './ShortcutInput';
import { shortcutInUse, shortcutRefused } from './ShortcutSet';
import { saveFailed } from './userSets';
import globalShortcuts from '../../../tests/global-shortcuts.json';

const SETS = {
  sendMsgShortcut: 'Enter',
  bootstrap: false,
  friendMsgNotify: true,
  msgTone: true,
  audioVideoTone: false,
  screenshot: 'Ctrl + Alt + A',
  openUnreadMsg: 'Ctrl + Alt + Q',
  hideOrShowHome: 'Ctrl + Alt + W',
  closeMsgWindow: 'Ctrl + Alt + C',
  command: 'Ctrl + Alt + X',
};

let host: FakeHost;
let history: MemoryHistory;
let server: FakeServer;
/** The bodies of the settings updates the server was sent. */
const updates = () => server.sent('/v1/api/user-set/update');
/** How the server answers an update. */
let answer: (body: { key: string; value: unknown }) => FakeHttpReply;


beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('user7', JSON.stringify({ 'user-sets': SETS, 'user-local-sets': { sendMsgDivHeight: 300 } }));
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  host = installFakeHost({ label: 'home', windows: ['home'], session: { user_id: '7', token: 't7' } });
  answer = () => ok();
  server = serveRoutes(host, { '/v1/api/user-set/update': (r) => answer(r.json) });
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

/** The page's work on what the test did, chained on answers of the fake host, has all run: for a
 * check that something did not happen. */
const settle = () => act(drained);
const stored = () => JSON.parse(localStorage.getItem('user7') ?? '{}')['user-sets'];
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
const option = (name: string) => document.querySelector(`[data-option="${name}"]`)!;
const switchOf = (name: string) => option(name).querySelector<HTMLInputElement>('input[type=checkbox]')!;

async function mount(path: string) {
  history = createMemoryHistory({ initialEntries: [path] });
  const view = render(
    <ToastProvider>
      <Router history={history}>
        <Set />
      </Router>
    </ToastProvider>,
  );
  return view;
}

function click(element: Element) {
  fireEvent.click(element);
}

/** The option of an open drop-down, once it shows. */
const listed = (text: string) =>
  waitFor(() => {
    const found = [...document.querySelectorAll('.option')].find((o) => o.textContent === text);
    expect(found).toBeDefined();
    return found!;
  });

describe('the pane', () => {
  test('opens on "通用", highlighted; an entry click highlights it and shows its page', async () => {
    await mount('/home/set');
    await waitFor(() => expect(document.querySelector('.general-title')?.textContent).toBe('通用'));
    expect(history.location.pathname).toBe('/home/set/general');
    const entries = () => [...document.querySelectorAll('.set-list-item')];
    expect(entries().map((e) => [e.textContent, e.classList.contains('selected')])).toEqual([
      ['通用', true],
      ['快捷键', false],
      ['消息通知', false],
    ]);
    click(entries()[2]);
    await waitFor(() => expect(document.querySelector('.message-notify-set-title')?.textContent).toBe('消息通知'));
    expect(history.location.pathname).toBe('/home/set/message-notify');
    expect(entries().map((e) => e.classList.contains('selected'))).toEqual([false, false, true]);
  });
});

describe('general and notification settings', () => {
  test('the send key goes to the server and to storage; other stored values stay', async () => {
    await mount('/home/set/general');
    await waitFor(() => expect(option('发送消息').querySelector('.selected-value')!.textContent).toBe('Enter'));
    click(option('发送消息').querySelector('.selected-box')!);
    click(await listed('Alt + Enter'));
    await waitFor(() => expect(updates()).toEqual([{ key: 'sendMsgShortcut', value: 'Alt + Enter' }]));
    await waitFor(() => expect(stored()).toEqual({ ...SETS, sendMsgShortcut: 'Alt + Enter' }));
    expect(JSON.parse(localStorage.getItem('user7')!)['user-local-sets']).toEqual({ sendMsgDivHeight: 300 });
  });

  test('each notification switch changes its own key; quick toggles all end up stored', async () => {
    await mount('/home/set/message-notify');
    await waitFor(() => expect(['好友消息', '消息提示音', '音视频提示音'].map((n) => switchOf(n).checked)).toEqual([true, true, false]));
    fireEvent.click(switchOf('消息提示音'));
    fireEvent.click(switchOf('音视频提示音'));
    fireEvent.click(switchOf('好友消息'));
    await waitFor(() => expect(server.answered('/v1/api/user-set/update')).toBe(3));
    expect(updates()).toEqual([
      { key: 'msgTone', value: false },
      { key: 'audioVideoTone', value: true },
      { key: 'friendMsgNotify', value: false },
    ]);
    await waitFor(() => expect(stored()).toEqual({ ...SETS, msgTone: false, audioVideoTone: true, friendMsgNotify: false }));
    expect(['好友消息', '消息提示音', '音视频提示音'].map((n) => switchOf(n).checked)).toEqual([false, false, true]);
  });

  test('with nothing stored every control is empty and the first change stores only its key', async () => {
    localStorage.clear();
    await mount('/home/set/general');
    await waitFor(() => expect(option('发送消息').querySelector('.selected-value')!.textContent).toBe('请选择内容'));
    expect(switchOf('开机自启').checked).toBe(false);
    click(switchOf('开机自启'));
    await waitFor(() => expect(stored()).toEqual({ bootstrap: true }));
  });

  test.each([
    ['a refusal', () => ({ body: { code: 500, msg: '服务器繁忙', data: null } }), '服务器繁忙'],
    ['an HTTP failure', () => ({ status: 502, body: 'bad gateway' }), '服务器返回错误 502'],
  ])('%s of the server puts the switch and storage back and says why', async (_n, reply, reason) => {
    answer = reply;
    await mount('/home/set/message-notify');
    await waitFor(() => expect(switchOf('好友消息').checked).toBe(true));
    click(switchOf('好友消息'));
    await waitFor(() => expect(toasts()).toEqual([saveFailed(reason)]));
    expect(updates()).toEqual([{ key: 'friendMsgNotify', value: false }]);
    expect(switchOf('好友消息').checked).toBe(true);
    expect(stored()).toEqual(SETS);
  });
});

describe('开机自启', () => {
  test('on registers the start-up entry and stores true; off removes it and stores false', async () => {
    await mount('/home/set/general');
    await waitFor(() => expect(option('发送消息').querySelector('.selected-value')!.textContent).toBe('Enter'));
    click(switchOf('开机自启'));
    await waitFor(() => expect(stored().bootstrap).toBe(true));
    expect(host.calls.filter((c) => c.cmd.startsWith('autostart|')).map((c) => c.cmd)).toEqual(['autostart|enable']);
    expect([switchOf('开机自启').checked, stored().bootstrap, updates()]).toEqual([true, true, [{ key: 'bootstrap', value: true }]]);
    click(switchOf('开机自启'));
    await waitFor(() => expect(stored().bootstrap).toBe(false));
    expect(host.calls.filter((c) => c.cmd.startsWith('autostart|')).map((c) => c.cmd)).toEqual(['autostart|enable', 'autostart|disable']);
    expect([switchOf('开机自启').checked, stored().bootstrap, updates().at(-1)]).toEqual([false, false, { key: 'bootstrap', value: false }]);
    await settle();
    expect(toasts()).toEqual([]);
  });

  test('a refused registration puts the switch back, saves nothing and says why', async () => {
    host.on('autostart|enable', () => {
      throw 'failed to create /x/autostart';
    });
    await mount('/home/set/general');
    await waitFor(() => expect(option('发送消息').querySelector('.selected-value')!.textContent).toBe('Enter'));
    click(switchOf('开机自启'));
    await waitFor(() => expect(toasts()).toEqual([autostartFailed('无法写入文件')]));
    expect([switchOf('开机自启').checked, stored().bootstrap, updates()]).toEqual([false, false, []]);
  });

  test('a setting the server refuses takes the new entry back with the switch', async () => {
    answer = () => refused(400, '参数错误');
    await mount('/home/set/general');
    await waitFor(() => expect(option('发送消息').querySelector('.selected-value')!.textContent).toBe('Enter'));
    click(switchOf('开机自启'));
    await waitFor(() => expect(host.calls.filter((c) => c.cmd.startsWith('autostart|')).map((c) => c.cmd)).toEqual(['autostart|enable', 'autostart|disable']));
    await waitFor(() => expect(toasts()).toEqual([saveFailed('参数错误')]));
    expect([switchOf('开机自启').checked, stored().bootstrap]).toEqual([false, false]);
  });

  test.each([
    ['already gone: turned off all the same', false, false, []],
    ['still there: the switch stays on', true, true, [autostartFailed('没有写入权限')]],
  ])('off when the removal fails, the entry %s', async (_n, stillThere, on, expected) => {
    localStorage.setItem('user7', JSON.stringify({ 'user-sets': { ...SETS, bootstrap: true } }));
    host.on('autostart|disable', () => {
      throw 'failed to remove x: Permission denied';
    });
    host.on('autostart|is_enabled', () => stillThere);
    await mount('/home/set/general');
    await waitFor(() => expect(switchOf('开机自启').checked).toBe(true));
    click(switchOf('开机自启'));
    await waitFor(() => expect(host.answered('autostart|is_enabled')).toBe(1));
    await settle();
    expect([switchOf('开机自启').checked, stored().bootstrap, toasts()]).toEqual([on, on, expected]);
  });
});

describe('accelerator texts', () => {
  test.each([
    ['Ctrl + Shift + A', true],
    ['Ctrl + Ctrl + A', true],
    ['F12', true],
    ['F1', true],
    ['Command + F5', true],
    ['Alt + ArrowUp', true],
    ['Shift+Space', true],
    ['', false],
    ['A', false],
    ['Enter', false],
    ['ctrl + a', false],
    ['Ctrl + F13', false],
    ['Ctrl + Alt', false],
    ['A + Ctrl', false],
    ['Ctrl + A + B', false],
    ['Shift + !', false],
    ['Ctrl + Meta + A', false],
  ])('isValidShortcut(%j) is %s', (text, valid) => {
    expect(isValidShortcut(text)).toBe(valid);
  });

  // The host's test reads the same cases: a combination this page lets the user set is one the
  // host binds (F12 alone included).
  test.each(globalShortcuts.cases)('the page takes $text: $page (the host binds it: $host)', ({ text, page, host: bound }) => {
    expect(isValidShortcut(text)).toBe(page);
    if (page) expect(bound).toBe(true);
  });

  test('key names', () => {
    expect([' ', 'Control', 'Meta', 'a', 'Shift', 'Alt', 'ArrowUp', 'F5', '!'].map(keyName)).toEqual([
      'Space', 'Ctrl', 'Command', 'A', 'Shift', 'Alt', 'ArrowUp', 'F5', '!',
    ]);
  });

  test.each([
    ['Ctrl + Alt + A', 'Alt+Control+a', true],
    ['Command + F5', 'Super + F5', true],
    ['Ctrl + Alt + A', 'Ctrl + Alt + B', false],
    ['Ctrl + A', 'Ctrl + Shift + A', false],
    ['', '', false],
  ])('sameAccelerator(%j, %j) is %s', (a, b, same) => {
    expect(sameAccelerator(a, b)).toBe(same);
  });
});

describe('the shortcut field', () => {
  let reported: string[];
  let taken: boolean;
  function field(value: string) {
    reported = [];
    taken = true;
    render(
      <>
        <ShortcutInput
          value={value}
          onChange={(t) => {
            reported.push(t);
            return taken;
          }}
        />
        <button id="elsewhere" />
      </>,
    );
    return document.querySelector('.shortcut-input-container')!;
  }
  const shown = () => {
    const box = document.querySelector('.shortcut-input-container')!;
    return box.querySelector('input')?.value ?? box.textContent;
  };
  async function record(keys: string[]) {
    click(document.querySelector('.shortcut-input-container')!);
    await waitFor(() => expect(document.activeElement).toBe(document.querySelector('.shortcut-input-container input')));
    for (const key of keys) {
      fireEvent.keyDown(document.activeElement!, { key });
      fireEvent.keyUp(document.activeElement!, { key });
    }
  }
  const leave = () => fireEvent.blur(document.querySelector('.shortcut-input-container input')!);

  test('shows its value, or the hint; recording shows the keys pressed so far', async () => {
    const box = field('');
    expect(box.textContent).toBe('点击设置快捷键');
    await record(['Control', 'Shift']);
    expect(box.classList.contains('edit')).toBe(true);
    await waitFor(() => expect(shown()).toBe('Ctrl + Shift'));
  });

  test.each([
    ['Control, Shift, A', ['Control', 'Shift', 'a'], 'Ctrl + Shift + A'],
    ['the Windows key, F5', ['Meta', 'F5'], 'Command + F5'],
    ['a repeated key keeps its place', ['Control', 'Alt', 'Control', 'k'], 'Ctrl + Alt + K'],
    ['F9 alone', ['F9'], 'F9'],
  ])('%s is reported', async (_n, keys, text) => {
    field('Ctrl + Alt + W');
    await record(keys);
    leave();
    await waitFor(() => expect(reported).toEqual([text]));
    expect(shown()).toBe(text + '');
  });

  test.each([
    ['A, then Control', ['a', 'Control']],
    ['only Alt', ['Alt']],
    ['Shift with 1', ['Shift', '!']],
    ['Control, A, then B', ['Control', 'a', 'b']],
    ['a key without a modifier', ['k']],
    ['nothing', []],
  ])('%s is refused: the field shows its value again', async (_n, keys) => {
    field('Ctrl + Alt + W');
    await record(keys);
    leave();
    await waitFor(() => expect(shown()).toBe('Ctrl + Alt + W'));
    await settle();
    expect(reported).toEqual([]);
  });

  test('a combination the owner does not take gives way to the value again', async () => {
    field('Ctrl + Alt + W');
    taken = false;
    await record(['Control', 'Alt', 'k']);
    leave();
    await waitFor(() => expect(reported).toEqual(['Ctrl + Alt + K']));
    await waitFor(() => expect(shown()).toBe('Ctrl + Alt + W'));
  });

  test('a key pressed while recording does nothing else: Escape does not reach the page', async () => {
    field('');
    const seen = vi.fn();
    document.addEventListener('keydown', seen);
    await record(['Escape']);
    await settle();
    document.removeEventListener('keydown', seen);
    expect(seen).not.toHaveBeenCalled();
  });

  test('× while recording ends it and shows the saved value; nothing is reported', async () => {
    field('Ctrl + Alt + W');
    await record(['Control', 'b']);
    const x = document.querySelector('.shortcut-input-clear')!;
    expect(fireEvent.mouseDown(x)).toBe(false); // the input keeps the focus
    click(x);
    await waitFor(() => expect(document.querySelector('.shortcut-input-container')!.classList.contains('edit')).toBe(false));
    expect(shown()).toBe('Ctrl + Alt + W');
    // Keys pressed now are not recorded.
    fireEvent.keyDown(document.body, { key: 'F2' });
    await settle();
    expect(reported).toEqual([]);
  });

  test('× while idle reports "" and starts recording', async () => {
    field('Ctrl + Alt + W');
    click(document.querySelector('.shortcut-input-clear')!);
    await waitFor(() => expect(reported).toEqual(['']));
    expect(document.querySelector('.shortcut-input-container')!.classList.contains('edit')).toBe(true);
  });
});

describe('shortcut settings', () => {
  const shortcutCalls = () =>
    host.calls.filter((c) => c.cmd.startsWith('global-shortcut|')).map((c) => (c.args.shortcuts ? [c.cmd.split('|')[1], c.args.shortcuts[0]] : [c.cmd.split('|')[1]]));
  // While a field records, the program's shortcuts let their keys through.
  const recorded = [['suspend'], ['resume']];
  const fieldOf = (row: string) => option(row).querySelector('.shortcut-input-container')!;
  /** The shortcut page, its stored accelerators shown. */
  async function mountShortcuts() {
    await mount('/home/set/shortcut');
    await waitFor(() => expect(fieldOf('截图').textContent).toBe('Ctrl + Alt + A'));
  }
  /** Records the keys in a row's field and leaves it. */
  async function commit(row: string, keys: string[]) {
    click(fieldOf(row));
    await waitFor(() => expect(document.activeElement).toBe(fieldOf(row).querySelector('input')));
    for (const key of keys) fireEvent.keyDown(document.activeElement!, { key });
    fireEvent.blur(fieldOf(row).querySelector('input')!);
  }

  test('the rows in their order, each showing its stored accelerator', async () => {
    await mountShortcuts();
    const rows = [...document.querySelectorAll('.set-item-option')].map((r) => [r.getAttribute('data-option'), r.querySelector('.shortcut-input-text')?.textContent]);
    expect(rows).toEqual([
      ['截图', 'Ctrl + Alt + A'],
      ['打开未读会话', 'Ctrl + Alt + Q'],
      ['隐藏/显示主面板', 'Ctrl + Alt + W'],
      ['关闭会话窗口', 'Ctrl + Alt + C'],
      ['命令行模式', 'Ctrl + Alt + X'],
    ]);
  });

  test('a new combination is re-bound (old released first), then saved; its press raises the event', async () => {
    await mountShortcuts();
    await commit('隐藏/显示主面板', ['Control', 'Alt', 'k']);
    await waitFor(() => expect(stored().hideOrShowHome).toBe('Ctrl + Alt + K'));
    expect(shortcutCalls()).toEqual([...recorded, ['unregister', 'Ctrl + Alt + W'], ['register', 'Ctrl + Alt + K']]);
    expect(updates()).toEqual([{ key: 'hideOrShowHome', value: 'Ctrl + Alt + K' }]);
    const press = { shortcut: 'Ctrl + Alt + K', id: 1, state: 'Pressed' };
    host.post(host.last('global-shortcut|register')!.args.handler, press);
    await waitFor(() => expect(host.callsOf('event|emit').map((c) => c.args)).toEqual([{ event: 'hideOrShowHome', payload: press }]));
  });

  // However the field is left without a combination, the program's shortcuts come back.
  test.each([
    ['×', ['Control', 'Alt'], (row: string) => click(fieldOf(row).querySelector('.shortcut-input-clear')!)],
    ['modifiers only', ['Control', 'Shift'], (row: string) => fireEvent.blur(fieldOf(row).querySelector('input')!)],
    ['nothing pressed', [], (row: string) => fireEvent.blur(fieldOf(row).querySelector('input')!)],
  ] as [string, string[], (row: string) => unknown][])('left by %s: the shortcuts are let go, then taken back; nothing is saved', async (_n, keys, leave) => {
    await mountShortcuts();
    click(fieldOf('截图'));
    await waitFor(() => expect(document.activeElement).toBe(fieldOf('截图').querySelector('input')));
    for (const key of keys) fireEvent.keyDown(document.activeElement!, { key });
    await waitFor(() => expect(shortcutCalls()).toEqual([['suspend']]));
    leave('截图');
    await waitFor(() => expect(shortcutCalls()).toEqual(recorded));
    expect(fieldOf('截图').classList.contains('edit')).toBe(false);
    await settle();
    expect([updates(), stored()]).toEqual([[], SETS]);
    expect(fieldOf('截图').textContent).toBe('Ctrl + Alt + A');
  });

  test('the same combination again is released and registered again', async () => {
    await mountShortcuts();
    await commit('截图', ['Control', 'Alt', 'a']);
    await waitFor(() => expect(shortcutCalls()).toEqual([...recorded, ['unregister', 'Ctrl + Alt + A'], ['register', 'Ctrl + Alt + A']]));
    await settle();
    expect(toasts()).toEqual([]);
  });

  test('× of a set shortcut releases it, registers nothing and stores ""', async () => {
    await mountShortcuts();
    click(fieldOf('命令行模式').querySelector('.shortcut-input-clear')!);
    await waitFor(() => expect(stored().command).toBe(''));
    // The field goes on recording, with the program's shortcuts let go.
    expect(shortcutCalls()).toEqual([['suspend'], ['unregister', 'Ctrl + Alt + X']]);
    expect(updates()).toEqual([{ key: 'command', value: '' }]);
  });

  test('a combination another setting has is refused before the host is asked', async () => {
    await mountShortcuts();
    await commit('命令行模式', ['Alt', 'Control', 'q']);
    await waitFor(() => expect(toasts()).toEqual([shortcutInUse('Alt + Ctrl + Q', '打开未读会话')]));
    await waitFor(() => expect(shortcutCalls()).toEqual(recorded));
    await settle();
    expect([shortcutCalls(), updates(), stored()]).toEqual([recorded, [], SETS]);
    expect(fieldOf('命令行模式').textContent).toBe('Ctrl + Alt + X');
  });

  test('a combination the host refuses is reported and not saved; the old one is bound again', async () => {
    host.on('global-shortcut|register', ({ shortcuts }) => {
      if (shortcuts[0] === 'Ctrl + Alt + K') throw 'HotKey already registerd: Ctrl + Alt + K';
    });
    await mountShortcuts();
    await commit('隐藏/显示主面板', ['Control', 'Alt', 'k']);
    await waitFor(() => expect(toasts()).toEqual([shortcutRefused('Ctrl + Alt + K', '已被其他程序占用')]));
    await waitFor(() =>
      expect(shortcutCalls()).toEqual([...recorded, ['unregister', 'Ctrl + Alt + W'], ['register', 'Ctrl + Alt + K'], ['register', 'Ctrl + Alt + W']]),
    );
    await settle();
    expect([updates(), stored()]).toEqual([[], SETS]);
    expect(fieldOf('隐藏/显示主面板').textContent).toBe('Ctrl + Alt + W');
  });

  test('a change the server refuses goes back to the old binding and value', async () => {
    answer = () => refused(500, '服务器繁忙');
    await mountShortcuts();
    await commit('截图', ['Control', 'Shift', 's']);
    await waitFor(() => expect(toasts()).toEqual([saveFailed('服务器繁忙')]));
    await waitFor(() =>
      expect(shortcutCalls()).toEqual([
        ...recorded,
        ['unregister', 'Ctrl + Alt + A'],
        ['register', 'Ctrl + Shift + S'],
        ['unregister', 'Ctrl + Shift + S'],
        ['register', 'Ctrl + Alt + A'],
      ]),
    );
    expect(stored()).toEqual(SETS);
    expect(fieldOf('截图').textContent).toBe('Ctrl + Alt + A');
  });
});
