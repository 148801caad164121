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
