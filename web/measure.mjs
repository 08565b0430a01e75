// Measures the built page in headless Chromium: the sizes of the site and of
// kaiten.html, the time from opening each to the first picture, and CPU use
// while the lesson waits for input (triangle mode, square mode) beside a
// blank page that runs the same timers.
// node measure.mjs [site folder] [seconds]
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { GREY, launch, waitForPicture } from './tests/harness.mjs';

const site = process.argv[2] ?? new URL('../build-web/site', import.meta.url).pathname;
const seconds = Number(process.argv[3] ?? 10);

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
for (const f of ['site/lesson.wasm', 'site/lesson.js', 'site/page.js', 'site/glyphs.js', 'kaiten.html']) {
  const data = readFileSync(join(site, '..', f));
  console.log(`${f}: ${data.length} B, ${gzipSync(data, { level: 9 }).length} B gzipped`);
}

const rig = await launch(site);
try {
  for (const [what, address] of [['the served page', rig.url], ['kaiten.html from file://', pathToFileURL(single).href]]) {
    const firsts = [];
    for (let i = 0; i < 7; i++) {
      const page = await rig.open({ address });
      firsts.push(await page.evaluate(() => performance.getEntriesByName('first-picture')[0].startTime));
      await page.context().close();
    }
    firsts.sort((a, b) => a - b);
    console.log(`${what}: first picture ${firsts[3].toFixed(0)} ms after opening (median of ${firsts.map((t) => t.toFixed(0)).join(', ')})`);
  }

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
} finally {
  await rig.close();
}
