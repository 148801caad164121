import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactElement } from 'react';
import { Provider } from 'react-redux';
import { ToastProvider, pressFocusedButton } from '../../../components';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Message } from '../../../core/records';
import { createAppStore, type AppStore } from '../../../core/store';
import { drained, installFakeHost, waitOnFakedTimers, type FakeHost } from '../../../test/fakeHost';
import { serveRoutes } from '../../../test/server';
import { ChatMsg, FILE_PROGRESS_FAILED, FileMsg, ImgMsg, TextMsg, VoiceMsg } from './bubbles';
import { CircularProgress } from './CircularProgress';
import { formatFileSize, previewText } from './format';
import { MEDIA_RETRY_MS } from './useMediaAddress';
import { probePicture } from '../../../core/media';
import { FriendSearchCard, MsgPreview } from './MsgPreview';
import { openImageViewer } from '../../../core/windows';

vi.mock('../../../core/windows', () => ({ openImageViewer: vi.fn(() => Promise.resolve()) }));
// jsdom fetches nothing: every picture measures as fit to show unless a test says otherwise.
vi.mock('../../../core/media', async (actual) => ({ ...(await actual<object>()), probePicture: vi.fn() }));

/** The configured server (the default one): media are loaded from under its origin only. */
const S = 'http://127.0.0.1:9200/media/';

const EVIL = '<img src=x onerror="window.pwned=1">';
let host: FakeHost;
let store: AppStore;
let media: Record<string, { code: number; data: unknown }>;

beforeEach(() => {
  host = installFakeHost({ label: 'home', session: { user_id: '1', token: 't' } });
  media = {};
  // Every media address is asked for by message id.
  serveRoutes(host, {}, { otherwise: (r) => ({ body: { msg: '', ...(media[r.query.get('msgId')!] ?? { code: 1, data: null }) } }) });
  store = createAppStore();
  vi.mocked(probePicture).mockReset().mockResolvedValue('show');
  // jsdom plays no media.
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  host.uninstall();
});

const renderIn = (ui: ReactElement) => render(<Provider store={store}>{ui}</Provider>);
const msg = (type: string, content: unknown, extra: Partial<Message> = {}): Message => ({
  id: 'm1',
  fromId: '2',
  msgContent: { type, content: typeof content === 'string' ? content : JSON.stringify(content) },
  isShowTime: false,
  updateTime: '',
  ...extra,
});

test.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1572864, '1.5 MB'],
  [3 * 1024 ** 3, '3.0 GB'],
  [1024 ** 4, '1.0 TB'],
  [2 * 1024 ** 5, '2048.0 TB'],
  ['12', '0 B'],
])('file size %s reads %s', (size, text) => {
  expect(formatFileSize(size)).toBe(text);
});

describe('CircularProgress', () => {
  test.each([
    [0, null, null],
    [-5, null, null],
    [40.96, '41.0%', 0.5904],
    [100, '100%', 0],
    [250, '100%', 0],
  ])('progress %s shows %s', (progress, text, offsetShare) => {
    const { container } = render(<CircularProgress progress={progress}>x</CircularProgress>);
    const veil = container.querySelector('.circular-progress-veil');
    expect(veil?.textContent ?? null).toBe(text);
    // Finished: marked done, which fades the ring off the icon.
    expect(container.querySelector('.circular-progress')!.classList.contains('done')).toBe(progress >= 100);
    const value = container.querySelector('.circular-progress-value');
    if (offsetShare === null) return expect(value).toBeNull();
    const c = 2 * Math.PI * 27.5;
    expect(Number(value!.getAttribute('stroke-dashoffset'))).toBeCloseTo(c * offsetShare, 3);
  });
});

describe('MsgPreview', () => {
  test.each([
    [{ type: 'text', content: 'hello' }, 'hello'],
    [{ type: 'text', content: EVIL }, EVIL],
    [{ type: 'img', content: '{"name":"a.png","size":3}' }, '[图片]'],
    [{ type: 'file', content: '{"name":"a.txt","size":3}' }, '[文件] a.txt'],
    [{ type: 'file', content: JSON.stringify({ name: EVIL }) }, '[文件] ' + EVIL],
    // Marks that reorder text cannot disguise a name: "invoicehs.pdf" on screen is invoice…fdp.sh.
    [{ type: 'file', content: JSON.stringify({ name: 'invoice\u202Efdp.sh' }) }, '[文件] invoicefdp.sh'],
    [{ type: 'file', content: JSON.stringify({ name: '\u2067a\u2069\u200F.txt\u202B' }) }, '[文件] a.txt'],
    [{ type: 'voice', content: '{"name":"voice.wav","size":3,"time":5}' }, '[语音] 5"'],
    [{ type: 'call', content: '{"time":0,"type":"audio"}' }, '[通话] 未接通'],
    [{ type: 'call', content: '{"time":3725,"type":"video"}' }, '[通话] 01:02:05'],
    [{ type: 'retraction', content: '' }, '[消息被撤回]'],
    [{ type: 'sticker', content: 'x' }, ''],
    [{ type: 'file', content: 'not json' }, '[文件] '],
    [{ type: 'voice', content: '[1,2]' }, '[语音] 0"'],
    [undefined, ''],
  ])('%j → %s', (msgContent, text) => {
    const w = window as unknown as { pwned?: number };
    w.pwned = 0;
    const { container } = render(
      <div>
        <MsgPreview msgContent={msgContent} />
      </div>,
    );
    expect(container.firstElementChild!.textContent).toBe(text);
    expect(container.querySelector('img')).toBeNull();
  });
});

test('FriendSearchCard: "remark（name)" or the name, and the account', () => {
  const onClick = vi.fn();
  const info = { friendId: '5', name: 'Wang', remark: '老王', portrait: '', account: 'w<b>1</b>' };
  const { container, rerender } = render(<FriendSearchCard info={info} onClick={onClick} />);
  expect(container.querySelector('.name')!.textContent).toBe('老王（Wang)');
  expect(container.querySelector('.account')!.textContent).toBe('账号：w<b>1</b>');
  fireEvent.click(container.firstElementChild!);
  expect(onClick).toHaveBeenCalledTimes(1);
  rerender(<FriendSearchCard info={{ ...info, remark: '' }} />);
  expect(container.querySelector('.name')!.textContent).toBe('Wang');
  // Each name isolated: a reordering mark in one stays inside it.
  rerender(<FriendSearchCard info={{ ...info, remark: '\u202Eevil' }} />);
  expect([...container.querySelectorAll('.name bdi')].map((b) => b.textContent)).toEqual(['\u202Eevil', 'Wang']);
  expect(container.querySelector('.account bdi')!.textContent).toBe('w<b>1</b>');
});

describe('ChatMsg', () => {
  test('text is shown as text, each character outside the BMP in its own larger span', () => {
    const { container } = renderIn(<TextMsg value={'hi😀' + EVIL + '🌫️!'} right />);
    expect(container.querySelector('.chat-content-msg.right')).not.toBeNull();
    expect(container.querySelector('img')).toBeNull();
    const spans = [...container.querySelectorAll('.content span')].map((s) => [s.className, s.textContent]);
    expect(spans).toEqual([
      ['txt', 'hi'],
      ['emoji', '😀'],
      ['txt', EVIL],
      ['emoji', '🌫️'],
      ['txt', '!'],
    ]);
  });

  test('an emoji sequence stays whole in one span: a ZWJ family, a flag, a skin tone', () => {
    const family = '👨‍👩‍👧‍👦';
    const { container } = renderIn(<TextMsg value={`a${family}🇨🇳👍🏽b\u200dc`} />);
    const spans = [...container.querySelectorAll('.content span')].map((s) => [s.className, s.textContent]);
    expect(spans).toEqual([
      ['txt', 'a'],
      ['emoji', family],
      ['emoji', '🇨🇳'],
      ['emoji', '👍🏽'],
      ['txt', 'b\u200dc'],
    ]);
  });

  test.each([
    ['call', { time: 0, type: 'audio' }, {}, '通话未接通', 'icon-dianhua'],
    ['call', { time: 3725, type: 'video' }, {}, '通话时长 01:02:05', 'icon-shipin'],
    ['retraction', '', { fromId: '1', type: 'text' }, '你撤回了一条消息重新编辑', null],
    ['retraction', '', { fromId: '1' }, '你撤回了一条消息', null],
    ['retraction', '', { fromId: '1', type: 'img' }, '你撤回了一条消息', null],
    ['retraction', '', { fromId: '2', type: 'text' }, '对方撤回了一条消息', null],
    ['emoji-pack', 'x', {}, '', null],
  ])('%s %j %j reads %s', (type, content, extra, text, icon) => {
    const { container } = renderIn(<ChatMsg msg={msg(type, content, extra)} userId="1" onReedit={() => {}} />);
    expect(container.textContent).toBe(text);
    if (icon) expect(container.querySelector('.' + icon)).not.toBeNull();
  });

  test('"重新编辑" hands the message back', () => {
    const onReedit = vi.fn();
    const m = msg('retraction', '', { fromId: '1', type: 'text' });
    renderIn(<ChatMsg msg={m} userId="1" onReedit={onReedit} />);
    fireEvent.click(screen.getByText('重新编辑'));
    expect(onReedit).toHaveBeenCalledWith(m);
  });

  test('a voice message: player with the duration, transcript as text, loading dots', async () => {
    media.m1 = { code: 0, data: S + 'v.wav' };
    const m = msg('voice', { name: 'voice.wav', size: 9, time: 7, text: EVIL });
    const { container, rerender } = renderIn(<ChatMsg msg={m} userId="1" />);
    await waitFor(() => expect(container.querySelector('audio')?.getAttribute('src')).toBe(S + 'v.wav'));
    expect(container.querySelector('.custom-audio.minor .custom-audio-time')!.textContent).toBe('7"');
    expect(container.querySelector('.voice-text')!.textContent).toBe(EVIL);
    expect(container.querySelector('img')).toBeNull();
    rerender(
      <Provider store={store}>
        <ChatMsg msg={msg('voice', { time: 7 }, { loading: true })} userId="1" />
      </Provider>,
    );
    expect(container.querySelector('.voice-loading')!.textContent).toContain('加载中');
  });
});

test.each([
  [5, '5"'],
  [60, '60"'],
  [4.7, '4"'],
  // From a peer or a server: anything.
  [61, '00:01:01'],
  [1e30, '999:59:59'],
  [-5, '0"'],
  ['abc', '0"'],
  ['30', '0"'],
  [null, '0"'],
])('a voice message with the time %j shows %s in its bubble and its preview', async (time, shown) => {
  media.m1 = { code: 0, data: S + 'v.wav' };
  const content = { name: 'voice.wav', size: 9, time };
  const { container } = renderIn(<ChatMsg msg={msg('voice', content)} userId="1" />);
  await waitFor(() => expect(container.querySelector('audio')).not.toBeNull());
  expect(container.querySelector('.custom-audio-time')!.textContent).toBe(shown);
  expect(previewText({ type: 'voice', content: JSON.stringify(content) })).toBe('[语音] ' + shown);
});

describe('ImgMsg and VoiceMsg media', () => {
  test.each([
    ['a failed reply', { code: 1, data: S + 'evil.png' }],
    ['an empty address', { code: 0, data: '' }],
    ['no text', { code: 0, data: { url: 'x' } }],
  ])('%s gives no address: spinner, no picture', async (_name, reply) => {
    media.m1 = reply;
    const { container } = renderIn(<ImgMsg value={msg('img', { name: 'a.png', size: 1 })} />);
    await act(drained);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.spinner')).not.toBeNull();
    expect(probePicture).not.toHaveBeenCalled();
  });

  test.each([
    ['loopback, another port', 'http://127.0.0.1:22/x.png'],
    ['a LAN host', 'http://192.168.1.1/router.png'],
    ['another scheme', 'file:///etc/passwd'],
    ['a data URL', 'data:image/png;base64,AAAA'],
  ])('an address outside the server (%s) is never requested: failed at once, "重新加载" asks again', async (_name, address) => {
    media.m1 = { code: 0, data: address };
    for (const bubble of [<ImgMsg key="i" value={msg('img', { name: 'a.png', size: 1 })} />, <VoiceMsg key="v" value={msg('voice', { time: 3 })} />]) {
      const { container, unmount } = renderIn(bubble);
      await waitFor(() => expect(container.querySelector('.media-gave-up')?.textContent).toBe('加载失败重新加载'));
      expect(container.querySelector('img, audio')).toBeNull();
      media.m1 = { code: 0, data: S + 'b.png' };
      fireEvent.click(screen.getByText('重新加载'));
      await waitFor(() => expect(container.querySelector('img, audio')?.getAttribute('src')).toBe(S + 'b.png'));
      media.m1 = { code: 0, data: address };
      unmount();
    }
    expect(probePicture).toHaveBeenCalledTimes(1);
    expect(probePicture).toHaveBeenCalledWith(S + 'b.png', expect.anything());
  });

  test('a picture beyond the pixel limit is never given to an element; it opens in the viewer', async () => {
    media.m1 = { code: 0, data: S + 'huge.png' };
    vi.mocked(probePicture).mockResolvedValue('too-large');
    const { container } = renderIn(<ImgMsg value={msg('img', { name: 'huge.png', size: 1 })} />);
    const notice = await screen.findByText('图片过大，无法显示');
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.spinner')).toBeNull();
    fireEvent.click(notice);
    expect(openImageViewer).toHaveBeenCalledWith('huge.png', S + 'huge.png');
  });

  test('a broken picture is tried again after growing pauses, then given up; "重新加载" starts afresh; a loaded one stays', async () => {
    media.m1 = { code: 0, data: S + 'a.png' };
    const { container } = renderIn(<ImgMsg value={msg('img', { name: 'a.png', size: 1 })} />);
    await waitFor(() => expect(container.querySelector('img')?.getAttribute('src')).toBe(S + 'a.png'));
    vi.useFakeTimers();
    let img = container.querySelector('img')!;
    // Loading takes long: no error, no new try.
    act(() => void vi.advanceTimersByTime(5000));
    expect(container.querySelector('img')).toBe(img);
    for (const pause of MEDIA_RETRY_MS) {
      fireEvent.error(img);
      fireEvent.error(img); // a second error of the same element schedules nothing more
      act(() => void vi.advanceTimersByTime(pause - 1));
      expect(container.querySelector('img')).toBe(img);
      act(() => void vi.advanceTimersByTime(1));
      // A new element for the new try.
      await waitOnFakedTimers(() => expect(container.querySelector('img') ?? img).not.toBe(img));
      img = container.querySelector('img')!;
    }
    // Each try measured the picture anew.
    expect(probePicture).toHaveBeenCalledTimes(MEDIA_RETRY_MS.length + 1);
    fireEvent.error(img);
    act(() => void vi.advanceTimersByTime(60_000));
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.spinner')).toBeNull();
    fireEvent.click(screen.getByText('重新加载'));
    await waitOnFakedTimers(() => expect(container.querySelector('img')?.getAttribute('src')).toBe(S + 'a.png'));
    img = container.querySelector('img')!;
    fireEvent.load(img);
    expect(img.style.display).toBe('');
    expect(container.querySelector('.spinner')).toBeNull();
    fireEvent.error(img);
    act(() => void vi.advanceTimersByTime(60_000));
    expect(container.querySelector('img')).toBe(img);
    fireEvent.click(img);
    expect(openImageViewer).toHaveBeenCalledWith('a.png', S + 'a.png');
  });

  test('a picture whose header cannot be read counts as a failed try', async () => {
    media.m1 = { code: 0, data: S + 'a.png' };
    vi.mocked(probePicture).mockResolvedValue('failed');
    const { container } = renderIn(<ImgMsg value={msg('img', { name: 'a.png', size: 1 })} />);
    vi.useFakeTimers();
    for (let i = 0; i <= MEDIA_RETRY_MS.length; i++) {
      // Each try measured; its failure is taken once the measurement's answer is in, which only
      // starts the pause: nothing shows it, so all the work on it is let run.
      await waitOnFakedTimers(() => expect(probePicture).toHaveBeenCalledTimes(i + 1));
      await act(drained);
      act(() => void vi.advanceTimersByTime(MEDIA_RETRY_MS[i] ?? 0));
    }
    await waitOnFakedTimers(() => expect(screen.getByText('重新加载')).not.toBeNull());
    expect(probePicture).toHaveBeenCalledTimes(MEDIA_RETRY_MS.length + 1);
    expect(container.querySelector('img')).toBeNull();
  });
});

describe('from the keyboard', () => {
  beforeEach(() => window.addEventListener('keydown', pressFocusedButton));
  afterEach(() => window.removeEventListener('keydown', pressFocusedButton));

  test('a picture is in the Tab order and opens with Enter; a file is and saves with Space', async () => {
    media.m1 = { code: 0, data: S + 'a.png' };
    const picture = renderIn(<ImgMsg value={msg('img', { name: 'a.png', size: 1 })} />);
    await waitFor(() => expect(picture.container.querySelector('img')).not.toBeNull());
    const img = picture.container.querySelector('img')!;
    fireEvent.load(img);
    expect(img.tabIndex).toBe(0);
    fireEvent.keyDown(img, { key: 'Enter' });
    expect(openImageViewer).toHaveBeenCalledWith('a.png', S + 'a.png');
    picture.unmount();

    host.on('dialog|save', () => null); // the dialog cancelled: nothing more to do
    const file = renderIn(<FileMsg value={msg('file', { name: 'report.pdf', size: 10, url: 'http://s/media/k/report.pdf' })} right={false} />);
    const content = file.container.querySelector<HTMLElement>('.content')!;
    expect(content.tabIndex).toBe(0);
    fireEvent.keyDown(content, { key: ' ' });
    await waitFor(() => expect(host.last('dialog|save')?.args.options.defaultPath).toBe('report.pdf'));
  });
});

describe('FileMsg', () => {
  const file = (size: number, url = 'http://s/media/k/report.pdf') => msg('file', { name: 'report.pdf', size, url });

  async function clickAndDownload(m: Message, chunks: number[], outcome: 'ok' | 'fail') {
    const reports: number[] = [];
    store.subscribe(() => reports.push(store.getState().homeData.fileProgress[m.id]));
    host.on('dialog|save', () => '/home/u/report.pdf');
    host.on('upload|download', (args) => {
      for (const c of chunks) host.post(args.onProgress, { progress: c, total: 0 });
      if (outcome === 'fail') throw 'HTTP 500';
      return null;
    });
    const view = renderIn(<FileMsg value={m} right={false} />);
    fireEvent.click(view.container.querySelector('.content')!);
    await waitFor(() => expect(host.answered('upload|download')).toBe(1));
    return { view, reports };
  }

  test('three chunks within a second store 40.96, then 100, and the ring reads 100%', async () => {
    const { view, reports } = await clickAndDownload(file(20000), [8192, 8192, 3616], 'ok');
    await waitFor(() => expect(view.container.querySelector('.circular-progress-veil')!.textContent).toBe('100%'));
    expect(host.last('dialog|save')!.args.options).toEqual({
      title: '托维',
      defaultPath: 'report.pdf',
      filters: [{ name: '文件', extensions: ['pdf'] }],
    });
    expect(host.last('upload|download')!.args.headers.msgId).toBe('m1');
    expect(reports[0]).toBeCloseTo(40.96);
    expect(reports.slice(1).every((p) => p === 100)).toBe(true);
    expect(view.container.querySelector('.file-size')!.textContent).toBe('19.5 KB');
  });

  test('more bytes than the size never take the ring past 100', async () => {
    const { view, reports } = await clickAndDownload(file(10), [8192], 'ok');
    await waitFor(() => expect(view.container.querySelector('.circular-progress-veil')!.textContent).toBe('100%'));
    expect(Math.max(...reports)).toBe(100);
  });

  test('a failed transfer shows as failed, not finished, even when its reports reached the size', async () => {
    const { view } = await clickAndDownload(file(100), [100], 'fail');
    await waitFor(() => expect(view.container.querySelector('.circular-progress-veil')!.textContent).toBe('失败'));
    expect(store.getState().homeData.fileProgress.m1).toBe(FILE_PROGRESS_FAILED);
    const ring = view.container.querySelector('.circular-progress-value')!;
    expect([ring.getAttribute('stroke'), ring.getAttribute('stroke-dashoffset')]).toEqual(['#ff4c4c', '0']);
    // A bubble drawn later for the same message shows the failure too; a new download replaces it.
    view.unmount();
    const again = renderIn(<FileMsg value={file(100)} />);
    expect(again.container.querySelector('.circular-progress-veil')!.textContent).toBe('失败');
    host.on('upload|download', (args) => void host.post(args.onProgress, { progress: 100, total: 0 }));
    fireEvent.click(again.container.querySelector('.content')!);
    await waitFor(() => expect(again.container.querySelector('.circular-progress-veil')!.textContent).toBe('100%'));
  });

  test.each([
    ['reply too large for url (http://s/v1/api/message/get/file): more than 100 bytes', '文件保存失败：服务器返回的数据过大'],
    ['failed to write /home/u/report.pdf: File name too long', '文件保存失败：文件名过长'],
    ['failed to write /home/u/report.pdf: Permission denied', '文件保存失败：没有写入权限'],
  ])('the host stops at the announced size; a failure %s says why', async (error, shown) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.on('dialog|save', () => '/home/u/report.pdf');
    host.on('upload|download', () => {
      throw error;
    });
    const view = render(
      <Provider store={store}>
        <ToastProvider>
          <FileMsg value={file(100)} />
        </ToastProvider>
      </Provider>,
    );
    fireEvent.click(view.container.querySelector('.content')!);
    await waitFor(() => expect([...document.querySelectorAll('.toast')].map((t) => t.textContent)).toEqual([shown]));
    expect(host.last('upload|download')!.args.maxBytes).toBe(100);
    expect(view.container.querySelector('.circular-progress-veil')!.textContent).toBe('失败');
  });

  test.each([
    ['http://s/media/k/a%2F..%2Fb.txt', 'b.txt', 'txt'],
    ["http://s/media/k/we%22ird%20'quote'.txt", 'we"ird \'quote\'.txt', 'txt'],
    ['http://s/media/k/line1%0Aline2.txt', 'line1line2.txt', 'txt'],
    ['http://s/media/k/..\\..\\.bashrc\u0007', 'bashrc', null],
    ['http://s/media/k/name\u0000\n.exe', 'name.exe', 'exe'],
    ['http://s/media/k/', 'report.pdf', 'pdf'],
  ])('the save name for %j is %j', async (url, defaultPath, ext) => {
    await clickAndDownload(file(5, url), [5], 'ok');
    const options = host.last('dialog|save')!.args.options;
    expect(options.defaultPath).toBe(defaultPath);
    expect(options.filters).toEqual(ext ? [{ name: '文件', extensions: [ext] }] : []);
  });

  test('a name that reorders text: shown and proposed without its marks', async () => {
    const m = msg('file', { name: 'invoice\u202Efdp.sh', size: 5, url: 'http://s/media/k/invoice%E2%80%AEfdp.sh' });
    const { container } = await clickAndDownload(m, [5], 'ok').then((r) => r.view);
    expect(container.querySelector('.file-name')!.textContent).toBe('invoicefdp.sh');
    expect(host.last('dialog|save')!.args.options.defaultPath).toBe('invoicefdp.sh');
  });

  test('a cancelled dialog downloads nothing', async () => {
    host.on('dialog|save', () => null);
    const { container } = renderIn(<FileMsg value={file(5)} />);
    fireEvent.click(container.querySelector('.content')!);
    await act(drained);
    expect(host.callsOf('upload|download')).toHaveLength(0);
  });
});
