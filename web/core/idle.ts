// Work a window can leave until it is idle after its first paint (fetching scripts it will need
// soon). Returns the cancel.
export function whenIdle(work: () => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    // Within two seconds at the latest, however busy the window stays.
    const id = requestIdleCallback(() => work(), { timeout: 2000 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(work, 200);
  return () => clearTimeout(id);
}

/** Runs work once this window's first frame is on the screen: until then the host's UI thread,
 * which puts the frame there, is better left to it. A window that is not shown has no frame to
 * wait for; `latest` ms after the call the work runs anyway. Where the page cannot observe its
 * paints, it runs at once. Returns the cancel. */
export function afterFirstPaint(work: () => void, latest = 1000): () => void {
  if (typeof PerformanceObserver !== 'function' || !PerformanceObserver.supportedEntryTypes?.includes('paint')) {
    work();
    return () => {};
  }
  let pending = true;
  const observer = new PerformanceObserver(() => finish(true));
  const timer = setTimeout(() => finish(true), latest);
  function finish(run: boolean) {
    if (!pending) return;
    pending = false;
    observer.disconnect();
    clearTimeout(timer);
    if (run) work();
  }
  // Buffered: a paint before this call counts.
  observer.observe({ type: 'paint', buffered: true });
  return () => finish(false);
}

/** How long work meant for after the next frame waits for one: a hidden window draws none. */
const FRAME_WAIT_MS = 100;

/** Runs work once the next frame has been drawn, or after FRAME_WAIT_MS without one. Returns the
 * cancel. */
export function afterNextFrame(work: () => void): () => void {
  let pending = true;
  const go = () => {
    if (!pending) return;
    pending = false;
    clearTimeout(fallback);
    work();
  };
  const fallback = setTimeout(go, FRAME_WAIT_MS);
  // A task after the frame's callbacks: the frame itself is drawn in between.
  requestAnimationFrame(() => setTimeout(go, 0));
  return () => {
    pending = false;
    clearTimeout(fallback);
  };
}
