import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

/** The test build: `vite build --mode e2e`, into dist-e2e, with the test pages and handles of
 * web/e2e. Every other mode (the shipped build, the unit tests) gets none of them. */
export const TEST_MODE = 'e2e';

// One page and one style sheet (plus fonts and pictures), embedded in the program, and a script per
// window's page: the entry holds what every window needs, each route's page arrives as a chunk.
export default defineConfig(({ mode }) => ({
  root: __dirname,
  publicDir: 'public',
  plugins: [react()],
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
  },
}));
