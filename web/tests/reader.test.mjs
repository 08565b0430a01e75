// What a device's reader gets, through Chromium's accessibility tree: the
// lesson's printed text as text in row order (the problem, and the hint
// questions while they are on the screen, announced politely), the picture
// as an image with a Japanese name, and strip keys with names, a visible
// focus, and the keyboard.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { GREY, WHITE, drawn, launchForFile, rows, triangles, waitForPicture, waitForStart } from './harness.mjs';

const rig = launchForFile();

const PROBLEM = [
  '△ＡＢＣと△ＡＤＥは、大きさの決まった正三角形とする。また、点ＣとＥ，',
  'ＢとＤを結び、△ＡＤＥを点Ａを中心に回転していく図形を考える時、',
  'ＢＤ＝ＣＥであることを証明しなさい。（終了＝１，助言＝３，復帰＝９）',
  '＋キー　で　正三角形が正方形に変形。',
];
const HINTS = [
  '合同な三角形は どの三角形 と どの三角形 ですか？',
  '対応する辺や角は、どれ と どれ ですか？',
  'Ａキー　や　Ｓキー　を押すと　合同な三角形を表示します。',
];
const PEN_HELP = '色変更＝４　大きく＝５　小さく＝６';

// The accessibility tree, as nodes with role, name and the texts below them.
async function tree(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree');
    return nodes.filter((n) => !n.ignored);
  } finally {
    await cdp.detach();
  }
}
const role = (n) => n.role?.value;
const nameOf = (n) => n.name?.value ?? '';
const property = (n, p) => n.properties?.find((q) => q.name === p)?.value?.value;

// The texts of the region that mirrors the screen, in document order.
async function screenTexts(page) {
  const nodes = await tree(page);
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const region = nodes.find((n) => nameOf(n) === '画面の文章');
  assert.ok(region, 'a region named 画面の文章');
  const texts = [];
  const walk = (n) => {
    if (role(n) === 'StaticText') texts.push(nameOf(n));
    for (const id of n.childIds ?? []) if (byId.has(id)) walk(byId.get(id));
  };
  walk(region);
  return { region, texts };
}

async function waitForTexts(page, check, what) {
  const until = Date.now() + 15000;
  for (;;) {
    const { texts } = await screenTexts(page);
    if (check(texts)) return texts;
    if (Date.now() > until) throw new Error(`the reader never got ${what}: ${JSON.stringify(texts)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('the reader reads the problem, then the hint questions after "3", and they go with a redraw', async () => {
  const page = await rig.open();
  await waitForStart(page);
  const start = await waitForTexts(page, (t) => t.includes(PEN_HELP), 'the starting texts');
  assert.deepEqual(start, [...PROBLEM, PEN_HELP], 'the starting texts in row order');
  const { region } = await screenTexts(page);
  assert.equal(property(region, 'live'), 'polite', 'new lines are announced politely');
  assert.equal(await page.locator('#lesson-text').getAttribute('lang'), 'ja');

  await page.keyboard.press('3');
  const hinted = await waitForTexts(page, (t) => t.includes(HINTS[0]), 'the hint questions');
  assert.deepEqual(hinted, [...PROBLEM, ...HINTS, PEN_HELP], 'the hint questions, in row order');
  console.log(`accessibility tree after "3": ${JSON.stringify(hinted, null, 1)}`);

  await page.keyboard.press('ArrowRight');
  await waitForPicture(page, (p) => drawn(p, triangles(63).D, triangles(63).E, WHITE), 'ADE turned');
  const redrawn = await waitForTexts(page, (t) => !t.includes(HINTS[0]), 'the redraw');
  assert.deepEqual(redrawn, [...PROBLEM, PEN_HELP], 'the hint questions are gone');
  assert.deepEqual(page.problems, []);
});

test('the text is there for readers only: the picture and the layout are as without it', async () => {
  const page = await rig.open();
  await waitForStart(page);
  const box = await page.locator('#lesson-text').boundingBox();
  assert.ok(box.width <= 1 && box.height <= 1, `the text takes ${box.width} x ${box.height}`);
  const style = await page.locator('#lesson-text').evaluate((e) => getComputedStyle(e).clipPath);
  assert.match(style, /inset\(50%\)/);
  // Nothing of it is drawn over the canvas: the question's rows are the
  // lesson's grey glyphs only.
  await waitForPicture(page, (p) => p.count(GREY, rows(1, 4)) > 800, 'the problem text');
});

test('the picture is an image with a Japanese name; every strip key has its word as its name', async () => {
  const page = await rig.open();
  const nodes = await tree(page);
  const image = nodes.find((n) => role(n) === 'image' && /図形/.test(nameOf(n)));
  assert.ok(image, `the canvas as an image: ${nodes.filter((n) => role(n) === 'image').map(nameOf)}`);
  assert.match(nameOf(image), /正三角形|正方形/);
  const buttons = nodes.filter((n) => role(n) === 'button').map(nameOf);
  for (const name of ['左', '右', '上', '下', '＋ 変形', '－ 戻す', '3 助言', 'A 合同', 'S 合同', 'D 線分', 'T 説明',
    '4 ペン色', '5 太く', '6 細く', '9 復帰', '1 終了']) {
    assert.ok(buttons.includes(name), `a button named ${name}: ${buttons}`);
  }
});

test('strip keys from the keyboard: Tab reaches them with a visible focus, Enter and Space press them', async () => {
  const page = await rig.open();
  await waitForStart(page);
  // From the picture, Tab goes along the strip.
  const outlines = [];
  for (let i = 0; i < 7; i++) {
    await page.keyboard.press('Tab');
    outlines.push(await page.evaluate(() => {
      const e = document.activeElement;
      const s = getComputedStyle(e);
      return [e.dataset.label, s.outlineStyle, parseFloat(s.outlineWidth)];
    }));
  }
  assert.deepEqual(outlines.map((o) => o[0]), ['←', '→', '↑', '↓', '＋', '－', '3']);
  for (const [label, style, width] of outlines) {
    assert.ok(style !== 'none' && width >= 2, `${label}: focus outline ${style} ${width}px`);
  }
  // On "3": Enter prints the hint questions.
  await page.keyboard.press('Enter');
  await waitForTexts(page, (t) => t.includes(HINTS[2]), 'the hint questions');
  // Back along the strip to "→", and Space turns the figure once.
  for (let i = 0; i < 5; i++) await page.keyboard.press('Shift+Tab');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.label), '→');
  await page.keyboard.press(' ');
  await waitForPicture(page, (p) => drawn(p, triangles(63).D, triangles(63).E, WHITE), 'ADE turned once');
  await waitForTexts(page, (t) => !t.includes(HINTS[2]), 'the redraw');
  assert.deepEqual(page.problems, []);
});
