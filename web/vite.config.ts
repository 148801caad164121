import { createServer, defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { criticalCss } from './build/criticalCss';

/** The test build: `vite build --mode e2e`, into dist-e2e, with the test pages and handles of
 * web/e2e. Every other mode (the shipped build, the unit tests) gets none of them. */
export const TEST_MODE = 'e2e';

const EMPTY_ROOT = '<div id="root"></div>';

/** Puts the login window's first frame into the built page (web/prerender.tsx renders it with
 * React, through a development server of the same mode), so that the window paints it before its
 * script runs. Every other page's path gets a copy of the page with an empty root, which the host
 * serves for that path ("/home" finds "home.html"). */
function prerenderLogin(): Plugin {
  let outDir = '';
  let mode = '';
  // Each page's own scripts by route path: its chunk and the chunks that chunk imports.
  const pageScripts = new Map<string, string[]>();
  return {
    name: 'tovek-prerender-login',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
      mode = config.mode;
    },
    async generateBundle(_options, bundle) {
      const app = resolve(__dirname, 'App.tsx');
      const chunks = Object.values(bundle).filter((c) => c.type === 'chunk');
      const entry = chunks.find((c) => c.isEntry);
      for (const [, path, specifier] of readFileSync(app, 'utf8').matchAll(/path: '([^']+)', component: lazyPage\(\(\) => import\('([^']+)'\)\)/g)) {
        const id = (await this.resolve(specifier, app))?.id;
        const page = chunks.find((c) => c.facadeModuleId === id);
        if (!page) throw new Error(`no script of its own for the page at ${path} (${specifier})`);
        const files = new Set<string>();
        const add = (file: string) => {
          if (file === entry?.fileName || files.has(file)) return;
          files.add(file);
          const chunk = bundle[file];
          if (chunk?.type === 'chunk') chunk.imports.forEach(add);
        };
        add(page.fileName);
        pageScripts.set(path, [...files]);
      }
    },
    async closeBundle() {
      const server = await createServer({
        configFile: resolve(__dirname, 'vite.config.ts'),
        mode,
        logLevel: 'error',
        appType: 'custom',
        server: { middlewareMode: true, hmr: false, ws: false },
      });
      try {
        const { renderLogin, otherPages } = await server.ssrLoadModule('/prerender.tsx');
        const page = readFileSync(resolve(outDir, 'index.html'), 'utf8');
        if (page.split(EMPTY_ROOT).length !== 2) throw new Error(`index.html holds no single ${EMPTY_ROOT}`);
        const markup: string = renderLogin();
        if (!markup.includes('login')) throw new Error(`the login page rendered no login form: ${markup}`);
        for (const path of otherPages() as string[]) {
          const file = resolve(outDir, '.' + path + '.html');
          mkdirSync(dirname(file), { recursive: true });
          // The page's own scripts are fetched with the app's, not once the app's has run.
          const preloads = (pageScripts.get(path) ?? []).map((f) => `<link rel="modulepreload" crossorigin href="/${f}">`);
          writeFileSync(file, page.replace('  </head>', () => `${preloads.map((l) => `    ${l}\n`).join('')}  </head>`));
        }
        // The rules the first frame needs come with the page, the whole sheet after the frame's
        // markup: a sheet in the head would hold the first paint until the host has served it,
        // which it does only once the page is parsed.
        const links = [...page.matchAll(/<link rel="stylesheet"[^>]* href="([^"]+)">/g)];
        if (links.length !== 1) throw new Error(`index.html links ${links.length} style sheets, not one`);
        const css = readFileSync(resolve(outDir, '.' + links[0][1]), 'utf8');
        const { JSDOM } = await import('jsdom');
        const frame = new JSDOM(`<!doctype html><html><head></head><body><div id="root">${markup}</div></body></html>`);
        const critical = criticalCss(css, frame.window.document);
        if (/<\/style/i.test(critical)) throw new Error('the style sheet holds a closing style tag');
        const login = page
          .replace(links[0][0], () => `<style>${critical}</style>`)
          .replace(EMPTY_ROOT, () => `<div id="root">${markup}</div>${links[0][0]}`);
        writeFileSync(resolve(outDir, 'index.html'), login);
      } finally {
        await server.close();
      }
    },
  };
}

// One page and one style sheet (plus fonts and pictures), embedded in the program, and a script per
// window's page: the entry holds what every window needs, each route's page arrives as a chunk.
export default defineConfig(({ mode }) => ({
  root: __dirname,
  publicDir: 'public',
  plugins: [react(), prerenderLogin()],
  resolve: {
    alias: {
      '@test-build': resolve(__dirname, mode === TEST_MODE ? 'e2e/index.tsx' : 'e2e/shipped.ts'),
    },
  },
  define: {
    // The product's version, shown by the about window.
    __APP_VERSION__: JSON.stringify(JSON.parse(readFileSync(resolve(__dirname, 'package.json'), 'utf8')).version),
  },
  build: {
    outDir: mode === TEST_MODE ? 'dist-e2e' : 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    // A page chunk's shared chunks are requested alongside it (<link rel=modulepreload>), not one
    // after another. No polyfill: it would fetch() the chunks, which the app scheme does not serve.
    modulePreload: { polyfill: false },
    target: 'chrome100',
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**', 'dist-e2e/**'],
    setupFiles: ['test/setup.ts'],
    // Tests wait for what they check (up to 5 s each, test/setup.ts); on a machine busy with other
    // builds a test may need several such waits.
    testTimeout: 20_000,
  },
}));
