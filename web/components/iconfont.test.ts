// The icon font must hold a glyph for every icon class the pages use, each from an existing source.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import glyphs from '../assets/icons/glyphs.json';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const names = (glyphs as string[][]).map(([name]) => name);

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((entry) => {
    const path = join(dir, entry);
    if (['node_modules', 'dist', 'iconfont'].includes(entry)) return [];
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(tsx?|css)$/.test(entry) && !/\.test\.tsx?$/.test(entry) ? [path] : [];
  });
}

describe('icon font glyph list', () => {
  it('names each glyph once and draws it from an existing SVG', () => {
    expect(new Set(names).size).toBe(names.length);
    for (const [name, source] of glyphs as string[][]) {
      const file = source.startsWith('mdi:')
        ? join(web, 'node_modules', '@mdi', 'svg', 'svg', `${source.slice(4)}.svg`)
        : join(web, 'assets', 'icons', `${source}.svg`);
      expect(existsSync(file), `${name} ← ${source}`).toBe(true);
    }
  });

  it('covers every icon class and <Icon name> used in the web interface', () => {
    const used = new Set<string>();
    for (const file of sources(web)) {
      // Comments may speak of "icon-font files"; only code counts.
      const text = readFileSync(file, 'utf8')
        .replace(/\/\*[\s\S]*?\*\//g, '')
        .replace(/(^|[^:])\/\/.*$/gm, '$1');
      // "button-icon-minor" and the like are not glyphs: the class must start the name.
      for (const m of text.matchAll(/(?<![\w-])icon-([a-z0-9]+(?:-[a-z0-9]+)*)/g)) used.add(m[1]);
      for (const m of text.matchAll(/<Icon\b[^>]*\bname="([a-z0-9-]+)"/g)) used.add(m[1]);
    }
    const missing = [...used].filter((n) => !names.includes(n));
    expect(missing).toEqual([]);
    expect(used.size).toBeGreaterThan(3);
  });
});
