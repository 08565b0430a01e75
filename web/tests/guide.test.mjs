// The teacher's guide as a school's server gives it out (the release puts
// it in the site folder): served by serve.mjs, its own styles apply and the
// page's policy refuses nothing in it.
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';
import { FLAGS, findChromium } from './harness.mjs';

const GUIDE = fileURLToPath(new URL('../../docs/teacher-guide.html', import.meta.url));

test('the guide served from the site folder is laid out by its own styles, nothing refused', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'lesson-guide-'));
  copyFileSync(GUIDE, join(dir, 'teacher-guide.html'));
  const { server, url } = await serve(dir, 0, '127.0.0.1', { frameAncestors: ['http://127.0.0.2:8080'] });
  const browser = await chromium.launch({ executablePath: findChromium(), args: FLAGS });
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    await context.addInitScript(() => {
      window.refused = [];
      document.addEventListener('securitypolicyviolation', (e) => window.refused.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
    const page = await context.newPage();
    await page.goto(`${url}teacher-guide.html`);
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
    await browser.close();
    await new Promise((ok) => server.close(ok));
    rmSync(dir, { recursive: true, force: true });
  }
});
