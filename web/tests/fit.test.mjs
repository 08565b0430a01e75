// The picture fills the page on every device: phones in portrait and
// landscape, tablets, laptops and boards, at 1, 2 and 3 device pixels per
// CSS pixel. It fills the limiting side (within a device pixel, or at a
// whole zoom within 5 %), keeps its proportions, stays inside the window and
// clear of the keys; in portrait it spans the width with the keys below.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { HEIGHT, WIDTH, launchForFile } from './harness.mjs';

const rig = launchForFile();

const VIEWPORTS = [
  ['phone, portrait', 390, 844],
  ['phone, landscape', 844, 390],
  ['small phone, portrait', 360, 640],
  ['tablet, portrait', 768, 1024],
  ['tablet, landscape', 1024, 768],
  ['laptop', 1366, 768],
  ['board', 1920, 1080],
];

const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function measure(page) {
  return page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width, h: r.height };
    };
    return {
      dpr: window.devicePixelRatio,
      w: window.innerWidth,
      h: window.innerHeight,
      picture: box(document.getElementById('picture')),
      keys: box(document.getElementById('keys')),
      side: document.body.classList.contains('side'),
      canvas: [document.getElementById('picture').width, document.getElementById('picture').height],
    };
  });
}

for (const dpr of [1, 2, 3]) {
  test(`the picture fills the page at ${dpr} device pixels per CSS pixel`, async () => {
    const page = await rig.open({ viewport: { width: VIEWPORTS[0][1], height: VIEWPORTS[0][2] }, dpr });
    for (const [what, w, h] of VIEWPORTS) {
      await page.setViewportSize({ width: w, height: h });
      await settle(page);
      const m = await measure(page);
      const at = `${what} ${w}x${h} at DPR ${dpr}`;
      assert.equal(m.dpr, dpr, at);
      const p = m.picture;
      const k = m.keys;
      // Inside the window, clear of the keys.
      const px = 1 / dpr;
      assert.ok(p.x >= -px && p.y >= -px && p.x + p.w <= w + px && p.y + p.h <= h + px, `${at}: inside, ${JSON.stringify(p)}`);
      const apart = m.side ? p.x + p.w <= k.x + px : p.y + p.h <= k.y + px;
      assert.ok(apart, `${at}: the keys are ${m.side ? 'beside' : 'below'} the picture`);
      // True proportions, to a device pixel.
      const scale = (p.w * dpr) / WIDTH;
      assert.ok(Math.abs(p.h * dpr - HEIGHT * scale) <= 1, `${at}: proportions ${p.w}x${p.h}`);
      // The limiting side of the room left by the keys is filled.
      const roomW = (m.side ? w - k.w : w) * dpr;
      const roomH = (m.side ? h : h - k.h) * dpr;
      const full = Math.min(roomW / WIDTH, roomH / HEIGHT);
      const filled = roomW / WIDTH <= roomH / HEIGHT
        ? Math.abs(p.w * dpr - roomW) <= 1
        : Math.abs(p.h * dpr - roomH) <= 1;
      const whole = Number.isInteger(Math.round(scale * 1000) / 1000) && scale >= 0.95 * full && scale <= full;
      assert.ok(filled || whole, `${at}: zoom ${scale} where ${full} fits`);
      if (h > w) {
        assert.ok(!m.side && Math.abs(p.w - w) <= px, `${at}: in portrait the picture spans the width`);
      }
      // Keys big enough for a finger and all on the screen.
      const buttons = await page.locator('#keys button:not([hidden])').evaluateAll((bs) => bs.map((b) => {
        const r = b.getBoundingClientRect();
        return [r.x, r.y, r.width, r.height];
      }));
      for (const [bx, by, bw, bh] of buttons) {
        assert.ok(bw >= 44 && bh >= 44 && bx >= 0 && by >= 0 && bx + bw <= w + px && by + bh <= h + px,
          `${at}: a key at ${bx},${by} ${bw}x${bh}`);
      }
    }
    assert.deepEqual(page.problems, []);
  });
}
