// Keys typed during the square set-up's pause: its 1500 ticks (about 1.5 s)
// read no key, so every key typed meanwhile waits in the key queue, which the
// page shares with the desktop program. Each must turn the square once.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { A, GREY, WHITE, at, drawn, launchForFile, rows, waitForPicture, waitForStart, waitForSteady } from './harness.mjs';

const rig = launchForFile();

const PLUSES_TO_SQUARES = 11;
const squareMode = (p) => p.count(GREY, rows(4)) > 200;

// Square AEFG as square mode draws it after k presses of Right (3 degrees
// each, from PP = 0): E at PP, G at PP - 90, F between them further out.
function turnedBy(p, k) {
  const pp = 3 * k;
  return drawn(p, A, at(A, 90, -pp), WHITE) && drawn(p, A, at(A, 90, 90 - pp), WHITE) &&
    p.near(...at(A, 90 * Math.SQRT2, 45 - pp), WHITE);
}
const turnsShown = (p, most) => [...Array(most + 1).keys()].filter((k) => turnedBy(p, k));

for (const { name, every, presses } of [
  // A held key at a desktop's usual repeat rate.
  { name: '50 a second', every: 20, presses: 120 },
  // Faster than any keyboard's usual setting: all of them in the pause.
  { name: '200 a second', every: 5, presses: 300 },
]) {
  test(`Right typed ${name} through the square set-up's pause turns the square once a key`, async () => {
    const during = await rig.open();
    const later = await rig.open();
    await waitForStart(during);
    await waitForStart(later);

    // On the page's own clock: the pluses at once (the morph reads them one
    // by one, and the last starts the set-up), then Right every `every` ms.
    // Each key is counted as typed during the pause when the picture shows
    // the set-up's texts and not yet square mode's.
    const typed = await during.evaluate(([pluses, n, ms]) => new Promise((done) => {
      const c = document.getElementById('picture');
      const key = (k, code, shiftKey = false) => c.dispatchEvent(new KeyboardEvent('keydown', {
        key: k, code, shiftKey, bubbles: true, cancelable: true,
      }));
      const inked = (y0, y1) => {
        const p = Module.HEAPU8.subarray(Module._web_shown_picture() + y0 * 640, Module._web_shown_picture() + y1 * 640);
        return p.some((v) => v !== 0);
      };
      for (let i = 0; i < pluses; i++) key('+', 'Equal', true);
      let sent = 0;
      let inPause = 0;
      const start = performance.now();
      const timer = setInterval(() => {
        if (inked(0, 15) && !inked(60, 75)) inPause++;
        key('ArrowRight', 'ArrowRight');
        if (++sent === n) {
          clearInterval(timer);
          done({ sent, inPause, ms: Math.round(performance.now() - start) });
        }
      }, ms);
    }), [PLUSES_TO_SQUARES, presses, every]);
    assert.equal(typed.sent, presses);

    // The same presses typed once square mode runs, one at a time.
    for (let i = 0; i < PLUSES_TO_SQUARES; i++) await later.keyboard.press('+');
    await waitForPicture(later, squareMode, 'square mode');
    for (let i = 0; i < presses; i++) await later.keyboard.press('ArrowRight');

    const settled = (p) => squareMode(p) && turnedBy(p, presses);
    const want = await waitForSteady(later, settled, `the square turned by ${presses} presses`);
    let got;
    try {
      got = await waitForSteady(during, settled, 'the square turned by every key typed during the pause');
    } catch (e) {
      const now = await waitForSteady(during, squareMode, 'square mode settled');
      assert.fail(`${presses} presses in ${typed.ms} ms, ${typed.inPause} of them during the pause: ` +
        `the square shows turned by ${turnsShown(now, presses).join(' or ') || 'none'} of them`);
    }
    assert.ok(got.equals(want), `typed during the pause and typed later differ at ${got.firstDifference(want)}`);
    assert.ok(typed.inPause > 0, 'no key was typed during the pause');
    assert.deepEqual(during.problems, []);
  });
}
