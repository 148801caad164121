import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { drained, installFakeHost } from '../fakeHost';
import type { FakeHost } from '../fakeHost';
import { bindShortcut, rebindShortcut } from '../../core/shortcut';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({ label: 'home', windows: ['home'] });
});
afterEach(() => host.uninstall());

const shortcutCalls = () => host.calls.filter((c) => c.cmd.startsWith('global-shortcut|')).map((c) => [c.cmd, c.args.shortcuts]);
const emitted = () => host.callsOf('event|emit').map((c) => c.args);

test.each([[''], [null], [undefined]])('an empty accelerator (%s) binds nothing', (accelerator) => {
  bindShortcut(accelerator, 'openUnreadMsg');
  expect(host.calls).toEqual([]);
});

test('a press raises the event in every window once; the release raises nothing', async () => {
  bindShortcut('Ctrl + Alt + A', 'screenshot');
  expect(shortcutCalls()).toEqual([['global-shortcut|register', ['Ctrl + Alt + A']]]);
  const channel = host.last('global-shortcut|register')!.args.handler;
  const press = { shortcut: 'Ctrl + Alt + A', id: 3, state: 'Pressed' };
  host.post(channel, press);
  host.post(channel, { ...press, state: 'Released' });
  await vi.waitFor(() => expect(emitted()).toHaveLength(1));
  await drained();
  expect(emitted()).toEqual([{ event: 'screenshot', payload: press }]);
});

test('each binding has a channel of its own', async () => {
  bindShortcut('Ctrl + 1', 'command');
  bindShortcut('Ctrl + 2', 'hideOrShowHome');
  const [a, b] = host.callsOf('global-shortcut|register').map((c) => c.args.handler.__channel);
  expect(a).not.toBe(b);
  host.post({ __channel: b }, { shortcut: 'Ctrl + 2', id: 2, state: 'Pressed' });
  await vi.waitFor(() => expect(emitted().map((e) => e.event)).toEqual(['hideOrShowHome']));
});

test('a refused accelerator is ignored without an unhandled rejection', async () => {
  host.on('global-shortcut|register', () => {
    throw 'HotKey already registerd: Ctrl+A';
  });
  bindShortcut('Ctrl + A', 'command');
  // An unhandled rejection would fail the run once the refusal has been taken.
  await vi.waitFor(() => expect(host.answered('global-shortcut|register')).toBe(1));
  await drained();
  expect(host.callsOf('global-shortcut|register')).toHaveLength(1);
});

test.each([
  ['old and new', 'Ctrl + 1', 'Ctrl + 2', [['global-shortcut|unregister', ['Ctrl + 1']], ['global-shortcut|register', ['Ctrl + 2']]]],
  ['the same again', 'Ctrl + 1', 'Ctrl + 1', [['global-shortcut|unregister', ['Ctrl + 1']], ['global-shortcut|register', ['Ctrl + 1']]]],
  ['from empty', '', 'Ctrl + 2', [['global-shortcut|register', ['Ctrl + 2']]]],
  ['to empty', 'Ctrl + 1', '', [['global-shortcut|unregister', ['Ctrl + 1']]]],
  ['both empty', '', '', []],
])('rebindShortcut %s', async (_n, before, after, calls) => {
  await rebindShortcut(before, after, 'closeMsgWindow');
  expect(shortcutCalls()).toEqual(calls);
});

test('rebindShortcut asks for the new accelerator only once the old one is released', async () => {
  host.hold('global-shortcut|unregister');
  let done = false;
  const rebinding = rebindShortcut('Ctrl + 1', 'Ctrl + 2', 'closeMsgWindow').then(() => (done = true));
  await vi.waitFor(() => expect(host.callsOf('global-shortcut|unregister')).toHaveLength(1));
  await drained();
  expect(host.callsOf('global-shortcut|register')).toHaveLength(0);
  host.last('global-shortcut|unregister')!.resolve();
  await rebinding;
  expect(done).toBe(true);
  // The new binding raises the setting's event.
  const press = { shortcut: 'Ctrl + 2', id: 1, state: 'Pressed' };
  host.post(host.last('global-shortcut|register')!.args.handler, press);
  await vi.waitFor(() => expect(emitted()).toEqual([{ event: 'closeMsgWindow', payload: press }]));
});

test('a refused new accelerator rejects with the host\'s text and binds the old one again', async () => {
  host.on('global-shortcut|register', ({ shortcuts }) => {
    if (shortcuts[0] === 'Ctrl + 2') throw 'HotKey already registerd: Ctrl + 2';
  });
  await expect(rebindShortcut('Ctrl + 1', 'Ctrl + 2', 'hideOrShowHome')).rejects.toBe('HotKey already registerd: Ctrl + 2');
  expect(shortcutCalls()).toEqual([
    ['global-shortcut|unregister', ['Ctrl + 1']],
    ['global-shortcut|register', ['Ctrl + 2']],
    ['global-shortcut|register', ['Ctrl + 1']],
  ]);
  const press = { shortcut: 'Ctrl + 1', id: 1, state: 'Pressed' };
  host.post(host.last('global-shortcut|register')!.args.handler, press);
  await vi.waitFor(() => expect(emitted()).toEqual([{ event: 'hideOrShowHome', payload: press }]));
});

test('an old accelerator the host cannot read does not stop the new one', async () => {
  host.on('global-shortcut|unregister', () => {
    throw 'unknown key: Ä';
  });
  await rebindShortcut('Ctrl + Ä', 'Ctrl + 2', 'command');
  expect(shortcutCalls()).toEqual([
    ['global-shortcut|unregister', ['Ctrl + Ä']],
    ['global-shortcut|register', ['Ctrl + 2']],
  ]);
});
