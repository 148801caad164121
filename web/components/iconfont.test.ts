// The icon font must hold a glyph for every icon class the pages use, each from an existing source.
import glyphs from '../assets/icons/glyphs.json';

const names = (glyphs as string[][]).map(([name]) => name);
const mdi = Object.keys(import.meta.glob('../node_modules/@mdi/svg/svg/*.svg')).map((p) => p.split('/').pop()!);
const own = Object.keys(import.meta.glob('../assets/icons/*.svg')).map((p) => p.split('/').pop()!);
const code = import.meta.glob<string>(
  ['../**/*.{ts,tsx,css}', '!../**/*.test.{ts,tsx}', '!../node_modules/**', '!../dist/**', '!../assets/iconfont/**'],
  { query: '?raw', import: 'default', eager: true },
);

describe('icon font glyph list', () => {
  it('names each glyph once and draws it from an existing SVG', () => {
    expect(new Set(names).size).toBe(names.length);
    expect(mdi.length).toBeGreaterThan(1000);
    for (const [name, source] of glyphs as string[][]) {
      const found = source.startsWith('mdi:') ? mdi.includes(`${source.slice(4)}.svg`) : own.includes(`${source}.svg`);
      expect(found, `${name} ← ${source}`).toBe(true);
    }
  });

  it('covers every icon class and <Icon name> used in the web interface', () => {
    const used = new Set<string>();
    for (const raw of Object.values(code)) {
      // Comments may speak of "icon-font files"; only code counts.
      const text = raw.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:])\/\/.*$/gm, '$1');
      // "button-icon-minor" and the like are not glyphs: the class must start the name.
      for (const m of text.matchAll(/(?<![\w-])icon-([a-z0-9]+(?:-[a-z0-9]+)*)/g)) used.add(m[1]);
      for (const m of text.matchAll(/<Icon\b[^>]*\bname="([a-z0-9-]+)"/g)) used.add(m[1]);
    }
    expect(Object.keys(code).length).toBeGreaterThan(10);
    expect([...used].filter((n) => !names.includes(n))).toEqual([]);
  });
});
