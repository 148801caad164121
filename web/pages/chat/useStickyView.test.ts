import { act, renderHook } from '@testing-library/react';
import { describe, expect, test } from 'vitest';
import type { Message } from '../../core/records';
import { useStickyView } from './useStickyView';

const msg = (id: string): Message => ({ id, fromId: '8', msgContent: { type: 'text', content: '' }, isShowTime: false, updateTime: '' });

/** An area 300 px high over rows of 50 px. */
function area(rows: () => number) {
  const el = document.createElement('div');
  let top = 0;
  Object.defineProperty(el, 'clientHeight', { get: () => 300 });
  Object.defineProperty(el, 'scrollHeight', { get: () => rows() * 50 });
  Object.defineProperty(el, 'scrollTop', { get: () => top, set: (v: number) => void (top = Math.max(0, Math.min(v, rows() * 50 - 300))) });
  return el;
}

describe('the view of the newest message', () => {
  test('each change of the list goes to the bottom, except one made to keep the view, which takes the mark', () => {
    const keepPosition = { current: false };
    let list = [msg('1')];
    const { result, rerender } = renderHook(({ messages }) => useStickyView(messages, keepPosition), { initialProps: { messages: list } });
    const el = area(() => list.length);
    act(() => result.current.setArea(el));
    expect(result.current.areaElement).toBe(el);

    list = Array.from({ length: 20 }, (_, i) => msg(String(i)));
    rerender({ messages: list });
    expect(el.scrollTop).toBe(700);
    expect(result.current.atBottom()).toBe(true);

    el.scrollTop = 100;
    result.current.stuck.current = false;
    keepPosition.current = true;
    list = [...list, msg('20')];
    rerender({ messages: list });
    expect([el.scrollTop, keepPosition.current, result.current.atBottom()]).toEqual([100, false, false]);

    list = [...list, msg('21')];
    rerender({ messages: list });
    expect([el.scrollTop, result.current.stuck.current]).toEqual([800, true]);
  });
});
