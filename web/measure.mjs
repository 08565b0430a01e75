// Measures the built page in headless Chromium: time from opening it to the
// first picture, and CPU use while the lesson waits for input, in triangle
// mode and in square mode.
// node measure.mjs [site folder] [seconds]
import { readFileSync, readdirSync } from 'node:fs';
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

const rig = await launch(site);
try {
  const firsts = [];
  for (let i = 0; i < 5; i++) {
    const page = await rig.open();
    firsts.push(await page.evaluate(() => performance.getEntriesByName('first-picture')[0].startTime));
    await page.context().close();
  }
  firsts.sort((a, b) => a - b);
  console.log(`first picture after opening: median ${firsts[2].toFixed(0)} ms (of ${firsts.map((t) => t.toFixed(0)).join(', ')})`);

  const page = await rig.open();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  const hz = 100;  // USER_HZ on Linux
  const idle = async (mode) => {
    // Start-up work, or the work of the last keys, is over after a moment.
    await new Promise((r) => setTimeout(r, 2000));
    const m0 = await metric();
    const p0 = cpuTicks();
    const t0 = Date.now();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const m1 = await metric();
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
} finally {
  await rig.close();
}
