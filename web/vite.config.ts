import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// One page, one script and one style sheet (plus fonts and pictures), embedded in the program.
export default defineConfig({
  root: __dirname,
  publicDir: 'public',
  plugins: [react()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: 'chrome100',
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['test/setup.ts'],
  },
});
