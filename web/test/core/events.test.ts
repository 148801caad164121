import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { installFakeHost } from '../fakeHost';
import type { FakeHost } from '../fakeHost';
import { emitEvent, emitEventTo, listenEvent, listenEventOnce } from '../../core/events';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({ label: 'home', windows: ['home', 'chat-7'] });
});
afterEach(() => host.uninstall());

test('the names and payloads cross the wire as they are; an event without a payload carries null', async () => {
  await emitEvent('chat-read', { fromId: '7' });
  await emitEvent('on-unread-info');
  await emitEventTo('chat-7', 'screenshot_result', '');
  expect(host.callsOf('event|emit').map((c) => c.args)).toEqual([
    { event: 'chat-read', payload: { fromId: '7' } },
    { event: 'on-unread-info', payload: null },
  ]);
  expect(host.callsOf('event|emit_to').map((c) => c.args)).toEqual([{ target: 'chat-7', event: 'screenshot_result', payload: '' }]);
});

test('a listener hears its event (of its window when targeted); a once-listener only the first', async () => {
  const heard: unknown[] = [];
  const once = vi.fn();
  await listenEvent('refresh-chat', (e) => heard.push(e.payload.id));
  await listenEvent('host://focus', () => heard.push('focus'), { target: 'chat-7' });
  await listenEventOnce('tray_shown', (e) => once(e.payload));
  host.emit('refresh-chat', { id: '7' });
  host.emit('host://focus', null, 'home');
  host.emit('host://focus', null, 'chat-7');
  host.emit('tray_shown', true);
  host.emit('tray_shown', false);
  await vi.waitFor(() => expect(heard).toEqual(['7', 'focus']));
  expect(once.mock.calls).toEqual([[true]]);
});
