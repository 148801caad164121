import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createMemoryHistory, type MemoryHistory } from 'history';
import { Router } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import type { TalkItem } from '../../core/records';
import { ok, refused, serveRoutes, type FakeServer } from '../../test/server';
import { drained, installFakeHost, type FakeHost, type FakeHttpReply } from '../../test/fakeHost';
import { atBottom } from './AllTalk';

// jsdom lays nothing out: the list's windowing stands in as a block that draws every talk (the
// windowing itself is tested with the widget and in the real program).
vi.mock('../../components', async (original) => {
  const actual = await original<typeof import('../../components')>();
  const { Fragment } = await import('react');
  function WindowedRows<T>({ items, itemKey, children, className }: import('../../components').WindowedRowsProps<T>) {
    return <div className={className}>{items.map((item, i) => <Fragment key={itemKey(item)}>{children(item, i)}</Fragment>)}</div>;
  }
  return { ...actual, WindowedRows };
});
import { HANDOVER_LIMIT, RETRY_HINT } from './CreateTalk';
import TalkContainer, { type TalkRouteState } from './index';

const OWN = '7';

const talk = (n: number, userId = '8', extra: Partial<TalkItem> = {}): TalkItem => ({
  talkId: 't' + n,
  userId,
  name: 'user' + userId,
  remark: '',
  portrait: '',
  time: '2024-01-01T08:00:00Z',
  content: { text: 'text ' + n, img: [] },
  likeNum: 0,
  commentNum: 0,
  latestComment: [],
  ...extra,
});
const talks = (from: number, count: number) => Array.from({ length: count }, (_, i) => talk(from + i));

let host: FakeHost;
let history: MemoryHistory<TalkRouteState | undefined>;
let server: FakeServer;

const refusal = (msg = '不允许'): FakeHttpReply => refused(403, msg);

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  host = installFakeHost({ label: 'home', windows: ['home'], session: { user_id: OWN, token: 't7' } });
  server = serveRoutes(host, {}, { otherwise: () => ok() });
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

/** The page's work on what the test did, chained on answers of the fake host, has all run: for a
 * check that something did not happen. */
const settle = () => act(drained);
const LIST = '/v1/api/talk/list';
const sent = (path: string) => server.sent(path);
const pageRequests = () => sent(LIST);
/** Waits until the page has the answers of `n` list requests. */
const pagesAnswered = (n: number) => waitFor(() => expect(server.answered(LIST)).toBe(n));
const cards = () => [...document.querySelectorAll<HTMLElement>('.talks .talk')];
const cardTexts = () => cards().map((c) => c.querySelector('.talk-content-text')!.textContent);
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
const byText = (root: ParentNode, selector: string, text: string) =>
  [...root.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent?.includes(text))!;

async function mount(path: string, state?: TalkRouteState) {
  history = createMemoryHistory<TalkRouteState | undefined>({ initialEntries: [{ pathname: path, state }] });
  render(
    <ToastProvider>
      <Router history={history}>
        <TalkContainer />
      </Router>
    </ToastProvider>,
  );
}

function click(element: Element) {
  fireEvent.click(element);
}

/** Gives the list container a geometry (jsdom lays nothing out) and scrolls it to `top`. */
function scrollList(top: number, clientHeight = 500, scrollHeight = 1000) {
  const el = document.querySelector<HTMLElement>('.talks')!;
  Object.defineProperty(el, 'clientHeight', { configurable: true, value: clientHeight });
  Object.defineProperty(el, 'scrollHeight', { configurable: true, value: scrollHeight });
  el.scrollTop = top;
  fireEvent.scroll(el);
}

/** Serves the list from `all`, newest first, by index and num. */
function serveList(all: TalkItem[]) {
  server.routes['/v1/api/talk/list'] = ({ json: b }) => ok(all.slice(b.index, b.index + b.num));
}

describe('talk list', () => {
  test('the bottom test takes fractional offsets', () => {
    const cases: [number, number, number, boolean][] = [
      [500, 500, 1000, true],
      [499.5, 500, 1000, true],
      [499, 500, 1000, true],
      [498, 500, 1000, false],
      [0, 500, 500, true],
    ];
    for (const [scrollTop, clientHeight, scrollHeight, expected] of cases) {
      expect(atBottom({ scrollTop, clientHeight, scrollHeight }), `${scrollTop}+${clientHeight}/${scrollHeight}`).toBe(expected);
    }
  });

  test('pages of ten by offset until an empty page, one author kept in every request', async () => {
    serveList(talks(0, 25));
    await mount('/home/talk/all', { targetId: '8' });
    await waitFor(() => expect(cardTexts()).toEqual(talks(0, 10).map((t) => t.content.text)));
    scrollList(100);
    await settle();
    expect(pageRequests()).toHaveLength(1); // not at the bottom
    for (let i = 0; i < 3; i++) {
      scrollList(500);
      await pagesAnswered(i + 2);
    }
    expect(cards()).toHaveLength(25);
    scrollList(500); // the empty page ended it
    await settle();
    expect(pageRequests()).toEqual([0, 10, 20, 25].map((index) => ({ index, num: 10, targetId: '8' })));
  });

  test('from the navigation bar the request carries no author', async () => {
    serveList(talks(0, 3));
    await mount('/home/talk');
    await waitFor(() => expect(cards()).toHaveLength(3));
    expect(history.location.pathname).toBe('/home/talk/all');
    expect(pageRequests()).toEqual([{ index: 0, num: 10 }]);
    // A short page does not end paging.
    scrollList(500);
    await waitFor(() => expect(pageRequests()[1]).toEqual({ index: 3, num: 10 }));
  });

  test.each([
    ['a refused page', (): FakeHttpReply => ({ body: { code: 500, msg: '服务器错误', data: null } })],
    ['an HTTP error', (): FakeHttpReply => ({ status: 502, body: 'bad gateway' })],
    [
      'a transport failure',
      (): FakeHttpReply => {
        throw 'connection refused';
      },
    ],
  ])('after %s the list stays and the next scroll asks again', async (_, failure) => {
    const all = talks(0, 15);
    let fail = false;
    server.routes['/v1/api/talk/list'] = ({ json: b }) => (fail ? failure() : ok(all.slice(b.index, b.index + b.num)));
    await mount('/home/talk/all');
    await waitFor(() => expect(cards()).toHaveLength(10));
    fail = true;
    scrollList(500);
    await waitFor(() => expect(pageRequests()).toHaveLength(2));
    await settle();
    expect(cards()).toHaveLength(10);
    expect(document.body.textContent).not.toContain('服务器错误');
    fail = false;
    scrollList(500);
    await waitFor(() => expect(cards()).toHaveLength(15));
    expect(pageRequests().map((b) => b.index)).toEqual([0, 10, 10]);
  });

  test('one request at a time while scrolling', async () => {
    const all = talks(0, 20);
    let release = () => {};
    server.routes['/v1/api/talk/list'] = ({ json: b }) =>
      b.index === 0 ? ok(all.slice(0, 10)) : new Promise((r) => (release = () => r(ok(all.slice(10, 20)))));
    await mount('/home/talk/all');
    await waitFor(() => expect(cards()).toHaveLength(10));
    scrollList(500);
    scrollList(501);
    await waitFor(() => expect(pageRequests()).toHaveLength(2));
    await settle();
    expect(pageRequests()).toHaveLength(2);
    release();
    await waitFor(() => expect(cards()).toHaveLength(20));
  });

  test('back from the details: the list handed over, at its offset, without a request', async () => {
    const state: TalkRouteState = { allTalk: talks(0, 25), scrollTop: 340, targetId: '8' };
    await mount('/home/talk/all', state);
    await waitFor(() => expect(cards()).toHaveLength(25));
    await waitFor(() => expect(document.querySelector<HTMLElement>('.talks')!.scrollTop).toBe(340));
    expect(state.isLoadComplete).toBe(true);
    await settle();
    expect(pageRequests()).toEqual([]);
    scrollList(500);
    await waitFor(() => expect(pageRequests()).toEqual([{ index: 25, num: 10, targetId: '8' }]));
  });

  test('back with an empty list shows the empty text and asks nothing', async () => {
    await mount('/home/talk/all', { allTalk: [], scrollTop: 0 });
    expect(await screen.findByText('暂时无人发表说说~')).toBeTruthy();
    await settle();
    expect(pageRequests()).toEqual([]);
    expect(document.querySelector('.float-container')).toBeNull();
  });

  test('a card opens the details with the list, its offset and the author', async () => {
    serveList(talks(0, 10));
    await mount('/home/talk/all', { targetId: '8' });
    await waitFor(() => expect(cards()).toHaveLength(10));
    scrollList(120, 500, 2000);
    click(cards()[3]);
    await waitFor(() => expect(history.location.pathname).toBe('/home/talk/detail'));
    const state = history.location.state!;
    expect(state.talk!.talkId).toBe('t3');
    expect(state.allTalk).toHaveLength(10);
    expect(state).toMatchObject({ scrollTop: 120, targetId: '8' });
  });

  test('deleting an own talk: only own cards offer it, it does not open the card, the next page counts what is left', async () => {
    const all = [talk(0, OWN), ...talks(1, 9), talk(10)];
    let deleted = false;
    server.routes['/v1/api/talk/list'] = ({ json: b }) => ok(all.filter((t) => !(deleted && t.talkId === 't0')).slice(b.index, b.index + b.num));
    await mount('/home/talk/all');
    await waitFor(() => expect(cards()).toHaveLength(10));
    expect(cards().map((c) => c.querySelector('.talk-delete') !== null)).toEqual([true, ...Array(9).fill(false)]);

    server.routes['/v1/api/talk/delete'] = () => refusal();
    click(cards()[0].querySelector('.talk-delete')!);
    expect(await screen.findByText('确认删除该条说说?')).toBeTruthy();
    expect(history.location.pathname).toBe('/home/talk/all');
    click(screen.getByText('确定'));
    await waitFor(() => expect(server.answered('/v1/api/talk/delete')).toBe(1));
    await settle();
    expect(cards()).toHaveLength(10); // refused: the dialog stays, the card too
    expect(screen.queryByText('确认删除该条说说?')).toBeTruthy();

    server.routes['/v1/api/talk/delete'] = () => {
      deleted = true;
      return ok();
    };
    click(screen.getByText('确定'));
    await waitFor(() => expect(toasts()).toContain('删除成功~'));
    expect(sent('/v1/api/talk/delete')).toEqual([{ talkId: 't0' }, { talkId: 't0' }]);
    expect(screen.queryByText('确认删除该条说说?')).toBeNull();
    expect(cards()).toHaveLength(9);
    scrollList(500);
    await waitFor(() => expect(cardTexts()).toEqual([...talks(1, 9), talk(10)].map((t) => t.content.text)));
    expect(pageRequests().at(-1)).toEqual({ index: 9, num: 10 });
  });

  test('a page that failed to load says so, keeps the cards, and loads on 重新加载 or when the push connection is back', async () => {
    const all = talks(0, 15);
    let down = true;
    server.routes['/v1/api/talk/list'] = ({ json: b }) => (down ? { status: 502, body: 'x' } : ok(all.slice(b.index, b.index + b.num)));
    await mount('/home/talk/all');
    const failure = () => document.querySelector('.talks .load-failed')?.textContent ?? null;
    await waitFor(() => expect(failure()).toBe('加载失败重新加载'));
    expect(screen.queryByText('暂时无人发表说说~')).toBeNull();
    down = false;
    await waitFor(() => expect(host.listeners('ws-connected')).not.toHaveLength(0));
    act(() => host.emit('ws-connected', {}));
    await waitFor(() => expect(cards()).toHaveLength(10));
    expect(failure()).toBeNull();
    down = true;
    scrollList(500);
    await waitFor(() => expect(failure()).toBe('加载失败重新加载'));
    expect(cards()).toHaveLength(10);
    down = false;
    click(document.querySelector('.load-failed-reload')!);
    await waitFor(() => expect(cards()).toHaveLength(15));
    expect(failure()).toBeNull();
    expect(pageRequests().map((b) => b.index)).toEqual([0, 0, 10, 10]);
  });

  test('server texts are shown as text', async () => {
    const evil = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
    serveList([talk(1, '8', { name: evil, content: { text: evil, img: [] }, latestComment: [{ name: evil, content: evil }] })]);
    await mount('/home/talk/all');
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(cards()[0].querySelector('b, img[src="x"]')).toBeNull();
    expect(cards()[0].querySelector('.talk-title-info-name')!.textContent).toBe(evil);
    expect(cardTexts()).toEqual([evil]);
  });

  test('the card shows the remark before the name and the counts', async () => {
    serveList([talk(1, '8', { remark: '老鲍', likeNum: 2, commentNum: 3, latestComment: [{ name: '卡萝尔', content: '好看' }] })]);
    await mount('/home/talk/all');
    await waitFor(() => expect(cards()).toHaveLength(1));
    const card = cards()[0];
    expect(card.querySelector('.talk-title-info-name')!.textContent).toBe('老鲍');
    expect(card.textContent).toContain('点赞数（2）');
    expect(card.textContent).toContain('评论数（3）');
    expect(card.textContent).toContain('卡萝尔 : 好看');
  });
});

describe('talk details', () => {
  const like = (userId: string, name = 'u' + userId) => ({ id: 'l' + userId, userId, name, remark: '', portrait: '' });

  async function openDetail(shown: TalkItem, likes: ReturnType<typeof like>[] = [], list: TalkItem[] = [shown]) {
    let current = likes;
    server.routes['/v1/api/talk-like/list'] = () => ok(current);
    server.routes['/v1/api/talk-comment/list'] = () => ok([]);
    const state: TalkRouteState = { talk: shown, allTalk: list, scrollTop: 80, targetId: '8' };
    const lists = () => server.answered('/v1/api/talk-like/list') + server.answered('/v1/api/talk-comment/list');
    const before = lists();
    await mount('/home/talk/detail', state);
    // Its likes and comments are in before the test goes on.
    await waitFor(() => expect(lists()).toBe(before + 2));
    return { state, setLikes: (l: ReturnType<typeof like>[]) => (current = l) };
  }
  const likeItem = () => document.querySelector<HTMLElement>('.talk-like')!;

  test('an own like shows as liked; unliking waits for its reply and writes the count back to the list', async () => {
    const entry = talk(1, '8', { likeNum: 2, latestComment: [{ name: 'x', content: 'y' }] });
    const { state, setLikes } = await openDetail({ ...entry }, [like(OWN), like('9')], [talk(0), entry]);
    await waitFor(() => expect(likeItem().textContent).toBe('已点赞（2）'));
    expect(likeItem().querySelector('.icon-star')).not.toBeNull();

    let release = () => {};
    server.routes['/v1/api/talk-like/delete'] = () => new Promise((r) => (release = () => r(ok())));
    click(likeItem());
    await waitFor(() => expect(sent('/v1/api/talk-like/delete')).toHaveLength(1));
    click(likeItem()); // while the first is under way
    await settle();
    expect(sent('/v1/api/talk-like/delete')).toHaveLength(1);
    expect(sent('/v1/api/talk-like/create')).toHaveLength(0);
    expect(likeItem().getAttribute('aria-disabled')).toBe('true');
    setLikes([like('9')]);
    release();
    await waitFor(() => expect(likeItem().textContent).toBe('点赞（1）'));
    expect(likeItem().querySelector('.icon-star')).toBeNull();
    expect(state.allTalk![1].likeNum).toBe(1);
    expect(state.allTalk![1].latestComment).toEqual([{ name: 'x', content: 'y' }]);

    // Liking again once the reply is in.
    setLikes([like('9'), like(OWN)]);
    click(likeItem());
    await waitFor(() => expect(likeItem().textContent).toBe('已点赞（2）'));
    expect(sent('/v1/api/talk-like/create')).toEqual([{ talkId: 't1' }]);

    click(document.querySelector('.talk-back [role=button]')!);
    await waitFor(() => expect(history.location.pathname).toBe('/home/talk/all'));
    expect(history.location.state).toBe(state);
  });

  test('a refused like changes nothing and frees the button', async () => {
    const { state } = await openDetail(talk(1, '8', { likeNum: 4 }));
    await waitFor(() => expect(likeItem().textContent).toBe('点赞（4）'));
    server.routes['/v1/api/talk-like/create'] = () => refusal();
    click(likeItem());
    await waitFor(() => expect(server.answered('/v1/api/talk-like/create')).toBe(1));
    await settle();
    expect(likeItem().textContent).toBe('点赞（4）');
    expect(likeItem().getAttribute('aria-disabled')).toBeNull();
    expect(state.allTalk![0].likeNum).toBe(4);
  });

  test('commenting: sent as typed, counted, reloaded; a refusal keeps the text', async () => {
    const entry = talk(1, '8', { commentNum: 1, latestComment: [{ name: 'a', content: 'old' }] });
    const { state } = await openDetail({ ...entry }, [], [entry]);
    await waitFor(() => expect(byText(document, '.talk-comment', '评论（1）')).toBeDefined());
    expect(document.querySelector('.comment-box')).toBeNull();
    const list = document.querySelector<HTMLElement>('.talks')!;
    Object.defineProperty(list, 'scrollHeight', { configurable: true, value: 900 });
    click(byText(document, '.talk-comment', '评论（1）'));
    await waitFor(() => expect(list.scrollTop).toBe(900));
    // The floating button only opens the box.
    click(document.querySelector('.float-container .operate')!);
    await waitFor(() => expect(document.querySelector('.comment-box')).not.toBeNull());

    fireEvent.change(document.querySelector('.comment-box textarea')!, { target: { value: '<i>好</i> 看' } });
    server.routes['/v1/api/talk-comment/create'] = () => refusal();
    click(screen.getByText('发送'));
    await waitFor(() => expect(server.answered('/v1/api/talk-comment/create')).toBe(1));
    await settle();
    expect(document.querySelector<HTMLTextAreaElement>('.comment-box textarea')!.value).toBe('<i>好</i> 看');
    expect(byText(document, '.talk-comment', '评论').textContent).toBe('评论（1）');

    let release = () => {};
    server.routes['/v1/api/talk-comment/create'] = () => new Promise((r) => (release = () => r(ok())));
    const comment = { name: '我', remark: '', portrait: '', createTime: '2024-01-01T08:00:00Z', content: '<i>好</i> 看' };
    server.routes['/v1/api/talk-comment/list'] = () => ok([comment]);
    click(screen.getByText('发送'));
    await waitFor(() => expect(sent('/v1/api/talk-comment/create')).toHaveLength(2)); // the refused one and this one
    click(screen.getByText('发送')); // while the first is under way: not posted twice
    await settle();
    expect(sent('/v1/api/talk-comment/create')).toHaveLength(2);
    release();
    await waitFor(() => expect(toasts()).toContain('评论成功~'));
    expect(sent('/v1/api/talk-comment/create').at(-1)).toEqual({ talkId: 't1', comment: '<i>好</i> 看' });
    expect(document.querySelector<HTMLTextAreaElement>('.comment-box textarea')!.value).toBe('');
    expect(byText(document, '.talk-comment', '评论').textContent).toBe('评论（2）');
    expect(document.querySelector('.comment-content-item-text')!.textContent).toBe('<i>好</i> 看');
    expect(document.querySelector('.comment-content i')).toBeNull();
    expect(state.allTalk![0].commentNum).toBe(2);
    expect(state.allTalk![0].latestComment).toEqual([{ name: 'a', content: 'old' }]);
  });

  test('deleting the own talk returns to the list without it; others offer no deletion', async () => {
    // An id no other case uses: the window remembers a deletion for its life, as ids are not reused.
    const own = talk(92, OWN);
    const { state } = await openDetail(own, [], [talk(1), own, talk(3)]);
    server.routes['/v1/api/talk/delete'] = () => ok();
    await waitFor(() => expect(document.querySelector('.talk-delete')).not.toBeNull());
    click(document.querySelector('.talk-delete')!);
    click(await screen.findByText('确定'));
    await waitFor(() => expect(toasts()).toContain('删除成功~'));
    await waitFor(() => expect(cardTexts()).toEqual(['text 1', 'text 3']));
    expect(history.location.pathname).toBe('/home/talk/all');
    expect(history.location.state).toBe(state);
    await settle();
    expect(pageRequests()).toEqual([]);

    cleanup();
    await openDetail(talk(5, '8'));
    await waitFor(() => expect(likeItem()).not.toBeNull());
    await settle();
    expect(document.querySelector('.talk-delete')).toBeNull();
  });

  test('a refused or failed comment or deletion says so as the chat pages do; a comment is sent trimmed', async () => {
    const own = talk(2, OWN);
    await openDetail(own, [], [own]);
    await waitFor(() => expect(document.querySelector('.float-container .operate')).not.toBeNull());
    click(document.querySelector('.float-container .operate')!);
    await waitFor(() => expect(document.querySelector('.comment-box textarea')).not.toBeNull());
    const box = () => document.querySelector<HTMLTextAreaElement>('.comment-box textarea')!;
    fireEvent.change(box(), { target: { value: '  好看\n' } });
    const cases: [string, () => FakeHttpReply, string][] = [
      ['/v1/api/talk-comment/create', () => refusal('评论已关闭'), '评论失败：评论已关闭'],
      ['/v1/api/talk-comment/create', () => ({ status: 500, body: 'x' }), '评论失败：服务器返回错误 500'],
      ['/v1/api/talk/delete', () => refusal(), '删除失败：不允许'],
    ];
    for (const [path, reply, text] of cases) {
      server.routes[path] = reply;
      if (path.endsWith('delete')) {
        click(document.querySelector('.talk-delete')!);
        click(await screen.findByText('确定'));
        await waitFor(() => expect(toasts()).toContain(text));
        expect(screen.queryByText('确认删除该条说说?')).toBeTruthy();
      } else {
        click(screen.getByText('发送'));
        await waitFor(() => expect(toasts()).toContain(text));
        expect(box().value).toBe('  好看\n');
      }
    }
    expect(sent('/v1/api/talk-comment/create').map((b) => b.comment)).toEqual(['好看', '好看']);
    expect(history.location.pathname).toBe('/home/talk/detail');
  });

  test('a refused deletion in the list says so and keeps the card', async () => {
    serveList([talk(0, OWN)]);
    await mount('/home/talk/all');
    await waitFor(() => expect(cards()).toHaveLength(1));
    server.routes['/v1/api/talk/delete'] = () => refusal('说说不存在');
    click(cards()[0].querySelector('.talk-delete')!);
    click(await screen.findByText('确定'));
    await waitFor(() => expect(toasts()).toContain('删除失败：说说不存在'));
    expect(cards()).toHaveLength(1);
  });

  test('without a talk to show it goes to the list', async () => {
    serveList([]);
    await mount('/home/talk/detail');
    await waitFor(() => expect(history.location.pathname).toBe('/home/talk/all'));
  });
});

describe('publishing a talk', () => {
  const png = (name: string, size = 10) => new File([new Uint8Array(size).fill(1)], name, { type: 'image/png' });
  const friends = [
    { friendId: '8', name: '鲍勃', remark: '', portrait: '', account: 'bob' },
    { friendId: '9', name: '卡萝尔', remark: '小卡', portrait: '', account: 'carol' },
  ];

  beforeEach(() => {
    server.routes['/v1/api/friend/list'] = () =>
      ok([
        { groupId: 'g1', name: '同学', isCustom: true, friends: [friends[0]] },
        { groupId: 'g2', name: '我的好友', isCustom: false, friends: [friends[1]] },
      ]);
    server.routes['/v1/api/friend/list/flat'] = () => ok(friends);
  });

  const publishButton = () => screen.getByText('发表');
  const previews = () => [...document.querySelectorAll<HTMLElement>('.create-talk-media-item')].map((e) => e.dataset.fileName);
  const typeText = (value: string) => fireEvent.change(document.querySelector('.create-talk-text')!, { target: { value } });
  /** Picks files; `taken` of them become previews (read with real timers, however busy the machine). */
  async function pick(files: File[], taken = files.length) {
    const before = previews().length;
    fireEvent.change(document.querySelector('.create-talk-media-add input')!, { target: { files } });
    await waitFor(() => expect(previews().length).toBeGreaterThanOrEqual(before + taken), { timeout: 5000 });
  }
  const uploads = () => server.seen.filter((r) => r.path === '/v1/api/talk/upload/img').map((r) => ({ talkId: server.header(r, 'talkId'), name: server.header(r, 'name')! }));

  test('text is required; pictures of image types are taken, others ignored', async () => {
    await mount('/home/talk/create');
    await pick([png('a.png'), new File(['x'], 'b.gif', { type: 'image/gif' }), new File(['t'], 'c.txt', { type: 'text/plain' }), new File(['p'], 'd.png', { type: '' })], 3);
    await settle();
    expect(previews().sort()).toEqual(['a.png', 'b.gif', 'd.png']);
    // Files dropped on the tile (where the window lets the page have drops) are taken too.
    const dropped = png('e.png');
    fireEvent.drop(document.querySelector('.create-talk-media-add')!, {
      dataTransfer: { files: [dropped], items: [{ kind: 'file', type: 'image/png', getAsFile: () => dropped }], types: ['Files'] },
    });
    await waitFor(() => expect(previews().sort()).toEqual(['a.png', 'b.gif', 'd.png', 'e.png']));
    click(publishButton());
    await settle();
    expect(sent('/v1/api/talk/create')).toEqual([]);
    expect(publishButton().getAttribute('aria-disabled')).toBe('true');
  });

  test('choosing friends by group and search; the choice survives changing what is shown', async () => {
    await mount('/home/talk/create');
    const trigger = () => document.querySelector<HTMLElement>('.create-talk-visibility-trigger')!;
    await waitFor(() => expect(trigger().textContent).toBe('所有'));
    click(trigger());
    const tile = (id: string) => document.querySelector<HTMLElement>(`.user-item[data-friend-id="${id}"]`)!;
    await waitFor(() => expect(tile('9')).not.toBeNull());
    click(tile('9'));
    click(tile('8'));
    await waitFor(() => expect(byText(document, '.group-item', '同学')).toBeDefined());
    click(byText(document, '.group-item', '同学'));
    await waitFor(() => expect(document.querySelectorAll('.user-item')).toHaveLength(1));
    expect(tile('8').classList.contains('selected')).toBe(true);
    expect(trigger().textContent).toBe('部分');
    // Removing the first chosen through its chip.
    click(document.querySelector('.selected-content-item[data-friend-id="9"] [role=button]')!);
    await waitFor(() => expect([...document.querySelectorAll('.selected-content-item')].map((e) => e.textContent)).toEqual(['鲍勃']));
    // Closing by the trigger asks for the lists again.
    click(trigger());
    await waitFor(() => expect(sent('/v1/api/friend/list')).toHaveLength(2));
    expect(document.querySelector('.select-user')).toBeNull();

    server.routes['/v1/api/talk/create'] = () => ok({ id: 'n1' });
    typeText('只给鲍勃');
    click(publishButton());
    await waitFor(() => expect(sent('/v1/api/talk/create')).toEqual([{ text: '只给鲍勃', permission: ['8'] }]));
  });

  test('search replies apply only for the latest keyword', async () => {
    const pending: Record<string, () => void> = {};
    server.routes['/v1/api/friend/list/flat'] = (r) => {
      const keyword = r.query.get('friendInfo');
      if (keyword === null) return ok(friends);
      return new Promise((resolve) => (pending[keyword] = () => resolve(ok(friends.filter((f) => f.name.includes(keyword))))));
    };
    await mount('/home/talk/create');
    await waitFor(() => expect(document.querySelector('.create-talk-visibility-trigger')).not.toBeNull());
    click(document.querySelector('.create-talk-visibility-trigger')!);
    await waitFor(() => expect(document.querySelector('.select-user .search input')).not.toBeNull());
    const input = document.querySelector<HTMLInputElement>('.select-user .search input')!;
    const shown = () => [...document.querySelectorAll('.user-item')].map((e) => e.textContent);
    fireEvent.change(input, { target: { value: '鲍' } });
    fireEvent.change(input, { target: { value: '卡' } });
    await waitFor(() => expect(Object.keys(pending).sort()).toEqual(['卡', '鲍'].sort()));
    pending['卡']();
    await waitFor(() => expect(shown()).toEqual(['小卡']));
    pending['鲍']();
    const older = server.seen.find((r) => r.query.get('friendInfo') === '鲍')!;
    await waitFor(() => expect(older.answered).toBe(true));
    await settle();
    expect(shown()).toEqual(['小卡']);
  });

  test('publishing waits for every picture; a failed one stays and is sent again to the same talk', async () => {
    let failName: string | null = '%E5%9B%BE2.png';
    server.routes['/v1/api/talk/create'] = () => ok({ id: 'n5' });
    server.routes['/v1/api/talk/upload/img'] = (r) => {
      const name = server.header(r, 'name');
      return name === failName ? { body: { code: 500, msg: '存储失败', data: null } } : ok();
    };
    const state: TalkRouteState = { allTalk: talks(0, 3), scrollTop: 10, targetId: '8' };
    await mount('/home/talk/create', state);
    await pick([png('图1.png'), png('middle.png'), png('图2.png'), png('图3.png')]);
    expect(previews().sort()).toEqual(['middle.png', '图1.png', '图2.png', '图3.png'].sort());
    click(document.querySelector('.create-talk-media-item[data-file-name="middle.png"] .create-talk-media-item-img-operate')!);
    await waitFor(() => expect(previews()).toHaveLength(3));
    typeText('三张图');
    click(publishButton());

    await waitFor(() => expect(toasts().join()).toContain('1张图片上传失败'));
    expect(sent('/v1/api/talk/create')).toEqual([{ text: '三张图', permission: [] }]);
    expect(uploads().map((u) => [u.talkId, decodeURIComponent(u.name)]).sort()).toEqual(
      [['n5', '图1.png'], ['n5', '图2.png'], ['n5', '图3.png']],
    );
    expect(toasts()).not.toContain('发表成功~');
    expect(previews()).toEqual(['图2.png']);

    failName = null;
    // The talk has its text already: the text is locked and the retry needs none.
    const textArea = document.querySelector<HTMLTextAreaElement>('.create-talk-text')!;
    expect(textArea.readOnly).toBe(true);
    expect(document.querySelector('.create-talk-retry')?.textContent).toBe(RETRY_HINT);
    typeText('三张图（改）');
    expect(textArea.value).toBe('三张图');
    click(document.querySelector('.create-talk-visibility-trigger')!);
    await settle();
    expect(document.querySelector('.select-user')).toBeNull();
    click(publishButton());
    await waitFor(() => expect(toasts()).toContain('发表成功~'));
    expect(sent('/v1/api/talk/create')).toHaveLength(1);
    expect(uploads().slice(3).map((u) => decodeURIComponent(u.name))).toEqual(['图2.png']);
    expect(previews()).toEqual([]);
    expect(document.querySelector<HTMLTextAreaElement>('.create-talk-text')!.value).toBe('');

    // Back reloads every visible talk from the first page.
    serveList([]);
    click(document.querySelector('.talk-back [role=button]')!);
    await waitFor(() => expect(pageRequests()).toEqual([{ index: 0, num: 10 }]));
    expect(history.location.state).toBeUndefined();
  });

  test('removing the picture a retry waits for leaves the talk as published; the next text is a new talk', async () => {
    let created = 0;
    server.routes['/v1/api/talk/create'] = () => ok({ id: 'n' + ++created });
    server.routes['/v1/api/talk/upload/img'] = () => ({ body: { code: 500, msg: '存储失败', data: null } });
    await mount('/home/talk/create');
    await pick([png('坏.png')]);
    typeText('第一条');
    click(publishButton());
    await waitFor(() => expect(toasts().join()).toContain('1张图片上传失败'));

    click(document.querySelector('.create-talk-media-item .create-talk-media-item-img-operate')!);
    await waitFor(() => expect(toasts()).toContain('发表成功~'));
    const textArea = document.querySelector<HTMLTextAreaElement>('.create-talk-text')!;
    expect([textArea.value, textArea.readOnly, document.querySelector('.create-talk-retry')]).toEqual(['', false, null]);
    typeText('第二条');
    click(publishButton());
    await waitFor(() => expect(sent('/v1/api/talk/create').map((b) => b.text)).toEqual(['第一条', '第二条']));
  });

  test('the chosen friends stay while a retry waits: the talk keeps its visibility and is not created again', async () => {
    let fail = true;
    server.routes['/v1/api/talk/create'] = () => ok({ id: 'n7' });
    server.routes['/v1/api/talk/upload/img'] = () => (fail ? { body: { code: 500, msg: '存储失败', data: null } } : ok());
    await mount('/home/talk/create');
    await waitFor(() => expect(document.querySelector('.create-talk-visibility-trigger')).not.toBeNull());
    click(document.querySelector('.create-talk-visibility-trigger')!);
    await waitFor(() => expect(document.querySelector('.user-item[data-friend-id="8"]')).not.toBeNull());
    click(document.querySelector('.user-item[data-friend-id="8"]')!);
    click(document.querySelector('.create-talk-visibility-trigger')!);
    await waitFor(() => expect(document.querySelector('.select-user')).toBeNull());
    await pick([png('坏.png')]);
    typeText('只给鲍勃');
    click(publishButton());
    await waitFor(() => expect(toasts().join()).toContain('1张图片上传失败'));

    const chips = () => [...document.querySelectorAll<HTMLElement>('.selected-content-item')].map((e) => e.dataset.friendId);
    click(document.querySelector('.selected-content-item[data-friend-id="8"] [role=button]')!);
    await settle();
    expect(chips()).toEqual(['8']);
    expect(document.querySelector('.create-talk-visibility-trigger')!.textContent).toBe('部分');

    fail = false;
    click(publishButton());
    await waitFor(() => expect(toasts()).toContain('发表成功~'));
    expect(sent('/v1/api/talk/create')).toEqual([{ text: '只给鲍勃', permission: ['8'] }]);
    expect(uploads().map((u) => u.talkId)).toEqual(['n7', 'n7']);
  });

  test('a refused create keeps the form and is reported', async () => {
    server.routes['/v1/api/talk/create'] = () => refusal('服务器拒绝');
    await mount('/home/talk/create');
    await pick([png('a.png')]);
    typeText('hello');
    click(publishButton());
    await waitFor(() => expect(toasts().join()).toContain('服务器拒绝'));
    expect(uploads()).toEqual([]);
    expect(previews()).toEqual(['a.png']);
    expect(document.querySelector<HTMLTextAreaElement>('.create-talk-text')!.value).toBe('hello');
    // Back without publishing returns the list's state.
    const before = history.location.state;
    click(document.querySelector('.talk-back [role=button]')!);
    await waitFor(() => expect(history.location.pathname).toBe('/home/talk/all'));
    expect(history.location.state).toBe(before);
  });

  test('a large picture reaches the viewer as an object URL, a small one as its data', async () => {
    const created: Blob[] = [];
    Object.assign(URL, {
      createObjectURL: vi.fn((b: Blob) => {
        created.push(b);
        return 'blob:tovek://app/' + created.length;
      }),
      revokeObjectURL: vi.fn(),
    });
    await mount('/home/talk/create');
    await pick([png('small.png', 100)]);
    await pick([png('big.png', HANDOVER_LIMIT)]);
    const handedOver = () => JSON.parse(localStorage.getItem('user' + OWN) ?? '{}')['image-viewer-url'];
    click(document.querySelector('[data-file-name="small.png"] img')!);
    await waitFor(() => expect(handedOver()?.url).toMatch(/^data:image\/png;base64,/));
    click(document.querySelector('[data-file-name="big.png"] img')!);
    await waitFor(() => expect(handedOver()).toEqual({ fileName: 'big.png', url: 'blob:tovek://app/1' }));
    expect(created[0].size).toBe(HANDOVER_LIMIT);

    // Storage refusing the hand-over is reported, not swallowed.
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    click(document.querySelector('[data-file-name="small.png"] img')!);
    await waitFor(() => expect(toasts().some((t) => t!.startsWith('无法打开图片'))).toBe(true));
  });
});
