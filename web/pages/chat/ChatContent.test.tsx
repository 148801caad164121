import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { forwardRef, useImperativeHandle } from 'react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { Provider } from 'react-redux';
import { ToastProvider } from '../../components';
import type { ChatListItem, Message } from '../../core/records';
import { MAX_UPLOAD_BYTES, TOO_LARGE_TEXT } from '../../core/http';
import { createAppStore, type AppStore } from '../../core/store';
import { drained, installFakeHost, type FakeHost, type FakeHttpReply } from '../../test/fakeHost';
import { ok, refused, serveRoutes, type FakeServer } from '../../test/server';
import { chatListItem } from '../../test/records';
import type { DraftOp, EditorPart, RichEditorHandle, RichEditorProps } from './components';

// The editor stands in as a list of parts the test sets; what the pane inserts is recorded.
const editorState = vi.hoisted(() => ({
  parts: [] as EditorPart[],
  inserted: [] as string[],
  emptied: 0,
  keyDown: null as null | ((e: KeyboardEvent) => void),
  change: null as null | ((html: string) => void),
  recorded: null as null | ((recording: Blob, seconds: number) => void),
  focused: 0,
}));
vi.mock('./components', async (original) => {
  const actual = await original<typeof import('./components')>();
  const { useEffect } = await import('react');
  const RichEditor = forwardRef<RichEditorHandle, RichEditorProps>(function FakeEditor({ value, onKeyDown, onChange }, ref) {
    editorState.keyDown = onKeyDown ?? null;
    editorState.change = onChange ?? null;
    useEffect(() => {
      if (value !== '' || editorState.parts.length === 0) return;
      editorState.parts = [];
      editorState.emptied++;
      onChange?.('<p><br></p>');
    }, [value]);
    useImperativeHandle(ref, () => ({
      focus: () => void editorState.focused++,
      insertEmojiOrText: (t) => void editorState.inserted.push(t),
      insertImage: (u) => void editorState.inserted.push(u),
      getContent: () => ({ isNull: editorState.parts.length === 0, data: editorState.parts.slice() }),
      getDraft: () =>
        editorState.parts.map((p): DraftOp => (p.type === 'text' ? { insert: p.text } : { insert: { customImage: { url: p.url, alt: p.alt } } })),
      setDraft(ops) {
        editorState.parts = ops.map((op): EditorPart =>
          typeof op.insert === 'string' ? { type: 'text', text: op.insert } : { type: 'img', url: op.insert.customImage.url, alt: op.insert.customImage.alt },
        );
        // As the editor does, for a change made through its handle too.
        onChange?.(editorState.parts.length ? '<p>draft</p>' : '<p><br></p>');
      },
    }));
    return <div className="editor-container" />;
  });
  // The recorder stands in as its hand-over of a finished recording.
  const VoiceRecorder = ({ onComplete }: { onComplete: (recording: Blob, seconds: number) => void }) => {
    editorState.recorded = onComplete;
    return null;
  };
  return { ...actual, RichEditor, VoiceRecorder };
});

// jsdom lays nothing out, so the windowed list stands in as one that draws every row it holds,
// 50 px each (as layout() measures), and keeps the rows in view in place by moving the view down
// by the rows put in front of them, as the real one does.
vi.mock('react-virtuoso', async () => {
  const { useLayoutEffect, useRef } = await import('react');
  function Virtuoso<T>({ data, firstItemIndex = 0, itemContent, computeItemKey, customScrollParent }: {
    data: T[];
    firstItemIndex?: number;
    itemContent: (index: number, item: T) => React.ReactNode;
    computeItemKey: (index: number, item: T) => React.Key;
    customScrollParent?: HTMLElement;
  }) {
    const first = useRef(firstItemIndex);
    useLayoutEffect(() => {
      const prepended = first.current - firstItemIndex;
      first.current = firstItemIndex;
      if (prepended > 0 && customScrollParent) customScrollParent.scrollTop += prepended * 50;
    }, [firstItemIndex, customScrollParent]);
    return (
      <div>
        {data.map((item, i) => (
          <div key={computeItemKey(firstItemIndex + i, item)}>{itemContent(firstItemIndex + i, item)}</div>
        ))}
      </div>
    );
  }
  return { Virtuoso };
});

const { ChatContent } = await import('./ChatContent');

const OWN = '7';
const PEER = '8';
const SESSION = { user_id: OWN, username: 'a', token: 't', portrait: '' };
const chat = (fromId: string, extra: Partial<ChatListItem> = {}): ChatListItem =>
  chatListItem(fromId, { lastMsgContent: { type: 'text', content: '' }, ...extra });
const msg = (id: string, fromId: string, type = 'text', content = 'm' + id): Message => ({
  id,
  fromId,
  msgContent: { type, content },
  isShowTime: false,
  updateTime: '2026-01-01 10:00:00',
});
const refusal = (text: string): FakeHttpReply => refused(400, text);

let host: FakeHost;
let store: AppStore;
let server: FakeServer;
let history: Record<string, Message[]>;

// jsdom's Blob has no arrayBuffer(); the web view's has.
if (!Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function arrayBuffer(this: Blob) {
    return new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(this);
    });
  };
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('user' + OWN, JSON.stringify({ 'user-sets': { sendMsgShortcut: 'Enter', screenshot: 'Ctrl + Alt + A' } }));
  vi.spyOn(console, 'log').mockImplementation(() => {});
  editorState.parts = [];
  editorState.inserted = [];
  editorState.emptied = 0;
  editorState.focused = 0;
  host = installFakeHost({ label: 'home', windows: ['home'], session: SESSION });
  host.on('window|is_focused', () => true);
  host.on('window|is_minimized', () => false);
  history = { [PEER]: [] };
  let nextId = 1000;
  server = serveRoutes(host, {
    '/v1/api/message/record': (s) => {
      const list = history[s.json.targetId] ?? [];
      const end = Math.max(0, list.length - s.json.index);
      return ok(list.slice(Math.max(0, end - s.json.num), end));
    },
    '/v1/api/message/send/to/user': (s) => ok({ ...msg(String(nextId++), OWN, s.json.msgContent.type, s.json.msgContent.content), isShowTime: !!s.json.isShowTime }),
    '/v1/api/message/send/file': () => ok(),
    '/v1/api/message/retraction': () => ok(),
  });
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

/** The page's work on what the test did, chained on answers of the fake host, has all run: for a
 * check that something did not happen. */
const settle = () => act(drained);

const RECORD = '/v1/api/message/record';
const SEND = '/v1/api/message/send/to/user';

/** Gives the message area a layout: 50 px per message, 300 px in view. */
function layout() {
  const el = document.querySelector('.chat-content-show-frame') as HTMLDivElement;
  let top = 0;
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => 300 });
  Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => el.querySelectorAll('.chat-content-item').length * 50 });
  Object.defineProperty(el, 'scrollTop', {
    configurable: true,
    get: () => top,
    set: (v: number) => void (top = Math.max(0, Math.min(v, Math.max(0, el.scrollHeight - 300)))),
  });
  return el;
}

/** Shows the pane; unless told otherwise, waits for the first page's answer, which the next step meets. */
async function mount(info: ChatListItem = chat(PEER), { firstPage = true } = {}) {
  store = createAppStore();
  const view = render(
    <Provider store={store}>
      <ToastProvider>
        <ChatContent userInfo={info} />
      </ToastProvider>
    </Provider>,
  );
  const area = layout();
  if (firstPage) await waitFor(() => expect(server.answered(RECORD)).toBe(1));
  return { ...view, area };
}

function scrollTo(area: HTMLElement, top: number) {
  act(() => {
    area.scrollTop = top;
    fireEvent.scroll(area);
  });
}

/** Received messages are appended at a frame, at most once per 100 ms: past the next one. */
const nextAppend = () => new Promise<void>((resolve) => setTimeout(() => requestAnimationFrame(() => setTimeout(resolve, 0)), 110));

async function receive(message: unknown) {
  await act(async () => {
    host.emit('on-receive-msg', message);
    await nextAppend();
  });
}

const bubbles = () => [...document.querySelectorAll('.chat-content-item')].map((e) => (e as HTMLElement).dataset.msgId);
const records = () => server.seen.filter((s) => s.path === RECORD).map((s) => s.json.index);
const hint = () => {
  const h = document.querySelector('.hint');
  return h ? h.textContent : null;
};
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
const emitted = (event: string) => host.callsOf('event|emit').filter((c) => c.args.event === event).map((c) => c.args.payload);
const range = (from: number, to: number, fromId = PEER) => Array.from({ length: to - from + 1 }, (_, i) => msg(String(from + i), fromId));

function openMenu(id: string) {
  fireEvent.contextMenu(document.querySelector(`[data-msg-id="${id}"] .chat-content-row`)!, { clientX: 10, clientY: 10 });
  return [...document.querySelectorAll('.right-click-content .option')].map((o) => o.textContent);
}

function choose(label: string) {
  fireEvent.mouseDown([...document.querySelectorAll('.right-click-content .option')].find((o) => o.textContent === label)!, { button: 0 });
}

describe('history', () => {
  test('25 messages: pages at 0 and 20 hold the view, then the end mark stops asking', async () => {
    history[PEER] = range(1, 25);
    const { area } = await mount();
    await waitFor(() => expect(bubbles()).toEqual(range(6, 25).map((m) => m.id)));
    expect(records()).toEqual([0]);
    expect(area.scrollTop).toBe(20 * 50 - 300); // at the bottom

    scrollTo(area, 0);
    await waitFor(() => expect(bubbles()).toEqual(range(1, 25).map((m) => m.id)));
    expect(records()).toEqual([0, 20]);
    await waitFor(() => expect(area.scrollTop).toBe(5 * 50)); // the message that was at the top stays there

    scrollTo(area, 100);
    scrollTo(area, 0);
    await waitFor(() => expect(server.answered(RECORD)).toBe(3));
    expect(records()).toEqual([0, 20, 40]);
    scrollTo(area, 100);
    scrollTo(area, 0);
    await settle();
    expect(records()).toEqual([0, 20, 40]);
  });

  test('a live message already in the list is not repeated by a page; no page while one is under way', async () => {
    history[PEER] = range(1, 25);
    let release!: () => void;
    const first = server.routes['/v1/api/message/record'];
    server.routes['/v1/api/message/record'] = async (s) => {
      if (s.json.index === 0) await new Promise<void>((r) => (release = r));
      return first(s);
    };
    const { area } = await mount(chat(PEER), { firstPage: false });
    // The live message arrives (and the server's history grows) before the first page answers.
    history[PEER].push(msg('26', PEER));
    await receive(msg('26', PEER));
    scrollTo(area, 0);
    await settle();
    expect(records()).toEqual([0]);
    act(() => release());
    await waitFor(() => expect(bubbles()).toEqual(range(7, 26).map((m) => m.id)));
    server.routes['/v1/api/message/record'] = first;
    scrollTo(area, 100);
    scrollTo(area, 0);
    // The server's offset has moved by one: message 6 comes again in the second page.
    await waitFor(() => expect(bubbles()).toEqual(range(1, 26).map((m) => m.id)));
    expect(records()).toEqual([0, 20]);
  });

  test('a long conversation holds a window: at the newest, the oldest past 300 go, and come back page by page when scrolled to', { timeout: 30_000 }, async () => {
    history[PEER] = range(1, 400);
    const { area } = await mount();
    await waitFor(() => expect(bubbles()).toHaveLength(20));
    // Scrolled back through 17 pages: all of them held while the view is up there.
    for (let page = 1; page <= 16; page++) {
      scrollTo(area, 100);
      scrollTo(area, 0);
      await waitFor(() => expect(bubbles()).toHaveLength(20 * (page + 1)));
    }
    expect(records()).toEqual(Array.from({ length: 17 }, (_, i) => i * 20));
    expect(bubbles()).toEqual(range(61, 400).map((m) => m.id));
    // Back at the newest: the newest 300 stay.
    scrollTo(area, 1e9);
    await waitFor(() => expect(bubbles()).toEqual(range(101, 400).map((m) => m.id)));
    expect(area.scrollTop).toBe(300 * 50 - 300);
    // Live messages at the newest: the window moves with them.
    history[PEER].push(...range(401, 430));
    act(() => {
      for (const m of range(401, 430)) host.emit('on-receive-msg', m);
    });
    await waitFor(() => expect(bubbles()).toEqual(range(131, 430).map((m) => m.id)));
    expect(area.scrollTop).toBe(300 * 50 - 300);
    // Scrolled to the top again: the page just older than the window is asked for.
    scrollTo(area, 0);
    await waitFor(() => expect(bubbles()).toEqual(range(111, 430).map((m) => m.id)));
    expect(records().at(-1)).toBe(300);
  });

  test('a failed page keeps index and end mark and says so; scrolling to the top asks again', async () => {
    history[PEER] = range(1, 25);
    const { area } = await mount();
    await waitFor(() => expect(bubbles()).toHaveLength(20));
    const good = server.routes['/v1/api/message/record'];
    server.routes['/v1/api/message/record'] = () => ({ status: 500, body: '' });
    scrollTo(area, 0);
    await waitFor(() => expect(toasts()).toEqual(['消息记录加载失败：服务器返回错误 500']));
    expect(records()).toEqual([0, 20]);
    expect(bubbles()).toHaveLength(20);
    server.routes['/v1/api/message/record'] = good;
    scrollTo(area, 100);
    scrollTo(area, 0);
    await waitFor(() => expect(bubbles()).toHaveLength(25));
    expect(records()).toEqual([0, 20, 20]);
  });

  test('a failed newest page is asked for again when the push connection is back', async () => {
    history[PEER] = range(1, 3);
    const good = server.routes['/v1/api/message/record'];
    server.routes['/v1/api/message/record'] = () => ({ status: 500, body: '' });
    await mount();
    await waitFor(() => expect(document.querySelector('.chat-content-reload')).not.toBeNull());
    server.routes['/v1/api/message/record'] = good;
    act(() => host.emit('ws-connected', {}));
    await waitFor(() => expect(bubbles()).toEqual(range(1, 3).map((m) => m.id)));
    expect(records()).toEqual([0, 0]);
    expect(document.querySelector('.chat-content-reload')).toBeNull();
    // Loaded: the next connection asks nothing.
    act(() => host.emit('ws-connected', {}));
    await settle();
    expect(records()).toEqual([0, 0]);
  });

  test('a failed newest page: "重新加载" in the pane, also above a live message; chosen again or pressed, it asks again', async () => {
    history[PEER] = range(1, 3);
    const good = server.routes['/v1/api/message/record'];
    server.routes['/v1/api/message/record'] = () => ({ status: 500, body: '' });
    const info = chat(PEER);
    const view = await mount(info);
    const reload = () => document.querySelector('.chat-content-reload');
    await waitFor(() => expect(reload()?.textContent).toBe('消息记录加载失败重新加载'));
    expect(bubbles()).toEqual([]);
    await receive(msg('4', PEER));
    await waitFor(() => expect(bubbles()).toEqual(['4']));
    expect(reload()).not.toBeNull();
    // The card chosen again: still failing, the line stays.
    const again = (n: number) =>
      view.rerender(
        <Provider store={store}>
          <ToastProvider>
            <ChatContent userInfo={info} reselected={n} />
          </ToastProvider>
        </Provider>,
      );
    again(1);
    await waitFor(() => expect(server.answered(RECORD)).toBe(2));
    await settle();
    expect(records()).toEqual([0, 0]);
    expect(reload()).not.toBeNull();
    history[PEER].push(msg('4', PEER));
    server.routes['/v1/api/message/record'] = good;
    again(2);
    await waitFor(() => expect(bubbles()).toEqual(['1', '2', '3', '4']));
    expect(records()).toEqual([0, 0, 0]);
    expect(reload()).toBeNull();

    // The line's own button does the same.
    server.routes['/v1/api/message/record'] = () => ({ status: 500, body: '' });
    again(3); // nothing failed: not asked again
    await settle();
    expect(records()).toEqual([0, 0, 0]);
    view.rerender(
      <Provider store={store}>
        <ToastProvider>
          <ChatContent userInfo={chat('9')} />
        </ToastProvider>
      </Provider>,
    );
    await waitFor(() => expect(reload()).not.toBeNull());
    server.routes['/v1/api/message/record'] = good;
    history['9'] = [msg('20', '9')];
    fireEvent.click(document.querySelector('.chat-content-reload .reload')!);
    await waitFor(() => expect(bubbles()).toEqual(['20']));
    expect(reload()).toBeNull();
  });

  test('a page or a details reply for a peer no longer shown is dropped', async () => {
    history[PEER] = [msg('1', PEER)];
    history['9'] = [msg('2', '9')];
    const waits: (() => void)[] = [];
    const record = server.routes['/v1/api/message/record'];
    server.routes['/v1/api/message/record'] = async (s) => {
      if (s.json.targetId === PEER) await new Promise<void>((r) => waits.push(r));
      return record(s);
    };
    server.routes['/v1/api/friend/details/' + PEER] = async () => {
      await new Promise<void>((r) => waits.push(r));
      return ok({ friendId: PEER, name: '<b>甲</b>', account: 'jia', remark: '', portrait: '', sex: '男', birthday: '', signature: '' });
    };
    const view = await mount(chat(PEER), { firstPage: false });
    fireEvent.click(document.querySelector('.chat-content-portrait')!, { clientX: 5, clientY: 5 });
    await waitFor(() => expect(waits).toHaveLength(2)); // the page and the details both asked for
    view.rerender(
      <Provider store={store}>
        <ToastProvider>
          <ChatContent userInfo={chat('9', { name: '<img src=x onerror=alert(1)>' })} />
        </ToastProvider>
      </Provider>,
    );
    await waitFor(() => expect(bubbles()).toEqual(['2']));
    act(() => waits.forEach((r) => r()));
    await waitFor(() => expect(server.answered(RECORD) + server.answered('/v1/api/friend/details/' + PEER)).toBe(3));
    await settle();
    expect(bubbles()).toEqual(['2']);
    expect(document.querySelector('.chat-content-name')!.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(document.querySelector('.chat-content-name img')).toBeNull();
    expect(document.body.textContent).not.toContain('<b>甲</b>');
  });
});

describe('receiving', () => {
  test('scrolled up the hint counts 1, 2, 3; at the bottom it scrolls and shows none', async () => {
    history[PEER] = range(1, 20);
    const { area } = await mount();
    await waitFor(() => expect(bubbles()).toHaveLength(20));
    scrollTo(area, 200);
    for (const [i, id] of ['21', '22', '23'].entries()) {
      await receive(msg(id, PEER));
      await waitFor(() => expect(hint()).toBe(String(i + 1)));
    }
    expect(area.scrollTop).toBe(200);
    await waitFor(() => expect(emitted('refresh-chat')).toEqual([{ id: PEER }, { id: PEER }, { id: PEER }]));
    act(() => {
      fireEvent.click(document.querySelector('.hint')!);
      fireEvent.scroll(area);
    });
    await waitFor(() => expect(hint()).toBeNull());
    await receive(msg('24', PEER));
    await waitFor(() => expect(area.scrollTop).toBe(24 * 50 - 300));
    expect(hint()).toBeNull();
    // Another peer's message is not this pane's.
    await receive(msg('25', '9'));
    await settle();
    expect(bubbles()).not.toContain('25');
  });

  test('a burst: every message once and in order, one window query per append, the last after the last message; scrolled up the hint counts them all', async () => {
    history[PEER] = range(1, 20);
    const { area } = await mount();
    await waitFor(() => expect(bubbles()).toHaveLength(20));
    const queries = host.callsOf('window|is_focused').length;
    const burst = (from: number, to: number) =>
      act(() => {
        for (let i = from; i <= to; i++) host.emit('on-receive-msg', msg(String(i), PEER));
      });
    burst(21, 80);
    await waitFor(() => expect(bubbles()).toHaveLength(80));
    await receive(msg('80', PEER)); // pushed twice
    // One query for the 60 appended together, one for the repeat: the last query, and its
    // refresh-chat, come after the last message.
    await waitFor(() => expect(emitted('refresh-chat')).toEqual([{ id: PEER }, { id: PEER }]));
    expect(host.callsOf('window|is_focused').length - queries).toBe(2);
    expect(bubbles()).toEqual(range(1, 80).map((m) => m.id));
    expect(area.scrollTop).toBe(80 * 50 - 300);
    expect(hint()).toBeNull();

    scrollTo(area, 200);
    burst(81, 100);
    await waitFor(() => expect(hint()).toBe('20'));
    expect(area.scrollTop).toBe(200);
    expect(bubbles()).toEqual(range(1, 100).map((m) => m.id));
  }, 20_000); // a hundred bubbles in jsdom, on a loaded machine

  test('a message sent from another window to this peer is shown once; scrolled up, the hint counts it; own sends are not doubled', async () => {
    history[PEER] = range(1, 20);
    const { area } = await mount();
    await waitFor(() => expect(bubbles()).toHaveLength(20));
    // Past the next append: a repeat or another peer's message would be shown by then.
    const sentElsewhere = async (toUserId: string, message: Message) =>
      act(async () => {
        host.emit('on-send-msg', { toUserId, message });
        await nextAppend();
      });
    await sentElsewhere(PEER, msg('21', OWN));
    await sentElsewhere('9', msg('22', OWN));
    await sentElsewhere(PEER, msg('21', OWN));
    await waitFor(() => expect(bubbles()).toEqual(range(1, 21).map((m) => m.id)));
    expect(document.querySelector('[data-msg-id="21"] .chat-content-msg.right')).not.toBeNull();
    expect(area.scrollTop).toBe(21 * 50 - 300);
    scrollTo(area, 200);
    await sentElsewhere(PEER, msg('23', OWN));
    await waitFor(() => expect(hint()).toBe('1'));
    // This pane's own send comes back as the same event: nothing doubled, no hint raised.
    act(() => {
      fireEvent.click(document.querySelector('.hint')!);
      fireEvent.scroll(area);
    });
    await waitFor(() => expect(hint()).toBeNull());
    editorState.parts = [{ type: 'text', text: 'mine' }];
    act(() => editorState.keyDown!(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true })));
    await waitFor(() => expect(emitted('on-send-msg').at(-1)).toEqual({ toUserId: PEER, message: expect.objectContaining({ id: '1000' }) }));
    await act(nextAppend); // past the append of its echo
    expect(bubbles()).toEqual([...range(1, 21).map((m) => m.id), '23', '1000']);
    expect(hint()).toBeNull();
  });

  test('a retraction push of a message still waiting to be shown: it shows as retracted', async () => {
    await mount();
    act(() => {
      host.emit('on-receive-msg', msg('1', PEER));
      host.emit('on-receive-msg', msg('2', PEER));
      host.emit('on-receive-msg', { ...msg('1', PEER, 'retraction', ''), isShowTime: false });
      host.emit('on-receive-msg', { ...msg('2', PEER, 'retraction', ''), isShowTime: false });
    });
    await waitFor(() => expect(bubbles()).toEqual(['1', '2']));
    expect(document.querySelectorAll('.chat-content-retraction')).toHaveLength(2);
  });

  test('a retraction push retracts only its sender\'s message; any such push reloads the chat list', async () => {
    history[PEER] = [msg('1', PEER), msg('2', OWN)];
    await mount();
    await waitFor(() => expect(bubbles()).toEqual(['1', '2']));
    const push = (id: string, fromId: string) => receive({ ...msg(id, fromId, 'retraction', ''), isShowTime: false });
    await push('2', PEER); // the peer cannot retract the user's message
    await push('1', OWN); // nor the user the peer's, through a forged push
    await settle();
    expect(document.querySelectorAll('.chat-content-retraction')).toHaveLength(0);
    await push('1', PEER);
    await waitFor(() => expect(document.querySelector('[data-msg-id="1"]')!.textContent).toBe('对方撤回了一条消息'));
    await push('404', PEER);
    await waitFor(() => expect(emitted('on-send-msg')).toHaveLength(4));
  });
});

describe('message menu', () => {
  test('options by side and kind', async () => {
    history[PEER] = [
      msg('1', OWN, 'text'),
      msg('2', PEER, 'text'),
      msg('3', OWN, 'img', '{"name":"a.png","size":1}'),
      msg('4', PEER, 'img', '{"name":"a.png","size":1}'),
      msg('5', OWN, 'file', '{"name":"a.txt","size":1}'),
      msg('6', PEER, 'file', '{"name":"a.txt","size":1}'),
      msg('7', OWN, 'voice', '{"name":"voice.wav","size":1,"time":3}'),
      msg('8', PEER, 'voice', '{"name":"voice.wav","size":1,"time":3}'),
      msg('9', OWN, 'retraction', ''),
    ];
    await mount();
    await waitFor(() => expect(bubbles()).toHaveLength(9));
    const table: [string, string[] | null][] = [
      ['1', ['复制', '撤回']],
      ['2', ['复制']],
      ['3', ['撤回']],
      ['4', []],
      ['5', ['撤回']],
      ['6', []],
      ['7', ['撤回', '语音转文字']],
      ['8', ['语音转文字']],
    ];
    for (const [id, options] of table) expect([id, openMenu(id)]).toEqual([id, options]);
    // A retraction opens no menu: the last menu stays closed.
    choose('语音转文字');
    fireEvent.contextMenu(document.querySelector('[data-msg-id="9"] .chat-content-row')!);
    await settle();
    expect(document.querySelector('.right-click-content .option')).toBeNull();
  });

  test('copy writes the text; retraction marks it and re-edit puts the text back', async () => {
    history[PEER] = [msg('1', OWN, 'text', '你好 <b>x</b>')];
    server.routes['/v1/api/message/reedit'] = () => ok({ ...msg('1', OWN, 'text', '你好 <b>x</b>') });
    const writeText = vi.fn((_text: string) => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    await mount();
    await waitFor(() => expect(bubbles()).toEqual(['1']));
    openMenu('1');
    choose('复制');
    await waitFor(() => expect(writeText).toHaveBeenCalledWith('你好 <b>x</b>'));
    // The page's clipboard refused: the host's takes the text.
    writeText.mockImplementation(() => Promise.reject(new Error('denied')));
    openMenu('1');
    choose('复制');
    await waitFor(() => expect(host.callsOf('clipboard-manager|write_text').map((c) => c.args)).toEqual([{ text: '你好 <b>x</b>' }]));
    // A retraction the server never took leaves the message and says so.
    server.routes['/v1/api/message/retraction'] = () => ({ status: 500, body: '' });
    openMenu('1');
    choose('撤回');
    await waitFor(() => expect(toasts()).toEqual(['撤回失败：服务器返回错误 500']));
    expect(document.querySelector('[data-msg-id="1"] .chat-content-retraction')).toBeNull();
    server.routes['/v1/api/message/retraction'] = () => ok();
    openMenu('1');
    choose('撤回');
    await waitFor(() => expect(document.querySelector('[data-msg-id="1"] .chat-content-retraction')?.textContent).toBe('你撤回了一条消息重新编辑'));
    expect(server.sent('/v1/api/message/retraction')).toEqual([{ msgId: '1' }, { msgId: '1' }]);
    fireEvent.click(document.querySelector('.reedit')!);
    await waitFor(() => expect(editorState.inserted).toEqual(['你好 <b>x</b>']));
  });

  test('voice-to-text: two quick choices send one request; a failure clears the loading text and says so', async () => {
    history[PEER] = [msg('1', PEER, 'voice', '{"name":"voice.wav","size":1,"time":3}')];
    server.routes['/v1/api/message/get/media'] = () => ok('');
    let answer!: (r: FakeHttpReply) => void;
    server.routes['/v1/api/message/voice/to/text'] = () => new Promise((r) => (answer = r));
    await mount();
    await waitFor(() => expect(bubbles()).toEqual(['1']));
    const asked = () => server.seen.filter((s) => s.path === '/v1/api/message/voice/to/text');
    openMenu('1');
    choose('语音转文字');
    openMenu('1');
    choose('语音转文字');
    await waitFor(() => expect(asked()).toHaveLength(1));
    expect(document.querySelector('.voice-loading')).not.toBeNull();
    await settle();
    expect(asked()).toHaveLength(1);
    act(() => answer(refusal('语音尚未上传')));
    await waitFor(() => expect(toasts()).toEqual(['语音转文字失败：语音尚未上传']));
    expect(document.querySelector('.voice-loading')).toBeNull();
    // Asked again, it succeeds and shows the text under the bubble.
    server.routes['/v1/api/message/voice/to/text'] = () => ok(msg('1', PEER, 'voice', '{"name":"voice.wav","size":1,"time":3,"text":"三秒"}'));
    openMenu('1');
    choose('语音转文字');
    await waitFor(() => expect(document.querySelector('.voice-text')?.textContent).toBe('三秒'));
    expect(document.querySelector('.voice-loading')).toBeNull();
    expect(toasts()).toEqual(['语音转文字失败：语音尚未上传']);
  });
});

describe('sending', () => {
  const sends = () => server.sent(SEND);
  const keyDown = (init: KeyboardEventInit) => {
    const e = new KeyboardEvent('keydown', { cancelable: true, ...init });
    act(() => editorState.keyDown!(e));
    return e.defaultPrevented;
  };
  const png = 'data:image/png;base64,iVBORw0KGgo=';
  /** What the user typed: the parts the editor reports, and its change of value. */
  const type = async (parts: EditorPart[]) => {
    editorState.parts = parts;
    await act(async () => editorState.change!('<p>typed</p>'));
  };

  test('send key: the stored setting decides at each press; composition and empty editors send nothing', async () => {
    await mount();
    const cases: [string, KeyboardEventInit, boolean][] = [
      ['Enter', { key: 'Enter', isComposing: true }, false],
      ['Enter', { key: 'Enter', keyCode: 229 }, false],
      ['Alt + Enter', { key: 'Enter' }, false],
      ['Alt + Enter', { key: 'Enter', altKey: true }, true],
      ['Enter', { key: 'Enter', shiftKey: true }, true],
      ['Enter', { key: 'a' }, false],
    ];
    for (const [setting, init, sends_] of cases) {
      localStorage.setItem('user' + OWN, JSON.stringify({ 'user-sets': { sendMsgShortcut: setting } }));
      await type([{ type: 'text', text: 'hello' }]);
      const before = sends().length;
      expect([setting, init, keyDown(init)]).toEqual([setting, init, sends_]);
      // A send's answer is in before the next is typed; a press that sends nothing, all its work.
      if (sends_) await waitFor(() => expect(bubbles()).toHaveLength(before + 1));
      else await settle();
      expect(sends().length - before).toBe(sends_ ? 1 : 0);
    }
    await type([]);
    keyDown({ key: 'Enter' });
    const button = [...document.querySelectorAll('.custom-button')].find((b) => b.textContent === '发送')!;
    fireEvent.click(button);
    await settle();
    expect(sends()).toHaveLength(2);
  });

  test('parts go out one after another in order; the picture is appended after its upload', async () => {
    let releaseUpload: (() => void) | undefined;
    server.routes['/v1/api/message/send/file'] = () => new Promise((r) => (releaseUpload = () => r(ok())));
    await mount();
    await type([
      { type: 'text', text: 'one' },
      { type: 'img', url: png, alt: 'Custom Image' },
      { type: 'text', text: 'two' },
    ]);
    keyDown({ key: 'Enter' });
    await waitFor(() =>
      expect(sends()).toEqual([
        { toUserId: PEER, msgContent: { type: 'text', content: 'one' }, isShowTime: true },
        { toUserId: PEER, msgContent: { type: 'img', content: '{"name":"img.png","size":8}' } },
      ]),
    );
    // Reading the picture's bytes takes a turn of the event loop.
    await waitFor(() => expect(releaseUpload).toBeTypeOf('function'));
    expect(bubbles()).toEqual(['1000']);
    act(() => releaseUpload!());
    await waitFor(() => expect(bubbles()).toEqual(['1000', '1001', '1002']));
    expect(sends()[2]).toEqual({ toUserId: PEER, msgContent: { type: 'text', content: 'two' }, isShowTime: true });
    expect(editorState.parts).toEqual([]);
    await waitFor(() => expect(emitted('on-send-msg')).toHaveLength(3));
  });

  test('a refused send puts back what was typed and says why; after a partial send only the rest comes back', async () => {
    await mount();
    server.routes['/v1/api/message/send/to/user'] = () => refusal('对方不是你的好友');
    await type([{ type: 'text', text: 'keep me' }]);
    keyDown({ key: 'Enter' });
    await waitFor(() => expect(toasts()).toEqual(['发送失败：对方不是你的好友']));
    expect(editorState.parts).toEqual([{ type: 'text', text: 'keep me' }]);
    expect(bubbles()).toEqual([]);

    let n = 0;
    server.routes['/v1/api/message/send/to/user'] = (s) => (n++ === 0 ? ok(msg('50', OWN, 'text', s.json.msgContent.content)) : refusal('网络错误'));
    await type([
      { type: 'text', text: 'sent' },
      { type: 'img', url: png, alt: '' },
      { type: 'text', text: 'rest' },
    ]);
    keyDown({ key: 'Enter' });
    await waitFor(() =>
      expect(editorState.parts).toEqual([
        { type: 'img', url: png, alt: '' },
        { type: 'text', text: 'rest' },
      ]),
    );
    expect(bubbles()).toEqual(['50']);
  });

  test('two quick sends stay two: each takes what the editor held at its press and empties it at once; a failure comes back ahead of what was typed since', async () => {
    const releases: (() => void)[] = [];
    const answer = server.routes['/v1/api/message/send/to/user'];
    let refuse = false;
    server.routes['/v1/api/message/send/to/user'] = async (s) => {
      await new Promise<void>((r) => releases.push(r));
      return refuse ? refusal('网络错误') : answer(s);
    };
    await mount();
    await type([{ type: 'text', text: 'first' }]);
    keyDown({ key: 'Enter' });
    expect(editorState.parts).toEqual([]);
    await type([{ type: 'text', text: 'second' }]);
    keyDown({ key: 'Enter' });
    expect(editorState.parts).toEqual([]);
    for (let i = 0; i < 2; i++) {
      await waitFor(() => expect(releases).toHaveLength(i + 1));
      act(() => releases[i]());
      await waitFor(() => expect(bubbles()).toHaveLength(i + 1));
    }
    expect(sends().map((b) => b.msgContent.content)).toEqual(['first', 'second']);
    expect(bubbles()).toEqual(['1000', '1001']);

    // Refused while the user goes on typing: both survive, the refused text first.
    refuse = true;
    await type([{ type: 'text', text: 'lost?' }]);
    keyDown({ key: 'Enter' });
    await type([{ type: 'text', text: 'typed since' }]);
    await waitFor(() => expect(releases).toHaveLength(3));
    act(() => releases[2]());
    await waitFor(() => expect(toasts()).toEqual(['发送失败：网络错误']));
    expect(editorState.parts.map((p) => (p.type === 'text' ? p.text : p.url)).join('')).toBe('lost?\ntyped since');
  });

  test.each([
    ['refused', () => refusal('文件过大')],
    ['answered with no envelope', () => ({ body: null })],
    ['a server error', () => ({ status: 500, body: '' })],
  ] as [string, () => FakeHttpReply][])('a picture or recording upload %s: shown marked failed, with a toast; the picture stays in the editor', async (_case, answer) => {
    server.routes['/v1/api/message/send/file'] = answer;
    await mount();
    const picture: EditorPart = { type: 'img', url: png, alt: 'Custom Image' };
    await type([picture]);
    keyDown({ key: 'Enter' });
    await waitFor(() => expect(bubbles()).toEqual(['1000']));
    act(() => editorState.recorded!(new Blob([new Uint8Array([1, 2, 3])], { type: 'audio/webm' }), 3));
    await waitFor(() => expect(toasts()).toHaveLength(2));
    expect(bubbles()).toEqual(['1000', '1001']);
    expect(sends().map((s) => s.msgContent.type)).toEqual(['img', 'voice']);
    for (const id of ['1000', '1001']) {
      expect(document.querySelector(`[data-msg-id="${id}"] .media-failed .circular-progress-veil`)!.textContent).toBe('失败');
    }
    expect(document.querySelector('[data-msg-id="1001"] .custom-audio')).toBeNull();
    expect(toasts()[1]).toMatch(/^语音发送失败：/);
    // Nothing typed is lost: the picture can be sent again.
    expect(editorState.emptied).toBe(0);
    expect(editorState.parts).toEqual([picture]);
  });

  // jsdom decodes the 64 MB picture in script: seconds on a busy machine.
  test('a picture or recording larger than an upload may be: nothing is announced, the toast says why, the picture stays', { timeout: 60_000 }, async () => {
    await mount();
    const picture: EditorPart = { type: 'img', url: 'data:image/png;base64,' + 'A'.repeat(Math.ceil((MAX_UPLOAD_BYTES + 1) / 3) * 4), alt: '' };
    await type([picture]);
    // Every toast shown: on a busy machine the first may have timed out before the second shows.
    const seen = new Set<string | null>();
    const observer = new MutationObserver(() => toasts().forEach((t) => seen.add(t)));
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    try {
      keyDown({ key: 'Enter' });
      act(() => editorState.recorded!(new Blob([new Uint8Array(MAX_UPLOAD_BYTES + 1)], { type: 'audio/wav' }), 3));
      await waitFor(() => expect(seen.size).toBe(2), { timeout: 50_000 });
      expect([...seen].sort()).toEqual(['发送失败：' + TOO_LARGE_TEXT, '语音发送失败：' + TOO_LARGE_TEXT]);
      expect(sends()).toEqual([]);
      expect(bubbles()).toEqual([]);
      expect(editorState.parts).toEqual([picture]);
    } finally {
      observer.disconnect();
      // Too large for local storage, the draft lives in this module, where the next test would
      // find it: emptied, it goes.
      await type([]);
    }
  });

  test('a dropped file: its name without folders, announced, uploaded with progress; a failed upload is marked', async () => {
    host.on('fs|stat', () => ({ size: 20000, isFile: true, isDirectory: false, isSymlink: false, mtime: null }));
    const uploads: any[] = [];
    host.on('upload|upload', (a) => {
      uploads.push(a);
      for (const chunk of [8192, 8192, 3616]) host.post(a.onProgress, { progress: chunk, total: 20000 });
      throw 'connection reset';
    });
    const progress: number[] = [];
    await mount();
    store.subscribe(() => {
      const p = store.getState().homeData.fileProgress['1000'];
      if (p !== undefined && p !== progress.at(-1)) progress.push(p);
    });
    act(() => host.emit('host://drag-drop', { paths: ['/home/u/private/<img src=x onerror=alert(1)>.txt', '/tmp/other.txt'] }, 'home'));
    await waitFor(() => expect(toasts()).toEqual(['一次只发送一个文件，已发送第一个：<img src=x onerror=alert(1)>.txt', '文件上传失败：无法连接服务器']));
    expect(sends()).toEqual([{ toUserId: PEER, msgContent: { type: 'file', content: '{"name":"<img src=x onerror=alert(1)>.txt","size":20000}' } }]);
    expect(uploads).toHaveLength(1);
    expect(uploads[0].filePath).toBe('/home/u/private/<img src=x onerror=alert(1)>.txt');
    expect(uploads[0].headers.msgId).toBe('1000');
    expect(progress).toEqual([40.96, 100, -1]);
    expect(document.querySelector('[data-msg-id="1000"] .file-name')!.textContent).toBe('<img src=x onerror=alert(1)>.txt');
    expect(document.querySelector('[data-msg-id="1000"] img[src="x"]')).toBeNull();
    expect(document.querySelector('[data-msg-id="1000"] .circular-progress-veil')!.textContent).toBe('失败');

    // A Windows-style path gives its last segment too; a picture is appended after its upload.
    host.on('upload|upload', () => JSON.stringify({ code: 0, msg: '', data: null }));
    act(() => host.emit('host://drag-drop', { paths: ['C:\\pics\\Photo.PNG'] }, 'home'));
    await waitFor(() => expect(bubbles()).toEqual(['1000', '1001']));
    expect(sends()[1]).toEqual({ toUserId: PEER, msgContent: { type: 'img', content: '{"name":"Photo.PNG","size":20000}' } });
  });

  test('several files picked with the file button: the first is sent, and the toast names it; one file alone is sent without a word', async () => {
    host.on('fs|stat', () => ({ size: 10, isFile: true, isDirectory: false, isSymlink: false, mtime: null }));
    host.on('upload|upload', () => JSON.stringify({ code: 0, msg: '', data: null }));
    let picked: { path: string }[] = [{ path: '/tmp/报告.pdf' }, { path: '/tmp/b.txt' }, { path: '/tmp/c.txt' }];
    host.on('dialog|open', () => picked);
    await mount();
    const fileButton = document.querySelector('[aria-label="文件"]')!;
    const names = () => sends().map((s) => JSON.parse(s.msgContent.content).name);
    fireEvent.click(fileButton);
    await waitFor(() => expect(toasts()).toEqual(['一次只发送一个文件，已发送第一个：报告.pdf']));
    await waitFor(() => expect(names()).toEqual(['报告.pdf']));
    picked = [{ path: '/tmp/d.txt' }];
    fireEvent.click(fileButton);
    await waitFor(() => expect(names()).toEqual(['报告.pdf', 'd.txt']));
    await settle();
    expect(toasts()).toEqual(['一次只发送一个文件，已发送第一个：报告.pdf']);
  });

  test('a screenshot result: the picture at its address goes into the editor as data; a failure is told', async () => {
    // The host serves the cut picture at an address of the program's origin.
    const served: Record<string, number> = { [location.origin + '/.published/cut']: 200, [location.origin + '/.published/gone']: 404 };
    class FakeRequest {
      status = 0;
      response: unknown = null;
      responseType = '';
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      #url = '';
      open(_method: string, url: string) {
        this.#url = url;
      }
      send() {
        this.status = served[this.#url] ?? 0;
        this.response = new Blob([new Uint8Array([65, 66, 67])], { type: 'image/png' });
        setTimeout(() => (this.status ? this.onload?.() : this.onerror?.()), 0);
      }
    }
    vi.stubGlobal('XMLHttpRequest', FakeRequest);
    await mount();
    for (const payload of ['', location.origin + '/.published/cut', 'http://elsewhere.example/x.png', location.origin + '/.published/gone']) {
      await act(async () => {
        host.emit('screenshot_result', payload, 'home');
        // The load and the reading of the picture take turns of the event loop.
        await new Promise((r) => setTimeout(r, 30));
      });
    }
    expect(editorState.inserted).toEqual(['data:image/png;base64,QUJD']);
    expect([...document.querySelectorAll('.toast')].map((t) => t.textContent?.split('：')[0])).toEqual(['截图失败', '截图失败', '截图失败']);
    vi.unstubAllGlobals();
  });
});

describe('drafts', () => {
  const png = 'data:image/png;base64,iVBORw0KGgo=';
  const stored = (peerId: string) => JSON.parse(localStorage.getItem(`user${OWN}-draft-${peerId}`) ?? 'null');
  const type = async (parts: EditorPart[]) => {
    editorState.parts = parts;
    await act(async () => editorState.change!('<p>typed</p>'));
  };
  // The focus is given a turn after the opening (after the press that chose the conversation).
  const tick = () => act(() => new Promise((r) => setTimeout(r, 0)));
  const show = async (view: Awaited<ReturnType<typeof mount>>, info: ChatListItem) => {
    const asked = records().length;
    view.rerender(
      <Provider store={store}>
        <ToastProvider>
          <ChatContent userInfo={info} />
        </ToastProvider>
      </Provider>,
    );
    await waitFor(() => expect(server.answered(RECORD)).toBe(asked + 1));
    await tick();
  };

  test('text and pictures stay with their conversation, in storage, across switches; the editor is focused at each opening; sending clears it', async () => {
    // Kept from before (another window, or the home window before it was closed).
    localStorage.setItem(`user${OWN}-draft-${PEER}`, JSON.stringify({ ops: [{ insert: '旧稿' }], preview: '旧稿' }));
    const view = await mount();
    await tick();
    await waitFor(() => expect(editorState.parts).toEqual([{ type: 'text', text: '旧稿' }]));
    expect(editorState.focused).toBe(1);

    await type([{ type: 'text', text: '半句话' }, { type: 'img', url: png, alt: '' }]);
    await show(view, chat('9'));
    expect(editorState.parts).toEqual([]);
    expect(editorState.focused).toBe(2);
    expect(stored(PEER)).toEqual({ ops: [{ insert: '半句话' }, { insert: { customImage: { url: png, alt: '' } } }], preview: '半句话[图片]' });

    await type([{ type: 'text', text: '给九' }]);
    await show(view, chat(PEER));
    expect(editorState.parts).toEqual([{ type: 'text', text: '半句话' }, { type: 'img', url: png, alt: '' }]);
    expect(stored('9').preview).toBe('给九');

    // Sent: the draft goes with it, once the typing has rested.
    act(() => editorState.keyDown!(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true })));
    await waitFor(() => expect(stored(PEER)).toBeNull());
    await waitFor(() => expect(bubbles()).toEqual(['1000', '1001']));
    expect(stored('9').preview).toBe('给九');

    // Opened by a press that also opened something holding the focus (the card's menu): the
    // editor leaves it there.
    const menu = document.body.appendChild(document.createElement('button'));
    menu.focus();
    const focused = editorState.focused;
    await show(view, chat('9'));
    expect(editorState.focused).toBe(focused);
    menu.remove();
    await show(view, chat(PEER));

    // Typed just before the pane goes: kept at once.
    await type([{ type: 'text', text: '最后' }]);
    view.unmount();
    expect(stored(PEER).preview).toBe('最后');
  });

  test('a send that completes after the conversation changed leaves the other editor alone; a failed one goes back into its own draft', async () => {
    let release!: () => void;
    let refuse = false;
    const send = server.routes['/v1/api/message/send/to/user'];
    server.routes['/v1/api/message/send/to/user'] = async (s) => {
      await new Promise<void>((r) => (release = r));
      return refuse ? refusal('网络错误') : send(s);
    };
    const view = await mount();
    for (const [round, fails] of [false, true].entries()) {
      refuse = fails;
      await type([{ type: 'text', text: '在路上' }]);
      act(() => editorState.keyDown!(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true })));
      expect(editorState.parts).toEqual([]);
      if (fails) await type([{ type: 'text', text: '又一句' }]);
      await show(view, chat('9'));
      await type([{ type: 'text', text: '九的草稿' }]);
      await waitFor(() => expect(server.sent(SEND)).toHaveLength(round + 1)); // the send waits at the server
      act(() => release());
      await waitFor(() => expect(server.answered(SEND)).toBe(round + 1));
      await waitFor(() => expect(stored(PEER)?.preview ?? null).toBe(fails ? '在路上 又一句' : null));
      await settle(); // the other editor is left alone
      expect(editorState.parts).toEqual([{ type: 'text', text: '九的草稿' }]);
      await show(view, chat(PEER));
    }
    expect(editorState.parts.map((p) => (p.type === 'text' ? p.text : p.url)).join('')).toBe('在路上\n又一句');
  });
});

describe('window rules, details and the send area height', () => {
  test.each([
    ['chat-8', true],
    ['home', false],
  ])('in window %s: Escape and closeMsgWindow close it: %s; focus marks the chat read', async (label, closes) => {
    host.label = label;
    host.windows = ['home', label];
    await mount();
    const closed = () => host.callsOf('window|close').map((c) => c.args.label);
    // In the home window the checks are that nothing happened.
    const after = async (check: () => void) => {
      if (closes) return waitFor(check);
      await settle();
      check();
    };
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await after(() => expect(closed()).toEqual(closes ? [label] : []));
    act(() => {
      host.emit('closeMsgWindow');
      host.emit('host://focus', null, label);
    });
    await after(() => {
      expect(closed()).toEqual(closes ? [label, label] : []);
      expect(emitted('refresh-chat')).toEqual(closes ? [{ id: '8' }] : []);
    });
  });

  test('the details pop-over shows the reply as text', async () => {
    server.routes['/v1/api/friend/details/' + PEER] = () =>
      ok({ friendId: PEER, name: '<i>乙</i>', account: 'yi', remark: '老乙', portrait: 'http://p/8.png', sex: '女', birthday: '2000-03-05', signature: 'sig' });
    await mount();
    fireEvent.click(document.querySelector('.chat-content-portrait')!, { clientX: 5, clientY: 5 });
    const values = () => [...document.querySelectorAll('.user-details .item-value')].map((e) => e.textContent);
    await waitFor(() => expect(values()).toEqual(['<i>乙</i>', '老乙', '2000-3-5', 'sig']));
    expect(document.querySelector('.user-details i:not(.iconfont)')).toBeNull();
    expect(document.querySelector('.user-details .icon-nv')).not.toBeNull();
    expect(document.querySelector('.user-details-account')!.textContent).toBe('yi');
  });

  test('the resize handle keeps the send area between 150 and 450 px and stores it', async () => {
    await mount();
    const frame = () => (document.querySelector('.chat-content-send-frame') as HTMLElement).style.height;
    const stored = () => JSON.parse(localStorage.getItem('user' + OWN)!)['user-local-sets']?.sendMsgDivHeight;
    expect(frame()).toBe('250px');
    // Stored by hand (or another window) after this pane read its copy: kept by the drags.
    const ice = [{ urls: 'stun:example.net:3478' }];
    const object = JSON.parse(localStorage.getItem('user' + OWN) ?? '{}');
    localStorage.setItem('user' + OWN, JSON.stringify({ ...object, 'user-local-sets': { ...object['user-local-sets'], iceServers: ice } }));
    const handle = document.querySelector('.resize-handle')!;
    for (const [from, to, height] of [
      [500, 200, 450],
      [500, 900, 150],
    ]) {
      fireEvent.mouseDown(handle, { clientY: from });
      fireEvent.mouseMove(window, { clientY: to });
      fireEvent.mouseUp(window);
      await waitFor(() => expect(frame()).toBe(height + 'px'));
      expect(stored()).toBe(height);
      expect(JSON.parse(localStorage.getItem('user' + OWN)!)['user-local-sets'].iceServers).toEqual(ice);
    }
    // After the mouse-up the handlers are gone.
    fireEvent.mouseMove(window, { clientY: 0 });
    await settle();
    expect(frame()).toBe('150px');
  });
});
