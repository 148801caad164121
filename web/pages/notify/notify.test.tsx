import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { createMemoryHistory, type MemoryHistory } from 'history';
import { Provider } from 'react-redux';
import { Route, Router } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import { createAppStore } from '../../core/store';
import { installFakeHost, type FakeHost } from '../../test/fakeHost';
import { giveListsAView, scrollListTo } from '../../test/layout';
import { ok, refused, serveRoutes, type FakeServer } from '../../test/server';
import Notify from '.';
import { keptOwnId, keptRequests } from './FriendNotify';
import { keptNotices, parseNotice } from './SystemNotify';

const SESSION = { user_id: '7', username: '爱丽丝', token: 'tok-7', portrait: '' };

const request = (id: string, fromId: string, status: string, extra: Record<string, unknown> = {}) => ({
  id,
  fromId,
  fromName: 'from' + id,
  fromPortrait: `http://p/from${id}.png`,
  toName: 'to' + id,
  toPortrait: `http://p/to${id}.png`,
  status,
  createTime: '2026-12-17T08:00:00',
  content: 'hello ' + id,
  ...extra,
});

let host: FakeHost;
let history: MemoryHistory;
let server: FakeServer;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  giveListsAView('.friend-notify-content, .system-notify-content');
  // What an earlier test's window kept.
  keptOwnId.value = '';
  keptRequests.value = [];
  keptNotices.value = [];
  host = installFakeHost({ label: 'home', windows: ['home'], session: SESSION });
  server = serveRoutes(
    host,
    {
      '/v1/api/notify/system/list': () => ok([]),
      '/v1/api/notify/friend/list': () => ok([]),
    },
    { otherwise: () => ok() },
  );
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

async function mount(path = '/home/notify') {
  history = createMemoryHistory({ initialEntries: [path] });
  const view = render(
    <Provider store={createAppStore()}>
      <ToastProvider>
        <Router history={history}>
          <Route path="/home/notify" component={Notify} />
        </Router>
      </ToastProvider>
    </Provider>,
  );
  return view;
}

const reads = () => server.sent('/v1/api/notify/read').map((b) => b.notifyType);
const emitted = (event: string) => host.callsOf('event|emit').filter((c) => c.args.event === event);
const kind = (view: ReturnType<typeof render>, label: string) =>
  [...view.container.querySelectorAll('.notify-list-item')].find((e) => e.textContent === label)!;

describe('marking read', () => {
  test('one read request on opening and one per change of kind, never for a repeated click', async () => {
    const view = await mount();
    expect(history.location.pathname).toBe('/home/notify/system');
    await waitFor(() => expect(emitted('on-unread-info')).toHaveLength(1));
    expect(reads()).toEqual(['system']);

    fireEvent.click(kind(view, '好友通知'));
    await waitFor(() => expect(emitted('on-unread-info')).toHaveLength(2));
    expect(history.location.pathname).toBe('/home/notify/friend');
    fireEvent.click(kind(view, '好友通知'));
    fireEvent.click(kind(view, '系统通知'));
    await waitFor(() => expect(emitted('on-unread-info')).toHaveLength(3));
    expect(reads()).toEqual(['system', 'friend', 'system']);
    expect(kind(view, '系统通知').className).toContain('selected');
  });

  test('a refused read emits nothing', async () => {
    server.routes['/v1/api/notify/read'] = () => refused(500, 'x');
    await mount();
    await waitFor(() => expect(server.answered('/v1/api/notify/read')).toBe(1));
    expect(reads()).toEqual(['system']);
    expect(emitted('on-unread-info')).toHaveLength(0);
  });
});

describe('friend notifications', () => {
  // Own id 7: requests from 7 are the user's own.
  const LIST = [
    request('1', '7', 'wait'),
    request('2', '7', 'reject'),
    request('3', '7', 'agree'),
    request('4', '9', 'wait'),
    request('5', '9', 'reject'),
    request('6', '9', 'agree', { fromName: '<b>马洛</b>' }),
  ];

  test.each([
    ['1', 'to1', '正在验证你的请求', '等待验证', 'http://p/to1.png'],
    ['2', 'to2', '对方已拒绝你的请求', '已拒绝', 'http://p/to2.png'],
    ['3', 'to3', '对方已同意你的请求', '已同意', 'http://p/to3.png'],
    ['4', 'from4', '请求加你为好友', '同意', 'http://p/from4.png'],
    ['5', 'from5', '请求加你为好友', '已拒绝', 'http://p/from5.png'],
    ['6', '<b>马洛</b>', '请求加你为好友', '已同意', 'http://p/from6.png'],
  ])('request %s shows %s / %s / %s', async (id, name, phrase, right, portrait) => {
    server.routes['/v1/api/notify/friend/list'] = () => ok(LIST);
    const view = await mount('/home/notify/friend');
    await waitFor(() => expect(view.container.querySelectorAll('.friend-notify-item')).toHaveLength(LIST.length));
    const item = view.container.querySelectorAll('.friend-notify-item')[Number(id) - 1];
    expect(item.querySelector('.friend-notify-item-name')!.textContent).toBe(name);
    expect(item.querySelector('.friend-notify-item-name b')).toBeNull();
    expect(item.querySelector('.friend-notify-item-phrase')!.textContent).toBe(phrase);
    expect(item.querySelector('.friend-notify-item-right')!.textContent).toBe(right);
    expect(item.querySelector('.friend-notify-item-message')!.textContent).toBe('hello ' + id);
    expect(item.querySelector('img')!.getAttribute('src')).toBe(portrait);
    // No refusal is offered: the server has no way to record one.
    expect(item.querySelector('.dropdown-button')).toBeNull();
  });

  test('5,000 requests: only those in view are drawn; far down the list, 同意 answers the request drawn there', { timeout: 30_000 }, async () => {
    giveListsAView('.friend-notify-content', { height: 600, rowHeight: 90 });
    const many = Array.from({ length: 5000 }, (_, i) => request(String(i + 1), '9', 'wait'));
    server.routes['/v1/api/notify/friend/list'] = () => ok(many);
    const view = await mount('/home/notify/friend');
    const drawn = () => [...view.container.querySelectorAll('.friend-notify-item-message')].map((m) => m.textContent);
    await waitFor(() => expect(drawn()[0]).toBe('hello 1'));
    expect(drawn().length).toBeGreaterThanOrEqual(7);
    expect(drawn().length).toBeLessThan(25);
    await scrollListTo(view.container.querySelector<HTMLElement>('.friend-notify-content')!, 4000 * 90);
    await waitFor(() => expect(drawn()).toContain('hello 4001'));
    expect(drawn().length).toBeLessThan(25);
    const item = [...view.container.querySelectorAll('.friend-notify-item')].find((e) => e.textContent?.includes('hello 4001'))!;
    fireEvent.click(item.querySelector('.custom-button')!);
    await waitFor(() => expect(server.sent('/v1/api/friend/agree')).toEqual([{ notifyId: '4001' }]));
  });

  test('the list loads only after the own id is known', async () => {
    host.hold('get_user_info');
    server.routes['/v1/api/notify/friend/list'] = () => ok(LIST);
    const view = await mount('/home/notify/friend');
    // The page has asked for the own id and draws the empty kind of list meanwhile.
    await waitFor(() => expect(host.callsOf('get_user_info')).not.toHaveLength(0));
    expect(view.container.querySelector('.friend-notify-item')).toBeNull();
    expect(server.sent('/v1/api/notify/friend/list')).toHaveLength(0);
    // The HTTP client reads the session too: answer every read until the list is on screen.
    await waitFor(() => {
      for (const c of host.callsOf('get_user_info')) if (!c.settled) c.resolve(SESSION);
      expect(view.container.querySelector('.friend-notify-item-right')!.textContent).toBe('等待验证');
    });
    expect(server.sent('/v1/api/notify/friend/list')).toHaveLength(1);
  });

  test('coming back: the requests last loaded show at once, sent ones as sent, until the new load brings one that came meanwhile', async () => {
    server.routes['/v1/api/notify/friend/list'] = () => ok([request('1', '7', 'wait')]);
    const first = await mount('/home/notify/friend');
    await waitFor(() => expect(first.container.querySelector('.friend-notify-item')).not.toBeNull());
    cleanup();
    host.hold('get_user_info');
    const view = await mount('/home/notify/friend');
    const rights = () => [...view.container.querySelectorAll('.friend-notify-item-right')].map((e) => e.textContent);
    // Drawn before the own id is read, and so before the list is asked for again.
    expect(rights()).toEqual(['等待验证']);
    expect(server.sent('/v1/api/notify/friend/list')).toHaveLength(1);
    server.routes['/v1/api/notify/friend/list'] = () => ok([request('2', '9', 'wait'), request('1', '7', 'wait')]);
    await waitFor(() => {
      for (const c of host.callsOf('get_user_info')) if (!c.settled) c.resolve(SESSION);
      expect(rights()).toEqual(['同意', '等待验证']);
    });
  });

  test('同意 accepts and reloads whatever the reply; a push reloads while shown, not after', async () => {
    let status = 'wait';
    server.routes['/v1/api/notify/friend/list'] = () => ok([request('4', '9', status)]);
    server.routes['/v1/api/friend/agree'] = () => {
      status = 'agree';
      return { body: { code: 409, msg: '该请求已处理', data: null } };
    };
    const view = await mount('/home/notify/friend');
    // A request that got no answer: a toast, and the button stays.
    const answer = server.routes['/v1/api/friend/agree'];
    server.routes['/v1/api/friend/agree'] = () => ({ status: 502, body: '' });
    fireEvent.click(await view.findByText('同意'));
    await waitFor(() => expect([...view.container.querySelectorAll('.toast.error')].map((t) => t.textContent)).toEqual(['同意失败：服务器返回错误 502']));
    expect(view.getByText('同意')).toBeTruthy();
    server.routes['/v1/api/friend/agree'] = answer;
    fireEvent.click(view.getByText('同意'));
    await waitFor(() => expect(view.container.querySelector('.friend-notify-item-right')!.textContent).toBe('已同意'));
    expect(server.sent('/v1/api/friend/agree')).toEqual([{ notifyId: '4' }, { notifyId: '4' }]);

    const lists = () => server.sent('/v1/api/notify/friend/list').length;
    const before = lists();
    act(() => host.emit('on-receive-notify', {}));
    await waitFor(() => expect(lists()).toBe(before + 1));
    fireEvent.click(kind(view, '系统通知'));
    await waitFor(() => expect(host.listeners('on-receive-notify')).toHaveLength(0));
  });

  test('an empty list shows the placeholder picture', async () => {
    const view = await mount('/home/notify/friend');
    await waitFor(() => expect(view.container.querySelector('.friend-notify-content img[src="/bg.png"]')).not.toBeNull());
  });
});

describe('a list that failed to load', () => {
  test.each([
    ['friend', '/v1/api/notify/friend/list', '.friend-notify-content', request('1', '8', 'wait')],
    ['system', '/v1/api/notify/system/list', '.system-notify-content', { id: '1', createTime: '2026-12-17T08:00:00', content: JSON.stringify({ text: '欢迎' }) }],
  ])('%s: says so instead of the placeholder; the reconnected push connection loads it', async (kindName, path, area, item) => {
    server.routes[path] = () => refused(500, 'x');
    const view = await mount('/home/notify/' + kindName);
    const failure = () => view.container.querySelector(`${area} .load-failed`)?.textContent ?? null;
    await waitFor(() => expect(failure()).toBe('加载失败重新加载'));
    expect(view.container.querySelector(`${area} img[src="/bg.png"]`)).toBeNull();
    server.routes[path] = () => ok([item]);
    act(() => host.emit('ws-connected', {}));
    await waitFor(() => expect(view.container.querySelector(area)!.textContent).toContain(kindName === 'friend' ? 'hello 1' : '欢迎'));
    expect(failure()).toBeNull();
  });
});

describe('system notices', () => {
  test('notices in order with picture and text; unreadable content does not break the list', async () => {
    server.routes['/v1/api/notify/system/list'] = () =>
      ok([
        { id: '1', createTime: '2026-12-17T08:00:00', content: JSON.stringify({ img: 'http://p/n1.png', text: '<i>欢迎</i>' }) },
        { id: '2', createTime: '2026-12-17T07:00:00', content: '{not json' },
        { id: '3', createTime: '2026-12-17T06:00:00', content: JSON.stringify({ text: '第三条' }) },
      ]);
    const view = await mount();
    await waitFor(() => expect(view.container.querySelectorAll('.system-notify-item')).toHaveLength(3));
    const items = [...view.container.querySelectorAll('.system-notify-item')];
    expect(items.map((i) => i.textContent)).toEqual(['<i>欢迎</i>', '无法显示此通知', '第三条']);
    const img = items[0].querySelector('img')!;
    expect(img.getAttribute('src')).toBe('http://p/n1.png');
    expect(img.getAttribute('alt')).toBe('加载失败');
    expect(view.container.querySelectorAll('.chat-content-time')).toHaveLength(3);
  });

  test('5,000 notices: as many side by side as the width holds, only the rows in view drawn; far down, the notices there', { timeout: 30_000 }, async () => {
    // Rows of 330 px in a view of 600; 1,350 px wide inside its padding: three notices of 440.
    giveListsAView('.system-notify-content', { height: 600, rowHeight: 330 });
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.matches('.system-notify-content') ? 1380 : 0;
    });
    const notice = (n: number) => ({ id: String(n), createTime: '2026-12-17T08:00:00', content: JSON.stringify({ img: `http://p/${n}.png`, text: `通知 ${n}` }) });
    server.routes['/v1/api/notify/system/list'] = () => ok(Array.from({ length: 5000 }, (_, i) => notice(i + 1)));
    const view = await mount();
    const rows = () => [...view.container.querySelectorAll('.system-notify-row')].map((r) => [...r.querySelectorAll('.system-notify-item-text')].map((t) => t.textContent));
    await waitFor(() => expect(rows()[0]).toEqual(['通知 1', '通知 2', '通知 3']));
    expect(rows().length).toBeGreaterThanOrEqual(2);
    expect(rows().length).toBeLessThan(15);
    await scrollListTo(view.container.querySelector<HTMLElement>('.system-notify-content')!, 1000 * 330);
    await waitFor(() => expect(rows()).toContainEqual(['通知 3001', '通知 3002', '通知 3003']));
    expect(rows().length).toBeLessThan(15);
    expect(view.container.querySelectorAll('.system-notify-item img[loading="lazy"]').length).toBe(rows().flat().length);
  });

  test.each([
    ['{"img":"a","text":"b"}', { img: 'a', text: 'b' }],
    ['{"text":"b"}', { img: '', text: 'b' }],
    ['[1]', null],
    ['"text"', null],
    ['{}', null],
    ['null', null],
    ['', null],
  ])('parseNotice(%s)', (content, expected) => {
    expect(parseNotice(content)).toEqual(expected);
  });
});
