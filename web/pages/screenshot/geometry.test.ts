import { describe, expect, test } from 'vitest';
import {
  EMPTY,
  dragTo,
  endMove,
  hasSelection,
  isEmpty,
  moveBy,
  physicalArea,
  pressBackdrop,
  pressHandle,
  pressRectangle,
  release,
  toolbarPlace,
  toolbarShown,
  type Handle,
  type Selection,
} from './geometry';

const W = 1280;
const H = 800;
const rect = (s: Selection) => [s.left, s.top, s.width, s.height];

/** A rectangle drawn from one point to another and released. */
const drawn = (x0: number, y0: number, x1: number, y1: number) => release(dragTo(pressBackdrop(EMPTY, x0, y0), x1, y1), W, H);

/** A handle of s dragged through the points, then released. */
function dragHandle(s: Selection, handle: Handle, ...points: [number, number][]): Selection {
  let cur = pressHandle(s, handle);
  for (const [x, y] of points) cur = dragTo(cur, x, y);
  return release(cur, W, H);
}

describe('drawing', () => {
  test.each([
    ['down-right', [200, 100, 500, 400], [200, 100, 300, 300]],
    ['up-left', [500, 400, 200, 100], [200, 100, 300, 300]],
    ['a horizontal line', [100, 50, 220, 50], [100, 50, 120, 0]],
    ['a bare click: the whole screen', [300, 300, 300, 300], [0, 0, W, H]],
  ])('%s', (_name, [x0, y0, x1, y1], expected) => {
    expect(rect(drawn(x0, y0, x1, y1))).toEqual(expected);
  });

  test('states: drawing, then selected and idle; a backdrop press with a selection does nothing', () => {
    const pressed = pressBackdrop(EMPTY, 10, 20);
    expect([pressed.drawing, isEmpty(pressed), hasSelection(pressed)]).toEqual([true, false, false]);
    const s = drawn(10, 20, 110, 70);
    expect([s.drawing, s.handle, hasSelection(s), toolbarShown(s)]).toEqual([false, '', true, true]);
    expect(pressBackdrop(s, 600, 600)).toBe(s);
  });

  test('a line has a selection but no toolbar until a handle gives it a height', () => {
    const line = drawn(100, 50, 220, 50);
    expect([hasSelection(line), toolbarShown(line)]).toEqual([true, false]);
    const grown = dragHandle(line, 'bottom-middle', [0, 90]);
    expect(rect(grown)).toEqual([100, 50, 120, 40]);
    expect(toolbarShown(grown)).toBe(true);
  });
});

describe('handles', () => {
  const base = drawn(200, 100, 500, 400); // 200, 100, 300 × 300
  test.each<[Handle, [number, number][], number[]]>([
    ['bottom-right', [[600, 450]], [200, 100, 400, 350]],
    // Past the opposite corner: the rectangle flips and the handle keeps working.
    ['bottom-right', [[150, 50]], [150, 50, 50, 50]],
    ['bottom-right', [[150, 50], [100, 20]], [100, 20, 100, 80]],
    ['top-left', [[250, 150]], [250, 150, 250, 250]],
    ['top-middle', [[999, 40]], [200, 40, 300, 360]],
    ['top-middle', [[0, 700]], [200, 400, 300, 300]],
    ['bottom-middle', [[5, 600]], [200, 100, 300, 500]],
    ['middle-left', [[50, 5]], [50, 100, 450, 300]],
    ['middle-right', [[650, 799]], [200, 100, 450, 300]],
    ['top-right', [[600, 0]], [200, 0, 400, 400]],
    ['bottom-left', [[100, 500]], [100, 100, 400, 400]],
  ])('%s through %j', (handle, points, expected) => {
    const before = pressHandle(base, handle);
    expect(rect(before)).toEqual(rect(base)); // grabbing changes nothing
    expect(rect(dragHandle(base, handle, ...points))).toEqual(expected);
  });
});

describe('moving', () => {
  const s = drawn(200, 100, 500, 400);
  test.each([
    ['by an offset', [50, 60], [40, 30], [240, 130]],
    ['against the right and bottom edges', [50, 60], [5000, 5000], [W - 300, H - 300]],
    ['against the left and top edges', [50, 60], [-5000, -5000], [0, 0]],
  ])('%s', (_name, [gx, gy], [ox, oy], [left, top]) => {
    const grabbed = pressRectangle(s, gx, gy);
    const moved = moveBy(grabbed, gx + ox, gy + oy, W, H);
    expect(rect(moved)).toEqual([left, top, 300, 300]);
    expect(endMove(moved).moving).toBe(false);
  });

  test('a move without a grab does nothing', () => {
    expect(moveBy(s, 90, 90, W, H)).toBe(s);
  });
});

describe('toolbar', () => {
  test.each([
    ['below, flush right', [100, 100, 200, 100], { top: 210, x: 300, align: 'right' }],
    // 20 px above the bottom edge: no room below.
    ['above', [100, 600, 200, 180], { top: 562, x: 300, align: 'right' }],
    ['inside at the bottom right (full screen)', [0, 0, W, H], { top: H - 28, x: W, align: 'right' }],
    ['flush left when narrow', [10, 100, 50, 50], { top: 160, x: 10, align: 'left' }],
  ])('%s', (_name, [left, top, width, height], expected) => {
    expect(toolbarPlace({ left, top, width, height }, H)).toEqual(expected);
  });
});

describe('physical area', () => {
  test.each([
    [1.5, [10.4, 20.2, 100.5, 50.3], ['15', '30', '150', '75']],
    [1, [0, 0, W, H], ['0', '0', String(W), String(H)]],
    [2, [0.4, 1.6, 3.3, 7.9], ['0', '3', '6', '15']],
  ])('factor %s', (factor, [left, top, width, height], [x, y, w, h]) => {
    expect(physicalArea({ left, top, width, height }, factor)).toEqual({ x, y, width: w, height: h });
  });
});
