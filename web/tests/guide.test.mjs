// The teacher's guide as a school's server gives it out (the release puts
// it in the site folder): served by serve.mjs, its own styles apply and the
// page's policy refuses nothing in it; on a phone it reads without sliding
// sideways.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';
import { FLAGS, findChromium } from './harness.mjs';

const GUIDE = fileURLToPath(new URL('../../docs/teacher-guide.html', import.meta.url));

let dir;
let server;
let url;
let browser;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'lesson-guide-'));
  copyFileSync(GUIDE, join(dir, 'teacher-guide.html'));
  ({ server, url } = await serve(dir, 0, '127.0.0.1', { frameAncestors: ['http://127.0.0.2:8080'] }));
  browser = await chromium.launch({ executablePath: findChromium(), args: FLAGS });
});
after(async () => {
  await browser?.close();
  await new Promise((ok) => (server ? server.close(ok) : ok()));
  if (dir) rmSync(dir, { recursive: true, force: true });
});

async function openGuide(viewport) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript(() => {
    window.refused = [];
    document.addEventListener('securitypolicyviolation', (e) => window.refused.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  const page = await context.newPage();
  await page.goto(`${url}teacher-guide.html`);
  return { page, close: () => context.close() };
}

test('the guide served from the site folder is laid out by its own styles, nothing refused', async () => {
  const { page, close } = await openGuide({ width: 1200, height: 900 });
  try {
    const seen = await page.evaluate(() => ({
      refused: window.refused,
      // The guide keeps its text to a column and rules its headings.
      width: document.body.getBoundingClientRect().width,
      rule: getComputedStyle(document.querySelector('h2')).borderBottomStyle,
      images: [...document.images].filter((i) => !(i.complete && i.naturalWidth > 0)).length,
    }));
    assert.deepEqual(seen.refused, []);
    assert.ok(seen.width < 900, `body ${seen.width} px wide in a 1200 px window`);
    assert.equal(seen.rule, 'solid');
    assert.equal(seen.images, 0, 'every picture of the guide shown');
  } finally {
    await close();
  }
});

test('on a phone the guide is as wide as the screen: its wide tables scroll by themselves', async () => {
  for (const width of [320, 375, 414]) {
    const { page, close } = await openGuide({ width, height: 700 });
    try {
      const seen = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        screen: document.documentElement.clientWidth,
        tables: document.querySelectorAll('table').length,
      }));
      assert.ok(seen.tables > 0);
      assert.equal(seen.page, seen.screen, `${width} px: the page is ${seen.page} px wide`);
    } finally {
      await close();
    }
  }
});
