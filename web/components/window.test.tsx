import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { drained, installFakeHost, type FakeHost } from '../test/fakeHost';
import { Accordion, CustomBox, CustomButton, CustomDragDiv, IconButton, IconMinorButton, Tooltip, WindowOperation, followCompositing, pressFocusedButton, type TooltipPlacement } from './index';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({ label: 'home' });
});
afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

const windowOps = () => host.calls.filter((c) => c.cmd.startsWith('window|')).map((c) => `${c.cmd} ${c.args.label}`);

/** Reports a resize of this window after which is_maximized answers `maximized`. */
async function resize(maximized: boolean) {
  host.on('window|is_maximized', () => maximized);
  const answered = host.answered('window|is_maximized');
  act(() => host.emit('host://resize', { width: 800, height: 600 }, 'home'));
  await waitFor(() => expect(host.answered('window|is_maximized')).toBe(answered + 1));
}

describe('followCompositing', () => {
  const flat = () => document.documentElement.classList.contains('no-compositor');
  afterEach(() => document.documentElement.classList.remove('no-compositor'));

  it('marks the document while no compositing manager runs, and follows each change', async () => {
    host.on('window|compositing', () => false);
    followCompositing();
    await waitFor(() => expect(flat()).toBe(true));
    for (const on of [true, false, true]) {
      act(() => host.emit('host://compositing', on));
      await waitFor(() => expect(flat()).toBe(!on));
    }
  });

  it('a change that arrives before the answer wins over it', async () => {
    host.hold('window|compositing');
    followCompositing();
    act(() => host.emit('host://compositing', false));
    await waitFor(() => expect(flat()).toBe(true));
    host.last('window|compositing')!.resolve(true);
    await act(drained);
    expect(flat()).toBe(true);
  });
});

describe('CustomDragDiv', () => {
  it.each([0, 1, 2])('a press with button %i on a descendant emits drag-click with the press time', async (button) => {
    render(
      <CustomDragDiv className="bar">
        <button>按钮</button>
      </CustomDragDiv>,
    );
    const before = Date.now();
    fireEvent.mouseDown(screen.getByText('按钮'), { button });
    await waitFor(() => expect(host.callsOf('event|emit').map((c) => c.args)).toEqual([{ event: 'drag-click', payload: { at: expect.any(Number) } }]));
    const at = host.last('event|emit')!.args.payload.at;
    expect(at).toBeGreaterThanOrEqual(before - 1);
    expect(at).toBeLessThanOrEqual(Date.now() + 1);
  });

  it('carries the drag-region attribute and the caller props, but not a mouse-down handler', () => {
    const own = vi.fn();
    render(<CustomDragDiv className="bar" style={{ height: 40 }} onMouseDown={own} />);
    const bar = document.querySelector<HTMLElement>('.bar')!;
    expect(bar.hasAttribute('data-drag-region')).toBe(true);
    expect(bar.style.height).toBe('40px');
    fireEvent.mouseDown(bar);
    expect(own).not.toHaveBeenCalled();
  });

  it('a failed emission is ignored', async () => {
    host.on('event|emit', () => {
      throw 'Command event|emit not allowed by ACL';
    });
    render(<CustomDragDiv className="bar" />);
    fireEvent.mouseDown(document.querySelector('.bar')!);
    await waitFor(() => expect(host.callsOf('event|emit')).toHaveLength(1));
  });
});

describe('CustomBox', () => {
  it('follows the window: framed, full while maximised, framed again when restored', async () => {
    render(<CustomBox className="home">页面</CustomBox>);
    const container = document.querySelector('.custom-box-container')!;
    expect(container.className).toBe('custom-box-container');
    expect(document.querySelector('.custom-box')!.className).toBe('custom-box home');
    expect(host.listeners('host://resize')).toEqual([{ event: 'host://resize', target: { kind: 'Window', label: 'home' } }]);
    await resize(true);
    await waitFor(() => expect(container.className).toBe('custom-box-container full'));
    await resize(false);
    await waitFor(() => expect(container.className).toBe('custom-box-container'));
  });

  it('only the answer to the latest resize counts', async () => {
    render(<CustomBox>页面</CustomBox>);
    host.hold('window|is_maximized');
    act(() => host.emit('host://resize', {}, 'home'));
    act(() => host.emit('host://resize', {}, 'home'));
    const [first, second] = host.callsOf('window|is_maximized');
    second.resolve(false);
    first.resolve(true);
    await act(drained);
    expect(document.querySelector('.custom-box-container')!.className).toBe('custom-box-container');
  });

  it('stops listening when unmounted', async () => {
    const { unmount } = render(<CustomBox>页面</CustomBox>);
    await waitFor(() => expect(host.listeners('host://resize')).toHaveLength(1));
    unmount();
    await waitFor(() => expect(host.listeners('host://resize')).toEqual([]));
  });
});

describe('WindowOperation', () => {
  const buttons = () => Array.from(document.querySelectorAll('.window-operation .button-icon-container'));
  const glyphs = () => buttons().map((b) => b.querySelector('i')!.className.replace('iconfont ', ''));

  it.each([
    ['home: defaults', {}, ['icon-zuixiaohua', 'icon-zuidahua', 'icon-guanbi'], ['window|hide home']],
    ['chat window: hide false', { hide: false }, ['icon-zuixiaohua', 'icon-zuidahua', 'icon-guanbi'], ['window|close home']],
    ['registration: no maximise', { hide: false, height: 40, isMaximize: false }, ['icon-zuixiaohua', 'icon-guanbi'], ['window|close home']],
  ])('%s; the window manager\'s close does what the close button does', async (_name, props, expectedGlyphs, closeOps) => {
    const view = render(<WindowOperation {...props} />);
    expect(glyphs()).toEqual(expectedGlyphs);
    fireEvent.click(buttons().at(-1)!);
    await waitFor(() => expect(windowOps()).toEqual(closeOps));
    act(() => host.emit('host://close-requested', null, 'home'));
    await waitFor(() => expect(windowOps()).toEqual([...closeOps, ...closeOps]));
    // Another window's close request is not this page's.
    act(() => host.emit('host://close-requested', null, 'chat-7'));
    await act(drained);
    expect(windowOps()).toEqual([...closeOps, ...closeOps]);
    view.unmount();
    await waitFor(() => expect(host.listeners('host://close-requested')).toEqual([]));
  });

  it('with hide false and onClose, the close button calls onClose instead of closing', async () => {
    const onClose = vi.fn();
    render(<WindowOperation hide={false} height={40} onClose={onClose} />);
    fireEvent.click(buttons().at(-1)!);
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    act(() => host.emit('host://close-requested', null, 'home'));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(2));
    expect(windowOps()).toEqual([]);
  });

  it('minimise calls onMinimize first; maximise turns into restore after the resize', async () => {
    const order: string[] = [];
    host.on('window|minimize', () => void order.push('minimize'));
    render(<WindowOperation onMinimize={() => order.push('onMinimize')} />);
    await waitFor(() => expect(host.listeners('host://resize')).toHaveLength(1));
    fireEvent.click(buttons()[0]);
    await waitFor(() => expect(order).toEqual(['onMinimize', 'minimize']));

    fireEvent.click(buttons()[1]);
    await resize(true);
    expect(glyphs()[1]).toBe('icon-chuangkouhua');
    fireEvent.click(buttons()[1]);
    await resize(false);
    expect(glyphs()[1]).toBe('icon-zuidahua');
    expect(windowOps().filter((o) => !o.startsWith('window|is_maximized'))).toEqual([
      'window|minimize home',
      'window|maximize home',
      'window|unmaximize home',
    ]);
  });

  it('every button says what it does when the pointer rests on it', async () => {
    render(<WindowOperation />);
    const tips: string[] = [];
    for (const b of buttons()) {
      fireEvent.mouseEnter(b.parentElement!);
      tips.push(document.querySelector('.tooltip-box')!.textContent!);
      expect(b.getAttribute('aria-label')).toBe(tips.at(-1));
      fireEvent.mouseLeave(b.parentElement!);
    }
    expect(tips).toEqual(['最小化', '最大化', '关闭']);
    await resize(true);
    fireEvent.mouseEnter(buttons()[1].parentElement!);
    expect(document.querySelector('.tooltip-box')!.textContent).toBe('还原');
  });

  it('applies height, then style', () => {
    render(<WindowOperation height={40} style={{ right: 0, height: 30 }} />);
    const row = document.querySelector<HTMLElement>('.window-operation')!;
    expect(row.style.height).toBe('30px');
    expect(row.style.right).toBe('0px');
  });

  it('a refused window operation changes nothing and shows nothing', async () => {
    host.on('window|close', () => {
      throw 'Command window|close not allowed by ACL';
    });
    render(<WindowOperation hide={false} />);
    fireEvent.click(buttons().at(-1)!);
    await waitFor(() => expect(windowOps()).toEqual(['window|close home']));
    expect(glyphs()).toHaveLength(3);
  });
});

describe('Tooltip placement (wrapped element at 100,200 size 40 × 30; box 60 × 20)', () => {
  const RECT = { top: 200, bottom: 230, left: 100, right: 140, width: 40, height: 30, x: 100, y: 200 };

  it.each([
    ['top', 176, 90],
    ['bottom', 230, 90],
    ['topLeft', 180, 100],
    ['topRight', 180, 80],
    ['bottomLeft', 230, 100],
    ['bottomRight', 230, 80],
  ] as [TooltipPlacement, number, number][])('%s: top %i, left %i', (placement, top, left) => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ ...RECT, toJSON: () => RECT } as DOMRect);
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(60);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(20);
    render(
      <Tooltip placement={placement} title="发送">
        <span>目标</span>
      </Tooltip>,
    );
    expect(document.querySelector('.tooltip-box')).toBeNull();
    fireEvent.mouseEnter(screen.getByText('目标').parentElement!);
    const box = document.querySelector<HTMLElement>('.tooltip-box')!;
    expect(box.textContent).toBe('发送');
    expect([box.style.top, box.style.left]).toEqual([`${top}px`, `${left}px`]);
  });

  it('hides when the pointer leaves or on a click', () => {
    render(
      <Tooltip placement="top" title="语音">
        <span>目标</span>
      </Tooltip>,
    );
    const wrap = screen.getByText('目标').parentElement!;
    fireEvent.mouseEnter(wrap);
    fireEvent.mouseLeave(wrap);
    expect(document.querySelector('.tooltip-box')).toBeNull();
    fireEvent.mouseEnter(wrap);
    fireEvent.click(wrap);
    expect(document.querySelector('.tooltip-box')).toBeNull();
  });

  it.each([
    ['', 0],
    ['文件', 1],
  ])('IconMinorButton with title "%s" shows %i tooltips under it', (title, count) => {
    const onClick = vi.fn();
    render(<IconMinorButton icon={<i className="iconfont icon-wenjian" />} title={title} onClick={onClick} />);
    const button = document.querySelector<HTMLElement>('.button-icon-minor')!;
    fireEvent.mouseEnter(button.parentElement!);
    expect(document.querySelectorAll('.tooltip-box')).toHaveLength(count);
    fireEvent.click(button);
    expect(onClick.mock.calls[0][1].current).toBe(button);
  });
});

describe('buttons from the keyboard', () => {
  beforeEach(() => window.addEventListener('keydown', pressFocusedButton));
  afterEach(() => window.removeEventListener('keydown', pressFocusedButton));

  const press = (el: HTMLElement, key: string) => {
    el.focus();
    fireEvent.keyDown(el, { key });
  };

  it.each([
    ['CustomButton', (f: () => void) => <CustomButton onClick={f}>确定</CustomButton>, '.custom-button'],
    ['IconButton', (f: () => void) => <IconButton title="关闭" icon={<i />} onClick={f} />, '.button-icon-container'],
    ['IconMinorButton', (f: () => void) => <IconMinorButton title="添加" icon={<i />} onClick={f} />, '.button-icon-minor'],
    ['Accordion title', (f: () => void) => <div onClick={f}><Accordion title="我的好友" /></div>, '.accordion-title'],
  ])('%s: reached with Tab, pressed by Enter and by Space', (_, make, selector) => {
    const onClick = vi.fn();
    render(make(onClick));
    const el = document.querySelector<HTMLElement>(selector)!;
    expect(el.tabIndex).toBe(0);
    press(el, 'Enter');
    press(el, ' ');
    press(el, 'a');
    expect(onClick).toHaveBeenCalledTimes(2);
  });

  it('a disabled button is skipped by Tab and ignores the keys', () => {
    const onClick = vi.fn();
    render(<CustomButton disabled onClick={onClick}>确定</CustomButton>);
    const el = document.querySelector<HTMLElement>('.custom-button')!;
    expect(el.tabIndex).toBe(-1);
    press(el, 'Enter');
    expect(onClick).not.toHaveBeenCalled();
  });

  it('a key press lands at the button\'s centre, where a menu opened by it goes', () => {
    const onClick = vi.fn();
    render(<IconMinorButton icon={<i />} onClick={(e) => onClick(e.clientX, e.clientY)} />);
    const el = document.querySelector<HTMLElement>('.button-icon-minor')!;
    vi.spyOn(el, 'getBoundingClientRect').mockReturnValue({ left: 100, top: 40, width: 30, height: 30, right: 130, bottom: 70, x: 100, y: 40, toJSON: () => ({}) });
    press(el, 'Enter');
    expect(onClick).toHaveBeenCalledWith(115, 55);
  });
});
