// kaiten.html, the lesson as one file, opened from disk with no network at
// all: the whole lesson runs, and the file asks for nothing outside itself.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';
import {
  A, GREY, LIGHT_BLUE, SINGLE_FILE, WHITE, at, clientPoint, drawn, launchForFile, triangles, waitForColourNear,
  waitForPicture, waitForStart,
} from './harness.mjs';

const rig = launchForFile();

// A context with the network cut off; every request but the file's own is
// recorded (and would fail).
async function offline(context) {
  context.requests = [];
  await context.setOffline(true);
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url === pathToFileURL(SINGLE_FILE).href) return route.continue();
    context.requests.push(url);
    return route.abort();
  });
}

test('one file: no other file, script or stylesheet is named in it', () => {
  const html = readFileSync(SINGLE_FILE, 'utf8');
  for (const outside of [/<script[^>]+src=/, /<link[^>]+rel="(stylesheet|manifest|apple-touch-icon)"/, /https?:\/\//]) {
    assert.ok(!outside.test(html), `kaiten.html has ${outside.exec(html)?.[0]}`);
  }
  assert.match(html.slice(0, 4000), /<link rel="icon" href="data:image\/svg\+xml;base64,/);
});

test('from file:// with the network cut: the start, a turn, the squares, the pen and "1"', async () => {
  const page = await rig.open({ address: pathToFileURL(SINGLE_FILE).href, prepare: offline });
  const context = page.context();
  const start = await waitForStart(page);
  assert.ok(drawn(start, triangles(60).D, triangles(60).E, WHITE), 'the starting figure');

  await page.keyboard.press('ArrowRight');
  await waitForPicture(page, (p) => drawn(p, triangles(63).D, triangles(63).E, WHITE), 'ADE turned');

  for (let i = 0; i < 11; i++) await page.keyboard.press('+');
  const B = [350, A[1] - 200];
  await waitForPicture(page, (p) => p.count(GREY, { y0: 60, y1: 75 }) > 200 && drawn(p, A, B, WHITE) &&
    drawn(p, A, at(A, 90, 90), WHITE), 'square mode');

  const dot = await clientPoint(page, 560, 150);
  await page.mouse.click(dot.x, dot.y);
  await waitForColourNear(page, 560, 150, LIGHT_BLUE, 1, 'a pen dot');

  await page.keyboard.press('1');
  await page.waitForFunction(() => document.body.dataset.state === 'ended');
  assert.equal(await page.locator('#ended-text').textContent(), '学習を終了しました。');
  assert.deepEqual(context.requests, [], 'requests outside the file');
  assert.deepEqual(page.problems, []);
  assert.equal(await page.evaluate(() => navigator.serviceWorker?.controller ?? null), null);
});

test('where the page may not fetch even its own data: addresses, the file still starts', async () => {
  const page = await rig.open({
    address: pathToFileURL(SINGLE_FILE).href,
    prepare: async (context) => {
      await offline(context);
      await context.addInitScript(() => {
        window.fetch = () => Promise.reject(new TypeError('refused by policy'));
      });
    },
  });
  const start = await waitForStart(page);
  assert.ok(drawn(start, triangles(60).D, triangles(60).E, WHITE));
  assert.deepEqual(page.problems, []);
});
