import { launch, waitForStart } from './tests/harness.mjs';
const [site, w, h, rate, what] = process.argv.slice(2);
const rig = await launch(site);
try {
  const context = await rig.browser.newContext({ viewport: { width: Number(w), height: Number(h) } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: Number(rate) });
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
  if (what === 'start') await cdp.send('Profiler.start');
  await page.goto(rig.url);
  if (!site.includes('floor')) await waitForStart(page); else await new Promise((r) => setTimeout(r, 500));
  if (what !== 'start') {
    await cdp.send('Profiler.start');
    for (let i = 0; i < 40; i++) { await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight'); await new Promise((r) => setTimeout(r, 33)); }
    await new Promise((r) => setTimeout(r, 500));
  }
  const { profile } = await cdp.send('Profiler.stop');
  const self = new Map();
  const dt = profile.timeDeltas;
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const counts = new Map();
  profile.samples.forEach((id, i) => counts.set(id, (counts.get(id) ?? 0) + (dt[i] ?? 0)));
  let total = 0;
  for (const [id, us] of counts) {
    const n = byId.get(id);
    const name = `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
    self.set(name, (self.get(name) ?? 0) + us);
    total += us;
  }
  const rows = [...self].sort((a, b) => b[1] - a[1]).slice(0, 25);
  for (const [name, us] of rows) console.log(`${(us / 1000).toFixed(1).padStart(8)} ms  ${name}`);
  console.log('total', (total / 1000).toFixed(1));
} finally {
  await rig.close();
}
