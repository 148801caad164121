import { act, renderHook, waitFor } from '@testing-library/react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import type { Message } from '../../core/records';
import type { FakeHttpReply } from '../../test/fakeHost';
import { fakeHostPerTest } from '../../test/hostPerTest';
import { ok, refused, serveRoutes, type FakeServer } from '../../test/server';
import { MENU_OPTIONS, type MenuKey } from './conversation';
import { useMessageMenu } from './useMessageMenu';

const OWN = '7';
const msg = (id: string, fromId: string, type: string): Message => ({ id, fromId, msgContent: { type, content: 'text of ' + id }, isShowTime: false, updateTime: '' });

const host = fakeHostPerTest();
const RETRACTION = '/v1/api/message/retraction';
let server: FakeServer;

beforeEach(() => {
  server = serveRoutes(host(), { [RETRACTION]: () => ok() });
});

function mount() {
  const actions = { retracted: vi.fn((_id: string) => {}), voiceToText: vi.fn((_m: Message) => {}) };
  const hook = renderHook(() => useMessageMenu({ current: OWN }, actions), { wrapper: ToastProvider });
  const preventDefault = vi.fn();
  const open = (message: Message) =>
    act(() => hook.result.current.openMenu({ preventDefault, clientX: 3, clientY: 4 } as unknown as ReactMouseEvent, message));
  const choose = (key: MenuKey) => act(() => hook.result.current.choose(MENU_OPTIONS.find((o) => o.key === key)!));
  return { ...hook, actions, open, choose, preventDefault };
}

const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

describe('the message menu', () => {
  test('opens at the pointer with the options of the message; a retraction line opens none and leaves the last choice', () => {
    const { result, open, choose, actions, preventDefault } = mount();
    open(msg('1', OWN, 'voice'));
    expect(result.current.menuAt).toEqual({ x: 3, y: 4 });
    expect(result.current.hidden).toEqual(['', 'copy']);
    open(msg('2', '8', 'text'));
    expect(result.current.hidden).toEqual(['', 'retraction', 'voiceToText']);
    open(msg('3', OWN, 'retraction'));
    expect(preventDefault).toHaveBeenCalledTimes(3); // the page's own menu never opens
    expect(result.current.hidden).toEqual(['', 'retraction', 'voiceToText']);
    choose('voiceToText');
    expect(actions.voiceToText.mock.calls.map(([m]) => m.id)).toEqual(['2']);
  });

  test.each<[string, () => FakeHttpReply, string[], string[]]>([
    ['taken', () => ok(), ['1'], []],
    ['refused with a reason', () => refused(400, '超过两分钟'), [], ['超过两分钟']],
    ['refused without one', () => refused(400, ''), [], ['撤回失败']],
    ['failed', () => ({ status: 500, body: '' }), [], ['撤回失败：服务器返回错误 500']],
  ])('a retraction %s', async (_, reply, retracted, told) => {
    server.routes[RETRACTION] = reply;
    const { open, choose, actions } = mount();
    open(msg('1', OWN, 'text'));
    choose('retraction');
    await waitFor(() => expect(server.sent(RETRACTION)).toEqual([{ msgId: '1' }]));
    await waitFor(() => expect([actions.retracted.mock.calls.map(([id]) => id), toasts()]).toEqual([retracted, told]));
  });

  test('copy: the page clipboard, else the host one, else it says so', async () => {
    const writeText = vi.fn((_text: string) => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    const { open, choose } = mount();
    open(msg('1', '8', 'text'));
    choose('copy');
    await waitFor(() => expect(writeText).toHaveBeenCalledWith('text of 1'));

    writeText.mockImplementation(() => Promise.reject(new Error('denied')));
    choose('copy');
    await waitFor(() => expect(host().callsOf('clipboard-manager|write_text').map((c) => c.args)).toEqual([{ text: 'text of 1' }]));
    expect(toasts()).toEqual([]);

    host().on('clipboard-manager|write_text', () => Promise.reject(new Error('no clipboard')));
    choose('copy');
    await waitFor(() => expect(toasts()).toEqual(['复制失败']));
  });
});
