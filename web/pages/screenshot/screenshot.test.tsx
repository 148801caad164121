import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { drained, installFakeHost, type FakeHost } from '../../test/fakeHost';
import Screenshot from './index';

let host: FakeHost;
const SCREEN_URL = 'tovek://app/.published/screen';
const CUT_URL = 'tovek://app/.published/cut';

function setScreen(width: number, height: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
  Object.defineProperty(window, 'innerHeight', { configurable: true, value: height });
}

beforeEach(() => {
  localStorage.clear();
  setScreen(1280, 800);
  host = installFakeHost({ label: 'screenshot', windows: ['home', 'screenshot'], session: { user_id: '7' } });
  localStorage.setItem('user7', JSON.stringify({ screenshot: { toUserWindowLabel: 'chat-3' } }));
  host.on('window|scale_factor', () => 1.5);
  host.on('screen|freeze', () => ({ url: SCREEN_URL, width: 1920, height: 1200 }));
  host.on('screen|cut', (a) => ({ url: CUT_URL, width: Number(a.width), height: Number(a.height), size: 99 }));
  // The page waits for the picture to be loaded before it shows the window (jsdom loads none).
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    configurable: true,
    set(this: HTMLImageElement) {
      setTimeout(() => this.onload?.(new Event('load')), 0);
    },
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  host.uninstall();
  vi.restoreAllMocks();
});

function renderPage() {
  const view = render(<Screenshot />);
  const page = view.container.querySelector('#screenshot') as HTMLElement;
  const rectangle = () => view.container.querySelector('#rectangle') as HTMLElement | null;
  return {
    ...view,
    page,
    rectangle,
    box: () => {
      const r = rectangle();
      return r ? [r.style.left, r.style.top, r.style.width, r.style.height].map((v) => parseFloat(v)) : null;
    },
    draw(x0: number, y0: number, x1: number, y1: number) {
      fireEvent.mouseDown(page, { clientX: x0, clientY: y0, button: 0 });
      fireEvent.mouseMove(page, { clientX: x1, clientY: y1 });
      fireEvent.mouseUp(page, { clientX: x1, clientY: y1 });
    },
    tools: () => [...view.container.querySelectorAll('.toolbar .tool')] as HTMLElement[],
  };
}

const emitted = () => host.callsOf('event|emit_to').map((c) => [c.args.target, c.args.event, c.args.payload]);

/** The page once its start is done (the window shown, the `shown`th time in the test): none of the
 * start goes on into the next test, where its calls would be counted. */
async function renderShown(shown = 1) {
  const p = renderPage();
  await waitFor(() => expect(host.callsOf('window|set_focus')).toHaveLength(shown));
  return p;
}

describe('the selection on the page', () => {
  test('drawn with the pointer: rectangle, eight handles and the toolbar; a bare click takes the screen', async () => {
    const p = await renderShown();
    expect(p.page.classList.contains('empty')).toBe(true);
    expect(p.rectangle()).toBeNull();
    p.draw(500, 400, 200, 100);
    expect(p.box()).toEqual([200, 100, 300, 300]);
    expect([...p.container.querySelectorAll('.ball')].map((b) => b.classList[1])).toEqual([
      'top-left', 'top-middle', 'top-right', 'middle-left', 'middle-right', 'bottom-left', 'bottom-middle', 'bottom-right',
    ]);
    expect(p.tools()).toHaveLength(2);
    // A handle dragged past the opposite corner.
    fireEvent.mouseDown(p.container.querySelector('.ball.bottom-right')!, { clientX: 500, clientY: 400, button: 0 });
    fireEvent.mouseMove(p.page, { clientX: 150, clientY: 50 });
    expect(p.tools()).toHaveLength(0); // hidden while drawing
    fireEvent.mouseUp(p.page);
    expect(p.box()).toEqual([150, 50, 50, 50]);

    cleanup();
    const q = await renderShown(2);
    fireEvent.mouseDown(q.page, { clientX: 300, clientY: 300, button: 0 });
    fireEvent.mouseUp(q.page, { clientX: 300, clientY: 300 });
    expect(q.box()).toEqual([0, 0, 1280, 800]);
  });

  test('moving: applied at the next frame, kept on the screen, ended by leaving the rectangle', async () => {
    const p = await renderShown();
    p.draw(100, 100, 400, 300); // 300 × 200
    const rect = p.rectangle()!;
    // jsdom lays nothing out: the rectangle's box is where the page put it.
    rect.getBoundingClientRect = () => DOMRect.fromRect({ x: parseFloat(rect.style.left), y: parseFloat(rect.style.top), width: 300, height: 200 });
    fireEvent.mouseDown(rect, { clientX: 150, clientY: 120, button: 0 });
    fireEvent.mouseMove(rect, { clientX: 180, clientY: 160 });
    await waitFor(() => expect(p.box()).toEqual([130, 140, 300, 200]));
    fireEvent.mouseMove(rect, { clientX: 5000, clientY: 5000 });
    await waitFor(() => expect(p.box()).toEqual([1280 - 300, 800 - 200, 300, 200]));
    fireEvent.mouseLeave(rect);
    fireEvent.mouseMove(rect, { clientX: 10, clientY: 10 });
    // About time: a move is drawn within a frame; two frames pass without one.
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(p.box()).toEqual([980, 600, 300, 200]);
  });

  test('the screen size is read again on resize and when the window is shown', async () => {
    setScreen(500, 500); // before the full-screen size has arrived
    const p = await renderShown();
    setScreen(1920, 1080);
    act(() => void window.dispatchEvent(new Event('resize')));
    fireEvent.mouseDown(p.page, { clientX: 5, clientY: 5, button: 0 });
    fireEvent.mouseUp(p.page);
    expect(p.box()).toEqual([0, 0, 1920, 1080]);
    // And again when the window is shown.
    setScreen(1000, 900);
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(host.callsOf('window|hide')).toHaveLength(1));
    fireEvent.mouseDown(p.page, { clientX: 5, clientY: 5, button: 0 });
    fireEvent.mouseUp(p.page);
    expect(p.box()).toEqual([0, 0, 1000, 900]);
  });

  test.each([
    ['drawing', (p: ReturnType<typeof renderPage>) => {
      fireEvent.mouseDown(p.page, { clientX: 10, clientY: 10, button: 0 });
      fireEvent.mouseMove(p.page, { clientX: 90, clientY: 90 });
    }],
    ['resizing', (p: ReturnType<typeof renderPage>) => {
      p.draw(10, 10, 90, 90);
      fireEvent.mouseDown(p.container.querySelector('.ball.top-left')!, { clientX: 10, clientY: 10, button: 0 });
      fireEvent.mouseMove(p.page, { clientX: 30, clientY: 30 });
    }],
    ['moving', (p: ReturnType<typeof renderPage>) => {
      p.draw(10, 10, 90, 90);
      fireEvent.mouseDown(p.rectangle()!, { clientX: 50, clientY: 50, button: 0 });
    }],
  ])('Escape while %s: hidden, and the next showing starts empty and idle', async (_name, start) => {
    const p = await renderShown();
    start(p);
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(host.callsOf('window|hide').map((c) => c.args.label)).toEqual(['screenshot']));
    expect(p.rectangle()).toBeNull();
    // The button comes up after the window has gone: no drag carries on.
    fireEvent.mouseMove(p.page, { clientX: 400, clientY: 300 });
    fireEvent.mouseUp(p.page);
    expect(p.rectangle()).toBeNull();
    // A new press starts a new rectangle.
    p.draw(200, 200, 260, 230);
    expect(p.box()).toEqual([200, 200, 60, 30]);
  });
});

describe('starting', () => {
  const order = () => host.calls.map((c) => c.cmd).filter((c) => c.startsWith('screen|') || c === 'window|show' || c === 'window|set_focus');
  const backdrop = (p: ReturnType<typeof renderPage>) => (p.container.querySelector('.backdrop') as HTMLElement | null)?.style.backgroundImage ?? null;

  test('the picture of the screen first, then the window shows with it as its backdrop; a start while shown only brings it forward', async () => {
    const p = renderPage();
    await waitFor(() => expect(order()).toEqual(['screen|freeze', 'window|show', 'window|set_focus']));
    expect(backdrop(p)).toBe(`url("${SCREEN_URL}")`);
    act(() => host.emit('screenshot-start'));
    await waitFor(() => expect(order()).toEqual(['screen|freeze', 'window|show', 'window|set_focus', 'window|show', 'window|set_focus']));
    // Put away: the picture goes with it; the next start takes a new one.
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(host.callsOf('screen|release')).toHaveLength(1));
    expect(backdrop(p)).toBeNull();
    act(() => host.emit('screenshot-start'));
    await waitFor(() => expect(host.callsOf('screen|freeze')).toHaveLength(2));
    await waitFor(() => expect(host.callsOf('window|set_focus')).toHaveLength(3));
  });

  test('a picture that cannot be taken: the window stays hidden and the asking window hears of it', async () => {
    host.on('screen|freeze', () => Promise.reject('Screen capture failed'));
    renderPage();
    await waitFor(() => expect(emitted()).toEqual([['chat-3', 'screenshot_result', '']]));
    expect(host.callsOf('window|show')).toHaveLength(0);
  });
});

describe('confirming', () => {
  test('hidden first, then cut from the picture in physical pixels; its address to the asking window; the picture let go', async () => {
    host.hold('window|hide');
    const p = renderPage();
    await waitFor(() => expect(host.callsOf('window|show')).toHaveLength(1));
    p.draw(10.4, 20.2, 110.9, 70.5);
    fireEvent.click(p.tools()[1]);
    await waitFor(() => expect(host.callsOf('window|hide')).toHaveLength(1));
    await waitFor(() => expect(p.rectangle()).toBeNull());
    await act(drained);
    expect(host.callsOf('screen|cut')).toHaveLength(0);
    host.last('window|hide')!.resolve();
    await waitFor(() => expect(host.callsOf('screen|release')).toHaveLength(1));
    expect(host.last('screen|cut')!.args).toEqual({ x: '15', y: '30', width: '150', height: '75' });
    expect(emitted()).toEqual([['chat-3', 'screenshot_result', CUT_URL]]);
    // No second capture: the native command is not asked.
    expect(host.callsOf('screenshot')).toHaveLength(0);
  });

  test.each([
    ['the cut refused', 'chat-3', () => host.on('screen|cut', () => Promise.reject('Area size is invalid')), [['chat-3', 'screenshot_result', '']]],
    ['no asking window: clipboard only', '', () => {}, []],
  ])('%s', async (_name, label, setUp, expected) => {
    localStorage.setItem('user7', JSON.stringify({ screenshot: { toUserWindowLabel: label } }));
    setUp();
    const p = renderPage();
    await waitFor(() => expect(host.callsOf('window|show')).toHaveLength(1));
    p.draw(0, 0, 100, 100);
    fireEvent.click(p.tools()[1]);
    await waitFor(() => expect(host.callsOf('screen|release')).toHaveLength(1));
    expect(host.callsOf('screen|cut')).toHaveLength(1);
    expect(emitted()).toEqual(expected);
  });

  test('the close button cancels without cutting and lets the picture go', async () => {
    const p = renderPage();
    p.draw(0, 0, 100, 100);
    fireEvent.click(p.tools()[0]);
    await waitFor(() => expect(host.callsOf('window|hide')).toHaveLength(1));
    await waitFor(() => expect(host.callsOf('screen|release')).toHaveLength(1));
    expect(p.rectangle()).toBeNull();
    expect(host.callsOf('screen|cut')).toHaveLength(0);
  });
});
