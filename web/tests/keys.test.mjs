// The strip of on-screen keys below the picture: each sends the lesson's
// key, by mouse or by touch, exactly as the keyboard would.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  A, GREY, HEIGHT, LIGHT_BLUE, YELLOW, ORANGE, WHITE, at, clientPoint, drawn, gone, helpLine, launchForFile,
  picture, triangles, waitForPicture, waitForStart, waitForSteady, WIDTH, rows,
} from './harness.mjs';

const rig = launchForFile();

const LABELS = ['←', '→', '↑', '↓', '＋', '－', '3', 'A', 'S', 'D', 'T', '4', '5', '6', '9', '1'];
const KEYBOARD = {
  '←': 'ArrowLeft', '→': 'ArrowRight', '↑': 'ArrowUp', '↓': 'ArrowDown', '＋': '+', '－': '-',
};
const sameRows = (p, q, y0, y1) => p.rgba.subarray(y0 * WIDTH * 4, y1 * WIDTH * 4)
  .equals(q.rgba.subarray(y0 * WIDTH * 4, y1 * WIDTH * 4));
const strip = (page, label) => page.locator(`#keys button[data-label="${label}"]`);

// A dot's pixels around a point.
const dotSize = (p, [x, y], colour) => p.count(colour, { x0: x - 12, y0: y - 12, x1: x + 13, y1: y + 13 });

test('the strip holds the lesson\'s keys, in order, below the picture', async () => {
  const page = await rig.open();
  const labels = await page.locator('#keys button[data-key]').evaluateAll((bs) => bs.map((b) => b.dataset.label));
  assert.deepEqual(labels, LABELS);
  const pictureBox = await page.locator('#picture').boundingBox();
  for (const label of LABELS) {
    const box = await strip(page, label).boundingBox();
    assert.ok(box.y >= pictureBox.y + pictureBox.height, `${label} is below the picture`);
    assert.ok(box.width >= 44 && box.height >= 44, `${label} is big enough for a finger`);
  }
});

test('every strip key does what its keyboard key does', async () => {
  const byStrip = await rig.open();
  const byKeyboard = await rig.open();
  const start = await waitForStart(byStrip);
  assert.ok(start.equals(await waitForStart(byKeyboard)));
  const click = (page, [x, y]) => clientPoint(page, x, y).then((c) => page.mouse.click(c.x, c.y));

  // Each step: keys, then what the picture must show once they are handled.
  const steps = [
    [['→', '→'], (p) => drawn(p, triangles(66).D, triangles(66).E, WHITE), 'ADE at 66 degrees'],
    [['↑'], (p) => drawn(p, A, at(A, 200, 177), LIGHT_BLUE), 'the hint turned up'],
    [['↓', '↓'], (p) => drawn(p, A, at(A, 200, 183), LIGHT_BLUE), 'the hint turned down'],
    [['←'], (p) => drawn(p, triangles(63).D, triangles(63).E, WHITE) &&
      gone(p, A, at(A, 200, 183), LIGHT_BLUE), 'ADE at 63 degrees, no hint'],
    [['D'], (p) => gone(p, triangles(63).C, triangles(63).E, LIGHT_BLUE, 0) &&
      gone(p, triangles(63).B, triangles(63).D, LIGHT_BLUE, 0), 'no joining segments'],
    [['D'], (p) => drawn(p, triangles(63).C, triangles(63).E, LIGHT_BLUE), 'the joining segments again'],
    [['A'], (p) => drawn(p, triangles(63).C, triangles(63).E, ORANGE), 'triangle CAE in orange'],
    [['S'], (p) => drawn(p, triangles(63).B, triangles(63).D, YELLOW), 'triangle BAD in yellow'],
    [['T'], (p) => p.count(GREY, rows(5)) > 200, 'the key help in row 5'],
    [['3'], (p) => p.count(WHITE, rows(20, 22)) > 500, 'the hint text'],
    // The pen: colour 4 steps light blue to yellow; 5 and 6 size it.
    [['4'], null, null],
    [[[520, 150]], (p) => dotSize(p, [520, 150], YELLOW) > 10, 'a yellow dot'],
    [['5', '5'], null, null],
    [[[580, 150]], (p) => dotSize(p, [580, 150], YELLOW) > dotSize(p, [520, 150], YELLOW),
      'a bigger dot'],
    [['6', '6', '6'], null, null],
    [[[520, 220]], (p) => dotSize(p, [520, 220], YELLOW) > 0 &&
      dotSize(p, [520, 220], YELLOW) < dotSize(p, [520, 150], YELLOW), 'a smaller dot'],
    // 9 starts triangle mode again; the first rows are printed in the text
    // colour the hint left, white.
    [['9'], (p) => sameRows(p, start, 75, HEIGHT) && p.count(WHITE, { y0: 15, y1: 45 }) > 400,
      'the starting figure after 9'],
    // The first + starts the morph, each further one takes a step.
    [['＋', '＋'], (p) => drawn(p, A, at(A, 200, 117), WHITE), 'the first morph step'],
    [['－'], (p) => !sameRows(p, start, 75, HEIGHT) && drawn(p, A, at(A, 200, 120), WHITE),
      'the morph at its start'],
    [['－'], (p) => sameRows(p, start, 75, HEIGHT), 'the starting figure after the way back'],
  ];
  for (const [keys, check, what] of steps) {
    for (const key of keys) {
      if (Array.isArray(key)) {
        await click(byStrip, key);
        await click(byKeyboard, key);
      } else {
        await strip(byStrip, key).click();
        await byKeyboard.keyboard.press(KEYBOARD[key] ?? key);
      }
    }
    if (!check) continue;
    const viaStrip = await waitForSteady(byStrip, check, `${what} (strip)`);
    const viaKeyboard = await waitForSteady(byKeyboard, check, `${what} (keyboard)`);
    assert.ok(viaStrip.equals(viaKeyboard), `${what}: strip and keyboard differ at ${viaStrip.firstDifference(viaKeyboard)}`);
  }
  assert.deepEqual(byStrip.problems, []);
});

test('a tap on a strip key presses it once', async () => {
  const page = await rig.open({ viewport: { width: 800, height: 900 }, hasTouch: true });
  const typed = await rig.open({ viewport: { width: 800, height: 900 } });
  await waitForStart(page);
  await waitForStart(typed);
  await strip(page, '→').tap();
  await strip(page, '3').tap();
  await typed.keyboard.press('ArrowRight');
  await typed.keyboard.press('3');
  const hint = (p) => p.count(WHITE, rows(20, 22)) > 500 && helpLine(p);
  const tapped = await waitForSteady(page, hint, 'the hint text');
  assert.ok(drawn(tapped, triangles(63).D, triangles(63).E, WHITE), 'ADE turned');
  const pressed = await waitForSteady(typed, hint, 'the hint text');
  assert.ok(tapped.equals(pressed), `a tap and a key press differ at ${tapped.firstDifference(pressed)}`);
  await strip(page, 'D').tap();
  await waitForPicture(page, (p) => gone(p, triangles(63).C, triangles(63).E, LIGHT_BLUE, 0), 'no joining segments');
});

test('holding an arrow of the strip repeats it', async () => {
  const page = await rig.open();
  const start = await waitForStart(page);
  const box = await strip(page, '→').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  const once = triangles(63);
  const twice = triangles(66);
  try {
    await waitForPicture(page, (p) => !p.equals(start) && gone(p, once.D, once.E, WHITE) &&
      gone(p, twice.D, twice.E, WHITE), 'ADE turned by more than two presses');
  } finally {
    await page.mouse.up();
  }
  assert.equal(await strip(page, '→').evaluate((b) => b.classList.contains('down')), false);
  const held = await picture(page);
  assert.ok(!held.equals(start));
});

// Each drawn text as rows of 0/1 dots, read back from its canvas.
// The dots of drawn texts, canvases or the images the strip's keys hold
// (read back through a canvas of their own size).
async function drawnTexts(page, selector) {
  return page.locator(selector).evaluateAll((elements) => Promise.all(elements.map(async (e) => {
    let c = e;
    if (e instanceof HTMLImageElement) {
      await e.decode();
      c = document.createElement('canvas');
      c.width = e.naturalWidth;
      c.height = e.naturalHeight;
      c.getContext('2d').drawImage(e, 0, 0);
    }
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let dots = '';
    for (let i = 3; i < d.length; i += 4) dots += d[i] > 0 ? '1' : '0';
    return { w: c.width, h: c.height, dots, ink: (dots.match(/1/g) ?? []).length };
  })));
}

test('strip keys carry their words, drawn from the lesson\'s glyphs with no font of the device', async () => {
  const page = await rig.open();
  await page.waitForFunction(() => document.querySelectorAll('#keys button img.word').length >= 12);
  const WORDS = { 3: '助言', A: '合同', S: '合同', D: '線分', T: '説明', 4: 'ペン色', 5: '太く', 6: '細く', 9: '復帰', 1: '終了' };
  const words = {};
  for (const [key, word] of Object.entries(WORDS)) {
    const button = page.locator(`#keys button[data-key="${key}"]`);
    assert.equal(await button.getAttribute('data-word'), word);
    const [label] = await drawnTexts(page, `#keys button[data-key="${key}"] img.label`);
    const [drawn] = await drawnTexts(page, `#keys button[data-key="${key}"] img.word`);
    assert.ok(label.ink > 10 && drawn.ink > 20, `${key}: the key and its word are drawn`);
    // 14 dots high, 16 dots a full-width character.
    assert.equal(drawn.w / drawn.h, (16 * [...word].length) / 14, `${key}: ${word} is ${[...word].length} glyphs wide`);
    words[key] = drawn.dots;
    // The button shows no text of its own, so no font is needed.
    assert.equal((await button.textContent()).trim(), '', `${key}: no text to render`);
  }
  assert.equal(words.A, words.S, 'the same word, the same dots');
  assert.notEqual(words.A, words.D);
  assert.notEqual(words['5'], words['6']);
});

test('the fullscreen button takes the page to fullscreen and back', async () => {
  const page = await rig.open();
  const button = page.locator('#fullscreen');
  assert.ok(await button.isVisible(), 'the button shows where the browser offers fullscreen');
  await button.click();
  await page.waitForFunction(() => document.fullscreenElement === document.documentElement);
  // Keys still reach the lesson: focus stayed on the picture.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'picture');
  await button.click();
  await page.waitForFunction(() => document.fullscreenElement === null);
});
