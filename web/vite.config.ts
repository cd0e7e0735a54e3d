import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// Two pages, no inline scripts or styles: the server's Content-Security-Policy
// allows only same-origin files.
export default defineConfig({
  root: here,
  base: './',
  plugins: [preact()],
  build: {
    emptyOutDir: true,
    // The default outDir; the CMake build passes its own.
    outDir: resolve(here, 'dist'),
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(here, 'index.html'),
        overlay: resolve(here, 'overlay.html'),
      },
    },
  },
});
