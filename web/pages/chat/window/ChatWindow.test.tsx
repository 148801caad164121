import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { Provider } from 'react-redux';
import { ToastProvider } from '../../../components';
import type { ChatListItem } from '../../../core/records';
import { createAppStore } from '../../../core/store';
import { drained, installFakeHost, type FakeHost, type FakeHttpReply } from '../../../test/fakeHost';
import { ok, refused, serveRoutes, type FakeServer } from '../../../test/server';

vi.mock('../ChatContent', () => ({
  ChatContent: ({ userInfo }: { userInfo: ChatListItem }) => <div className="pane" data-from={userInfo.fromId} data-name={userInfo.name} />,
}));
const { default: ChatWindow } = await import('./ChatWindow');

let host: FakeHost;
let server: FakeServer;
let reply: FakeHttpReply;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  host = installFakeHost({ label: 'chat-42', windows: ['home', 'chat-42'] });
  reply = ok({ id: 'c', fromId: '42', name: '鲍勃', remark: '', portrait: '', updateTime: '', lastMsgContent: null, unreadNum: 0, isTop: false });
  server = serveRoutes(host, {}, { otherwise: () => reply });
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

async function mount() {
  const view = render(
    <Provider store={createAppStore()}>
      <ToastProvider>
        <ChatWindow />
      </ToastProvider>
    </Provider>,
  );
  // The peer's record is asked for at once; what the window draws with it follows its answer.
  await waitFor(() => expect(server.answered('/v1/api/chat-list/detail/42')).toBe(1));
  return view;
}

test('the label names the peer: its full record is loaded and shown in the pane', async () => {
  const view = await mount();
  await waitFor(() => expect((view.container.querySelector('.pane') as HTMLElement | null)?.dataset).toMatchObject({ from: '42', name: '鲍勃' }));
  expect(server.paths()).toEqual(['/v1/api/chat-list/detail/42']);
  expect(view.container.querySelector('.custom-box.chat-window .window-operation')).not.toBeNull();
});

test.each([
  ['Escape', () => fireEvent.keyDown(document.body, { key: 'Escape' })],
  ['closeMsgWindow', () => host.emit('closeMsgWindow')],
])('a refused load leaves the frame and buttons; %s still closes the window', async (_n, close) => {
  reply = refused(403, 'no');
  const view = await mount();
  await act(drained);
  expect(view.container.querySelector('.pane')).toBeNull();
  expect(view.container.querySelector('.window-operation')).not.toBeNull();
  act(close);
  await waitFor(() => expect(host.callsOf('window|close').map((c) => c.args.label)).toEqual(['chat-42']));
});
