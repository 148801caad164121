import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, test } from 'vitest';
import { ToastProvider } from '../../components';
import type { Message } from '../../core/records';
import { WS_CONNECTED_EVENT } from '../../core/ws';
import { fakeHostPerTest } from '../../test/hostPerTest';
import { ok, refused, serveRoutes, type FakeServer, type Route } from '../../test/server';
import { HELD_MAX, PAGE_SIZE } from './conversation';
import { FIRST_INDEX, useHistoryPaging } from './useHistoryPaging';

const msg = (id: number): Message => ({ id: String(id), fromId: '8', msgContent: { type: 'text', content: 'm' + id }, isShowTime: false, updateTime: '' });
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => msg(from + i));

const host = fakeHostPerTest();
/** The conversation on the server, oldest first. */
let stored: Message[];
const RECORD = '/v1/api/message/record';
let server: FakeServer;
/** The index of each page asked for. */
const asked = () => server.sent(RECORD).map((b) => b.index);
/** A page of the stored conversation, counted from its newest message. */
const pageOfStored: Route = ({ json: { index, num } }) => {
  const end = Math.max(0, stored.length - index);
  return ok(stored.slice(Math.max(0, end - num), end));
};

beforeEach(() => {
  stored = [];
  server = serveRoutes(host(), { [RECORD]: pageOfStored });
});

function mount() {
  const peer = { current: '8' };
  const generation = { current: 1 };
  const hook = renderHook(({ reselected }) => useHistoryPaging(peer, generation, reselected), {
    initialProps: { reselected: 0 },
    wrapper: ToastProvider,
  });
  return { ...hook, peer, generation };
}

const ids = (list: Message[]) => list.map((m) => Number(m.id));
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

describe('history paging', () => {
  test('the newest page first, older ones from the top holding the view, until the oldest came', async () => {
    stored = range(1, 25);
    const { result } = mount();
    act(() => result.current.restart());
    await waitFor(() => expect(ids(result.current.messages)).toEqual(range(6, 25).map((m) => Number(m.id))));
    expect(result.current.keepPosition.current).toBe(false); // the first page goes to the bottom
    expect(result.current.firstIndex).toBe(FIRST_INDEX - PAGE_SIZE);

    act(() => result.current.scrolledToTop());
    act(() => result.current.scrolledToTop()); // one page at a time
    await waitFor(() => expect(result.current.messages).toHaveLength(25));
    expect(result.current.keepPosition.current).toBe(true);
    expect(result.current.firstIndex).toBe(FIRST_INDEX - 25);
    expect(result.current.hasAll()).toBe(false);

    result.current.keepPosition.current = false; // as the list's next drawing takes it
    act(() => result.current.scrolledToTop());
    await waitFor(() => expect(result.current.hasAll()).toBe(true));
    act(() => result.current.scrolledToTop());
    expect(asked()).toEqual([0, 20, 40]);
  });

  test('a page for a conversation no longer shown is dropped; a restart holds nothing of the one before', async () => {
    stored = range(1, 5);
    const { result, generation } = mount();
    act(() => result.current.restart());
    generation.current++;
    await waitFor(() => expect(asked()).toEqual([0]));
    await act(() => new Promise((r) => setTimeout(r, 20))); // the reply's way back through the page
    expect(result.current.messages).toEqual([]);
  });

  test('at the newest, a long history keeps its newest messages and pages in again behind them', async () => {
    stored = range(1, HELD_MAX + 2 * PAGE_SIZE);
    const { result } = mount();
    act(() => result.current.restart());
    await waitFor(() => expect(result.current.messages).toHaveLength(PAGE_SIZE));
    for (let n = 2; n <= (HELD_MAX + 2 * PAGE_SIZE) / PAGE_SIZE; n++) {
      result.current.keepPosition.current = false;
      act(() => result.current.scrolledToTop());
      await waitFor(() => expect(result.current.messages).toHaveLength(n * PAGE_SIZE));
    }
    const before = result.current.firstIndex;
    act(() => result.current.dropFarHistory());
    expect(ids(result.current.messages)).toEqual(range(2 * PAGE_SIZE + 1, HELD_MAX + 2 * PAGE_SIZE).map((m) => Number(m.id)));
    expect(result.current.firstIndex).toBe(before + 2 * PAGE_SIZE);

    result.current.keepPosition.current = false;
    act(() => result.current.scrolledToTop());
    await waitFor(() => expect(result.current.messages).toHaveLength(HELD_MAX + PAGE_SIZE));
    expect(asked().at(-1)).toBe(HELD_MAX);
    expect(result.current.messages[0].id).toBe(String(PAGE_SIZE + 1));
  });

  test('a failed newest page says so and is asked for again when chosen again, when the push connection is back, and on retry', async () => {
    server.routes[RECORD] = () => ({ status: 500, body: 'down' });
    const { result, rerender } = mount();
    act(() => result.current.restart());
    await waitFor(() => expect(result.current.failed).toBe(true));
    expect(toasts()).toEqual(['消息记录加载失败：服务器返回错误 500']);

    rerender({ reselected: 1 });
    await waitFor(() => expect(asked()).toEqual([0, 0]));
    act(() => host().emit(WS_CONNECTED_EVENT));
    await waitFor(() => expect(asked()).toEqual([0, 0, 0]));

    server.routes[RECORD] = () => refused(400, '不许看');
    act(() => result.current.retry());
    await waitFor(() => expect(toasts()).toContain('消息记录加载失败：不许看'));
    expect(asked()).toEqual([0, 0, 0, 0]);

    stored = range(1, 3);
    server.routes[RECORD] = pageOfStored;
    act(() => result.current.retry());
    await waitFor(() => expect(result.current.failed).toBe(false));
    expect(ids(result.current.messages)).toEqual([1, 2, 3]);
    // Loaded: neither a new choice nor the connection asks again.
    rerender({ reselected: 2 });
    act(() => host().emit(WS_CONNECTED_EVENT));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(asked()).toHaveLength(5);
  });
});
