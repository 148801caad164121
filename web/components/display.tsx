import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { Icon } from './buttons';
import { CustomDragDiv } from './window';

export interface AccordionProps {
  title?: ReactNode;
  titleEnd?: ReactNode;
  children?: ReactNode;
  onContextMenu?: (event: ReactMouseEvent<HTMLDivElement>) => void;
}

/** How long the content slides (the style sheet's transition of `.accordion-content`). */
const ACCORDION_SLIDE_MS = 500;

/** A collapsible group that slides open to its content's height, and follows that height while
 * open (members added or removed while it is open show at once). A closed group draws nothing of
 * its content once it has slid shut: a long group costs nothing while closed. */
export function Accordion({ title, titleEnd, children, onContextMenu }: AccordionProps) {
  const [open, setOpen] = useState(false);
  const [height, setHeight] = useState(0);
  // The content is drawn while open and while it slides shut.
  const [drawn, setDrawn] = useState(false);
  const content = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open || !drawn) return;
    const shut = setTimeout(() => setDrawn(false), ACCORDION_SLIDE_MS);
    return () => clearTimeout(shut);
  }, [open, drawn]);

  // Measured after every render while open: new children arrive as a new render.
  useLayoutEffect(() => {
    if (!open) return;
    const natural = content.current?.scrollHeight ?? 0;
    if (natural !== height) setHeight(natural);
  });

  const toggle = () => {
    if (!open) {
      // Drawn now, measured after this render (the layout effect above).
      setDrawn(true);
      setHeight(content.current?.scrollHeight ?? 0);
    }
    setOpen(!open);
  };

  return (
    <div className="accordion">
      <div
        className={`accordion-title${open ? ' open' : ''}`}
        role="button"
        tabIndex={0}
        aria-expanded={open}
        onClick={toggle}
        onContextMenu={(e) => {
          e.preventDefault();
          onContextMenu?.(e);
        }}
      >
        <Icon name="weixiala" size={12} className="arrow" />
        <span className="ellipsis">{title}</span>
        <span className="accordion-title-end">{titleEnd}</span>
      </div>
      <div ref={content} className="accordion-content" style={{ maxHeight: open ? height : 0 }}>
        {open || drawn ? children : null}
      </div>
    </div>
  );
}

/** The empty-state picture with a line of text; the whole of it drags the window. */
export function Empty({ placeholder = '搜索结果为空~' }: { placeholder?: ReactNode }) {
  return (
    <CustomDragDiv className="empty">
      <img src="/empty.svg" alt="empty" width={130} height={80} draggable={false} data-drag-region="" />
      <div className="empty-text" data-drag-region="">
        {placeholder}
      </div>
    </CustomDragDiv>
  );
}

export interface CustomLineProps {
  /** Thickness (2 px when absent). */
  width?: number | string;
  direction?: 'horizontal' | 'vertical';
  /** Length (full length when absent). */
  size?: number | string;
}

export function CustomLine({ width, direction = 'horizontal', size }: CustomLineProps) {
  const style =
    direction === 'vertical'
      ? { ...(size !== undefined ? { height: size } : {}), ...(width !== undefined ? { borderRightWidth: width } : {}) }
      : { ...(size !== undefined ? { width: size } : {}), ...(width !== undefined ? { borderTopWidth: width } : {}) };
  return <div className={`custom-line ${direction}`} style={style} />;
}

/** The centred time label between messages and notices; `value` comes formatted. */
export function ChatTime({ value }: { value?: ReactNode }) {
  return (
    <div className="chat-content-time">
      <div className="content">{value}</div>
    </div>
  );
}

/** A friend's remark with the name after it, "remark（name)", or the name alone. Each is isolated
 * (`<bdi>`): marks inside one name that reorder text cannot reach the brackets or the other. */
export function RemarkAndName({ remark, name }: { remark?: string | null; name: string }) {
  if (!remark) return <bdi>{name}</bdi>;
  return (
    <>
      <bdi>{remark}</bdi>（<bdi>{name}</bdi>)
    </>
  );
}
