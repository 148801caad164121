// The selection of the screenshot window as plain state transitions, in page (logical) pixels.
// The page feeds pointer events in; every function answers a new state (or the same one when
// the event means nothing in the current state).

export const HANDLES = [
  'top-left',
  'top-middle',
  'top-right',
  'middle-left',
  'middle-right',
  'bottom-left',
  'bottom-middle',
  'bottom-right',
] as const;
export type Handle = (typeof HANDLES)[number];

/** Side of a tool button, and the gap between the rectangle and its toolbar. */
export const TOOL_SIZE = 28;
export const TOOLBAR_GAP = 10;

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Selection extends Rect {
  /** While drawing or resizing: the fixed corner. While moving: where the rectangle was
   * grabbed, relative to its top-left corner. */
  ax: number;
  ay: number;
  /** A new rectangle or a handle is being dragged. */
  drawing: boolean;
  moving: boolean;
  /** The handle being dragged; "" while a new rectangle is drawn. */
  handle: Handle | '';
}

export const EMPTY: Selection = { left: 0, top: 0, width: 0, height: 0, ax: 0, ay: 0, drawing: false, moving: false, handle: '' };

export const hasSelection = (s: Selection) => s.width >= 1 || s.height >= 1;
export const isEmpty = (s: Selection) => !s.drawing && s.width === 0 && s.height === 0;
export const toolbarShown = (s: Selection) => !s.drawing && s.width > 0 && s.height > 0;

/** A press on the backdrop: starts a new rectangle, only while there is none. */
export function pressBackdrop(s: Selection, x: number, y: number): Selection {
  if (!isEmpty(s)) return s;
  return { ...EMPTY, left: x, top: y, ax: x, ay: y, drawing: true };
}

/** A press on a handle: the opposite side on each axis becomes the anchor. */
export function pressHandle(s: Selection, handle: Handle): Selection {
  if (s.drawing) return s;
  const right = s.left + s.width;
  const bottom = s.top + s.height;
  const grabbedX = handle.includes('right') ? right : s.left;
  const grabbedY = handle.includes('bottom') ? bottom : s.top;
  const ax = handle.includes('right') ? s.left : right;
  const ay = handle.includes('bottom') ? s.top : bottom;
  return {
    ...s,
    left: Math.min(grabbedX, ax),
    width: Math.abs(grabbedX - ax),
    top: Math.min(grabbedY, ay),
    height: Math.abs(grabbedY - ay),
    ax,
    ay,
    drawing: true,
    moving: false,
    handle,
  };
}

/** The pointer at (px, py) while drawing: a handle past the opposite side flips the rectangle;
 * the middle handles change one axis only. */
export function dragTo(s: Selection, px: number, py: number): Selection {
  if (!s.drawing) return s;
  const next = { ...s };
  if (s.handle !== 'top-middle' && s.handle !== 'bottom-middle') {
    next.left = Math.min(px, s.ax);
    next.width = Math.abs(px - s.ax);
  }
  if (s.handle !== 'middle-left' && s.handle !== 'middle-right') {
    next.top = Math.min(py, s.ay);
    next.height = Math.abs(py - s.ay);
  }
  return next;
}

/** The button released (or the pointer gone) while drawing; a bare click takes the whole
 * screen of width w and height h. */
export function release(s: Selection, w: number, h: number): Selection {
  if (!s.drawing) return s;
  const whole = s.width === 0 && s.height === 0;
  return { ...s, ...(whole ? { left: 0, top: 0, width: w, height: h } : {}), drawing: false, handle: '' };
}

/** A press on the rectangle at (ox, oy) relative to its top-left corner. */
export function pressRectangle(s: Selection, ox: number, oy: number): Selection {
  if (s.moving) return s;
  return { ...s, ax: ox, ay: oy, moving: true };
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));

/** The pointer at (ox, oy) relative to the rectangle while moving; the rectangle stays on the
 * screen of width w and height h. */
export function moveBy(s: Selection, ox: number, oy: number, w: number, h: number): Selection {
  if (!s.moving) return s;
  return {
    ...s,
    left: clamp(s.left + ox - s.ax, 0, Math.max(0, w - s.width)),
    top: clamp(s.top + oy - s.ay, 0, Math.max(0, h - s.height)),
  };
}

export const endMove = (s: Selection): Selection => (s.moving ? { ...s, moving: false } : s);

export type ToolbarPlace = {
  top: number;
  /** `x` is the toolbar's right edge ("right") or its left edge ("left"). */
  x: number;
  align: 'right' | 'left';
};

/** Where the toolbar goes on a screen of height h: below the rectangle, else above it, else
 * inside at its bottom; flush with its right edge unless that leaves too little room. */
export function toolbarPlace(r: Rect, h: number): ToolbarPlace {
  const bottom = r.top + r.height;
  let top: number;
  if (bottom + TOOLBAR_GAP + TOOL_SIZE < h) top = bottom + TOOLBAR_GAP;
  else if (r.top - TOOLBAR_GAP - TOOL_SIZE > 0) top = r.top - TOOLBAR_GAP - TOOL_SIZE;
  else top = bottom - TOOL_SIZE;
  const right = r.left + r.width;
  return right - 2 * TOOL_SIZE > TOOLBAR_GAP ? { top, x: right, align: 'right' } : { top, x: r.left, align: 'left' };
}

/** The area in physical pixels as the capture command takes it: decimal texts of whole numbers. */
export function physicalArea(r: Rect, factor: number): { x: string; y: string; width: string; height: string } {
  const p = (v: number) => String(Math.floor(v * factor));
  return { x: p(r.left), y: p(r.top), width: p(r.width), height: p(r.height) };
}
