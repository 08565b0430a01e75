// "+" from triangle mode morphs the triangles step by step into squares,
// which come after the pause of the square set-up; "-" goes all the way back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  A, GREY, LIGHT_BLUE, WHITE, at, drawn, launchForFile, missing, waitForPicture, waitForStart,
} from './harness.mjs';

const rig = launchForFile();

const rowGrey = (p, row) => p.count(GREY, { y0: row * 15, y1: row * 15 + 15 });

async function press(page, key, times) {
  for (let i = 0; i < times; i++) await page.keyboard.press(key);
}

// The morph frame at step s (3 degrees per "+"): B turns from 120 degrees
// towards 90, C rises from A's level to the top of the square.
function frame(s) {
  return { B: at(A, 200, 120 - s), C: [150, A[1] - (200 * s) / 30] };
}

test('eleven "+" reach the squares, twelve "-" come back to the start', async () => {
  const page = await rig.open();
  const start = await waitForStart(page);

  await press(page, '+', 10);
  const f27 = frame(27);
  const morphing = await waitForPicture(page, (p) => drawn(p, A, f27.B, WHITE) &&
    drawn(p, f27.B, f27.C, WHITE), 'the morph frame after ten steps');
  assert.equal(rowGrey(morphing, 0), 0, 'still the triangle texts after ten "+"');

  await press(page, '+', 1);
  const setUp = await waitForPicture(page, (p) => rowGrey(p, 0) > 200, 'the square texts');
  // After the pause the square loop prints its key help in row 4.
  const squares = await waitForPicture(page, (p) => rowGrey(p, 4) > 200, 'the end of the pause');
  assert.ok(rowGrey(setUp, 0) > 200 && rowGrey(squares, 0) > 200);

  // ABCD: A and D on the starting base line, B and C 200 pixels above.
  const D = [150, A[1]];
  const B = [350, A[1] - 200];
  const C = [150, A[1] - 200];
  for (const [p, q, name] of [[A, D, 'AD'], [D, C, 'DC'], [C, B, 'CB'], [B, A, 'BA']]) {
    assert.deepEqual(missing(squares, p, q, WHITE), [], `side ${name} of ABCD`);
  }
  // AEFG at turn 0: E right of A, G above A, F across.
  const E = at(A, 90, 0);
  const G = at(A, 90, 90);
  const F = at(A, 90 * Math.SQRT2, 45);
  for (const [p, q, name] of [[A, E, 'AE'], [E, F, 'EF'], [F, G, 'FG'], [G, A, 'GA']]) {
    assert.deepEqual(missing(squares, p, q, WHITE), [], `side ${name} of AEFG`);
  }
  assert.ok(drawn(squares, D, G, LIGHT_BLUE), 'DG is light blue');
  assert.ok(drawn(squares, B, E, LIGHT_BLUE), 'BE is light blue');

  await press(page, '-', 11);
  const f0 = frame(0);
  const back = await waitForPicture(page, (p) => drawn(p, A, f0.B, WHITE) &&
    drawn(p, f0.B, f0.C, WHITE), 'the morph frame at step 0');
  assert.ok(!back.equals(start), 'eleven "-" are not yet back at the start');
  assert.ok(rowGrey(back, 0) > 0, 'the square texts stay during the morph');

  await press(page, '-', 1);
  await waitForPicture(page, (p) => p.equals(start), 'the starting picture again');
  assert.deepEqual(page.problems, []);
});
