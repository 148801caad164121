// jsdom lays nothing out: a list drawn by what is on screen would draw nothing. This gives the
// elements matching a selector the sizes the windowing reads (the scroll area's clientHeight,
// each row's offsetHeight), until the returned function puts the prototype back.
type Sizes = Partial<Record<'clientHeight' | 'clientWidth' | 'offsetHeight' | 'offsetWidth', number>>;

export function giveLayout(sizes: Record<string, Sizes>): () => void {
  const keys = ['clientHeight', 'clientWidth', 'offsetHeight', 'offsetWidth'] as const;
  const saved = keys.map((k) => [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k)] as const);
  for (const key of keys) {
    const original = Object.getOwnPropertyDescriptor(HTMLElement.prototype, key);
    Object.defineProperty(HTMLElement.prototype, key, {
      configurable: true,
      get(this: HTMLElement) {
        for (const [selector, size] of Object.entries(sizes)) if (size[key] !== undefined && this.matches(selector)) return size[key];
        return original?.get ? original.get.call(this) : 0;
      },
    });
  }
  return () => {
    for (const [k, d] of saved) if (d) Object.defineProperty(HTMLElement.prototype, k, d);
  };
}
