#!/usr/bin/env node
// Turns the web build into the generated asset table: every file Brotli-compressed into a C++
// array, keyed by its path below the build folder ("/index.html", "/assets/…").
//
//   node gen_assets.mjs <web dist folder> <output .cpp>
import { brotliCompressSync, constants } from 'node:zlib';
import { readdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs';
import { join, relative, sep } from 'node:path';

const [dist, out] = process.argv.slice(2);
if (!dist || !out) {
  console.error('usage: gen_assets.mjs <dist> <out.cpp>');
  process.exit(2);
}
if (!existsSync(join(dist, 'index.html'))) {
  console.error(`gen_assets: ${dist}/index.html is missing; build the web interface first`);
  process.exit(1);
}

function walk(dir) {
  const files = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) files.push(...walk(path));
    else files.push(path);
  }
  return files;
}

const entries = walk(dist).map((path) => {
  const key = '/' + relative(dist, path).split(sep).join('/');
  const data = readFileSync(path);
  const packed = brotliCompressSync(data, {
    params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: data.length },
  });
  return { key, packed };
});

let src = '// Generated from the web build by src/main/gen_assets.mjs. Do not edit.\n';
src += '#include "main/assets.h"\n\nnamespace tovek {\nnamespace {\n';
entries.forEach((e, i) => {
  src += `const unsigned char kData${i}[] = {`;
  for (let j = 0; j < e.packed.length; j++) {
    if (j % 32 === 0) src += '\n';
    src += e.packed[j] + ',';
  }
  src += '\n};\n';
});
src += 'const host::AssetEntry kEntries[] = {\n';
entries.forEach((e, i) => {
  src += `    {${JSON.stringify(e.key)}, kData${i}, sizeof(kData${i})},\n`;
});
src += '};\n}  // namespace\n\n';
src += 'host::AssetTable assetTable() { return host::AssetTable(kEntries, sizeof(kEntries) / sizeof(kEntries[0])); }\n\n';
src += '}  // namespace tovek\n';

const previous = existsSync(out) ? readFileSync(out, 'utf8') : '';
if (previous !== src) writeFileSync(out, src);
