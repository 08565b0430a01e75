// "1" ends the lesson: the page says so in Japanese and offers to start
// again, which brings back the starting picture.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { launchForFile, picture, running, triangles, waitForPicture, waitForStart, drawn, WHITE } from './harness.mjs';

const rig = launchForFile();

async function ended(page) {
  await page.waitForFunction(() => document.body.dataset.state === 'ended');
  assert.equal(await page.locator('#ended-text').textContent(), '学習を終了しました。');
  const restart = page.getByRole('button', { name: 'もう一度はじめる' });
  assert.ok(await restart.isVisible(), 'the button to start again shows');
  return restart;
}

test('"1" ends the lesson and "もう一度はじめる" starts it again', async () => {
  const page = await rig.open();
  const start = await waitForStart(page);
  assert.ok(await page.locator('#ended').isHidden(), 'no end message while the lesson runs');
  await page.keyboard.press('ArrowRight');
  await waitForPicture(page, (p) => drawn(p, triangles(63).D, triangles(63).E, WHITE), 'ADE turned');
  await page.keyboard.press('1');
  const restart = await ended(page);
  // Nothing reaches an ended lesson: keys are the page's again.
  const last = await picture(page);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => Module.ccall('lesson_key', 'number', ['string'], ['ArrowLeft'])), 0);
  assert.ok((await picture(page)).equals(last));
  assert.ok(await page.locator('#keys button').first().isDisabled(), 'the strip is off');

  await restart.click();
  await running(page);
  await waitForPicture(page, (p) => p.equals(start), 'the starting picture');
  assert.ok(await page.locator('#ended').isHidden());
  assert.deepEqual(page.problems, []);
});

test('the strip\'s "1" ends the lesson too, in square mode as well', async () => {
  const page = await rig.open();
  await waitForStart(page);
  for (let i = 0; i < 11; i++) await page.keyboard.press('+');
  // The square loop's key help in text row 4, after the pause.
  await waitForPicture(page, (p) => p.count([170, 170, 170], { y0: 60, y1: 75 }) > 200 &&
    p.count([170, 170, 170], { y0: 0, y1: 15 }) > 200, 'square mode');
  await page.locator('#keys button[data-key="1"]').click();
  await ended(page);
});

test('the page is in Japanese', async () => {
  const page = await rig.open();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja');
  assert.match(await page.title(), /[\u3040-\u30ff\u4e00-\u9fff]/);
});

test('the end message is drawn from the glyphs, and a failure says what happened', async () => {
  const page = await rig.open();
  await page.keyboard.press('1');
  await page.waitForFunction(() => document.body.dataset.state === 'ended');
  const ink = (sel) => page.locator(sel).evaluate((c) => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < d.length; i += 4) n += d[i] > 0 ? 1 : 0;
    return n;
  });
  assert.ok(await ink('#ended-text canvas') > 200, 'the message is drawn');
  assert.ok(await ink('#restart canvas') > 100, 'the button\'s words are drawn');

  // Memory running out while the lesson runs is not "could not start".
  const running = await rig.open();
  await waitForStart(running);
  await running.evaluate(() => Module.onAbort('OOM'));
  await running.waitForFunction(() => document.body.dataset.state === 'ended');
  assert.equal(await running.locator('#ended-text').textContent(), 'メモリが足りなくなったため、学習を中断しました。');
});
