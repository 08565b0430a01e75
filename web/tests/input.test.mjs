// Keys as a Japanese input method delivers them, and floods of scripted
// events: the lesson reads every key from its keydown, held keys by their
// place on the keyboard, full-width characters as their ASCII forms; and a
// flood costs a fixed amount of memory and leaves the lesson answering.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  A, GREY, LIGHT_BLUE, ORANGE, WHITE, YELLOW, at, drawn, helpLine, launchForFile, triangles, waitForPicture, waitForStart,
  waitForSteady, rows,
} from './harness.mjs';

const rig = launchForFile();

// Events dispatched on the focused picture: keydowns (with the fields an
// input method sets) and composition events.
async function dispatch(page, events) {
  await page.evaluate((list) => {
    const c = document.getElementById('picture');
    for (const { type, ...init } of list) {
      const options = { bubbles: true, cancelable: true, composed: true, ...init };
      const e = type.startsWith('composition') ? new CompositionEvent(type, options) : new KeyboardEvent(type, options);
      c.dispatchEvent(e);
    }
  }, events);
}

// A key the input method holds: keydown "Process" during a composition.
const held = (code, shift = false) => ({ type: 'keydown', key: 'Process', code, shiftKey: shift, isComposing: true });
const composing = (data) => [
  { type: 'compositionstart', data: '' },
  { type: 'compositionupdate', data },
  { type: 'compositionend', data },
];

test('keys held by an input method act by their place, full-width keys as their ASCII forms', async () => {
  const byIme = await rig.open();
  const byKeys = await rig.open();
  await waitForStart(byIme);
  await waitForStart(byKeys);
  const orange = (p) => drawn(p, triangles(60).C, triangles(60).E, ORANGE);
  const hint = (p) => p.count(WHITE, rows(20, 22)) > 500;
  // Each step: what the input method sends, the plain keys that must do
  // the same, and what the picture then shows.
  const steps = [
    [[held('Digit3')], ['3'], hint, 'the hint text from a held "3"'],
    [[...composing('あ'), held('KeyA')], ['a'], orange, 'triangle CAE from a held "a"'],
    // "+" is Shift with ";" on a JIS keyboard and with "=" on a US one.
    [[held('Semicolon', true), held('Equal', true)], ['+', '+'], (p) => drawn(p, A, at(A, 200, 117), WHITE),
      'the first morph step from held "+"'],
    [[held('Minus')], ['-'], (p) => drawn(p, A, at(A, 200, 120), WHITE), 'the morph at its start from a held "-"'],
    [[{ type: 'keydown', key: '－', code: 'Minus' }], ['-'], (p) => drawn(p, triangles(60).D, triangles(60).E, WHITE) &&
      !drawn(p, A, at(A, 200, 117), WHITE), 'triangle mode from a full-width "－"'],
    [[{ type: 'keydown', key: '９', code: 'Digit9' }, held('Numpad3')], ['9', '3'], (p) => hint(p) && helpLine(p),
      'the start again, and the hint, from "９" and a held keypad 3'],
    [[{ type: 'keydown', key: '＋', code: 'Semicolon', shiftKey: true }, { type: 'keydown', key: '＋', code: 'Equal', shiftKey: true }],
      ['+', '+'], (p) => drawn(p, A, at(A, 200, 117), WHITE), 'the first morph step from full-width "＋"'],
  ];
  for (const [events, keys, check, what] of steps) {
    await dispatch(byIme, events);
    for (const key of keys) await byKeys.keyboard.press(key);
    const ime = await waitForSteady(byIme, check, `${what} (input method)`);
    const plain = await waitForSteady(byKeys, check, `${what} (keyboard)`);
    assert.ok(ime.equals(plain), `${what}: the input method's keys and the plain ones differ at ${ime.firstDifference(plain)}`);
  }
  assert.deepEqual(byIme.problems, []);
});

test('letters of a Russian or Greek layout act as the Latin letters of their keys', async () => {
  const byLayout = await rig.open();
  const byKeys = await rig.open();
  await waitForStart(byLayout);
  await waitForStart(byKeys);
  const typed = (key, code, shiftKey = false) => ({ type: 'keydown', key, code, shiftKey });
  const steps = [
    [[typed('ф', 'KeyA')], ['a'], (p) => drawn(p, triangles(60).C, triangles(60).E, ORANGE), 'CAE outlined from "ф"'],
    [[typed('Ы', 'KeyS', true)], ['S'], (p) => p.count(YELLOW, { y0: 78 }) > 200, 'BAD outlined from "Ы"'],
    [[typed('δ', 'KeyD')], ['d'], (p) => p.count(LIGHT_BLUE, { y0: 78 }) === 0, 'the joining segments hidden by "δ"'],
    [[typed('τ', 'KeyT')], ['t'], (p) => p.count(GREY, rows(4)) > 100, 'the key help from "τ"'],
    [[typed('3', 'Digit3'), typed('№', 'Digit3', true)], ['3'], (p) => p.count(WHITE, rows(20, 22)) > 500,
      'the hint from "3", and nothing from "№"'],
  ];
  for (const [events, keys, check, what] of steps) {
    await dispatch(byLayout, events);
    for (const key of keys) await byKeys.keyboard.press(key);
    const layout = await waitForSteady(byLayout, check, `${what} (layout)`);
    const plain = await waitForSteady(byKeys, check, `${what} (keyboard)`);
    assert.ok(layout.equals(plain), `${what}: the layout's keys and the plain ones differ at ${layout.firstDifference(plain)}`);
  }
  assert.deepEqual(byLayout.problems, []);
});

test('held keys that are no lesson key, and shifted digits, give nothing', async () => {
  const page = await rig.open();
  const start = await waitForSteady(page, helpLine, 'the settled start');
  const taken = await page.evaluate(() => {
    const c = document.getElementById('picture');
    const out = [];
    for (const [code, shift] of [['Digit1', true], ['Digit3', true], ['Equal', false], ['Semicolon', false],
      ['Backquote', false], ['Space', false], ['KeyQ', false], ['', false]]) {
      const e = new KeyboardEvent('keydown', { key: 'Process', code, shiftKey: shift, isComposing: true, bubbles: true, cancelable: true });
      c.dispatchEvent(e);
      out.push([code, shift, e.defaultPrevented]);
    }
    return out;
  });
  // Only "q", which the lesson reads as a key (and ignores), is taken.
  assert.deepEqual(taken.filter(([, , t]) => t).map(([code]) => code), ['KeyQ']);
  await page.keyboard.press('ArrowRight');
  const after = await waitForPicture(page, (p) => drawn(p, triangles(63).D, triangles(63).E, WHITE), 'ADE turned once');
  assert.ok(!after.equals(start));
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'running', 'shifted 1 did not end the lesson');
});

// Keys and moves, or presses and releases, sent in one task of the page,
// and then one more key (`last`) if given. Returns how many the lesson then
// has waiting: keys in the screen's key queue, and the pen's moves and
// changes.
async function flood(page, what, n, last = null) {
  return page.evaluate(([kind, count, lastKey]) => {
    const c = document.getElementById('picture');
    const r = c.getBoundingClientRect();
    for (let i = 0; i < count; i++) {
      const x = r.left + r.width * (0.75 + 0.2 * Math.sin(i));
      const y = r.top + r.height * (0.3 + 0.1 * Math.cos(i));
      if (kind === 'keys') {
        c.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', code: 'ArrowRight', bubbles: true, cancelable: true }));
        document.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, bubbles: true }));
      } else if (i % 2 === 0) {
        c.dispatchEvent(new MouseEvent('mousedown', { clientX: x, clientY: y, button: 0, bubbles: true }));
      } else {
        document.dispatchEvent(new MouseEvent('mouseup', { clientX: x, clientY: y, button: 0, bubbles: true }));
      }
    }
    if (lastKey) c.dispatchEvent(new KeyboardEvent('keydown', { key: lastKey, bubbles: true, cancelable: true }));
    return Module._web_queued_events();
  }, [what, n, last]);
}

// The key queue's size, as the desktop program's (screen/screen.h): what the
// fastest auto-repeat types during the square set-up's pause, and more.
const KEY_QUEUE = 4096;
const hintText = (p) => p.count(WHITE, rows(20, 22)) > 500;

test('100,000 scripted keys in one task: the lesson takes the first ones its key queue holds, and answers the next real key', async () => {
  const flooded = await rig.open();
  const filled = await rig.open();
  await waitForStart(flooded);
  const start = await waitForSteady(filled, helpLine, 'the settled start');
  // The queue's worth of keys, and the moves merged into the last one; the
  // flood's end is cut, its "3" with it.
  assert.equal(await flood(flooded, 'keys', 100000, '3'), KEY_QUEUE + 1, 'events held');
  // The same as a queue's worth in one task, which it holds whole.
  assert.equal(await flood(filled, 'keys', KEY_QUEUE), KEY_QUEUE + 1, 'events held');
  const settled = (p) => helpLine(p) && !p.equals(start);
  const a = await waitForSteady(flooded, settled, 'ADE turned by the flood', 60000);
  const b = await waitForSteady(filled, settled, 'ADE turned by a queue of keys', 60000);
  assert.ok(a.equals(b), `the flood and a queue of keys differ at ${a.firstDifference(b)}`);
  assert.ok(!hintText(a), 'the key after the flood was not cut');
  await filled.keyboard.press('ArrowRight');
  const c = await waitForSteady(filled, (p) => helpLine(p) && !p.equals(b), 'one more turn');
  assert.ok(!a.equals(c));

  await flooded.keyboard.press('3');
  await waitForPicture(flooded, hintText, 'the hint text after the flood');
  assert.equal(await flooded.evaluate(() => document.body.dataset.state), 'running');
  assert.deepEqual(flooded.problems, []);
});

test('100,000 presses and releases in one task: the pen leaves dots and the lesson answers the next real key', async () => {
  const page = await rig.open();
  await waitForStart(page);
  // The press and release of each change, and the last move before each.
  assert.ok(await flood(page, 'buttons', 100000) <= 2 * 64 + 1, 'events held');
  await page.keyboard.press('3');
  const p = await waitForPicture(page, (q) => q.count(WHITE, rows(20, 22)) > 500, 'the hint text after the flood');
  assert.ok(p.count(LIGHT_BLUE, { x0: 450 }) > 0, 'the pen left dots');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'running');
  assert.deepEqual(page.problems, []);
});
