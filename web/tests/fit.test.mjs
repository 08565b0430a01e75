// The picture fills the page on every device: phones in portrait and
// landscape, tablets, laptops and boards, at 1, 2 and 3 device pixels per
// CSS pixel. It fills the limiting side (within a device pixel, or at a
// whole zoom within 5 %), keeps its proportions, stays inside the window and
// clear of the keys; in portrait it spans the width with the keys below.
// It follows a change of device pixels alone, as when the window moves to a
// screen of another density or the browser zooms.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  A, HEIGHT, WIDTH, canvasPixels, launchForFile, picture, waitForStart, waitForSteady, helpLine,
} from './harness.mjs';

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

// How much of the canvas's row through the base line CA is lit (the ink of
// the rows next to it counted in too): the picture is drawn across the
// canvas at its present size. Scaled down, a line's ink is spread thinner:
// a column is lit with at least half of its share.
function baseLineLit(page, scale = 1) {
  return page.evaluate(([rowAt, least]) => {
    const c = document.getElementById('picture');
    const y = Math.floor(rowAt * c.height / 445);
    const ink = new Array(c.width).fill(0);
    for (const dy of [-1, 0, 1]) {
      const d = c.getContext('2d').getImageData(0, y + dy, c.width, 1).data;
      for (let i = 0; i < d.length; i += 4) ink[i / 4] += d[i + 1];
    }
    return ink.filter((v) => v > least).length / c.width;
  }, [A[1], Math.min(60, 127 * scale)]);
}

// The picture inside the window, clear of the keys, drawn on a canvas of its
// size in device pixels, in true proportions, filling the limiting side of
// the room the keys leave (within a device pixel, or at a whole zoom
// within 5 %): the lesson's own fit.
async function expectFits(page, m, at) {
  const { w, h, dpr } = m;
  const p = m.picture;
  const k = m.keys;
  const px = 1 / dpr;
  assert.ok(p.x >= -px && p.y >= -px && p.x + p.w <= w + px && p.y + p.h <= h + px, `${at}: inside, ${JSON.stringify(p)}`);
  const apart = m.side ? p.x + p.w <= k.x + px : p.y + p.h <= k.y + px;
  assert.ok(apart, `${at}: the keys are ${m.side ? 'beside' : 'below'} the picture`);
  // The canvas is drawn at its size in device pixels.
  assert.deepEqual(m.canvas, [Math.round(p.w * dpr), Math.round(p.h * dpr)], `${at}: the canvas's pixels`);
  // And drawn again at that size: the base line CA shows across it.
  const scale = (p.w * dpr) / WIDTH;
  const lit = await baseLineLit(page, scale);
  assert.ok(lit > 0.3, `${at}: the picture is on the canvas (${lit} of the base line's row lit)`);
  // True proportions, to a device pixel.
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
  return scale;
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
      await expectFits(page, m, at);
      const px = 1 / dpr;
      const p = m.picture;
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

// Windows smaller than the picture: an embedded frame, a window dragged
// small, the smallest phones. The picture is scaled down to the room the
// keys leave, which is at least half the window; the keys keep their size
// and scroll in the other half, every one of them in reach.
const SMALL = [
  ['tiny', 100, 100],
  ['small square', 200, 200],
  ['old phone, portrait', 240, 320],
  ['old phone, landscape', 480, 320],
  ['folded phone', 280, 653],
  ['short strip', 300, 150],
];

test('in a window smaller than the picture the picture is scaled down to fit, the keys in reach', async () => {
  for (const dpr of [1, 2, 3]) {
    const page = await rig.open({ viewport: { width: SMALL[0][1], height: SMALL[0][2] }, dpr });
    for (const [what, w, h] of SMALL) {
      await page.setViewportSize({ width: w, height: h });
      await settle(page);
      const m = await measure(page);
      const at = `${what} ${w}x${h} at DPR ${dpr}`;
      const scale = await expectFits(page, m, at);
      // The room is smaller than the picture at a device pixel a pixel.
      if (Math.min(w * dpr / WIDTH, h * dpr / HEIGHT) < 1) assert.ok(scale < 1, `${at}: zoom ${scale}`);
      // The picture has at least half the window in the keys' direction.
      const k = m.keys;
      assert.ok(m.side ? k.w <= w / 2 + 1 : k.h <= h / 2 + 1, `${at}: the keys take ${JSON.stringify(k)}`);
      assert.ok(k.x >= 0 && k.y >= 0 && k.x + k.w <= w + 1 && k.y + k.h <= h + 1, `${at}: the keys' strip is inside`);
      // Every key can be scrolled into the strip, whole, inside the window.
      const reach = await page.evaluate(() => {
        const strip = document.getElementById('keys');
        const s = strip.getBoundingClientRect();
        const out = [];
        for (const b of strip.querySelectorAll('button:not([hidden])')) {
          b.scrollIntoView({ block: 'nearest', inline: 'nearest' });
          const r = b.getBoundingClientRect();
          const inside = r.left >= s.left - 1 && r.top >= s.top - 1 && r.right <= s.right + 1 && r.bottom <= s.bottom + 1;
          if (!inside || r.width < 44 || r.height < 44) out.push(`${b.dataset.label} at ${r.x},${r.y} ${r.width}x${r.height}`);
        }
        strip.scrollTo(0, 0);
        return out;
      });
      assert.deepEqual(reach, [], `${at}: keys out of reach in a strip ${JSON.stringify(k)}`);
    }
    assert.deepEqual(page.problems, []);
    await page.context().close();
  }
});

// The window keeps its size; only its device pixels change, 1 -> 2 -> 1
// (Chromium's device scale factor, as a move to another screen changes it).
// Each time the canvas takes the new device size, so one canvas pixel stays
// one device pixel (sharp, not stretched by the browser), and the picture
// is drawn again on it.
test('the picture refits when the device pixels change at a fixed window size', async () => {
  const [w, h] = [1000, 700];
  const page = await rig.open({ viewport: { width: w, height: h } });
  await waitForSteady(page, helpLine, 'the settled start');
  const cdp = await page.context().newCDPSession(page);
  let scheme = 'light';
  for (const dpr of [1, 2, 1]) {
    await cdp.send('Emulation.setDeviceMetricsOverride', { width: w, height: h, deviceScaleFactor: dpr, mobile: false });
    // Chromium's emulation changes the ratio without evaluating the page's
    // media queries again, as a real change of screen does; a change of an
    // emulated feature the page does not use (its colour scheme) makes it
    // evaluate them. Neither is a resize.
    scheme = scheme === 'light' ? 'dark' : 'light';
    await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: scheme }] });
    const at = `${w}x${h} at DPR ${dpr}`;
    // The canvas's pixels follow its box times the new ratio.
    await page.waitForFunction((d) => {
      const c = document.getElementById('picture');
      const r = c.getBoundingClientRect();
      return window.devicePixelRatio === d && c.width === Math.round(r.width * d) &&
        c.height === Math.round(r.height * d);
    }, dpr, { timeout: 10000 });
    const m = await measure(page);
    assert.equal(m.w, w, `${at}: the window kept its size`);
    assert.deepEqual(m.canvas, [Math.round(m.picture.w * dpr), Math.round(m.picture.h * dpr)], `${at}: the canvas's pixels`);
    // The picture fills the room as at this ratio from the start.
    const fresh = await rig.open({ viewport: { width: w, height: h }, dpr });
    await waitForStart(fresh);
    await settle(fresh);
    const f = await measure(fresh);
    assert.deepEqual(m.canvas, f.canvas, `${at}: the same canvas as a page opened at this ratio`);
    await fresh.context().close();
    let lit = 0;
    for (const end = Date.now() + 10000; lit <= 0.3 && Date.now() < end;) {
      lit = await baseLineLit(page);
      if (lit <= 0.3) await settle(page);
    }
    assert.ok(lit > 0.3, `${at}: the picture is drawn at the new size (${lit} of the base line's row lit)`);
    if (process.env.LESSON_WEB_SHOTS) {
      await page.screenshot({ path: `${process.env.LESSON_WEB_SHOTS}/dpr-${dpr}-${Date.now()}.png` });
    }
  }
  assert.deepEqual(page.problems, []);
});

test('at a whole zoom every picture pixel is a square block of canvas pixels', async () => {
  const page = await rig.open({ viewport: { width: 1300, height: 1100 } });
  await waitForSteady(page, helpLine, 'the settled start');
  const pic = await picture(page);
  const c = await canvasPixels(page);
  assert.deepEqual([c.w, c.h], [2 * WIDTH, 2 * HEIGHT]);
  let wrong = 0;
  let first = null;
  for (let y = 0; y < c.h; y++) {
    for (let x = 0; x < c.w; x++) {
      const i = (y * c.w + x) * 4;
      const want = pic.at(x >> 1, y >> 1);
      if (c.rgba[i] !== want[0] || c.rgba[i + 1] !== want[1] || c.rgba[i + 2] !== want[2]) {
        wrong++;
        first ??= [x, y];
      }
    }
  }
  assert.equal(wrong, 0, `canvas pixels unlike their picture pixel, the first at ${first}`);
});

// Area weighting gives a one-pixel line s canvas pixels of ink across (s the
// zoom): at 1.55 that can touch three rows, one of them faintly; below 1,
// two rows at most, one of them faintly. Sharp here
// means: the same ink all along the line (an even width), at most two rows
// brighter than half, and every lit row next to the line's own.
test('at a fractional zoom a one-pixel line keeps an even width and blurs by at most a pixel', async () => {
  // The last three scale the picture down, one to a ninth of its size.
  for (const [w, h, dpr] of [[1000, 700, 1], [390, 844, 3], [1366, 768, 1], [240, 320, 2], [200, 200, 1], [100, 100, 3]]) {
    const page = await rig.open({ viewport: { width: w, height: h }, dpr });
    await waitForSteady(page, helpLine, 'the settled start');
    const c = await canvasPixels(page);
    const s = c.w / WIDTH;
    const sy = c.h / HEIGHT;
    assert.ok(!Number.isInteger(s), `a fractional zoom at ${w}x${h}: ${s}`);
    // The base line CA of triangle ABC, picture row 311, away from the
    // segments and labels that meet it: columns 230..330.
    const row = Math.floor(A[1]);
    const inks = [];
    for (let px = 230; px <= 330; px += 0.5) {
      const x = Math.floor(px * s);
      const lit = [];
      let ink = 0;
      for (let y = Math.floor((row - 3) * sy); y <= Math.ceil((row + 4) * sy); y++) {
        const v = c.rgba[(y * c.w + x) * 4 + 1];  // green: the line is white, the rest black
        ink += v / 255;
        if (v > 0) lit.push([y, v]);
      }
      inks.push(ink);
      const at = `${w}x${h}@${dpr}, canvas column ${x}: ${JSON.stringify(lit)}`;
      assert.ok(lit.length >= 1 && lit.length <= Math.ceil(sy) + 1, `${at}: too many rows`);
      assert.ok(lit.every(([y], i) => i === 0 || y === lit[i - 1][0] + 1), `${at}: not one run`);
      assert.ok(lit.filter(([, v]) => v > 127).length <= Math.max(2, Math.ceil(sy)), `${at}: smeared`);
      assert.ok(Math.abs(ink - sy) <= 0.05, `${at}: ink ${ink} where the zoom is ${sy}`);
    }
    assert.ok(Math.max(...inks) - Math.min(...inks) <= 0.02, `${w}x${h}@${dpr}: uneven ink ${Math.min(...inks)}..${Math.max(...inks)}`);
    await page.context().close();
  }
});
