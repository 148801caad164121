import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { Icon, useCloseRequest } from '../../components';
import { SCREENSHOT_START } from '../../core/windows';
import { detach, host_window_get_by_label, host_window_hide } from '../../host';
import { captureArea, releasePicture, takePicture } from './capture';
import {
  EMPTY,
  HANDLES,
  dragTo,
  endMove,
  hasSelection,
  isEmpty,
  moveBy,
  pressBackdrop,
  pressHandle,
  pressRectangle,
  release,
  toolbarPlace,
  toolbarShown,
  type Handle,
  type Rect,
  type Selection,
} from './geometry';
import './screenshot.css';
import { listenEvent } from '../../core/events';

const LABEL = 'screenshot';

const screenSize = () => ({ width: window.innerWidth, height: window.innerHeight });

/** Resolves after the next frame is drawn (or soon, where no frame comes). */
const nextFrame = () =>
  new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });

/** The full-screen selection window: mark an area on the picture of the screen, adjust it,
 * confirm or cancel. The window is made hidden and only ever hidden again, never closed: each
 * start takes a new picture before the window shows, each way out leaves the page empty and
 * idle. */
export default function Screenshot() {
  const [sel, setSel] = useState<Selection>(EMPTY);
  // The picture of the screen, shown darkened under the selection; none while hidden.
  const [backdrop, setBackdrop] = useState<string | null>(null);
  const phase = useRef<'idle' | 'starting' | 'shown'>('idle');
  const selRef = useRef(sel);
  selRef.current = sel;
  // The full-screen size arrives after the first layout and the screen may change while the
  // window is hidden: read on every resize and every showing.
  const [screen, setScreen] = useState(screenSize);
  const screenRef = useRef(screen);
  screenRef.current = screen;
  const rectangle = useRef<HTMLDivElement>(null);
  const pendingMove = useRef<{ x: number; y: number } | null>(null);
  const frame = useRef(0);
  const busy = useRef(false);

  useEffect(() => {
    const read = () => setScreen(screenSize());
    const onVisible = () => {
      if (document.visibilityState === 'visible') read();
    };
    window.addEventListener('resize', read);
    window.addEventListener('focus', read);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('resize', read);
      window.removeEventListener('focus', read);
      document.removeEventListener('visibilitychange', onVisible);
      cancelAnimationFrame(frame.current);
    };
  }, []);

  /** Takes the picture of the screen, shows it as the backdrop, then shows the window. A start
   * while the window is shown only brings it forward. */
  const start = useCallback(async () => {
    const self = host_window_get_by_label(LABEL);
    if (phase.current === 'shown' && self) {
      await self.show();
      await self.setFocus();
      return;
    }
    if (phase.current !== 'idle') return;
    phase.current = 'starting';
    const picture = await takePicture();
    if (!picture || !self) {
      phase.current = 'idle';
      return;
    }
    setBackdrop(picture.url);
    await nextFrame();
    phase.current = 'shown';
    await self.show();
    await self.setFocus();
  }, []);

  /** Clears everything (the selection, any drag cut short, the backdrop) and hides the window. */
  const clearAndHide = useCallback(async () => {
    cancelAnimationFrame(frame.current);
    pendingMove.current = null;
    setSel(EMPTY);
    setBackdrop(null);
    // Let the cleared page be drawn, so that the next showing does not flash the old one.
    await nextFrame();
    phase.current = 'idle';
    const self = host_window_get_by_label(LABEL);
    if (self) await host_window_hide(self);
  }, []);

  const cancel = useCallback(async () => {
    await clearAndHide();
    await releasePicture();
  }, [clearAndHide]);
  // The window manager's close cancels, as Escape does: the window is only ever hidden.
  useCloseRequest(() => detach(cancel));

  const confirm = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    const { left, top, width, height } = selRef.current;
    const area: Rect = { left, top, width, height };
    try {
      await clearAndHide().catch((e) => console.error('hiding the screenshot window failed:', e));
      await captureArea(area);
    } catch (e) {
      console.error('screenshot failed:', e);
    } finally {
      busy.current = false;
    }
  }, [clearAndHide]);

  // Made for a start, and started again by each later opening.
  useEffect(() => {
    let alive = true;
    let unlisten: (() => void) | undefined;
    listenEvent(SCREENSHOT_START, () => detach(start)).then(
      (u) => (alive ? (unlisten = u) : u()),
      (e) => console.error(e),
    );
    detach(start);
    return () => {
      alive = false;
      unlisten?.();
    };
  }, [start]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') detach(cancel);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [cancel]);

  const pagePoint = (e: ReactMouseEvent) => ({ x: e.clientX, y: e.clientY });

  const onMouseDownCapture = (e: ReactMouseEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    const target = e.target as HTMLElement;
    if (target.closest('.toolbar')) return;
    const ball = target.closest<HTMLElement>('.ball');
    if (ball) {
      setSel((s) => pressHandle(s, ball.dataset.handle as Handle));
      return;
    }
    if (target === rectangle.current) {
      const box = rectangle.current.getBoundingClientRect();
      const x = e.clientX - box.left;
      const y = e.clientY - box.top;
      setSel((s) => pressRectangle(s, x, y));
      return;
    }
    const { x, y } = pagePoint(e);
    setSel((s) => pressBackdrop(s, x, y));
  };

  const applyMove = () => {
    frame.current = 0;
    const p = pendingMove.current;
    pendingMove.current = null;
    if (!p) return;
    const { width, height } = screenRef.current;
    setSel((s) => moveBy(s, p.x - s.left, p.y - s.top, width, height));
  };

  const onMouseMoveCapture = (e: ReactMouseEvent<HTMLDivElement>) => {
    const s = selRef.current;
    if (s.drawing) {
      const { x, y } = pagePoint(e);
      setSel((cur) => dragTo(cur, x, y));
      return;
    }
    if (s.moving && e.target === rectangle.current) {
      // Applied once per frame; the offset is taken against where the rectangle is then.
      pendingMove.current = pagePoint(e);
      if (!frame.current) frame.current = requestAnimationFrame(applyMove);
    }
  };

  const finishDrawing = () => {
    const { width, height } = screenRef.current;
    setSel((s) => release(s, width, height));
  };

  const stopMoving = () => {
    pendingMove.current = null;
    setSel(endMove);
  };

  const shown = hasSelection(sel);
  const place = toolbarShown(sel) ? toolbarPlace(sel, screen.height) : null;
  return (
    <div
      id="screenshot"
      className={`${shown ? 'selected' : ''}${isEmpty(sel) ? ' empty' : ''}`}
      onMouseDownCapture={onMouseDownCapture}
      onMouseMoveCapture={onMouseMoveCapture}
      onMouseUp={finishDrawing}
      onMouseLeave={finishDrawing}
    >
      {backdrop && <div className="backdrop" style={{ backgroundImage: `url("${backdrop}")` }} />}
      {!isEmpty(sel) && (
        <div
          id="rectangle"
          ref={rectangle}
          style={{ left: sel.left, top: sel.top, width: sel.width, height: sel.height }}
          onMouseUp={stopMoving}
          onMouseLeave={stopMoving}
        >
          {shown &&
            HANDLES.map((h) => <div key={h} className={`ball ${h}`} data-handle={h} onMouseEnter={stopMoving} />)}
        </div>
      )}
      {place && (
        <div
          className="toolbar"
          style={{
            top: place.top,
            left: place.x,
            transform: place.align === 'right' ? 'translateX(-100%)' : undefined,
          }}
          onMouseEnter={stopMoving}
        >
          <div className="tool" role="button" tabIndex={0} title="取消" onClick={() => detach(cancel)}>
            <Icon name="guanbi" size={24} />
          </div>
          <div className="tool" role="button" tabIndex={0} title="完成" onClick={() => detach(confirm)}>
            <Icon name="queding" size={24} />
          </div>
        </div>
      )}
    </div>
  );
}
