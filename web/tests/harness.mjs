// What the browser tests share: the built site served on 127.0.0.1, Debian's
// Chromium driven by playwright-core, the canvas read back as pixels, and the
// figure's geometry in picture pixels.
import { accessSync, constants } from 'node:fs';
import { after, before } from 'node:test';
import { delimiter, join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';

export const SITE = process.env.LESSON_WEB_SITE ?? new URL('../../build-web/site', import.meta.url).pathname;
// The lesson as one file, beside the site folder.
export const SINGLE_FILE = process.env.LESSON_WEB_SINGLE_FILE ?? join(SITE, '..', 'kaiten.html');
export const WIDTH = 640;
export const HEIGHT = 445;

export const BLACK = [0, 0, 0];
export const GREY = [170, 170, 170];
export const LIGHT_BLUE = [140, 140, 255];  // colours 9, 11 and 13 of screen/palette.h
export const YELLOW = [255, 210, 0];
export const ORANGE = [215, 100, 20];
export const WHITE = [255, 255, 255];

export const FLAGS = [
  '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export function findChromium() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = join(dir, name);
      try {
        accessSync(file, constants.X_OK);
        return file;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium is not on PATH (apt-get install chromium)');
}

// One browser and one server for a test file. open() gives a page with the
// lesson running and its first picture shown.
export async function launch(site = SITE) {
  const { server, url } = await serve(site);
  const stop = () => new Promise((ok) => server.close(ok));
  let browser;
  try {
    browser = await chromium.launch({ executablePath: findChromium(), args: FLAGS });
  } catch (e) {
    await stop();
    throw e;
  }
  return {
    url,
    server,
    browser,
    // prepare(context) runs before the page opens: to cut the network, say.
    async open({
      viewport = { width: 1000, height: 700 }, hasTouch = false, dpr = 1, address = url, prepare = null,
    } = {}) {
      const context = await browser.newContext({ viewport, hasTouch, deviceScaleFactor: dpr });
      if (prepare) await prepare(context);
      // Whatever the page's Content-Security-Policy refused is a problem too.
      await context.addInitScript(() => document.addEventListener('securitypolicyviolation',
        (e) => console.error(`CSP refused ${e.blockedURI} (${e.violatedDirective})`)));
      const page = await context.newPage();
      page.problems = [];
      page.on('pageerror', (e) => page.problems.push(e.message));
      page.on('console', (m) => {
        if (m.type() === 'error') page.problems.push(m.text());
      });
      await page.goto(address);
      await running(page);
      return page;
    },
    async close() {
      await browser.close();
      await stop();
    },
  };
}

// launch() for the test file that calls this: started before its first test
// and closed after its last.
export function launchForFile(site = SITE) {
  const rig = {};
  before(async () => {
    Object.assign(rig, await launch(site));
  });
  after(async () => {
    await rig.close?.();
  });
  return rig;
}

export async function running(page) {
  await page.waitForFunction(() => document.body.dataset.state === 'running', null, { timeout: 20000 });
}

// The canvas as RGBA pixels.
export class Picture {
  constructor(rgba) {
    this.rgba = rgba;
  }

  at(x, y) {
    x = Math.round(x);
    y = Math.round(y);
    if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT) return null;
    const i = (y * WIDTH + x) * 4;
    return [this.rgba[i], this.rgba[i + 1], this.rgba[i + 2]];
  }

  is(x, y, colour) {
    const c = this.at(x, y);
    return c !== null && c[0] === colour[0] && c[1] === colour[1] && c[2] === colour[2];
  }

  // Whether colour is within d pixels of (x, y).
  near(x, y, colour, d = 1) {
    for (let dy = -d; dy <= d; dy++) {
      for (let dx = -d; dx <= d; dx++) {
        if (this.is(Math.round(x) + dx, Math.round(y) + dy, colour)) return true;
      }
    }
    return false;
  }

  // Pixels of colour in rows y0..y1-1 and columns x0..x1-1.
  count(colour, { x0 = 0, y0 = 0, x1 = WIDTH, y1 = HEIGHT } = {}) {
    let n = 0;
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) n += this.is(x, y, colour) ? 1 : 0;
    }
    return n;
  }

  // Every pixel of colour, as [x, y].
  where(colour) {
    const found = [];
    for (let y = 0; y < HEIGHT; y++) {
      for (let x = 0; x < WIDTH; x++) if (this.is(x, y, colour)) found.push([x, y]);
    }
    return found;
  }

  equals(other) {
    return this.rgba.equals(other.rgba);
  }

  // Where two pictures first differ, for failure messages.
  firstDifference(other) {
    for (let y = 0; y < HEIGHT; y++) {
      for (let x = 0; x < WIDTH; x++) {
        const a = this.at(x, y);
        const b = other.at(x, y);
        if (a.join() !== b.join()) return `(${x}, ${y}): ${a} vs ${b}`;
      }
    }
    return 'none';
  }
}

// The 16 colours the lesson draws with.
const PALETTE = [
  [0, 0, 0], [0, 90, 180], [0, 150, 90], [0, 170, 130], [190, 50, 30], [210, 120, 170], [160, 100, 0],
  [170, 170, 170], [85, 85, 85], [140, 140, 255], [120, 220, 120], [255, 210, 0], [255, 120, 120],
  [215, 100, 20], [86, 180, 233], [255, 255, 255],
];

// The picture last put on the canvas, as palette indices read from the
// lesson (the canvas itself holds it scaled to its device pixels).
export async function picture(page) {
  const base64 = await page.evaluate(() => {
    const at = Module._web_shown_picture();
    const out = Module.HEAPU8.subarray(at, at + 640 * 445);
    let s = '';
    for (let i = 0; i < out.length; i += 0x8000) s += String.fromCharCode.apply(null, out.subarray(i, i + 0x8000));
    return btoa(s);
  });
  return pictureOfIndices(Buffer.from(base64, 'base64'));
}

// The picture of the lesson's palette indices, one byte a pixel, as RGBA.
export function pictureOfIndices(indices) {
  const rgba = Buffer.alloc(indices.length * 4, 255);
  for (let i = 0; i < indices.length; i++) {
    const c = PALETTE[indices[i] & 15];
    rgba[i * 4] = c[0];
    rgba[i * 4 + 1] = c[1];
    rgba[i * 4 + 2] = c[2];
  }
  return new Picture(rgba);
}

// The canvas's own pixels, as RGBA, with its size.
export async function canvasPixels(page) {
  const { w, h, base64 } = await page.evaluate(() => {
    const c = document.getElementById('picture');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { w: c.width, h: c.height, base64: btoa(s) };
  });
  return { w, h, rgba: Buffer.from(base64, 'base64') };
}

// Reads the canvas until check(picture) holds: the lesson runs on its own
// schedule, so a test waits for the picture it expects, not for a time.
export async function waitForPicture(page, check, what, timeout = 15000) {
  const until = Date.now() + timeout;
  for (;;) {
    const p = await picture(page);
    if (check(p)) return p;
    if (Date.now() > until) throw new Error(`the picture never showed ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Like waitForPicture, and the picture must also be the same on two reads
// in a row: the passes of the loop after a key may still reprint texts
// (in the colour the key set), so pictures to compare are taken settled.
export async function waitForSteady(page, check, what, timeout = 15000) {
  let last = null;
  return waitForPicture(page, (p) => {
    const steady = last !== null && p.equals(last);
    last = p;
    return steady && check(p);
  }, what, timeout);
}

// The pixel rows of text rows first..last, as screen/picture.h places them:
// rows 0-4 from the top, 5-18 from the figure area's row 78, 19-23 ending
// just above the bottom edge.
export function rowTop(row) {
  return row < 5 ? row * 15 : row < 19 ? 78 + (row - 5) * 15 : 369 + (row - 19) * 15;
}
export const rows = (first, last = first) => ({ y0: rowTop(first), y1: rowTop(last) + 15 });

// Whether a pass of the loop printed its help line (text row 23): a redraw
// clears it until the next pass. It is grey, or white
// once the hint ("3") set the text colour.
export function helpLine(p) {
  return p.count(GREY, rows(23)) + p.count(WHITE, rows(23)) > 100;
}

export function waitForStart(page) {
  return waitForPicture(page, helpLine, 'the help line of the loop');
}

// Picture pixels to client pixels of the page, through the canvas's scale.
export async function clientPoint(page, x, y) {
  const r = await page.locator('#picture').boundingBox();
  return { x: r.x + ((x + 0.5) * r.width) / WIDTH, y: r.y + ((y + 0.5) * r.height) / HEIGHT };
}

// --- The figure in picture pixels. The picture has true proportions, so the
// lesson's turns are plain rotations here (y grows downwards).
export const A = [350, 280 / 0.899];
const rad = (deg) => (deg * Math.PI) / 180;
export const at = (p, r, deg) => [p[0] + r * Math.cos(rad(deg)), p[1] - r * Math.sin(rad(deg))];
// Triangle mode at turn pp (60 at the start): ABC fixed, ADE turned.
export function triangles(pp) {
  return {
    A,
    B: at(A, 200, 120),
    C: at(A, 200, 180),
    D: at(A, 90, 60 - pp),
    E: at(A, 90, 180 - (pp + 60)),
  };
}

// Whether the segment p-q is drawn in colour: every point from 15 % to 85 %
// of the way (away from the vertex labels) has it within d pixels.
export function drawn(pic, p, q, colour, d = 1) {
  return missing(pic, p, q, colour, d).length === 0;
}

export function missing(pic, p, q, colour, d = 1) {
  const n = Math.ceil(Math.hypot(q[0] - p[0], q[1] - p[1]) / 3);
  const gaps = [];
  for (let i = 0; i <= n; i++) {
    const t = 0.15 + (0.7 * i) / n;
    const x = p[0] + (q[0] - p[0]) * t;
    const y = p[1] + (q[1] - p[1]) * t;
    if (!pic.near(x, y, colour, d)) gaps.push([x.toFixed(1), y.toFixed(1)]);
  }
  return gaps;
}

// Whether the segment p-q is gone: of the points along its middle part at
// most `crossings` (where newer lines cross it) still have colour.
export function gone(pic, p, q, colour, crossings = 3) {
  const n = Math.ceil(Math.hypot(q[0] - p[0], q[1] - p[1]) / 3);
  let left = 0;
  for (let i = 0; i <= n; i++) {
    const t = 0.15 + (0.7 * i) / n;
    if (pic.is(p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t, colour)) left++;
  }
  return left <= crossings;
}

// Distance from point p to the segment a-b.
export function distance(p, a, b) {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2));
  return Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

// The picture's pixels of a small box around (x, y), as [x, y, [r, g, b]].
export async function pixelsAround(page, x, y, d) {
  const p = await picture(page);
  const out = [];
  for (let py = Math.round(y) - d; py <= Math.round(y) + d; py++) {
    for (let px = Math.round(x) - d; px <= Math.round(x) + d; px++) out.push([px, py, p.at(px, py) ?? [0, 0, 0]]);
  }
  return out;
}

// Waits until colour is within d pixels of (x, y).
export async function waitForColourNear(page, x, y, colour, d, what, timeout = 5000) {
  const until = Date.now() + timeout;
  const want = colour.join();
  for (;;) {
    const px = await pixelsAround(page, x, y, d);
    if (px.some(([, , c]) => c.join() === want)) return;
    if (Date.now() > until) throw new Error(`no ${what} near (${x}, ${y})`);
    await new Promise((r) => setTimeout(r, 5));
  }
}
