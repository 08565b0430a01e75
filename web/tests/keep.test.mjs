// The pupil's work kept, in Chromium: the strip's 保存 button and Ctrl+S
// save the picture as shown, pen marks included, as a PNG at the largest
// whole zoom not above its size on the screen (the lesson never sees the
// key); printing gives the picture alone on white paper on one A4
// landscape page, in the print palette; and on plain http the page says
// once, under the keys, that the offline copy needs https or kaiten.html.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';
import {
  FLAGS, HEIGHT, LIGHT_BLUE, ORANGE, SINGLE_FILE, SITE, WIDTH, YELLOW, clientPoint, findChromium, launchForFile,
  picture, running, waitForColourNear, waitForStart, waitForSteady,
} from './harness.mjs';

const rig = launchForFile();
const work = mkdtempSync(join(tmpdir(), 'lesson-keep-'));
after(() => rmSync(work, { recursive: true, force: true }));

// The print palette of screen/palette.h.
const PRINT = [
  [255, 255, 255], [0, 90, 180], [0, 130, 70], [0, 130, 95], [190, 50, 30], [170, 70, 130], [130, 80, 0],
  [70, 70, 70], [170, 170, 170], [0, 60, 190], [40, 150, 40], [200, 145, 0], [210, 70, 70], [150, 40, 0],
  [0, 130, 190], [0, 0, 0],
];

// A PNG's size and RGB pixels: 8-bit RGB or RGBA, not interlaced, which is
// what browsers write.
function decodePng(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'a PNG signature');
  let w = 0;
  let h = 0;
  let type = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const kind = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      w = body.readUInt32BE(0);
      h = body.readUInt32BE(4);
      assert.equal(body[8], 8, '8 bits a channel');
      type = body[9];
      assert.ok(type === 2 || type === 6, `colour type ${type}`);
      assert.equal(body[12], 0, 'not interlaced');
    }
    if (kind === 'IDAT') data.push(body);
    at += 12 + length;
  }
  const n = type === 6 ? 4 : 3;
  const raw = inflateSync(Buffer.concat(data));
  const stride = w * n;
  const out = Buffer.alloc(w * h * 3);
  let prior = Buffer.alloc(stride);
  for (let y = 0; y < h; y++) {
    const filter = raw[y * (stride + 1)];
    const row = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= n ? row[i - n] : 0;
      const b = prior[i];
      const c = i >= n ? prior[i - n] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const predict = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      row[i] = (row[i] + predict) & 255;
    }
    for (let x = 0; x < w; x++) row.copy(out, (y * w + x) * 3, x * n, x * n + 3);
    prior = row;
  }
  return { w, h, rgb: out };
}

// Pixels of the PNG unlike the picture (RGBA, 640 x 445) at zoom.
function unlike(png, pic, zoom) {
  let n = 0;
  for (let y = 0; y < png.h; y++) {
    for (let x = 0; x < png.w; x++) {
      const i = (y * png.w + x) * 3;
      const c = pic.at(Math.floor(x / zoom), Math.floor(y / zoom));
      if (png.rgb[i] !== c[0] || png.rgb[i + 1] !== c[1] || png.rgb[i + 2] !== c[2]) n++;
    }
  }
  return n;
}

// The whole zoom the page should save at: the largest not above the
// picture's size on the screen, in device pixels, at least 1, at most 6.
async function expectedZoom(page, dpr) {
  const box = await page.locator('#stage').boundingBox();
  return Math.min(6, Math.max(1, Math.min(Math.floor((box.width * dpr + 0.01) / WIDTH), Math.floor((box.height * dpr + 0.01) / HEIGHT))));
}

async function saved(page, how) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 15000 }), how()]);
  const file = join(work, `${Date.now()}-${download.suggestedFilename()}`);
  await download.saveAs(file);
  return { name: download.suggestedFilename(), png: decodePng(readFileSync(file)) };
}

test('the save button: the picture as shown, a pen dot included, as a PNG at a whole zoom', async () => {
  const cases = [
    { viewport: { width: 1000, height: 700 }, dpr: 1, least: 1 },
    { viewport: { width: 1400, height: 1100 }, dpr: 1, least: 2 },
    { viewport: { width: 1000, height: 700 }, dpr: 2, least: 2 },
    { viewport: { width: 600, height: 500 }, dpr: 1, least: 1 },
  ];
  for (const { viewport, dpr, least } of cases) {
    const what = `${viewport.width}x${viewport.height} at ${dpr}`;
    const page = await rig.open({ viewport, dpr });
    await waitForStart(page);
    const c = await clientPoint(page, 560, 150);
    await page.mouse.click(c.x, c.y);
    await waitForColourNear(page, 560, 150, LIGHT_BLUE, 2, 'the pen dot');
    const shown = await waitForSteady(page, () => true, 'a settled picture');
    const zoom = await expectedZoom(page, dpr);
    assert.ok(zoom >= least, `${what}: zoom ${zoom}`);
    const { name, png } = await saved(page, () => page.locator('#save').click());
    assert.match(name, /^kaiten-\d{8}-\d{6}\.png$/, what);
    assert.deepEqual([png.w, png.h], [WIDTH * zoom, HEIGHT * zoom], what);
    assert.equal(unlike(png, shown, zoom), 0, `${what}: the PNG is the picture`);
    // The keyboard stayed with the lesson.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'picture', what);
    assert.deepEqual(page.problems, [], what);
    await page.context().close();
  }
});

test('Ctrl+S saves the picture, and the lesson never sees an S', async () => {
  const page = await rig.open({ viewport: { width: 1000, height: 700 } });
  await waitForStart(page);
  const before = await waitForSteady(page, () => true, 'a settled picture');
  const { png } = await saved(page, () => page.keyboard.press('Control+s'));
  assert.equal(unlike(png, before, png.w / WIDTH), 0);
  // "s" alone outlines triangle BAD in yellow: Ctrl+S did not.
  const after = await waitForSteady(page, () => true, 'a settled picture');
  assert.ok(after.equals(before), `the picture changed at ${after.firstDifference(before)}`);
  assert.equal(after.count(YELLOW), 0);
  await page.keyboard.press('s');
  await waitForSteady(page, (p) => p.count(YELLOW) > 100, 'the S outline from s alone');
  assert.deepEqual(page.problems, []);
});

// The PDF's page count and first page's size in points, from pdfinfo.
function pdfInfo(file) {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  return { pages: Number(/Pages:\s+(\d+)/.exec(info)[1]), w: Number(w), h: Number(h) };
}

test('printing: the figure and the problem text alone on one A4 landscape page, on white, in the print colours', async () => {
  const page = await rig.open({ viewport: { width: 1000, height: 700 } });
  await waitForStart(page);
  // Both outlines (A, S) and a pen dot in light blue: every figure colour
  // is on the page.
  for (const key of ['a', 's']) await page.keyboard.press(key);
  await waitForSteady(page, (p) => p.count(YELLOW) > 100 && p.count(ORANGE) > 100, 'both outlines');
  const c = await clientPoint(page, 560, 150);
  await page.mouse.click(c.x, c.y);
  await waitForColourNear(page, 560, 150, LIGHT_BLUE, 2, 'the pen dot');
  const file = join(work, 'print.pdf');
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true }));
  const info = pdfInfo(file);
  assert.equal(info.pages, 1, 'one page');
  assert.ok(Math.abs(info.w - 841.89) < 1 && Math.abs(info.h - 595.28) < 1, `A4 landscape: ${info.w} x ${info.h}`);
  // The page as paper would show it, at 200 dots an inch: a picture pixel
  // is three dots across there, so even a line one pixel wide has dots of
  // its own colour.
  execFileSync('pdftoppm', ['-png', '-r', '200', '-singlefile', file, join(work, 'print')]);
  if (process.env.LESSON_KEEP_PRINT) copyFileSync(join(work, 'print.png'), process.env.LESSON_KEEP_PRINT);
  const sheet = decodePng(readFileSync(join(work, 'print.png')));
  const counts = new Map();
  for (let i = 0; i < sheet.rgb.length; i += 3) {
    const key = `${sheet.rgb[i]},${sheet.rgb[i + 1]},${sheet.rgb[i + 2]}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const near = (c, d = 40) => [...counts].filter(([k]) => k.split(',').every((v, j) => Math.abs(v - c[j]) <= d))
    .reduce((n, [, m]) => n + m, 0);
  const all = sheet.w * sheet.h;
  assert.ok(near([255, 255, 255], 8) > all * 0.8, 'mostly white paper');
  assert.ok(near([0, 0, 0], 60) > 1000, `black sides and text: ${near([0, 0, 0], 60)}`);
  for (const i of [9, 11, 13]) assert.ok(near(PRINT[i]) > 100, `print colour ${i}: ${near(PRINT[i])}`);
  // No colour of the screen's figure is on paper.
  for (const c of [[140, 140, 255], [255, 210, 0], [215, 100, 20]]) assert.ok(near(c, 12) < 50, `screen colour ${c}`);
  // Nothing of the screen's black background or the strip's grey keys.
  assert.ok(near([51, 51, 51], 6) + near([17, 17, 17], 6) < 20, 'no strip');
  // The sheet's four corners are paper.
  for (const [x, y] of [[2, 2], [sheet.w - 3, 2], [2, sheet.h - 3], [sheet.w - 3, sheet.h - 3]]) {
    const i = (y * sheet.w + x) * 3;
    assert.deepEqual([...sheet.rgb.subarray(i, i + 3)], [255, 255, 255], `corner ${x}, ${y}`);
  }
  // Printed from the lesson's picture itself: the print canvas held it at
  // zoom 4 in the print palette, and is let go after.
  assert.deepEqual(await page.evaluate(() => [document.getElementById('print-picture').width]), [0]);
  const pic = await picture(page);
  const printed = await page.evaluate(() => {
    const at = Module._web_picture_image(1, 1);
    const bytes = Array.from(Module.HEAPU8.subarray(at, at + 640 * 445 * 4));
    Module._web_picture_image_done();
    return bytes;
  });
  let wrong = 0;
  const screen = [[0, 0, 0], [0, 90, 180], [0, 150, 90], [0, 170, 130], [190, 50, 30], [210, 120, 170], [160, 100, 0],
    [170, 170, 170], [85, 85, 85], [140, 140, 255], [120, 220, 120], [255, 210, 0], [255, 120, 120], [215, 100, 20],
    [86, 180, 233], [255, 255, 255]];
  for (let i = 0; i < WIDTH * HEIGHT; i++) {
    const c = pic.at(i % WIDTH, Math.floor(i / WIDTH));
    const index = screen.findIndex((s) => s.join() === c.join());
    if (PRINT[index].some((v, j) => v !== printed[i * 4 + j]) || printed[i * 4 + 3] !== 255) wrong++;
  }
  assert.equal(wrong, 0, 'every pixel in its print colour');
  assert.deepEqual(page.problems, []);
});

// A lesson framed in a school's page is printed with that page, in its
// frame's box: there the picture shrinks to the frame, in its own shape,
// whole. Print media in windows of a frame's sizes: wide and short, narrow
// and tall, and a whole A4 page's.
test('printed in a frame of another page, the picture keeps its shape and fits the frame', async () => {
  const page = await rig.open({ viewport: { width: 1000, height: 700 } });
  await waitForStart(page);
  for (const [width, height] of [[900, 680], [960, 300], [400, 700], [1047, 718]]) {
    await page.setViewportSize({ width, height });
    await page.emulateMedia({ media: 'print' });
    await page.waitForFunction(() => document.getElementById('print-picture').width > 0);
    const box = await page.locator('#print-picture').boundingBox();
    assert.ok(Math.abs(box.width / box.height - WIDTH / HEIGHT) < 0.01, `${width} x ${height}: ${box.width} x ${box.height}`);
    assert.ok(box.width <= width + 0.5 && box.height <= height + 0.5, `${width} x ${height}: ${box.width} x ${box.height}, whole`);
    // As large as the frame or the page's 185 mm allow.
    const limit = Math.min(width, height * WIDTH / HEIGHT, (185 / 25.4) * 96 * WIDTH / HEIGHT);
    assert.ok(box.width > limit - 2, `${width} x ${height}: ${box.width} wide, room for ${limit}`);
    await page.emulateMedia({ media: 'screen' });
  }
  assert.deepEqual(page.problems, []);
});

// --- Plain http on a classroom network. The lesson's server is reached by
// a name that is not this machine's loopback, so the page is not a secure
// context, as at http://<the school server>/.
test('on plain http the page says once, under the keys, that the offline copy needs https', async () => {
  const s = await serve(SITE);
  const port = new URL(s.url).port;
  const browser = await chromium.launch({
    executablePath: findChromium(), args: [...FLAGS, '--host-resolver-rules=MAP classroom.test 127.0.0.1'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(`http://classroom.test:${port}/`);
    await running(page);
    assert.equal(await page.evaluate(() => window.isSecureContext), false);
    await page.waitForFunction(() => document.body.dataset.offline === 'needs-https', null, { timeout: 10000 });
    const note = page.locator('#offline-note');
    assert.ok(await note.isVisible());
    const words = await note.evaluate((n) => [...n.querySelectorAll('.hidden-text')].map((t) => t.textContent).join(''));
    assert.equal(words, 'http 接続のため、オフラインでは使えません。https で開くか、1ファイル版の kaiten.html を使ってください。');
    // Drawn, from the lesson's glyphs, two lines and no more.
    assert.equal(await note.locator('canvas').count(), 2);
    // Out of the way: below the picture, inside the strip's box, and the
    // whole page still fits the window.
    const pictureBox = await page.locator('#picture').boundingBox();
    const noteBox = await note.boundingBox();
    const keysBox = await page.locator('#keys').boundingBox();
    assert.ok(noteBox.y >= pictureBox.y + pictureBox.height, 'below the picture');
    assert.ok(noteBox.y + noteBox.height <= keysBox.y + keysBox.height + 0.5, 'in the strip');
    assert.ok(keysBox.y + keysBox.height <= 700.5, 'all of it in the window');
    assert.equal(await page.evaluate(() => 'serviceWorker' in navigator), false, 'no offline copy here');
    // A resize lays it out again, still once.
    await page.setViewportSize({ width: 900, height: 650 });
    await page.waitForFunction(() => document.getElementById('stage').getBoundingClientRect().bottom < 650);
    assert.equal(await note.locator('canvas').count(), 2);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await new Promise((ok) => s.server.close(ok));
  }
});

// The page's own texts are pixel glyphs: one squeezed into a box narrower
// than itself loses whole columns of dots, and letters fall apart. On a
// phone they break into lines instead, each shown dot for dot and inside
// the window: the http note and the loading notice, at 1 to 3 device
// pixels per CSS pixel, and again after the phone is turned.
test('on a phone the page\'s texts break into lines, never squeezed: the http note and the loading notice', async () => {
  const s = await serve(SITE);
  const port = new URL(s.url).port;
  const browser = await chromium.launch({
    executablePath: findChromium(), args: [...FLAGS, '--host-resolver-rules=MAP classroom.test 127.0.0.1'],
  });
  // Every drawn text under selector: its canvas pixels against its device
  // pixels on the screen, and whether it lies inside the window.
  const drawn = (page, selector) => page.evaluate((sel) => [...document.querySelectorAll(`${sel} canvas`)].map((c) => {
    const r = c.getBoundingClientRect();
    return {
      shown: Math.round(r.width * devicePixelRatio), pixels: c.width,
      inside: r.left >= -0.5 && r.right <= window.innerWidth + 0.5,
    };
  }), selector);
  const whole = (texts, what) => {
    assert.ok(texts.length > 0, `${what}: drawn`);
    for (const t of texts) {
      assert.equal(t.shown, t.pixels, `${what}: a text of ${t.pixels} pixels shown on ${t.shown}`);
      assert.ok(t.inside, `${what}: inside the window`);
    }
  };
  try {
    for (const dpr of [1, 2, 3]) {
      const context = await browser.newContext({ viewport: { width: 375, height: 667 }, deviceScaleFactor: dpr });
      try {
        const page = await context.newPage();
        let release;
        const held = new Promise((ok) => { release = ok; });
        await page.route('**/lesson.wasm', async (route) => { await held; await route.continue(); });
        await page.goto(`http://classroom.test:${port}/`);
        whole(await drawn(page, '#loading'), `loading, ${dpr}x`);
        release();
        await running(page);
        await page.waitForFunction(() => document.body.dataset.offline === 'needs-https', null, { timeout: 10000 });
        const note = await drawn(page, '#offline-note');
        whole(note, `http note, ${dpr}x`);
        assert.ok(note.length > 2, `${dpr}x: the note in more lines than its two sentences`);
        const words = await page.locator('#offline-note .hidden-text').allTextContents();
        assert.equal(words.join(''), 'http 接続のため、オフラインでは使えません。https で開くか、1ファイル版の kaiten.html を使ってください。');
        // Turned sideways and back: laid out again, still whole.
        const stageWidth = () => page.evaluate(() => document.getElementById('stage').style.width);
        const upright = await stageWidth();
        await page.setViewportSize({ width: 667, height: 375 });
        await page.waitForFunction((w) => document.getElementById('stage').style.width !== w, upright);
        await page.setViewportSize({ width: 375, height: 667 });
        await page.waitForFunction((w) => document.getElementById('stage').style.width === w &&
          [...document.querySelectorAll('#offline-note canvas')].every((c) => c.getBoundingClientRect().width > 0), upright);
        whole(await drawn(page, '#offline-note'), `http note after turning, ${dpr}x`);
      } finally {
        await context.close();
      }
    }
  } finally {
    await browser.close();
    await new Promise((ok) => s.server.close(ok));
  }
});

test('no such note where the offline copy works, nor in the single file', async () => {
  const served = await rig.open();
  assert.equal(await served.locator('#offline-note').isHidden(), true, 'on 127.0.0.1, a secure context');
  const single = await rig.open({ address: pathToFileURL(SINGLE_FILE).href });
  assert.equal(await single.locator('#offline-note').isHidden(), true, 'kaiten.html');
});
