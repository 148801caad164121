import { describe, expect, test, vi } from 'vitest';
import { chatListItem as item } from '../../../test/records';
import { waitFor } from '@testing-library/react';
import { drained, installFakeHost } from '../../../test/fakeHost';
import { ok, serveRoutes } from '../../../test/server';
import { ChatCards, cardAfter, findCard, movedKeys, withCard, withoutCard, type ChatLists } from './cards';

const at = (fromId: string, updateTime: string, extra: Record<string, unknown> = {}) => item(fromId, { updateTime, ...extra });
const ids = (l: ChatLists) => [l.tops.map((c) => c.fromId), l.others.map((c) => c.fromId)];

describe('one card in its place', () => {
  const lists: ChatLists = {
    tops: [at('1', '2026-01-01 09:00:00', { isTop: true })],
    others: [at('2', '2026-01-01 10:00:00'), at('3', '2026-01-01 09:00:00'), at('4', '2026-01-01 08:00:00')],
  };
  test.each([
    ['newest: on top of its section', at('4', '2026-01-01 11:00:00'), [['1'], ['4', '2', '3']]],
    ['as new as another: before it', at('4', '2026-01-01 09:00:00'), [['1'], ['2', '4', '3']]],
    ['new to the list, oldest', at('9', '2026-01-01 07:00:00'), [['1'], ['2', '3', '4', '9']]],
    ['pinned now: into the pinned section', at('3', '2026-01-01 09:30:00', { isTop: true }), [['3', '1'], ['2', '4']]],
    ['unpinned now', at('1', '2026-01-01 09:00:00'), [[], ['2', '1', '3', '4']]],
  ])('%s', (_name, card, order) => {
    const next = withCard(lists, card);
    expect(ids(next)).toEqual(order);
    // The other cards are the same objects: their memoised rows are not drawn again.
    for (const c of [...next.tops, ...next.others]) if (c.fromId !== card.fromId) expect([...lists.tops, ...lists.others]).toContain(c);
  });

  test('a card that is there as it is changes nothing; removing one that is not, neither', () => {
    expect(withCard(lists, { ...lists.others[1] })).toBe(lists);
    expect(withoutCard(lists, '9')).toBe(lists);
    expect(ids(withoutCard(lists, '3'))).toEqual([['1'], ['2', '4']]);
  });

  test('a message: preview, time, one more unread when received; a retraction says nothing', () => {
    const card = at('2', '2026-01-01 10:00:00', { unreadNum: 98 });
    const message = { id: 'm', fromId: '2', msgContent: { type: 'text', content: 'x' }, isShowTime: false, updateTime: '2026-01-01 11:00:00' };
    expect(cardAfter(card, message, true)).toMatchObject({ unreadNum: 99, lastMsgContent: { content: 'x' }, updateTime: '2026-01-01 11:00:00' });
    expect(cardAfter(card, message, false)).toMatchObject({ unreadNum: 98, lastMsgContent: { content: 'x' } });
    expect(cardAfter({ ...card, unreadNum: 'x' as never }, message, true)!.unreadNum).toBe(1);
    expect(cardAfter(card, { ...message, msgContent: { type: 'retraction', content: '' } }, true)).toBeNull();
  });
});

describe('cards that moved', () => {
  test.each([
    ['one moved to the top', ['a', 'b', 'c', 'd'], ['d', 'a', 'b', 'c'], ['d']],
    ['one removed', ['a', 'b', 'c', 'd'], ['a', 'c', 'd'], []],
    ['one added on top', ['a', 'b'], ['x', 'a', 'b'], []],
    ['unchanged', ['a', 'b'], ['a', 'b'], []],
    ['two swapped', ['a', 'b'], ['b', 'a'], ['b']],
    ['reversed', ['a', 'b', 'c'], ['c', 'b', 'a'], ['c', 'b']],
  ])('%s', (_name, before, after, moved) => {
    expect([...movedKeys(before, after)].sort()).toEqual(moved.sort());
  });
});

test('an ask for the unread cards: unanswered until a whole list came, then the unread ones in order, to the asker only', async () => {
  const host = installFakeHost({ label: 'home', windows: ['home', 'massage-box'] });
  try {
    const cards = new ChatCards();
    const answers = () => host.callsOf('event|emit_to').map((c) => [c.args.target, c.args.event, c.args.payload.map((x: { fromId: string }) => x.fromId)]);
    // A card pushed before the list is no list: the list's broadcast, which the asker hears, answers.
    cards.place(item('5', { unreadNum: 1 }));
    cards.answerUnread('massage-box');
    await drained();
    expect(answers()).toEqual([]);
    cards.load([item('1', { isTop: true, unreadNum: 2 }), item('2', { isTop: true })], [item('3'), item('4', { unreadNum: '7' })]);
    cards.answerUnread('massage-box');
    await drained();
    expect(answers()).toEqual([['massage-box', 'chat-unread', ['1', '4']]]);
  } finally {
    host.uninstall();
  }
});

test('work waiting for a drawn list: after the frame of the first load, at once later, or at the latest time without one; cancelled, never', async () => {
  vi.useFakeTimers();
  const host = installFakeHost({ label: 'home', windows: ['home'] });
  try {
    const ran: string[] = [];
    const cards = new ChatCards();
    cards.whenShown(() => ran.push('drawn'), 3000);
    const cancel = cards.whenShown(() => ran.push('cancelled'), 3000);
    cancel();
    cards.place(item('5')); // a card is no list
    await vi.advanceTimersByTimeAsync(500);
    cards.load([], [item('1')]);
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(ran).toEqual(['drawn']);
    cards.whenShown(() => ran.push('later'), 3000);
    expect(ran).toEqual(['drawn', 'later']);
    await vi.advanceTimersByTimeAsync(5000);
    expect(ran).toEqual(['drawn', 'later']);

    const failing = new ChatCards();
    failing.whenShown(() => ran.push('late'), 3000);
    await vi.advanceTimersByTimeAsync(2999);
    expect(ran).not.toContain('late');
    await vi.advanceTimersByTimeAsync(1);
    expect(ran.filter((r) => r === 'late')).toEqual(['late']);
    failing.load([], []);
    await vi.advanceTimersByTimeAsync(100);
    expect(ran.filter((r) => r === 'late')).toEqual(['late']);
  } finally {
    host.uninstall();
    vi.useRealTimers();
  }
});

test('a loaded list is told to the other windows only once they are being made; before that no window could hear it', async () => {
  vi.useFakeTimers();
  const host = installFakeHost({ label: 'home', windows: ['home'] });
  const told = () => host.callsOf('event|emit').filter((c) => c.args.event === 'chat-list').map((c) => c.args.payload.map((x: { fromId: string }) => x.fromId));
  try {
    const cards = new ChatCards();
    cards.load([], [item('1')]);
    await vi.advanceTimersByTimeAsync(100);
    expect(told()).toEqual([]);
    cards.othersMade();
    cards.load([item('2', { isTop: true })], [item('1')]);
    await vi.advanceTimersByTimeAsync(100);
    expect(told()).toEqual([['2', '1']]);
  } finally {
    host.uninstall();
    vi.useRealTimers();
  }
});

test('every conversation read: no card keeps a badge, the others stay the same objects; a card shown otherwise is asked for again only when the list holds it', async () => {
  const host = installFakeHost({ label: 'home', windows: ['home'] });
  const server = serveRoutes(host, { '/v1/api/chat-list/detail/*': (r) => ok(item(r.path.split('/').pop()!, { remark: '新备注' })) });
  try {
    const cards = new ChatCards();
    cards.load([item('1', { isTop: true, unreadNum: 2 })], [item('2'), item('3', { unreadNum: '7' })]);
    const before = cards.get();
    cards.readAll();
    const after = cards.get();
    expect([...after.tops, ...after.others].map((c) => Number(c.unreadNum))).toEqual([0, 0, 0]);
    expect(after.others[0]).toBe(before.others[0]);
    cards.readAll();
    expect(cards.get()).toBe(after);

    cards.refresh('9');
    cards.refresh('2');
    await waitFor(() => expect(findCard(cards.get(), '2')?.remark).toBe('新备注'));
    expect(server.paths()).toEqual(['/v1/api/chat-list/detail/2']);
    expect(findCard(cards.get(), '9')).toBeNull();
  } finally {
    host.uninstall();
  }
});
