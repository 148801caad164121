#!/usr/bin/env node
// Fails when the shipped web build holds anything of the test build: a test page (a path under
// /__test/) or the core handle that end-to-end tests drive. The test build must hold both, so a
// marker that stops matching what web/e2e adds is noticed rather than passing forever.
//
//   node e2e/check-shipped.mjs [shipped dist] [test dist]      (defaults: dist, dist-e2e)
import { readdirSync, readFileSync, statSync, existsSync } from 'node:fs';
import { join, relative } from 'node:path';

const MARKERS = ['/__test/', '__tovekCore'];

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

/** The markers found in the build's scripts and pages, each with the files holding it. */
function findMarkers(dist) {
  const found = new Map();
  for (const path of files(dist).filter((p) => /\.(js|mjs|html|css|map)$/.test(p))) {
    const text = readFileSync(path, 'utf8');
    for (const m of MARKERS) if (text.includes(m)) found.set(m, [...(found.get(m) ?? []), relative(dist, path)]);
  }
  return found;
}

const [shipped = 'dist', test = 'dist-e2e'] = process.argv.slice(2);
const problems = [];
if (!existsSync(join(shipped, 'index.html'))) problems.push(`${shipped}/index.html is missing`);
else {
  for (const [marker, where] of findMarkers(shipped)) problems.push(`the shipped build holds "${marker}" (${where.join(', ')})`);
}
if (!existsSync(join(test, 'index.html'))) problems.push(`${test}/index.html is missing`);
else {
  const inTest = findMarkers(test);
  for (const m of MARKERS) if (!inTest.has(m)) problems.push(`the test build lacks "${m}": the check no longer matches web/e2e`);
}
if (problems.length) {
  for (const p of problems) console.error(`check-shipped: ${p}`);
  process.exit(1);
}
console.log(`check-shipped: ${shipped} holds no test page and no test handle`);
