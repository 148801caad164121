// Type checks of the events' map, run by the type check of the build (`tsc`): each marked line
// must fail it, or the build fails.
import { emitEvent, emitEventTo, listenEvent } from '../../core/events';

export function refusedByTheTypeCheck() {
  // @ts-expect-error an event no window knows
  void emitEvent('on-receive-message', {});
  // @ts-expect-error the payload of another event
  void emitEvent('chat-read', { id: '7' });
  // @ts-expect-error a payload is required
  void emitEvent('chat-card');
  // @ts-expect-error an object where the picture's address (a text) is expected
  void emitEventTo('chat-7', 'screenshot_result', { path: '' });
  // @ts-expect-error the handler reads a field the payload does not have
  void listenEvent('refresh-chat', (e) => e.payload.fromId);
}
