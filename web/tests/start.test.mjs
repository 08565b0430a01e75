// The page opens on the starting figure, and the arrow keys turn the figure
// without scrolling the page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  A, BLACK, GREY, HEIGHT, LIGHT_BLUE, WHITE, WIDTH, at, drawn, gone, launchForFile, missing,
  helpLine, picture, triangles, waitForPicture, waitForStart, waitForSteady,
} from './harness.mjs';

const rig = launchForFile();

test('the starting picture: triangles ABC and ADE, the joining segments and the texts', async () => {
  const page = await rig.open();
  const pic = await waitForStart(page);
  const C = [150, 311.5];
  const Ap = [350, 311.5];
  const B = [250, 138.3];
  for (const [p, q, name] of [[C, Ap, 'CA'], [Ap, B, 'AB'], [B, C, 'BC']]) {
    assert.deepEqual(missing(pic, p, q, WHITE), [], `side ${name} is white`);
  }
  const { D, E } = triangles(60);
  for (const [p, q, name] of [[A, D, 'AD'], [D, E, 'DE'], [E, A, 'EA']]) {
    assert.deepEqual(missing(pic, p, q, WHITE), [], `side ${name} is white`);
  }
  assert.ok(drawn(pic, C, E, LIGHT_BLUE), 'CE is light blue');
  assert.ok(drawn(pic, B, D, LIGHT_BLUE), 'BD is light blue');
  // The question is printed in grey in text rows 1..4 (pixel rows 15..74),
  // and nothing grey is drawn above it or in the figure's middle.
  const rows = [];
  for (let row = 1; row <= 4; row++) rows.push(pic.count(GREY, { y0: row * 15, y1: row * 15 + 15 }));
  assert.ok(rows.every((n) => n > 200), `grey text in each of rows 1..4: ${rows}`);
  assert.equal(pic.count(GREY, { y0: 0, y1: 15 }), 0, 'row 0 is empty');
  assert.equal(pic.count(GREY, { y0: 100, y1: 300 }), 0, 'no grey in the figure');
  assert.ok(pic.is(20, 200, BLACK) && pic.is(600, 420, BLACK), 'the background is black');
  assert.deepEqual(page.problems, []);
});

test('right and left arrows turn triangle ADE about A', async () => {
  const page = await rig.open();
  await waitForStart(page);
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
  const turned = triangles(75);
  const start = triangles(60);
  const pic = await waitForPicture(page, (p) => drawn(p, turned.A, turned.D, WHITE) &&
    drawn(p, turned.D, turned.E, WHITE) && drawn(p, turned.E, turned.A, WHITE), 'ADE turned by 15 degrees');
  assert.ok(gone(pic, start.D, start.E, WHITE), 'the old side DE is gone');
  assert.ok(drawn(pic, turned.C, turned.E, LIGHT_BLUE) && drawn(pic, turned.B, turned.D, LIGHT_BLUE),
    'the joining segments follow D and E');
  assert.ok(drawn(pic, turned.B, turned.C, WHITE), 'ABC stays');

  for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowLeft');
  const back = triangles(45);
  const pic2 = await waitForPicture(page, (p) => drawn(p, back.D, back.E, WHITE) &&
    drawn(p, back.A, back.D, WHITE), 'ADE turned back by 30 degrees');
  assert.ok(gone(pic2, turned.D, turned.E, WHITE), 'the side DE of 75 degrees is gone');
  assert.deepEqual(page.problems, []);
});

test('up and down arrows draw the turned triangle CAE in light blue', async () => {
  const page = await rig.open();
  const start = await waitForStart(page);
  // The hint: C and E turned together about A by 3 degrees per press.
  const hint = (turn) => ({ C: at(A, 200, 180 - turn), E: at(A, 90, 120 - (60 + turn)) });
  assert.ok(!drawn(start, A, hint(3).C, LIGHT_BLUE), 'no hint at the start');
  await page.keyboard.press('ArrowUp');
  const up = hint(3);
  const pic = await waitForPicture(page, (p) => drawn(p, A, up.C, LIGHT_BLUE) &&
    drawn(p, up.C, up.E, LIGHT_BLUE) && drawn(p, up.E, A, LIGHT_BLUE), 'the hint turned by 3 degrees');
  const { D, E } = triangles(60);
  assert.ok(drawn(pic, A, D, WHITE) && drawn(pic, D, E, WHITE), 'ADE itself stays');

  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowDown');
  const down = hint(-9);
  const pic2 = await waitForPicture(page, (p) => drawn(p, A, down.C, LIGHT_BLUE) &&
    drawn(p, down.C, down.E, LIGHT_BLUE), 'the hint turned by -9 degrees');
  assert.ok(gone(pic2, A, up.C, LIGHT_BLUE), 'the earlier hint is gone');
});

test('the lesson takes its keys from the page; others stay the browser\'s', async () => {
  const page = await rig.open({ viewport: { width: 700, height: 420 } });
  await waitForStart(page);
  await page.evaluate(() => {
    window.taken = [];
    window.addEventListener('keydown', (e) => window.taken.push([e.key, e.defaultPrevented]));
  });
  for (const key of ['ArrowDown', 'ArrowDown', 'ArrowRight', 'End', 'Home']) await page.keyboard.press(key);
  const turned = triangles(63);
  await waitForPicture(page, (p) => drawn(p, turned.D, turned.E, WHITE), 'ADE turned');
  assert.deepEqual(await page.evaluate(() => window.taken), [
    ['ArrowDown', true], ['ArrowDown', true], ['ArrowRight', true], ['End', false], ['Home', false],
  ]);
  assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0]);
});

test('the canvas is written only when the picture changed', async () => {
  const page = await rig.open();
  await waitForSteady(page, helpLine, 'the settled starting picture');
  await page.evaluate(() => {
    window.puts = 0;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function counted(...args) {
      window.puts++;
      return put.apply(this, args);
    };
  });
  // Some hundred passes of the polling loop with nothing to show.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
  assert.equal(await page.evaluate(() => window.puts), 0, 'an unchanged picture was copied');
  await page.keyboard.press('ArrowRight');
  const turned = triangles(63);
  await waitForPicture(page, (p) => drawn(p, turned.D, turned.E, WHITE), 'ADE turned');
  assert.ok(await page.evaluate(() => window.puts) > 0);
});
