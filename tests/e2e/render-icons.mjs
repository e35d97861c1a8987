// Redraws the app icons' PNG files from their SVG sources in web/icons/ with Chromium:
//   node tests/e2e/render-icons.mjs
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser } from './harness.mjs';

const icons = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web/icons');
const renders = [
  ['icon.svg', 192, 'icon-192.png'],
  ['icon.svg', 512, 'icon-512.png'],
  ['maskable.svg', 512, 'maskable-512.png'],
];

const browser = await launchBrowser();
try {
  for (const [source, size, target] of renders) {
    const page = await browser.newPage({ viewport: { width: size, height: size }, deviceScaleFactor: 1 });
    const svg = readFileSync(path.join(icons, source), 'utf8');
    await page.setContent(
      `<body style="margin:0"><img src="data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}" width="${size}" height="${size}" style="display:block"></body>`,
      { waitUntil: 'load' }
    );
    await page.screenshot({ path: path.join(icons, target), omitBackground: true });
    await page.close();
    console.log(path.join(icons, target));
  }
} finally {
  await browser.close();
}
