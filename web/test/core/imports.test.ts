// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, expect, test } from 'vitest';
import { importCircles } from '../imports';

const web = join(dirname(fileURLToPath(import.meta.url)), '../..');

test('the web sources, the core first among them, import in no circle', () => {
  expect(importCircles(join(web, 'core'))).toEqual([]);
  expect(importCircles(web)).toEqual([]);
});

let fixture = '';
afterEach(() => fixture && rmSync(fixture, { recursive: true, force: true }));

test('a circle is found through type-only imports, re-exports and folder indexes, and told once', () => {
  fixture = mkdtempSync(join(tmpdir(), 'imports-'));
  const write = (path: string, text: string) => {
    mkdirSync(dirname(join(fixture, path)), { recursive: true });
    writeFileSync(join(fixture, path), text);
  };
  write('a.ts', "import { b } from './b';\nimport React from 'react';\nexport const a = b;\n");
  write('b.ts', "import type { C } from './c';\nexport const b = 1 as unknown as C;\n");
  write('c/index.ts', "export * from '../a';\nexport type C = number;\n");
  // Outside the circle: an importer of it.
  write('d.tsx', "import { a } from './a';\nexport const d = a;\n");
  expect(importCircles(fixture)).toEqual([['a.ts', 'b.ts', 'c/index.ts']]);
  write('b.ts', 'export const b = 1;\n');
  expect(importCircles(fixture)).toEqual([]);
});
