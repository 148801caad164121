import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { installFakeHost, type FakeHost } from '../test/fakeHost';
import { ConfirmModal, Modal, TOAST_MAX_CHARS, ToastProvider, useToast, type ToastFn } from './index';

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({ label: 'home' });
});
afterEach(() => {
  cleanup();
  host.uninstall();
  vi.useRealTimers();
});

function grabToast(): { toast: () => ToastFn } {
  let fn: ToastFn | undefined;
  function Grab() {
    fn = useToast();
    return null;
  }
  render(
    <ToastProvider>
      <Grab />
    </ToastProvider>,
  );
  return { toast: () => fn! };
}

const toastTexts = () => Array.from(document.querySelectorAll('.toast')).map((t) => t.textContent);

describe('toasts', () => {
  const box = (top: number, bottom: number, left: number, right: number) =>
    ({ top, bottom, left, right, width: right - left, height: bottom - top, x: left, y: top, toJSON: () => `${left}–${right} × ${top}–${bottom}` }) as DOMRect;
  // The area spans 300–700 × 100–400; a toast is 100 × 30, so it spans 450–550 across.
  it.each([
    ['top', [], 110],
    ['bottom', [], 400 - 10 - 30],
    ['top', [box(105, 125, 460, 540)], 135],
    ['top', [box(105, 125, 460, 540), box(140, 160, 300, 700)], 170],
    ['top', [box(105, 125, 300, 320)], 110],
    ['bottom', [box(370, 395, 500, 600)], 370 - 10 - 30],
  ] as [string, DOMRect[], number][])(
    'stand centred just inside the %s of the area the page names, past the controls there %j',
    (edge, controls, top) => {
      let fn!: ToastFn;
      function Page() {
        fn = useToast();
        return (
          <div className="area" data-toast-anchor={edge}>
            {controls.map((_c, i) => (
              <span key={i} role="button" className="control" />
            ))}
          </div>
        );
      }
      render(
        <ToastProvider>
          <Page />
        </ToastProvider>,
      );
      (document.querySelector('.area') as HTMLElement).getBoundingClientRect = () => box(100, 400, 300, 700);
      document.querySelectorAll<HTMLElement>('.control').forEach((c, i) => (c.getBoundingClientRect = () => controls[i]));
      const height = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(30);
      const width = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(100);
      act(() => fn('无法连接服务器', true));
      height.mockRestore();
      width.mockRestore();
      const shown = document.querySelector('.toast') as HTMLElement;
      expect([shown.style.top, shown.style.left]).toEqual([`${top}px`, '500px']);
    },
  );

  it('without such an area a toast keeps its place near the top of the window', () => {
    const { toast } = grabToast();
    act(() => toast()('保存成功~'));
    expect((document.querySelector('.toast') as HTMLElement).getAttribute('style')).toBeNull();
  });

  it('a toast raised after an await keeps the toasts added in the meantime', async () => {
    const { toast } = grabToast();
    const early = toast();
    let finish!: () => void;
    const slow = new Promise<void>((ok) => (finish = ok));
    const request = (async () => {
      await slow;
      early('保存成功~');
    })();
    act(() => toast()('其他提示'));
    await act(async () => {
      finish();
      await request;
    });
    expect(toastTexts()).toEqual(['其他提示', '保存成功~']);
  });

  it('two toasts 500 ms apart vanish 2,000 ms after each was shown', () => {
    vi.useFakeTimers();
    const { toast } = grabToast();
    act(() => toast()('第一'));
    act(() => void vi.advanceTimersByTime(500));
    act(() => toast()('第二'));
    expect(toastTexts()).toEqual(['第一', '第二']);
    act(() => void vi.advanceTimersByTime(1499));
    expect(toastTexts()).toEqual(['第一', '第二']);
    act(() => void vi.advanceTimersByTime(1));
    expect(toastTexts()).toEqual(['第二']); // at 2,000 ms
    act(() => void vi.advanceTimersByTime(499));
    expect(toastTexts()).toEqual(['第二']);
    act(() => void vi.advanceTimersByTime(1));
    expect(toastTexts()).toEqual([]); // at 2,500 ms
  });

  it.each([
    ['with error true, a red toast', true, true],
    ['with the text alone, a blue one', undefined, false],
  ])('%s', (_name, error, red) => {
    const { toast } = grabToast();
    act(() => toast()('提示', error));
    expect(document.querySelector('.toast')!.classList.contains('error')).toBe(red);
  });

  it('a long text (a server\'s refusal) is cut; the whole of it goes to the console', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { toast } = grabToast();
    const long = '拒'.repeat(1_000_000);
    act(() => toast()(long, true));
    act(() => toast()('短的提示'));
    expect(toastTexts()).toEqual(['拒'.repeat(TOAST_MAX_CHARS) + '…', '短的提示']);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0]).toContain(long);
    // A character outside the BMP is not cut in half.
    act(() => toast()('a' + '😀'.repeat(TOAST_MAX_CHARS)));
    expect(toastTexts()[2]).toBe('a' + '😀'.repeat((TOAST_MAX_CHARS - 2) / 2) + '…');
    warn.mockRestore();
  });

  it('a toast lives in the layer that lets clicks through, after the page', () => {
    const { toast } = grabToast();
    act(() => toast()('提示'));
    const layer = document.querySelector('.toast-container')!;
    expect(layer.contains(document.querySelector('.toast'))).toBe(true);
  });
});

describe('Modal', () => {
  function Nested({ outer, inner }: { outer: () => void; inner: () => void }) {
    return (
      <Modal isOpen onClose={outer}>
        <div>外层内容</div>
        <Modal isOpen onClose={inner}>
          <div>内层内容</div>
        </Modal>
      </Modal>
    );
  }

  it('closes only from its own overlay, and only itself', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(<Nested outer={outer} inner={inner} />);
    const [outerOverlay, innerOverlay] = Array.from(document.querySelectorAll('.modal-overlay'));

    fireEvent.click(screen.getByText('外层内容'));
    fireEvent.click(screen.getByText('内层内容'));
    expect(outer).not.toHaveBeenCalled();
    expect(inner).not.toHaveBeenCalled();

    fireEvent.click(innerOverlay);
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();

    fireEvent.click(outerOverlay);
    expect(outer).toHaveBeenCalledTimes(1);
    expect(inner).toHaveBeenCalledTimes(1);
  });

  it('stops listening once closed', () => {
    const onClose = vi.fn();
    const { rerender } = render(<Modal isOpen onClose={onClose}>x</Modal>);
    const overlay = document.querySelector('.modal-overlay')!;
    rerender(<Modal isOpen={false} onClose={onClose}>x</Modal>);
    expect(document.querySelector('.modal-overlay')).toBeNull();
    fireEvent.click(overlay);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('without onClose its overlay drags the window; with it, it does not', () => {
    const { rerender } = render(<Modal isOpen>x</Modal>);
    expect(document.querySelector('.modal-overlay')!.hasAttribute('data-drag-region')).toBe(true);
    rerender(<Modal isOpen onClose={() => {}}>x</Modal>);
    expect(document.querySelector('.modal-overlay')!.hasAttribute('data-drag-region')).toBe(false);
  });

  it('puts the keyboard in its first field when it opens; one without a field leaves the focus be', async () => {
    const tick = () => act(() => new Promise((r) => setTimeout(r, 0)));
    const page = (isOpen: boolean) => (
      <>
        <button>外面</button>
        <Modal isOpen={isOpen}>
          <span role="button" tabIndex={0}>关闭</span>
          <input aria-label="第一" />
          <textarea aria-label="第二" />
        </Modal>
      </>
    );
    const { rerender } = render(page(false));
    screen.getByText('外面').focus();
    const open = (isOpen: boolean) => rerender(page(isOpen));
    open(true);
    await tick();
    expect(document.activeElement).toBe(screen.getByLabelText('第一'));
    // Moved on inside the dialog: a render does not pull it back.
    screen.getByLabelText('第二').focus();
    open(true);
    await tick();
    expect(document.activeElement).toBe(screen.getByLabelText('第二'));
    cleanup();
    render(
      <>
        <button>外面</button>
        <ConfirmModal isOpen txt="确认?" />
      </>,
    );
    await tick();
    expect(document.activeElement).toBe(document.body);
  });

  it('uses the given overlay colour, a light shade by default', () => {
    const { rerender } = render(<Modal isOpen>x</Modal>);
    const overlay = () => document.querySelector<HTMLElement>('.modal-overlay')!;
    expect(overlay().style.background).toBe('rgba(0, 0, 0, 0.1)');
    rerender(<Modal isOpen overlayColor="rgba(0,0,0,0.3)">x</Modal>);
    expect(overlay().style.background).toBe('rgba(0, 0, 0, 0.3)');
  });
});

describe('ConfirmModal', () => {
  it('renders nothing while closed', () => {
    render(<ConfirmModal isOpen={false} txt="确认删除好友?" />);
    expect(screen.queryByText('确认删除好友?')).toBeNull();
  });

  it('the close button and 取消 cancel, 确定 confirms, and it stays open until the caller closes it', () => {
    const calls: string[] = [];
    function Page() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <ConfirmModal isOpen={open} txt="确认删除好友?" onOk={() => calls.push('ok')} onCancel={() => calls.push('cancel')} />
          <button onClick={() => setOpen(false)}>关</button>
        </>
      );
    }
    render(<Page />);
    fireEvent.click(document.querySelector('.button-icon-container.danger')!);
    fireEvent.click(screen.getByText('取消'));
    fireEvent.click(screen.getByText('确定'));
    expect(calls).toEqual(['cancel', 'cancel', 'ok']);
    expect(screen.getByText('确认删除好友?')).toBeTruthy();
    fireEvent.click(document.querySelector('.modal-overlay')!);
    expect(screen.getByText('确认删除好友?')).toBeTruthy();
    fireEvent.click(screen.getByText('关'));
    expect(screen.queryByText('确认删除好友?')).toBeNull();
  });
});
