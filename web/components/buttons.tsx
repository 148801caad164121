import {
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  type RefObject,
} from 'react';

/** A glyph of the icon font: `<Icon name="guanbi" size={22} />` is `icon-guanbi` at 22 px. */
export function Icon({
  name,
  size,
  color,
  className,
  style,
}: {
  name: string;
  size?: number;
  color?: string;
  className?: string;
  style?: CSSProperties;
}) {
  return (
    <i
      className={`iconfont icon-${name}${className ? ` ${className}` : ''}`}
      style={{ ...(size !== undefined ? { fontSize: size } : {}), ...(color ? { color } : {}), ...style }}
    />
  );
}

/** Keys on a focused element that acts as a button (role="button", not aria-disabled): Enter and
 * Space press it, as a click at its centre, so that handlers reading the pointer's place (a menu
 * opened at the click) work from the keyboard too. Installed once per page, on the window. */
export function pressFocusedButton(e: KeyboardEvent): void {
  if (e.defaultPrevented || e.repeat || e.ctrlKey || e.altKey || e.metaKey) return;
  if (e.key !== 'Enter' && e.key !== ' ') return;
  const target = e.target;
  if (!(target instanceof HTMLElement) || target.getAttribute('role') !== 'button') return;
  if (target.getAttribute('aria-disabled') === 'true') return;
  e.preventDefault();
  const r = target.getBoundingClientRect();
  target.dispatchEvent(
    new MouseEvent('click', { bubbles: true, cancelable: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 }),
  );
}

export interface CustomButtonProps {
  children?: ReactNode;
  onClick?: () => void;
  width?: number | string;
  /** "" (blue), "minor" (light) or "line" (outlined). */
  type?: '' | 'minor' | 'line';
  style?: CSSProperties;
  disabled?: boolean;
  /** What a button without a text label does, for a tooltip around it to go with. */
  label?: string;
}

export function CustomButton({ children, onClick, width, type = '', style, disabled = false, label }: CustomButtonProps) {
  const classes = ['custom-button', type, disabled ? 'disabled' : ''].filter(Boolean).join(' ');
  return (
    <div
      role="button"
      tabIndex={disabled ? -1 : 0}
      aria-disabled={disabled || undefined}
      aria-label={label}
      className={classes}
      style={{ ...(width !== undefined ? { width } : {}), ...style }}
      onClick={() => {
        if (!disabled) onClick?.();
      }}
    >
      {children}
    </div>
  );
}

export interface IconButtonProps {
  icon: ReactNode;
  onClick?: () => void;
  danger?: boolean;
  /** What the button does: its tooltip, under it (none while empty). */
  title?: string;
}

export function IconButton({ icon, onClick, danger = false, title = '' }: IconButtonProps) {
  return (
    <Tooltip placement="bottom" title={title}>
      <div
        role="button"
        tabIndex={0}
        aria-label={title || undefined}
        className={`button-icon-container${danger ? ' danger' : ''}`}
        onClick={() => onClick?.()}
      >
        {icon}
      </div>
    </Tooltip>
  );
}

export interface IconMinorButtonProps {
  icon: ReactNode;
  /** Gets the click and the button's element, whose rectangle callers use to place a pop-up. */
  onClick?: (event: ReactMouseEvent<HTMLDivElement>, button: RefObject<HTMLDivElement>) => void;
  danger?: boolean;
  title?: string;
}

export function IconMinorButton({ icon, onClick, danger = false, title = '' }: IconMinorButtonProps) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <Tooltip placement="bottom" title={title}>
      <div
        ref={ref}
        role="button"
        tabIndex={0}
        aria-label={title || undefined}
        className={`button-icon-minor${danger ? ' danger' : ''}`}
        onClick={(e) => onClick?.(e, ref)}
      >
        {icon}
      </div>
    </Tooltip>
  );
}

export type TooltipPlacement = 'top' | 'bottom' | 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight';

interface Rect {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
}

/** Where a w × h box goes against the wrapped element's rectangle, in window coordinates. */
export function tooltipPosition(placement: string, r: Rect, w: number, h: number): { top: number; left: number } {
  switch (placement) {
    case 'top':
      return { top: r.top - h - 4, left: r.left + (r.width - w) / 2 };
    case 'bottom':
      return { top: r.bottom, left: r.left + (r.width - w) / 2 };
    case 'topLeft':
      return { top: r.top - h, left: r.left };
    case 'topRight':
      return { top: r.top - h, left: r.right - w };
    case 'bottomRight':
      return { top: r.bottom, left: r.right - w };
    default:
      return { top: r.bottom, left: r.left };
  }
}

export interface TooltipProps {
  placement?: TooltipPlacement;
  title?: string;
  children?: ReactNode;
}

export function Tooltip({ placement = 'bottomLeft', title = '', children }: TooltipProps) {
  const [shown, setShown] = useState(false);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  const wrapRef = useRef<HTMLDivElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const visible = shown && title !== '';

  // Placed when it shows and when the placement changes, not while it stays shown.
  useLayoutEffect(() => {
    if (!visible) {
      setPlace(null);
      return;
    }
    const wrap = wrapRef.current;
    const box = boxRef.current;
    if (!wrap || !box) return;
    setPlace(tooltipPosition(placement, wrap.getBoundingClientRect(), box.offsetWidth, box.offsetHeight));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible, placement]);

  return (
    <div className="tooltip-container">
      {visible && (
        <div
          ref={boxRef}
          className="tooltip-box"
          role="tooltip"
          style={place ? { top: place.top, left: place.left } : { visibility: 'hidden', top: 0, left: 0 }}
        >
          {title}
        </div>
      )}
      <div
        ref={wrapRef}
        className="tooltip-wrap"
        onMouseEnter={() => setShown(true)}
        onMouseLeave={() => setShown(false)}
        onClick={() => setShown(false)}
      >
        {children}
      </div>
    </div>
  );
}
