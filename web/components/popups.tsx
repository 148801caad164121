import { useEffect, useLayoutEffect, useRef, useState, type FocusEvent, type ReactNode } from 'react';
import { CustomButton, Icon } from './buttons';
import { pressClock, useDragClick } from './hostHooks';

/** The focus leaving a pop-up's content for something outside it, or for nothing (the window lost
 * it). Moving to a button inside the pop-up keeps it open. */
const focusLeaves = (e: FocusEvent<HTMLDivElement>) => !e.currentTarget.contains(e.relatedTarget as Node | null);

/** Closes a pop-up on `drag-click`, but not on the press that opened it (a right click, or the
 * press of a click): that press comes back as `drag-click` only afterwards. Returns what to call
 * when the pop-up opens; `openNow` counts the first render as an opening. */
function useDragClickClose(close: () => void, openNow = false): () => void {
  const openedAt = useRef(openNow ? pressClock() : 0);
  useDragClick((pressedAt) => {
    if (pressedAt === undefined || pressedAt > openedAt.current) close();
  });
  return () => {
    openedAt.current = pressClock();
  };
}

/** Client coordinates of the point a pop-up opens at. A new record opens it again. */
export interface PointRecord {
  x: number;
  y: number;
}

/** A new record applies its `value` (missing counts as false), even the same value again. */
export interface VisibleRecord {
  value?: boolean;
}

export interface RightClickContentProps {
  position: PointRecord | null;
  visible?: VisibleRecord;
  children?: ReactNode;
}

/** A pop-up placed at a point, kept inside the page, closed by losing the focus or by `drag-click`. */
export function RightClickContent({ position, visible, children }: RightClickContentProps) {
  const [open, setOpen] = useState(false);
  // The point of the latest opening; a fresh object per opening re-runs the placement.
  const [anchor, setAnchor] = useState<PointRecord | null>(null);
  const [place, setPlace] = useState<PointRecord | null>(null);
  const content = useRef<HTMLDivElement>(null);

  const opened = useDragClickClose(() => setOpen(false));

  useLayoutEffect(() => {
    if (!position) return;
    opened();
    setAnchor({ ...position });
    setOpen(true);
  }, [position]);

  useLayoutEffect(() => {
    if (visible) setOpen(!!visible.value);
  }, [visible]);

  useLayoutEffect(() => {
    if (!open || !anchor || !content.current) {
      setPlace(null);
      return;
    }
    const el = content.current;
    const width = el.offsetWidth;
    const height = el.offsetHeight;
    let { x, y } = anchor;
    if (y + height > window.innerHeight - 20) y -= height;
    if (x + width > window.innerWidth - 20) x -= width;
    setPlace({ x, y });
  }, [open, anchor]);

  // Focused once placed: a hidden element cannot take the focus. Taking it must not scroll the
  // frame (overflow hidden) to bring the pop-up into view: it is placed where it belongs.
  useLayoutEffect(() => {
    if (place) content.current?.focus({ preventScroll: true });
  }, [place]);

  const onBlur = (e: FocusEvent<HTMLDivElement>) => {
    if (focusLeaves(e)) setOpen(false);
  };

  const at = place ?? anchor;
  return (
    <div className="right-click-content">
      {open && at && (
        <div className="overlay">
          <div
            ref={content}
            className="content"
            tabIndex={0}
            onBlur={onBlur}
            style={{ left: at.x, top: at.y, visibility: place ? undefined : 'hidden' }}
          >
            {children}
          </div>
        </div>
      )}
    </div>
  );
}

export interface MenuOption {
  key: string;
  label: ReactNode;
}

export interface RightClickMenuProps {
  position: PointRecord | null;
  options: MenuOption[];
  onMenuItemClick?: (option: MenuOption) => void;
  /** Keys to hide. An empty list keeps the options shown last time. */
  filter?: string[];
  width?: number | string;
}

const NO_FILTER: string[] = [];

export function RightClickMenu({ position, options, onMenuItemClick, filter = NO_FILTER, width }: RightClickMenuProps) {
  const [shown, setShown] = useState(options);
  const [visible, setVisible] = useState<VisibleRecord | undefined>(undefined);

  // Callers pass a fresh list for each opening and begin it with "", so it is never empty; an
  // empty list deliberately leaves the previous choice of options in place.
  useLayoutEffect(() => {
    if (filter.length) setShown(options.filter((o) => !filter.includes(o.key)));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filter]);

  const choose = (option: MenuOption) => {
    setVisible({ value: false });
    onMenuItemClick?.(option);
  };

  return (
    <RightClickContent position={position} visible={visible}>
      <div className="options" style={width !== undefined ? { width } : undefined}>
        {shown.map((option) => (
          <div
            key={option.key}
            className="option"
            role="button"
            tabIndex={0}
            // Chosen on the press, before the `drag-click` it causes closes the menu; from the
            // keyboard by Enter or Space, whose click follows no press.
            onMouseDown={(e) => e.button === 0 && choose(option)}
            onClick={(e) => e.detail === 0 && choose(option)}
          >
            {option.label}
          </div>
        ))}
      </div>
    </RightClickContent>
  );
}

/** Overlay point: `x` is the distance from the top, `y` from the left. */
export interface OverlayPoint {
  x: number;
  y: number;
}

export interface CustomOverlayProps {
  visible: boolean;
  position: OverlayPoint;
  width?: number | string;
  children?: ReactNode;
  onClose?: () => void;
}

/** A pop-up under or over a control. Presses inside it stay inside: they neither drag the window
 * nor announce `drag-click`. */
export function CustomOverlay({ visible, position, width, children, onClose }: CustomOverlayProps) {
  const [open, setOpen] = useState(visible);
  const openRef = useRef(visible);
  const content = useRef<HTMLDivElement>(null);
  const opened = useDragClickClose(() => close(), visible);

  useLayoutEffect(() => {
    if (visible && !openRef.current) opened();
    openRef.current = visible;
    setOpen(visible);
  }, [visible]);

  useEffect(() => {
    // Without scrolling the frame that holds the control (overflow hidden) to bring it into view.
    if (open) content.current?.focus({ preventScroll: true });
  }, [open]);

  const close = () => {
    if (!openRef.current) return;
    openRef.current = false;
    setOpen(false);
    onClose?.();
  };

  return (
    <div onMouseDown={(e) => e.stopPropagation()}>
      <div className="custom-overlay">
        {open && (
          <div
            ref={content}
            className="content"
            tabIndex={0}
            onBlur={(e) => {
              if (focusLeaves(e)) close();
            }}
            style={{ top: position.x, left: position.y, width }}
          >
            {children}
          </div>
        )}
      </div>
    </div>
  );
}

export interface DropdownOption {
  key: string;
  label: string;
}

export interface DropdownButtonProps {
  options: DropdownOption[];
  defaultOption: DropdownOption;
  onOptionSelect?: (option: DropdownOption) => void;
}

/** A button that repeats the current choice, with a list of the other choices under its arrow. */
export function DropdownButton({ options, defaultOption, onOptionSelect }: DropdownButtonProps) {
  const [current, setCurrent] = useState(defaultOption);
  const [open, setOpen] = useState(false);

  useEffect(() => setCurrent(defaultOption), [defaultOption]);

  return (
    <div
      className="dropdown-button"
      tabIndex={0}
      onBlur={(e) => {
        const next = e.relatedTarget as Node | null;
        if (!next || !e.currentTarget.contains(next)) setOpen(false);
      }}
    >
      <div className="dropdown-button-row">
        <CustomButton
          width={36}
          style={{ fontSize: 12, paddingTop: 0, paddingBottom: 0 }}
          onClick={() => {
            setOpen(false);
            onOptionSelect?.(current);
          }}
        >
          {current.label}
        </CustomButton>
        <div className="dropdown-arrow" role="button" tabIndex={0} title="更多选项" onClick={() => setOpen((o) => !o)}>
          <Icon name="xiala" size={12} />
        </div>
      </div>
      {open && (
        <ul className="dropdown-menu">
          {options
            .filter((o) => o.key !== current.key)
            .map((o) => (
              <li
                key={o.key}
                role="button"
                tabIndex={0}
                onClick={() => {
                  setCurrent(o);
                  setOpen(false);
                  onOptionSelect?.(o);
                }}
              >
                {o.label}
              </li>
            ))}
        </ul>
      )}
    </div>
  );
}
