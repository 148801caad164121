import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Accordion, ChatTime, CustomImg, CustomLine, Empty } from './index';

const api = vi.hoisted(() => ({
  getImg: vi.fn(),
  openImageViewer: vi.fn(),
}));
vi.mock('../core/api', () => ({ UserApi: { getImg: api.getImg } }));
vi.mock('../core/windows', () => ({ openImageViewer: api.openImageViewer }));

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
  /** getImg replies that the test releases one by one. */
  function heldReplies() {
    const pending = new Map<string, (reply: unknown) => void>();
    api.getImg.mockImplementation(({ fileName }: { fileName: string }) => new Promise((ok) => pending.set(fileName, ok)));
    return async (fileName: string, reply: unknown) => {
      await act(async () => {
        await Promise.resolve();
        pending.get(fileName)!(reply);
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
    await reply('a.png', { code: 0, msg: '', data: 'http://s/a.png' });
    expect(spinner()).not.toBeNull();
    expect(img()!.style.display).toBe('none');
    fireEvent.load(img()!);
    expect(spinner()).toBeNull();
    expect(img()!.style.display).toBe('');
  });

  it.each([
    ['a reply with another code', { code: 1, msg: '失败', data: 'http://s/b.png' }, 'http://s/b.png'],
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
    await reply('new.png', { code: 0, data: 'http://s/new.png' });
    fireEvent.load(img()!);
    await reply('old.png', { code: 0, data: 'http://s/old.png' });
    expect(img()!.getAttribute('src')).toBe('http://s/new.png');
    // The spinner belongs to the first picture only.
    rerender(<CustomImg fileName="third.png" targetId="7" />);
    await flushed();
    await reply('third.png', { code: 0, data: 'http://s/third.png' });
    expect(spinner()).toBeNull();
    expect(img()!.getAttribute('src')).toBe('http://s/third.png');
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
    await reply('d.png', { code: 0, data: 'http://s/d.png' });
    fireEvent.load(img()!);
    fireEvent.click(img()!);
    fireEvent.click(document.querySelector('.custom-img')!);
    expect(api.openImageViewer).toHaveBeenCalledTimes(1);
    expect(api.openImageViewer).toHaveBeenCalledWith('d.png', 'http://s/d.png');
    expect(card).not.toHaveBeenCalled();
  });
});
