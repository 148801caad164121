import { useState } from 'react';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { drained, installFakeHost, type FakeHost } from '../test/fakeHost';
import {
  CustomButton,
  CustomDragDiv,
  CustomOverlay,
  DropdownButton,
  RightClickContent,
  RightClickMenu,
  type MenuOption,
  type PointRecord,
} from './index';

let host: FakeHost;
const restores: (() => void)[] = [];

function stub<T extends object>(target: T, key: string, descriptor: PropertyDescriptor) {
  const before = Object.getOwnPropertyDescriptor(target, key);
  Object.defineProperty(target, key, { configurable: true, ...descriptor });
  restores.push(() => (before ? Object.defineProperty(target, key, before) : delete (target as any)[key]));
}

/** Pop-up contents measure w × h in a window of innerW × innerH. */
function layout(w: number, h: number, innerW: number, innerH: number) {
  stub(HTMLElement.prototype, 'offsetWidth', { get: () => w });
  stub(HTMLElement.prototype, 'offsetHeight', { get: () => h });
  stub(window, 'innerWidth', { value: innerW });
  stub(window, 'innerHeight', { value: innerH });
}

beforeEach(() => {
  host = installFakeHost({ label: 'home', windows: ['home', 'chat-42'] });
});
afterEach(() => {
  cleanup();
  while (restores.length) restores.pop()!();
  host.uninstall();
});

/** Waits until the page listens for drag-click through the host. */
const listening = () => waitFor(() => expect(host.listeners('drag-click')).not.toHaveLength(0));
const content = () => document.querySelector<HTMLElement>('.right-click-content .content');

const OPTIONS: MenuOption[] = [
  { key: 'copy', label: '复制' },
  { key: 'retraction', label: '撤回' },
  { key: 'delete', label: '删除' },
];

describe('RightClickContent placement (content 100 × 80 in a 400 × 300 page)', () => {
  it.each([
    ['in the middle: at the point', 50, 50, 50, 50],
    ['10 px above the bottom edge: above the point', 50, 290, 50, 210],
    ['10 px from the right edge: left of the point', 390, 50, 290, 50],
    ['in the bottom-right corner: above and left', 390, 290, 290, 210],
    ['exactly fitting the 20 px margin: stays', 280, 200, 280, 200],
    ['one pixel past it: flips', 281, 201, 181, 121],
  ])('%s', (_name, x, y, left, top) => {
    layout(100, 80, 400, 300);
    render(
      <RightClickContent position={{ x, y }}>
        <div>菜单</div>
      </RightClickContent>,
    );
    expect(content()!.style.left).toBe(`${left}px`);
    expect(content()!.style.top).toBe(`${top}px`);
    expect(document.activeElement).toBe(content());
  });

  it('two openings at the same point with new records both open it', () => {
    const { rerender } = render(<RightClickContent position={{ x: 10, y: 10 }}>菜单</RightClickContent>);
    fireEvent.blur(content()!);
    expect(content()).toBeNull();
    rerender(<RightClickContent position={{ x: 10, y: 10 }}>菜单</RightClickContent>);
    expect(content()).not.toBeNull();
  });

  it('a new visibility record applies its value, the same value again included', () => {
    const position = { x: 10, y: 10 };
    const { rerender } = render(<RightClickContent position={position} visible={{ value: true }}>菜单</RightClickContent>);
    rerender(<RightClickContent position={position} visible={{}}>菜单</RightClickContent>);
    expect(content()).toBeNull();
    rerender(<RightClickContent position={position} visible={{ value: true }}>菜单</RightClickContent>);
    expect(content()).not.toBeNull();
  });
});

describe('RightClickMenu', () => {
  const shown = () => Array.from(document.querySelectorAll('.option')).map((o) => o.textContent);

  it('a filter hides its keys; an empty filter keeps the previous choice', () => {
    const steps: [string[] | undefined, (string | null)[]][] = [
      [undefined, ['复制', '撤回', '删除']],
      [['', 'retraction'], ['复制', '删除']],
      [[], ['复制', '删除']], // callers rely on an empty list changing nothing
      [[''], ['复制', '撤回', '删除']],
      [['', 'copy', 'delete'], ['撤回']],
    ];
    const { rerender } = render(<RightClickMenu position={null} options={OPTIONS} />);
    for (const [filter, expected] of steps) {
      rerender(<RightClickMenu position={{ x: 5, y: 5 }} options={OPTIONS} filter={filter} />);
      expect(shown()).toEqual(expected);
    }
  });

  it('a left press on an option chooses it and closes the menu; other buttons choose nothing', () => {
    const chosen = vi.fn();
    render(<RightClickMenu position={{ x: 5, y: 5 }} options={OPTIONS} onMenuItemClick={chosen} width={90} />);
    expect(document.querySelector<HTMLElement>('.options')!.style.width).toBe('90px');
    fireEvent.mouseDown(screen.getByText('撤回'), { button: 2 });
    fireEvent.mouseDown(screen.getByText('撤回'), { button: 1 });
    expect(chosen).not.toHaveBeenCalled();
    expect(content()).not.toBeNull();
    fireEvent.mouseDown(screen.getByText('撤回'), { button: 0 });
    expect(chosen).toHaveBeenCalledWith(OPTIONS[1]);
    expect(content()).toBeNull();
  });

  it('closes on drag-click from another window and when its content loses the focus', async () => {
    const { rerender } = render(<RightClickMenu position={{ x: 5, y: 5 }} options={OPTIONS} />);
    await waitFor(() => expect(host.listeners('drag-click')).toEqual([{ event: 'drag-click', target: { kind: 'Any' } }]));
    act(() => host.emit('drag-click', {}, 'chat-42'));
    expect(content()).toBeNull();

    rerender(<RightClickMenu position={{ x: 5, y: 5 }} options={OPTIONS} />);
    expect(content()).not.toBeNull();
    fireEvent.blur(content()!);
    expect(content()).toBeNull();
  });

  it('a button inside taking the focus keeps the pop-up open; the focus leaving it closes it', () => {
    const clicked = vi.fn();
    render(
      <RightClickContent position={{ x: 5, y: 5 }} visible={{ value: true }}>
        <CustomButton onClick={clicked}>切换用户</CustomButton>
      </RightClickContent>,
    );
    const button = screen.getByText('切换用户');
    fireEvent.blur(content()!, { relatedTarget: button });
    button.focus();
    fireEvent.click(button);
    expect(clicked).toHaveBeenCalledTimes(1);
    expect(content()).not.toBeNull();
    fireEvent.blur(button, { relatedTarget: document.body });
    expect(content()).toBeNull();
  });

  it('stops listening for drag-click when unmounted', async () => {
    const { unmount } = render(<RightClickMenu position={null} options={OPTIONS} />);
    await listening();
    unmount();
    await waitFor(() => expect(host.listeners('drag-click')).toEqual([]));
  });
});

describe('CustomOverlay', () => {
  const overlay = () => document.querySelector<HTMLElement>('.custom-overlay .content');

  function Page({ visible, onClose }: { visible: boolean; onClose: () => void }) {
    return (
      <CustomDragDiv className="page">
        <CustomOverlay visible={visible} position={{ x: 40, y: 12 }} width={260} onClose={onClose}>
          <div>最近账号</div>
        </CustomOverlay>
      </CustomDragDiv>
    );
  }

  it('places its content with x from the top and y from the left, and takes the focus', () => {
    render(<Page visible onClose={() => {}} />);
    expect(overlay()!.style.top).toBe('40px');
    expect(overlay()!.style.left).toBe('12px');
    expect(overlay()!.style.width).toBe('260px');
    expect(document.activeElement).toBe(overlay());
  });

  it('a press inside neither closes it nor reaches the surrounding drag area', async () => {
    const onClose = vi.fn();
    render(<Page visible onClose={onClose} />);
    await listening();
    fireEvent.mouseDown(screen.getByText('最近账号'));
    await act(drained);
    expect(host.callsOf('event|emit')).toEqual([]);
    expect(overlay()).not.toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    ['drag-click from another window', () => host.emit('drag-click', {}, 'chat-42')],
    ['losing the focus', () => fireEvent.blur(overlay()!)],
  ])('closes and calls onClose once on %s', async (_name, cause) => {
    const onClose = vi.fn();
    render(<Page visible onClose={onClose} />);
    await listening();
    act(() => cause());
    expect(overlay()).toBeNull();
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => host.emit('drag-click', {}));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('follows every change of visible', () => {
    const { rerender } = render(<Page visible={false} onClose={() => {}} />);
    expect(overlay()).toBeNull();
    rerender(<Page visible onClose={() => {}} />);
    expect(overlay()).not.toBeNull();
    rerender(<Page visible={false} onClose={() => {}} />);
    expect(overlay()).toBeNull();
  });
});

describe('drag areas and pop-ups', () => {
  it('a press on a drag area emits drag-click, which closes a menu in the same window', async () => {
    const position: PointRecord = { x: 5, y: 5 };
    render(
      <CustomDragDiv>
        <span>背景</span>
        <RightClickMenu position={position} options={OPTIONS} />
      </CustomDragDiv>,
    );
    await listening();
    fireEvent.mouseDown(screen.getByText('背景'), { button: 2 });
    expect(content()).not.toBeNull(); // closes only once the event has come back through the host
    await waitFor(() => expect(host.callsOf('event|emit').map((c) => c.args)).toEqual([{ event: 'drag-click', payload: { at: expect.any(Number) } }]));
    expect(content()).toBeNull();
  });

  it('the press that opened a menu does not close it when its drag-click comes back; a later press does', async () => {
    function Page() {
      const [at, setAt] = useState<PointRecord | null>(null);
      return (
        <CustomDragDiv onContextMenu={(e) => setAt({ x: e.clientX, y: e.clientY })}>
          <span>背景</span>
          <RightClickMenu position={at} options={OPTIONS} />
        </CustomDragDiv>
      );
    }
    render(<Page />);
    await listening();
    // A right press: the context menu opens on the press itself, before its drag-click is back.
    fireEvent.mouseDown(screen.getByText('背景'), { button: 2 });
    fireEvent.contextMenu(screen.getByText('背景'));
    await waitFor(() => expect(host.callsOf('event|emit')).toHaveLength(1));
    await act(drained); // the drag-click has come back
    expect(content()).not.toBeNull();
    fireEvent.mouseDown(screen.getByText('背景'), { button: 0 });
    await waitFor(() => expect(content()).toBeNull());
  });
});

describe('a pop-up opened by a click inside a drag area', () => {
  // The press of the click announces drag-click; it comes back through the host only after the
  // release has opened the pop-up, and must not close it again.
  function Page({ kind }: { kind: 'overlay' | 'content' }) {
    const [at, setAt] = useState<PointRecord | null>(null);
    return (
      <CustomDragDiv>
        <span>背景</span>
        <button onClick={(e) => setAt({ x: e.clientX, y: e.clientY })}>表情</button>
        {kind === 'overlay' ? (
          <CustomOverlay visible={at !== null} position={{ x: 10, y: 10 }} onClose={() => setAt(null)}>
            <div className="shown">面板</div>
          </CustomOverlay>
        ) : (
          <RightClickContent position={at}>
            <div className="shown">面板</div>
          </RightClickContent>
        )}
      </CustomDragDiv>
    );
  }

  it.each(['overlay', 'content'] as const)('%s: stays open after its own press comes back; a later press closes it', async (kind) => {
    render(<Page kind={kind} />);
    await listening();
    const button = screen.getByText('表情');
    fireEvent.mouseDown(button);
    fireEvent.mouseUp(button);
    fireEvent.click(button);
    await waitFor(() => expect(host.callsOf('event|emit')).toHaveLength(1));
    await act(drained); // the drag-click has come back
    expect(document.querySelector('.shown')).not.toBeNull();
    fireEvent.mouseDown(screen.getByText('背景'));
    await waitFor(() => expect(document.querySelector('.shown')).toBeNull());
  });
});

describe('DropdownButton', () => {
  const AGREE = { key: 'agree', label: '同意' };
  const REJECT = { key: 'reject', label: '拒绝' };
  const entries = () => Array.from(document.querySelectorAll('.dropdown-menu li')).map((li) => li.textContent);

  it('offers only the other options; choosing one makes it current and reports it', () => {
    const selected = vi.fn();
    render(<DropdownButton options={[AGREE, REJECT]} defaultOption={AGREE} onOptionSelect={selected} />);
    expect(document.querySelector('.custom-button')!.textContent).toBe('同意');
    fireEvent.click(document.querySelector('.dropdown-arrow')!);
    expect(entries()).toEqual(['拒绝']);
    fireEvent.click(screen.getByText('拒绝'));
    expect(selected).toHaveBeenCalledWith(REJECT);
    expect(document.querySelector('.custom-button')!.textContent).toBe('拒绝');
    expect(document.querySelector('.dropdown-menu')).toBeNull();
  });

  it('the button repeats the current option and closes the list; the arrow toggles it', () => {
    const selected = vi.fn();
    render(<DropdownButton options={[AGREE, REJECT]} defaultOption={AGREE} onOptionSelect={selected} />);
    const arrow = document.querySelector('.dropdown-arrow')!;
    fireEvent.click(arrow);
    fireEvent.click(arrow);
    expect(document.querySelector('.dropdown-menu')).toBeNull();
    fireEvent.click(arrow);
    fireEvent.click(document.querySelector('.custom-button')!);
    expect(selected).toHaveBeenCalledWith(AGREE);
    expect(document.querySelector('.dropdown-menu')).toBeNull();
  });

  it('closes when the focus leaves the widget, not when it moves inside', () => {
    render(
      <>
        <DropdownButton options={[AGREE, REJECT]} defaultOption={AGREE} />
        <input aria-label="外面" />
      </>,
    );
    const wrapper = document.querySelector<HTMLElement>('.dropdown-button')!;
    fireEvent.click(document.querySelector('.dropdown-arrow')!);
    fireEvent.blur(wrapper, { relatedTarget: document.querySelector('.dropdown-menu li') });
    expect(document.querySelector('.dropdown-menu')).not.toBeNull();
    fireEvent.blur(wrapper, { relatedTarget: screen.getByLabelText('外面') });
    expect(document.querySelector('.dropdown-menu')).toBeNull();
  });
});
