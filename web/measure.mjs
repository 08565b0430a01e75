// Measures the built page in headless Chromium: the sizes of the site and of
// kaiten.html, the time from opening each to the first picture, CPU use
// while the lesson waits for input (triangle mode, square mode) beside a
// blank page that runs the same timers, and, at full speed and with the CPU
// slowed 6x, the first picture and the main-thread time per arrow key beside
// a floor page (a canvas that writes a 30 % rectangle per key), and the
// first picture of kaiten.html from file:// in Firefox ESR beside Chromium.
// node measure.mjs [site folder] [seconds] [part: all | sizes | open | idle | throttled | firefox]
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { GREY, launch, waitForPicture, waitForStart } from './tests/harness.mjs';
import { serve } from './serve.mjs';

const site = process.argv[2] ?? new URL('../build-web/site', import.meta.url).pathname;
const seconds = Number(process.argv[3] ?? 10);
const part = process.argv[4] ?? 'all';
const doing = (what) => part === 'all' || part === what;

// utime + stime, in clock ticks, of the processes below this one (the
// browser and all its helpers), and of those among them that render pages.
function cpuTicks() {
  const parent = new Map();
  const ticks = new Map();
  const renderers = new Set();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(pid), Number(fields[1]));
      ticks.set(Number(pid), Number(fields[11]) + Number(fields[12]));
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) renderers.add(Number(pid));
    } catch {
      // the process ended meanwhile
    }
  }
  let all = 0;
  let rendering = 0;
  for (const [pid, t] of ticks) {
    for (let p = parent.get(pid); p > 1; p = parent.get(p) ?? 0) {
      if (p === process.pid) {
        all += t;
        if (renderers.has(pid)) rendering += t;
        break;
      }
    }
  }
  return { all, rendering };
}

const single = join(site, '..', 'kaiten.html');

// The floor: what any page that shows a picture of this size and changes
// part of it per key must do. It puts a whole canvas at its first picture and
// a rectangle of 30 % of the canvas's area per key, from pixels it keeps.
const FLOOR = `<!doctype html><meta charset="utf-8"><title>floor</title>
<style>html,body{margin:0;height:100%;background:#000}canvas{display:block;margin:auto}</style>
<canvas id="c"></canvas><script src="floor.js"></script>`;
const FLOOR_JS = `'use strict';
const c = document.getElementById('c');
const s = Math.min(innerWidth / 640, (innerHeight - 84) / 445);
c.width = Math.round(640 * s);
c.height = Math.round(445 * s);
c.style.width = c.width + 'px';
c.style.height = c.height + 'px';
const g = c.getContext('2d');
const whole = new ImageData(c.width, c.height);
new Uint32Array(whole.data.buffer).fill(0xff000000);
g.putImageData(whole, 0, 0);
performance.mark('first-picture');
const w = Math.round(c.width * Math.sqrt(0.3));
const h = Math.round(c.height * Math.sqrt(0.3));
const part = new ImageData(w, h);
const px = new Uint32Array(part.data.buffer);
let n = 0;
addEventListener('keydown', (e) => {
  e.preventDefault();
  px.fill(++n & 1 ? 0xffffffff : 0xff000000);
  g.putImageData(part, (c.width - w) >> 1, (c.height - h) >> 1);
});`;

const ARROW_KEYS = 40;
const RUNS = 7;
// Main-thread task time (CDP Performance.getMetrics TaskDuration) per arrow
// key, keys coming at a keyboard's auto-repeat pace (one per 33 ms), and the
// work they start let finish.
async function perKey(page, cdp) {
  await cdp.send('Performance.enable');
  const task = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  const t0 = await task();
  for (let i = 0; i < ARROW_KEYS; i++) {
    await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight');
    await new Promise((r) => setTimeout(r, 33));
  }
  await new Promise((r) => setTimeout(r, 500));
  return ((await task()) - t0) * 1000 / ARROW_KEYS;
}

// kaiten.html from file:// to the first picture, in Chromium and in Firefox
// ESR (over WebDriver BiDi), each opening in a fresh browser context, in
// turn.
async function firefoxFromFile(rig) {
  const { startEngine } = await import('./tests/engines.mjs');
  const firefox = await startEngine('firefox');
  const chromium = await startEngine('chromium');
  // Each engine's own floor: a blank file that puts one picture-sized
  // ImageData on a canvas in its first script.
  const dir = mkdtempSync(join(tmpdir(), 'lesson-blank-'));
  writeFileSync(join(dir, 'blank.html'), `<!doctype html><meta charset="utf-8"><title>blank</title>
<canvas id="c" width="640" height="445"></canvas><script>
document.getElementById('c').getContext('2d').putImageData(new ImageData(640, 445), 0, 0);
performance.mark('first-picture');</script>`);
  const pages = { lesson: pathToFileURL(single).href, blank: pathToFileURL(join(dir, 'blank.html')).href };
  const times = { chromium: { lesson: [], blank: [] }, firefox: { lesson: [], blank: [] } };
  try {
    for (let i = 0; i < RUNS; i++) {
      for (const engine of [chromium, firefox]) {
        for (const [what, address] of Object.entries(pages)) {
          const tab = await engine.open({ width: 1000, height: 700 });
          await tab.goto(address);
          const end = Date.now() + 20000;
          let t;
          while (!(t = await tab.evaluate(() => performance.getEntriesByName('first-picture')[0]?.startTime)) && Date.now() < end) {
            await new Promise((r) => setTimeout(r, 20));
          }
          times[engine.name][what].push(t);
          await tab.close();
        }
      }
    }
  } finally {
    await firefox.close();
    await chromium.close();
    rmSync(dir, { recursive: true, force: true });
  }
  const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
  const m = (e, w) => median(times[e][w]);
  console.log(`kaiten.html from file://, first picture (medians of ${RUNS}, each opening in a fresh browser context):`);
  console.log(`  Chromium ${chromium.version}: ${m('chromium', 'lesson').toFixed(0)} ms (a blank file: ${m('chromium', 'blank').toFixed(0)} ms)`);
  console.log(`  Firefox ${firefox.version}: ${m('firefox', 'lesson').toFixed(0)} ms (a blank file: ${m('firefox', 'blank').toFixed(0)} ms)`);
  console.log(`  Firefox / Chromium: ${(m('firefox', 'lesson') / m('chromium', 'lesson')).toFixed(2)}x; ` +
    `past each one's blank file: ${(m('firefox', 'lesson') - m('firefox', 'blank')).toFixed(0)} ms vs ` +
    `${(m('chromium', 'lesson') - m('chromium', 'blank')).toFixed(0)} ms`);
}

async function throttled(rig) {
  const floorDir = mkdtempSync(join(tmpdir(), 'lesson-floor-'));
  writeFileSync(join(floorDir, 'index.html'), FLOOR);
  writeFileSync(join(floorDir, 'floor.js'), FLOOR_JS);
  const floor = await serve(floorDir);
  const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];
  try {
    const rows = [];
    for (const [width, height] of [[1366, 768], [3840, 2160]]) {
      for (const rate of [1, 6]) {
        const row = { size: `${width}x${height}`, rate };
        // The lesson and the floor in turn, so that the machine's load
        // meanwhile weighs on both alike.
        const seen = { lesson: { firsts: [], keys: [] }, floor: { firsts: [], keys: [] } };
        for (let i = 0; i < RUNS; i++) {
          for (const [what, address] of [['lesson', rig.url], ['floor', floor.url]]) {
            const { firsts, keys } = seen[what];
            const context = await rig.browser.newContext({ viewport: { width, height } });
            const page = await context.newPage();
            const cdp = await context.newCDPSession(page);
            await cdp.send('Emulation.setCPUThrottlingRate', { rate });
            await page.goto(address);
            await page.waitForFunction(() => performance.getEntriesByName('first-picture').length > 0, null, { timeout: 60000 });
            firsts.push(await page.evaluate(() => performance.getEntriesByName('first-picture')[0].startTime));
            if (what === 'lesson') await waitForStart(page);
            else await new Promise((r) => setTimeout(r, 300));
            await page.focus('canvas');
            keys.push(await perKey(page, cdp));
            await context.close();
          }
        }
        for (const what of ['lesson', 'floor']) row[what] = { first: median(seen[what].firsts), key: median(seen[what].keys) };
        rows.push(row);
        const f = (v) => v.toFixed(1);
        console.log(`${row.size}, CPU ${rate}x slower: first picture ${f(row.lesson.first)} ms (floor ${f(row.floor.first)}, ` +
          `${f(row.lesson.first / row.floor.first)}x); main-thread time per arrow key ${f(row.lesson.key)} ms ` +
          `(floor ${f(row.floor.key)}, ${f(row.lesson.key / row.floor.key)}x)  [medians of ${RUNS}]`);
      }
    }
    return rows;
  } finally {
    await new Promise((ok) => floor.server.close(ok));
    rmSync(floorDir, { recursive: true, force: true });
  }
}
for (const f of ['site/lesson.wasm', 'site/lesson.js', 'site/page.js', 'site/glyphs.js', 'kaiten.html']) {
  if (!doing('sizes')) break;
  const data = readFileSync(join(site, '..', f));
  console.log(`${f}: ${data.length} B, ${gzipSync(data, { level: 9 }).length} B gzipped`);
}

const rig = await launch(site);
try {
  for (const [what, address] of [['the served page', rig.url], ['kaiten.html from file://', pathToFileURL(single).href]]) {
    if (!doing('open')) break;
    const firsts = [];
    for (let i = 0; i < 7; i++) {
      const page = await rig.open({ address });
      firsts.push(await page.evaluate(() => performance.getEntriesByName('first-picture')[0].startTime));
      await page.context().close();
    }
    firsts.sort((a, b) => a - b);
    console.log(`${what}: first picture ${firsts[3].toFixed(0)} ms after opening (median of ${firsts.map((t) => t.toFixed(0)).join(', ')})`);
  }

  if (doing('throttled')) await throttled(rig);
  if (doing('firefox')) await firefoxFromFile(rig);
  if (doing('idle')) await idleParts(rig);
} finally {
  await rig.close();
}

async function idleParts(rig) {
  const page = await rig.open();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const hz = 100;  // USER_HZ on Linux
  const idle = async (mode, metrics = metric) => {
    // Start-up work, or the work of the last keys, is over after a moment.
    await new Promise((r) => setTimeout(r, 2000));
    const m0 = await metrics();
    const p0 = cpuTicks();
    const t0 = Date.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const m1 = await metrics();
    const p1 = cpuTicks();
    const wall = (Date.now() - t0) / 1000;
    const pct = (v) => `${((100 * v) / wall).toFixed(1)} %`;
    console.log(`waiting ${wall.toFixed(1)} s in ${mode}:`);
    console.log(`  main-thread task time (Performance.getMetrics TaskDuration): ${pct(m1.TaskDuration - m0.TaskDuration)} of a core`);
    console.log(`  script time (ScriptDuration): ${pct(m1.ScriptDuration - m0.ScriptDuration)}`);
    console.log(`  the page's renderer process (/proc utime+stime): ${pct((p1.rendering - p0.rendering) / hz)} of a core`);
    console.log(`  the whole browser, all its processes (/proc utime+stime): ${pct((p1.all - p0.all) / hz)} of a core`);
  };
  await idle('triangle mode');
  // Eleven "+" morph to the squares; the square loop polls the same way.
  for (let i = 0; i < 11; i++) await page.keyboard.press('+');
  // The square loop prints its key help in text row 4 after the set-up's pause.
  await waitForPicture(page, (p) => p.count(GREY, { y0: 60, y1: 75 }) > 200, 'square mode');
  await idle('square mode');
  await page.context().close();

  // The floor: a blank page whose only work is the timer the waiting lesson
  // keeps (it waits for an event, looking again every 250 ms).
  const blank = await rig.browser.newPage();
  await blank.setContent('<!doctype html><title>blank</title>');
  await blank.evaluate(() => {
    const again = () => setTimeout(again, 250);
    again();
  });
  const bcdp = await blank.context().newCDPSession(blank);
  await bcdp.send('Performance.enable');
  await idle("a blank page with the same timer", async () => {
    const { metrics } = await bcdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  });
}
