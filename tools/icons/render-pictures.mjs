#!/usr/bin/env node
// Renders the web interface's pictures from their SVG sources into web/public/. The results are
// committed, so a build needs no rasteriser; run this after changing a source.
//
//   node tools/icons/render-pictures.mjs           write web/public/...
//   node tools/icons/render-pictures.mjs --check   exit 1 when a committed picture is stale
import { createRequire } from 'node:module';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const web = join(repo, 'web');
const require = createRequire(join(web, 'package.json'));
const { Resvg } = require('@resvg/resvg-js');

const src = join(web, 'assets', 'pictures');
const pub = join(web, 'public');
const read = (path) => readFileSync(path, 'utf8');

const BLUE = '#4c9bff';
const GREY = '#b4b9c2';

function greyLogo(svg) {
  // The background picture is the logo with each disc in its own light grey.
  const greys = ['#e4e6ea', '#eceef1', '#dcdfe4'];
  let i = 0;
  return svg.replace(/fill="#[0-9a-fA-F]{6}"/g, () => `fill="${greys[i++ % greys.length]}"`);
}

function png(svg, width) {
  const r = new Resvg(svg, { fitTo: { mode: 'width', value: width }, font: { loadSystemFonts: false } });
  return Buffer.from(r.render().asPng());
}

const logo = read(join(repo, 'packaging', 'logo.svg'));
const outputs = [
  ['logo.png', png(logo, 512)],
  ['bg.png', png(greyLogo(logo), 512)],
  ['tovek.png', png(read(join(src, 'tovek.svg')), 205)],
  ['id.png', png(read(join(src, 'id.svg')), 200)],
  ['file-upload.png', png(read(join(src, 'file-upload.svg')), 180)],
  ['file-download.png', png(read(join(src, 'file-download.svg')), 180)],
  ['empty.svg', Buffer.from(read(join(src, 'empty.svg')))],
  ['qt.svg', Buffer.from(read(join(src, 'qt.svg')))],
];
for (const name of ['chat', 'user', 'talk', 'notify', 'set']) {
  const svg = read(join(src, `nav-${name}.svg`));
  outputs.push([`icon/${name}.png`, png(svg, 200)]);
  outputs.push([`icon/${name}-empty.png`, png(svg.replaceAll(BLUE, GREY), 200)]);
}

if (process.argv.includes('--check')) {
  const stale = outputs.filter(([name, data]) => {
    const path = join(pub, name);
    return !existsSync(path) || !readFileSync(path).equals(data);
  });
  for (const [name] of stale) console.error(`stale: web/public/${name}`);
  process.exit(stale.length ? 1 : 0);
}

for (const [name, data] of outputs) {
  const path = join(pub, name);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
}
console.log(`pictures: ${outputs.length} files → ${pub}`);
