// The home window's cards outlive a page: a test starts without any, told to no one.
import { vi } from 'vitest';
import { chatCards } from '../pages/chat/list/cards';

/** Empties the window's cards, with the other windows made (a page test's lists are told). The
 * list is told to the other windows after the next frame: that goes now, before the test's host
 * is installed. */
export function emptyChatCards(): void {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  try {
    chatCards.othersMade();
    chatCards.load([], []);
    vi.runAllTimers();
  } finally {
    vi.useRealTimers();
  }
}
