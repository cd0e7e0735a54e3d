// Renders web/public/graphic/hoardex.svg into the Windows icon
// Hoardex_Icon.ico (16, 32, 48 and 256 pixels, PNG-compressed entries).
// Run by hand after changing the SVG: node web/tools/make_icon.mjs
import { chromium } from 'playwright-core';
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { find_chromium } from '../../tests/e2e/browser.mjs';

const graphic = fileURLToPath(new URL('../public/graphic/', import.meta.url));
const svg = readFileSync(graphic + 'hoardex.svg', 'utf8');
const sizes = [16, 32, 48, 256];

const browser = await chromium.launch({ executablePath: find_chromium(), args: ['--disable-gpu', '--no-first-run'] });
const pngs = [];
try {
  const page = await browser.newPage();
  for (const size of sizes) {
    await page.setViewportSize({ width: size, height: size });
    await page.setContent(
      '<html><body style="margin:0;background:transparent">' +
        svg.replace('<svg ', `<svg width="${size}" height="${size}" `) +
        '</body></html>',
    );
    pngs.push(await page.screenshot({ omitBackground: true }));
  }
} finally {
  await browser.close();
}

const header = Buffer.alloc(6 + 16 * sizes.length);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2); // icon
header.writeUInt16LE(sizes.length, 4);
let offset = header.length;
sizes.forEach((size, i) => {
  const e = 6 + 16 * i;
  header.writeUInt8(size % 256, e); // 0 means 256
  header.writeUInt8(size % 256, e + 1);
  header.writeUInt16LE(1, e + 4); // planes
  header.writeUInt16LE(32, e + 6); // bits per pixel
  header.writeUInt32LE(pngs[i].length, e + 8);
  header.writeUInt32LE(offset, e + 12);
  offset += pngs[i].length;
});
writeFileSync(graphic + 'Hoardex_Icon.ico', Buffer.concat([header, ...pngs]));
console.log('wrote ' + graphic + 'Hoardex_Icon.ico (' + offset + ' bytes)');
