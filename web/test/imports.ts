/// <reference types="node" />
// The import graph of a folder of our sources, for the checks that keep a layer free of circles.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';

const SOURCE = /\.(ts|tsx)$/;
const isSource = (name: string) => SOURCE.test(name) && !/\.test(-d)?\.tsx?$/.test(name);

/** Folders of installed packages and of built output: not ours to keep. */
const NOT_SOURCE = new Set(['node_modules', 'dist', 'dist-e2e']);

function sourcesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return NOT_SOURCE.has(name) ? [] : sourcesUnder(path);
    return isSource(name) ? [path] : [];
  });
}

/** The file a relative specifier names, as the bundler resolves it; null for a package. */
function resolveSpecifier(from: string, specifier: string): string | null {
  if (!specifier.startsWith('.')) return null;
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, base + '.ts', base + '.tsx', join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** Each source file under `dir` → the files under `dir` it imports (type-only imports and
 * re-exports included: a circle of types is still a circle for a reader). */
export function importGraph(dir: string): Map<string, string[]> {
  const root = resolve(dir);
  const files = sourcesUnder(root);
  const graph = new Map<string, string[]>();
  for (const file of files) {
    const { importedFiles } = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
    const targets = importedFiles
      .map((f) => resolveSpecifier(file, f.fileName))
      .filter((t): t is string => t !== null && !relative(root, t).startsWith('..'));
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

/** Every circle of the graph, each once, as the files it passes through (relative to `dir`,
 * starting from its first file by name). */
export function importCircles(dir: string): string[][] {
  const root = resolve(dir);
  const graph = importGraph(root);
  const circles = new Map<string, string[]>();
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (file: string) => {
    state.set(file, 'open');
    path.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === 'open') {
        const circle = path.slice(path.indexOf(next)).map((f) => relative(root, f));
        const first = circle.indexOf([...circle].sort()[0]);
        const canonical = [...circle.slice(first), ...circle.slice(0, first)];
        circles.set(canonical.join(' → '), canonical);
      } else if (!state.has(next)) {
        visit(next);
      }
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of [...graph.keys()].sort()) if (!state.has(file)) visit(file);
  return [...circles.values()];
}
