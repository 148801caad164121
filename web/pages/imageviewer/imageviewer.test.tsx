import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ToastProvider } from '../../components';
import { drained, installFakeHost, type FakeHost } from '../../test/fakeHost';
import { probePicture } from '../../core/media';
import ImageViewer from './index';
import { readParams, saveDialogOptions } from './save';

// jsdom fetches nothing: every picture measures as fit to show unless a test says otherwise.
vi.mock('../../core/media', async (actual) => ({ ...(await actual<object>()), probePicture: vi.fn() }));

let host: FakeHost;
const BYTES = new Uint8Array([137, 80, 78, 71, 0, 255, 7, 42]);
const dataUrl = (bytes: Uint8Array) => 'data:image/png;base64,' + btoa(String.fromCharCode(...bytes));

function handOver(params: unknown) {
  localStorage.setItem('user7', JSON.stringify({ 'image-viewer-url': params }));
}

/** jsdom loads no pictures: this one "loads" every address, as the viewer waits for that. */
class LoadingImage {
  width = 40;
  height = 30;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  #src = '';
  get src() {
    return this.#src;
  }
  set src(value: string) {
    this.#src = value;
    setTimeout(() => this.onload?.());
  }
}

beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('Image', LoadingImage);
  vi.mocked(probePicture).mockReset().mockResolvedValue('show');
  host = installFakeHost({ label: 'image-viewer', windows: ['home', 'image-viewer'], session: { user_id: '7' } });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function renderViewer() {
  const view = render(
    <ToastProvider>
      <ImageViewer />
    </ToastProvider>,
  );
  return {
    ...view,
    picture: () => document.querySelector('.react-viewer-canvas img')?.getAttribute('src') ?? null,
    save: () => fireEvent.click(document.querySelector('.react-viewer-icon-download')!),
  };
}

const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

describe('save helpers', () => {
  test.each([
    ['a.b.jpeg', 'a.b.jpeg', ['jpeg']],
    ['photo.PNG', 'photo.PNG', ['PNG']],
    ['README', 'README', null],
    ['trailing.', 'trailing.', null],
    ['odd.tar-gz', 'odd.tar-gz', null],
    // A peer names its picture: only a plain name in the folder the dialog opens in.
    ['~/.config/autostart/x.desktop', 'x.desktop', ['desktop']],
    ['../../x.sh', 'x.sh', ['sh']],
    ['.ssh/authorized_keys', 'authorized_keys', null],
    ['.bashrc', 'bashrc', null],
    ['%E5%9B%BE.png', '图.png', ['png']],
    ['../', 'img.png', ['png']],
  ])('%s is proposed as %s', (name, proposed, extensions) => {
    expect(saveDialogOptions(name)).toEqual({
      title: '托维',
      defaultPath: proposed,
      ...(extensions ? { filters: [{ name: '图片', extensions }] } : {}),
    });
  });

  test.each([
    [{ fileName: 'x.gif', url: 'http://s/x.gif' }, { fileName: 'x.gif', url: 'http://s/x.gif' }],
    [{ url: 'data:,' }, { fileName: 'img.png', url: 'data:,' }],
    [{ fileName: '', url: 'u' }, { fileName: 'img.png', url: 'u' }],
    [{ fileName: 5, url: null }, { fileName: 'img.png', url: '' }],
    [undefined, { fileName: 'img.png', url: '' }],
  ])('hand-over %j', (stored, expected) => {
    expect(readParams(stored)).toEqual(expected);
  });
});

describe('the viewer window', () => {
  test('shows the handed-over picture, and the next one when opened again while open', async () => {
    handOver({ fileName: 'one.png', url: 'http://127.0.0.1:9/one.png' });
    const v = renderViewer();
    await waitFor(() => expect(v.picture()).toBe('http://127.0.0.1:9/one.png'));
    expect(document.querySelectorAll('.react-viewer-close, .react-viewer-navbar')).toHaveLength(0);
    // Another picture: the opener writes the hand-over (a storage change here), then focuses.
    handOver({ fileName: 'two.png', url: 'http://127.0.0.1:9/two.png' });
    act(() => void window.dispatchEvent(new Event('focus')));
    await waitFor(() => expect(v.picture()).toBe('http://127.0.0.1:9/two.png'));
  });

  test('saves the exact bytes to the chosen path; a missing name proposes img.png', async () => {
    handOver({ url: dataUrl(BYTES) });
    host.on('dialog|save', () => '/home/u/Pictures/saved pic.png');
    const v = renderViewer();
    await waitFor(() => expect(v.picture()).not.toBeNull());
    v.save();
    await waitFor(() => expect(host.callsOf('fs|write_file')).toHaveLength(1));
    expect(host.last('dialog|save')!.args.options).toEqual({
      title: '托维',
      defaultPath: 'img.png',
      filters: [{ name: '图片', extensions: ['png'] }],
    });
    const write = host.last('fs|write_file')!;
    expect([...write.raw!]).toEqual([...BYTES]);
    expect(decodeURIComponent(write.headers!.path)).toBe('/home/u/Pictures/saved pic.png');
    await waitFor(() => expect(host.answered('fs|write_file')).toBe(1));
    await act(drained);
    expect(toasts()).toEqual([]);
  });

  test.each([
    ['the dialog cancelled: nothing fetched or written', null, () => {}, 0, []],
    ['a failed fetch', '/tmp/p.png', () => vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('Failed to fetch')), 0, ['图片获取失败']],
    ['an error status', '/tmp/p.png', () => vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('gone', { status: 404 })), 0, ['图片获取失败']],
    ['a failed write', '/tmp/p.png', () => host.on('fs|write_file', () => Promise.reject('forbidden path: /tmp/p.png')), 1, ['图片保存失败']],
  ])('%s', async (_name, chosen, setUp, writes, shown) => {
    handOver({ fileName: 'p.png', url: dataUrl(BYTES) });
    host.on('dialog|save', () => chosen);
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    setUp();
    const v = renderViewer();
    await waitFor(() => expect(v.picture()).not.toBeNull());
    v.save();
    await waitFor(() => expect(host.answered('dialog|save')).toBe(1));
    // What follows the choice: nothing, or a fetch and a write, each answered at once.
    await waitFor(() => expect(host.answered('fs|write_file')).toBe(writes));
    await act(drained);
    await waitFor(() => expect(toasts()).toEqual(shown));
    expect(host.callsOf('fs|write_file')).toHaveLength(writes);
    if (chosen === null) expect(fetchSpy).not.toHaveBeenCalled();
  });

  test('a picture too large to decode: never given to the viewer, said so, and still saved as a file', async () => {
    vi.mocked(probePicture).mockResolvedValue('too-large');
    handOver({ fileName: 'huge.png', url: dataUrl(BYTES) });
    host.on('dialog|save', () => '/home/u/huge.png');
    const v = renderViewer();
    await waitFor(() => expect(document.querySelector('.image-viewer-too-large')?.textContent).toBe('图片过大，无法显示保存图片'));
    expect(probePicture).toHaveBeenCalledWith(dataUrl(BYTES), expect.anything());
    expect(v.picture()).toBeNull();
    expect(document.querySelector('.react-viewer')).toBeNull();
    fireEvent.click(v.getByText('保存图片'));
    await waitFor(() => expect(host.callsOf('fs|write_file')).toHaveLength(1));
    expect([...host.last('fs|write_file')!.raw!]).toEqual([...BYTES]);
    expect(host.last('dialog|save')!.args.options.defaultPath).toBe('huge.png');
  });

  test.each([
    ['a picture shown', { fileName: 'p.png', url: dataUrl(BYTES) }],
    ['a hand-over without a picture', { fileName: '', url: '' }],
    ['no hand-over at all', null],
  ])('Escape closes (destroys) the window, once: %s', async (_, params) => {
    if (params) handOver(params);
    const v = renderViewer();
    if (params?.url) await waitFor(() => expect(v.picture()).not.toBeNull());
    fireEvent.keyDown(document, { key: 'Escape', keyCode: 27 });
    await waitFor(() => expect(host.callsOf('window|close').map((c) => c.args.label)).toEqual(['image-viewer']));
    await waitFor(() => expect(host.answered('window|close')).toBe(1));
    await act(drained);
    expect(host.callsOf('window|close')).toHaveLength(1);
    expect(host.callsOf('window|hide')).toHaveLength(0);
  });
});
