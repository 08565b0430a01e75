// The installed site: the first visit keeps every file in the service
// worker's cache, so the lesson starts and runs with no network and no
// server; a new build replaces the whole cache on the next visit online,
// and the page then runs the new build's files only.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { serve } from '../serve.mjs';
import { SITE, launch, triangles, drawn, waitForPicture, waitForStart, WHITE } from './harness.mjs';

const FILES = [
  'index.html', 'boot.js', 'lesson.css', 'glyphs.js', 'page.js', 'lesson.js', 'lesson.wasm',
  'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png',
];

let dir;
let site;
let rig;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'lesson-offline-'));
  site = join(dir, 'site');
  cpSync(SITE, site, { recursive: true });
  rig = await launch(site);
});
after(async () => {
  // The server now is not the one launch() started.
  await rig?.browser.close();
  if (rig?.server.listening) await stopServer();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const stopServer = () => new Promise((ok) => {
  rig.server.close(ok);
  rig.server.closeAllConnections();
});
async function startServer() {
  ({ server: rig.server } = await serve(site, Number(new URL(rig.url).port)));
}

// A new build with a changed stylesheet, made by the build's own last step.
function rebuild() {
  writeFileSync(join(site, 'lesson.css'), `${readFileSync(join(site, 'lesson.css'), 'utf8')}\nbody { --build: 2; }\n`);
  execFileSync(process.execPath, [new URL('../bundle.mjs', import.meta.url).pathname, site,
    new URL('../../packaging/kaiten.svg', import.meta.url).pathname, join(dir, 'kaiten.html')]);
}

const sha256 = (buf) => createHash('sha256').update(buf).digest('hex');
const build = (page) => page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--build').trim() || '1');

// The caches of the page's origin, each as { name: { file: sha256 } }.
async function cached(page) {
  const dump = await page.evaluate(async () => {
    const out = {};
    for (const name of await caches.keys()) {
      const cache = await caches.open(name);
      out[name] = {};
      for (const request of await cache.keys()) {
        const body = new Uint8Array(await (await cache.match(request)).arrayBuffer());
        let s = '';
        for (let i = 0; i < body.length; i += 0x8000) s += String.fromCharCode.apply(null, body.subarray(i, i + 0x8000));
        out[name][new URL(request.url).pathname.slice(1) || './'] = btoa(s);
      }
    }
    return out;
  });
  return Object.fromEntries(Object.entries(dump).map(([name, files]) => [name,
    Object.fromEntries(Object.entries(files).map(([f, b]) => [f, sha256(Buffer.from(b, 'base64'))]))]));
}

async function turns(page) {
  await waitForStart(page);
  await page.keyboard.press('ArrowRight');
  await waitForPicture(page, (p) => drawn(p, triangles(63).D, triangles(63).E, WHITE), 'ADE turned');
}

test('installed on the first visit, it runs offline; a new build takes over whole on the next visit online', async () => {
  const page = await rig.open();
  const context = page.context();
  // The worker takes charge of the page once it has kept every file.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
  const first = await cached(page);
  const names = Object.keys(first);
  assert.equal(names.length, 1, `one cache: ${names}`);
  for (const f of FILES) {
    assert.equal(first[names[0]][f], sha256(readFileSync(join(site, f))), `${f} is kept as built`);
  }
  const manifest = JSON.parse(readFileSync(join(site, 'manifest.webmanifest'), 'utf8'));
  assert.deepEqual([manifest.display, manifest.orientation, manifest.lang], ['standalone', 'landscape', 'ja']);
  assert.match(manifest.name, /[\u3040-\u30ff\u4e00-\u9fff]/);

  // No network and no server: the lesson still opens and answers keys.
  await stopServer();
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.state === 'running');
  await turns(page);
  assert.equal(await build(page), '1');

  // A new build is served; the next visit online gets all of it.
  rebuild();
  await startServer();
  await context.setOffline(false);
  // The old build's page opens at once; when the new worker has kept every
  // new file it takes over, and the page loads again.
  await page.reload();
  await page.waitForFunction(() => getComputedStyle(document.body).getPropertyValue('--build').trim() === '2',
    null, { timeout: 20000 });
  await page.waitForFunction(() => document.body.dataset.state === 'running');
  await turns(page);
  const second = await cached(page);
  const now = Object.keys(second);
  assert.equal(now.length, 1, `only the new build's cache is left: ${now}`);
  assert.notEqual(now[0], names[0]);
  for (const f of FILES) {
    assert.equal(second[now[0]][f], sha256(readFileSync(join(site, f))), `${f} is the new build's`);
  }
  // The page that ran the new stylesheet ran the new scripts with it.
  const scripts = await page.evaluate(async () => {
    const text = async (f) => (await fetch(f)).text();
    return [await text('page.js'), await text('sw.js')];
  });
  assert.equal(scripts[0], readFileSync(join(site, 'page.js'), 'utf8'));
  assert.equal(scripts[1], readFileSync(join(site, 'sw.js'), 'utf8'));

  // And the new build runs offline too.
  await stopServer();
  await context.setOffline(true);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.state === 'running');
  assert.equal(await build(page), '2');
  await turns(page);
  await startServer();
  assert.deepEqual(page.problems.filter((p) => !/ERR_INTERNET_DISCONNECTED|Failed to fetch|offline copy/.test(p)), []);
});
