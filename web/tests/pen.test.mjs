// The marker pen: with the left button down, or a finger on the picture,
// the lesson stamps dots under the pointer, through the page's zoom, whole
// or fractional.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  LIGHT_BLUE, WHITE, WIDTH, clientPoint, distance, launchForFile, waitForColourNear, waitForPicture,
  waitForStart, rows,
} from './harness.mjs';

const rig = launchForFile();

// A stroke through empty picture, right of the figure, in picture pixels.
const FROM = [470, 130];
const TO = [610, 260];
const STEPS = 40;
const point = (i) => [FROM[0] + ((TO[0] - FROM[0]) * i) / STEPS, FROM[1] + ((TO[1] - FROM[1]) * i) / STEPS];
// Dots have radius 3 at the start; a pixel of one is within 4 of its centre.
const DOT = 4;
// The browser gives the pointer in whole CSS pixels: at a zoom below 2 that
// is up to a picture pixel away from where the test aimed.
const aim = async (page) => Math.max(0.5, WIDTH / (await page.locator('#picture').boundingBox()).width);

// The pen's pixels right of the figure must all lie under the stroke.
function checkStroke(pic, strokes, least, slack = 0) {
  const pen = pic.where(LIGHT_BLUE).filter(([x]) => x >= 450);
  assert.ok(pen.length >= least, `the pen left ${pen.length} pixels, not ${least}`);
  const off = pen.filter((p) => strokes.every(([a, b]) => distance(p, a, b) > DOT + slack));
  assert.deepEqual(off, [], 'no dots away from the stroke');
}

// A key whose effect shows, so that everything sent before it was handled:
// "3" prints the hint in white in text rows 20..22 and leaves the figure.
async function sync(page) {
  await page.keyboard.press('3');
  return waitForPicture(page, (p) => p.count(WHITE, rows(20, 22)) > 500, 'the hint text');
}

test('a mouse drag leaves dots under its path, and moving without the button none', async () => {
  const page = await rig.open({ viewport: { width: 1000, height: 700 } });
  await waitForStart(page);
  // A move with the button up, across other empty picture.
  const idle = await clientPoint(page, 470, 300);
  await page.mouse.move(idle.x, idle.y);
  const idle2 = await clientPoint(page, 620, 320);
  await page.mouse.move(idle2.x, idle2.y, { steps: 10 });

  const c0 = await clientPoint(page, ...FROM);
  await page.mouse.move(c0.x, c0.y);
  await page.mouse.down();
  await waitForColourNear(page, ...FROM, LIGHT_BLUE, DOT, 'a dot where the button went down');
  for (let i = 1; i <= STEPS; i++) {
    const c = await clientPoint(page, ...point(i));
    await page.mouse.move(c.x, c.y);
    await waitForColourNear(page, ...point(i), LIGHT_BLUE, DOT, `a dot at step ${i}`);
  }
  await page.mouse.up();
  checkStroke(await sync(page), [[FROM, TO]], 500, await aim(page));
  assert.deepEqual(page.problems, []);
});

test('a finger drag on a zoomed picture leaves dots under its path; a tap leaves one', async () => {
  const page = await rig.open({ viewport: { width: 1300, height: 1100 }, hasTouch: true });
  await waitForStart(page);
  assert.equal(await page.evaluate(() => document.body.dataset.zoom), '2');
  const cdp = await page.context().newCDPSession(page);
  const touch = async (type, p) => {
    const points = p ? [{ x: p.x, y: p.y, id: 1 }] : [];
    await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  };
  await touch('touchStart', await clientPoint(page, ...FROM));
  await waitForColourNear(page, ...FROM, LIGHT_BLUE, DOT, 'a dot where the finger went down');
  for (let i = 1; i <= STEPS; i++) {
    await touch('touchMove', await clientPoint(page, ...point(i)));
    await waitForColourNear(page, ...point(i), LIGHT_BLUE, DOT, `a dot at step ${i}`);
  }
  await touch('touchEnd');

  // A tap, as the browser delivers one.
  const TAP = [560, 310];
  const t = await clientPoint(page, ...TAP);
  await touch('touchStart', t);
  await touch('touchEnd');
  const pic = await sync(page);
  checkStroke(pic, [[FROM, TO], [TAP, TAP]], 520);
  assert.ok(pic.near(...TAP, LIGHT_BLUE, 1), 'the tap left a dot');
  // The finger on the picture neither scrolled nor zoomed the page.
  assert.deepEqual(await page.evaluate(() => [scrollX, scrollY, visualViewport.scale]), [0, 0, 1]);
  assert.deepEqual(page.problems, []);
});

// A press and release that arrive together, within one task of the page, so
// that the lesson cannot look between them: it must still see the button
// down for a pass and leave a dot.
async function pressInOneTask(page, kind, x, y) {
  await page.evaluate(([how, cx, cy]) => {
    const c = document.getElementById('picture');
    const fire = (event) => c.dispatchEvent(event);
    if (how === 'mouse') {
      for (const type of ['mousedown', 'mouseup']) {
        fire(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: cx, clientY: cy, button: 0 }));
      }
    } else {
      const t = new Touch({ identifier: 7, target: c, clientX: cx, clientY: cy });
      const init = { bubbles: true, cancelable: true, changedTouches: [t] };
      fire(new TouchEvent('touchstart', { ...init, touches: [t], targetTouches: [t] }));
      fire(new TouchEvent('touchend', { ...init, touches: [], targetTouches: [] }));
    }
  }, [kind, x, y]);
}

test('a click, and a press and release arriving together, each leave a dot', async () => {
  // The last: a phone in portrait, three device pixels to a CSS pixel.
  const phone = { viewport: { width: 390, height: 844 }, dpr: 3 };
  for (const [how, hasTouch, screen] of [['click', false, {}], ['mouse', false, {}], ['touch', true, {}],
    ['touch', true, phone]]) {
    const page = await rig.open({ hasTouch, ...screen });
    await waitForStart(page);
    const DOTS = [[520, 200], [560, 240], [600, 160]];
    for (const at of DOTS) {
      const c = await clientPoint(page, ...at);
      if (how === 'click') await page.mouse.click(c.x, c.y);
      else await pressInOneTask(page, how, c.x, c.y);
    }
    const pic = await sync(page);
    const slack = await aim(page);
    checkStroke(pic, DOTS.map((d) => [d, d]), 20 * DOTS.length, slack);
    for (const at of DOTS) {
      // The dot is centred under the pointer.
      const own = pic.where(LIGHT_BLUE).filter((p) => distance(p, at, at) <= DOT + slack);
      const centre = [0, 1].map((i) => own.reduce((sum, p) => sum + p[i], 0) / own.length);
      assert.ok(distance(centre, at, at) <= slack + 0.5, `${how}: the dot at ${at} is centred at ${centre}`);
    }
    assert.deepEqual(page.problems, [], how);
    await page.context().close();
  }
});
