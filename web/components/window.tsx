import { forwardRef, type CSSProperties, type HTMLAttributes, type ReactNode } from 'react';
import {
  detach,
  host_compositing,
  host_window_close,
  host_window_get_current,
  host_window_hide,
  host_window_maximize,
  host_window_minimize,
  host_window_unmaximize,
  type HostWindow,
} from '../host';
import { listenEvent } from '../core/events';
import { Icon, IconButton } from './buttons';
import { emitDragClick, useCloseRequest, useWindowMaximized } from './hostHooks';

/** A block by which the window is dragged. Every press inside it, with any button and on any
 * descendant, announces `drag-click` to all windows. A caller's own mouse-down handler is not
 * kept: the press belongs to the window. */
export const CustomDragDiv = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function CustomDragDiv(props, ref) {
  // eslint-disable-next-line @typescript-eslint/no-unused-vars
  const { onMouseDown: _dropped, ...rest } = props;
  return <div {...rest} ref={ref} data-drag-region="" onMouseDown={emitDragClick} />;
});

/** Marks the document `no-compositor` while no compositing manager runs, from the host's answer
 * and then every change: a transparent window shows black where the page draws nothing, so the
 * frames then fill their windows, square and without the shadow margin. */
export function followCompositing(): void {
  let changed = false;
  const mark = (on: unknown) => {
    if (typeof on === 'boolean') document.documentElement.classList.toggle('no-compositor', !on);
  };
  try {
    listenEvent('host://compositing', (e) => {
      changed = true;
      mark(e.payload);
    }).catch(() => {});
    // A change that came first is newer than the answer.
    host_compositing().then((on) => changed || mark(on), () => {});
  } catch {
    // No host bridge (a plain browser tab): nothing to follow.
  }
}

export interface CustomBoxProps {
  children?: ReactNode;
  className?: string;
}

/** The rounded, shadowed frame of a transparent window; flat and square while maximised. */
export function CustomBox({ children, className }: CustomBoxProps) {
  const maximized = useWindowMaximized();
  return (
    <div className={`custom-box-container${maximized ? ' full' : ''}`}>
      <CustomDragDiv className={`custom-box${className ? ` ${className}` : ''}`}>{children}</CustomDragDiv>
    </div>
  );
}

export interface WindowOperationProps {
  /** The close button hides the window instead of closing it. */
  hide?: boolean;
  /** With `hide` false: called by the close button instead of closing the window. */
  onClose?: () => void;
  onMinimize?: () => void;
  height?: number | string;
  isMaximize?: boolean;
  style?: CSSProperties;
}

function onCurrent(op: (w: HostWindow) => Promise<unknown>): void {
  // A refused or failed window operation leaves the window as it is; nothing to show.
  detach(() => op(host_window_get_current()));
}

/** The window's minimise, maximise / restore and close buttons. */
export function WindowOperation({
  hide = true,
  onClose,
  onMinimize,
  height,
  isMaximize = true,
  style,
}: WindowOperationProps) {
  const maximized = useWindowMaximized();
  const close = () => {
    if (hide) onCurrent(host_window_hide);
    else if (onClose) onClose();
    else onCurrent(host_window_close);
  };
  // The window manager's close does what this button does.
  useCloseRequest(close);
  return (
    <div className="window-operation" style={{ ...(height !== undefined ? { height } : {}), ...style }}>
      <IconButton
        title="最小化"
        icon={<Icon name="zuixiaohua" size={22} />}
        onClick={() => {
          onMinimize?.();
          onCurrent(host_window_minimize);
        }}
      />
      {isMaximize &&
        (maximized ? (
          <IconButton title="还原" icon={<Icon name="chuangkouhua" size={18} />} onClick={() => onCurrent(host_window_unmaximize)} />
        ) : (
          <IconButton title="最大化" icon={<Icon name="zuidahua" size={18} />} onClick={() => onCurrent(host_window_maximize)} />
        ))}
      <IconButton
        danger
        title="关闭"
        icon={<Icon name="guanbi" size={22} />}
        onClick={close}
      />
    </div>
  );
}
