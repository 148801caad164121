import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { probePicture } from '../core/media';
import { Accordion, ChatTime, CustomImg, CustomLine, Empty, pressFocusedButton } from './index';

const api = vi.hoisted(() => ({
  getImg: vi.fn(),
  openImageViewer: vi.fn(),
}));
vi.mock('../core/api', () => ({ UserApi: { getImg: api.getImg } }));
vi.mock('../core/windows', () => ({ openImageViewer: api.openImageViewer }));
// jsdom fetches nothing: every picture measures as fit to show unless a test says otherwise.
vi.mock('../core/media', async (actual) => ({ ...(await actual<object>()), probePicture: vi.fn() }));

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  api.getImg.mockReset();
  api.openImageViewer.mockReset();
});

describe('Accordion', () => {
  const content = () => document.querySelector<HTMLElement>('.accordion-content')!;
  const title = () => document.querySelector<HTMLElement>('.accordion-title')!;

  it('opens to its content\'s height and follows it while open: added children show at once', () => {
    let natural = 60;
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(() => natural);
    const { rerender } = render(
      <Accordion title="我的好友" titleEnd="（2）">
        <div>甲</div>
        <div>乙</div>
      </Accordion>,
    );
    expect(content().style.maxHeight).toBe('0px');
    fireEvent.click(title());
    expect(title().className).toBe('accordion-title open');
    expect(content().style.maxHeight).toBe('60px');

    natural = 120;
    rerender(
      <Accordion title="我的好友" titleEnd="（4）">
        <div>甲</div>
        <div>乙</div>
        <div>丙</div>
        <div>丁</div>
      </Accordion>,
    );
    expect(content().style.maxHeight).toBe('120px');
    fireEvent.click(title());
    expect(content().style.maxHeight).toBe('0px');
    fireEvent.click(title());
    expect(content().style.maxHeight).toBe('120px');
  });

  it('a right click reports the event, suppresses the web view menu and neither opens nor closes', () => {
    const onContextMenu = vi.fn();
    render(<Accordion title="同事" onContextMenu={onContextMenu} />);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2 });
    act(() => void title().dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(onContextMenu).toHaveBeenCalledTimes(1);
    expect(title().className).toBe('accordion-title');
  });
});

describe('Empty', () => {
  it.each([
    [undefined, '搜索结果为空~'],
    ['暂无好友，请先添加~', '暂无好友，请先添加~'],
  ])('placeholder %s shows "%s"; picture and text drag the window', (placeholder, text) => {
    render(<Empty placeholder={placeholder} />);
    const img = screen.getByAltText('empty');
    expect(img.getAttribute('src')).toBe('/empty.svg');
    expect(img.hasAttribute('data-drag-region')).toBe(true);
    expect(screen.getByText(text).hasAttribute('data-drag-region')).toBe(true);
    expect(document.querySelector('.empty')!.hasAttribute('data-drag-region')).toBe(true);
  });
});

describe('CustomLine', () => {
  it.each([
    ['vertical, size 12, width 1', { direction: 'vertical' as const, size: 12, width: 1 }, 'custom-line vertical', { height: '12px', borderRightWidth: '1px' }],
    ['horizontal, size 200', { size: 200 }, 'custom-line horizontal', { width: '200px', borderTopWidth: '' }],
    ['defaults', {}, 'custom-line horizontal', { width: '', height: '' }],
  ])('%s', (_name, props, className, style) => {
    render(<CustomLine {...props} />);
    const line = document.querySelector<HTMLElement>('.custom-line')!;
    expect(line.className).toBe(className);
    for (const [k, v] of Object.entries(style)) expect(line.style[k as 'height']).toBe(v);
  });
});

describe('ChatTime', () => {
  it('shows the formatted value', () => {
    render(<ChatTime value="昨天 12:30" />);
    expect(document.querySelector('.chat-content-time .content')!.textContent).toBe('昨天 12:30');
  });
});

describe('CustomImg', () => {
  /** Under the configured server (the default one): only there are pictures loaded. */
  const S = 'http://127.0.0.1:9200/m/';
  beforeEach(() => void vi.mocked(probePicture).mockReset().mockResolvedValue('show'));
  /** getImg replies that the test releases one by one. */
  function heldReplies() {
    const pending = new Map<string, (reply: unknown) => void>();
    api.getImg.mockImplementation(({ fileName }: { fileName: string }) => new Promise((ok) => pending.set(fileName, ok)));
    return async (fileName: string, reply: unknown) => {
      await act(async () => {
        await Promise.resolve();
        pending.get(fileName)!(reply);
      });
      // The picture's header is read before the element gets the address.
      await act(async () => {
        for (let i = 0; i < 5; i++) await Promise.resolve();
      });
    };
  }
  const img = () => document.querySelector<HTMLImageElement>('.custom-img img');
  const spinner = () => document.querySelector('.loading-spinner');
  const flushed = () => act(async () => void (await Promise.resolve()));

  it('asks for the address by file name and owner, spins until loaded, then shows the picture', async () => {
    const reply = heldReplies();
    render(<CustomImg fileName="a.png" targetId="7" />);
    await flushed();
    expect(api.getImg).toHaveBeenCalledWith({ fileName: 'a.png', targetId: '7' });
    expect(img()).toBeNull();
    expect(spinner()).toBeNull();
    await reply('a.png', { code: 0, msg: '', data: S + 'a.png' });
    expect(spinner()).not.toBeNull();
    expect(img()!.style.display).toBe('none');
    fireEvent.load(img()!);
    expect(spinner()).toBeNull();
    expect(img()!.style.display).toBe('');
  });

  it.each([
    ['a reply with another code', { code: 1, msg: '失败', data: S + 'b.png' }, S + 'b.png'],
    ['a reply without data', { code: 0, msg: '' }, null],
  ])('%s', async (_name, body, src) => {
    const reply = heldReplies();
    render(<CustomImg fileName="b.png" targetId="7" />);
    await flushed();
    await reply('b.png', body);
    expect(img()?.getAttribute('src') ?? null).toBe(src);
  });

  it('a failed request leaves the empty box', async () => {
    api.getImg.mockRejectedValue({ message: '网络错误: refused' });
    render(<CustomImg fileName="c.png" targetId="7" />);
    await flushed();
    await flushed();
    expect(img()).toBeNull();
    expect(document.querySelector('.custom-img')).not.toBeNull();
  });

  it('drops a late reply for a file name it no longer shows', async () => {
    const reply = heldReplies();
    const { rerender } = render(<CustomImg fileName="old.png" targetId="7" />);
    await flushed();
    rerender(<CustomImg fileName="new.png" targetId="7" />);
    await flushed();
    await reply('new.png', { code: 0, data: S + 'new.png' });
    fireEvent.load(img()!);
    await reply('old.png', { code: 0, data: S + 'old.png' });
    expect(img()!.getAttribute('src')).toBe(S + 'new.png');
    // The spinner belongs to the first picture only.
    rerender(<CustomImg fileName="third.png" targetId="7" />);
    await flushed();
    await reply('third.png', { code: 0, data: S + 'third.png' });
    expect(spinner()).toBeNull();
    expect(img()!.getAttribute('src')).toBe(S + 'third.png');
  });

  it.each([
    ['loopback, another port', 'http://127.0.0.1:22/x.png'],
    ['a LAN host', 'http://192.168.1.1/x.png'],
  ])('an address outside the server (%s): never requested, shown as failed', async (_name, address) => {
    const reply = heldReplies();
    render(<CustomImg fileName="x.png" targetId="7" />);
    await flushed();
    await reply('x.png', { code: 0, data: address });
    expect(img()).toBeNull();
    expect(spinner()).toBeNull();
    expect(document.querySelector('.custom-img-note')!.textContent).toBe('加载失败');
    expect(probePicture).not.toHaveBeenCalled();
  });

  it('a picture beyond the pixel limit: never given to an element; a click opens the viewer', async () => {
    vi.mocked(probePicture).mockResolvedValue('too-large');
    api.openImageViewer.mockResolvedValue(undefined);
    const reply = heldReplies();
    render(<CustomImg fileName="huge.png" targetId="7" />);
    await flushed();
    await reply('huge.png', { code: 0, data: S + 'huge.png' });
    expect(img()).toBeNull();
    expect(spinner()).toBeNull();
    fireEvent.click(document.querySelector('.custom-img-note')!);
    expect(api.openImageViewer).toHaveBeenCalledWith('huge.png', S + 'huge.png');
  });

  it('a click opens the image viewer and does not reach the card around it', async () => {
    const reply = heldReplies();
    const card = vi.fn();
    api.openImageViewer.mockResolvedValue(undefined);
    render(
      <div onClick={card}>
        <CustomImg fileName="d.png" targetId="7" />
      </div>,
    );
    await flushed();
    await reply('d.png', { code: 0, data: S + 'd.png' });
    fireEvent.load(img()!);
    fireEvent.click(img()!);
    fireEvent.click(document.querySelector('.custom-img')!);
    expect(api.openImageViewer).toHaveBeenCalledTimes(1);
    expect(api.openImageViewer).toHaveBeenCalledWith('d.png', S + 'd.png');
    expect(card).not.toHaveBeenCalled();
  });

  it.each([
    ['a picture', 'show', '.custom-img img'],
    ['the note of one beyond the pixel limit', 'too-large', '.custom-img-note'],
  ] as const)('%s is in the Tab order and opens the viewer with Enter, not the card around it', async (_name, verdict, selector) => {
    vi.mocked(probePicture).mockResolvedValue(verdict);
    api.openImageViewer.mockResolvedValue(undefined);
    const reply = heldReplies();
    const card = vi.fn();
    window.addEventListener('keydown', pressFocusedButton);
    try {
      render(
        <div onClick={card}>
          <CustomImg fileName="e.png" targetId="7" />
        </div>,
      );
      await flushed();
      await reply('e.png', { code: 0, data: S + 'e.png' });
      const target = document.querySelector<HTMLElement>(selector)!;
      expect(target.tabIndex).toBe(0);
      fireEvent.keyDown(target, { key: 'Enter' });
      expect(api.openImageViewer).toHaveBeenCalledWith('e.png', S + 'e.png');
      expect(card).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', pressFocusedButton);
    }
  });
});
