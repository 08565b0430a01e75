// The lesson in a frame of another site's page, as a school's site or a
// learning platform shows it, in all three engines: the parent page comes
// from 127.0.0.2, the lesson from 127.0.0.1, served with --frame-ancestors
// naming the parent (kaiten.html, whose scripts are inside it, from a
// plain server of its own, as a school's web server would send it).
// However often the pupil clicks elsewhere on the
// parent page, a click on the picture gives the lesson the keyboard again,
// and that click draws no dot (the next one does); a click on the strip
// brings the keyboard too, 保存 saves the picture, and fullscreen works
// (allow="fullscreen").
// Both the site and the single file kaiten.html are framed. Every test is
// named after its engine and embedding.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { describe, test } from 'node:test';
import { serve } from '../serve.mjs';
import { ENGINES, installed, look, settled, startEngine, until } from './engines.mjs';
import { LIGHT_BLUE, SINGLE_FILE, SITE, WHITE, drawn, gone, helpLine, triangles } from './harness.mjs';

const VIEWPORT = { width: 1000, height: 800 };

// The parent page: a text field of its own, and the lesson's frame.
function parentPage(lesson, allow) {
  return `<!doctype html><html lang="ja"><meta charset="utf-8"><title>学校のページ</title>
<style>body { margin: 0 } p { margin: 8px } iframe { display: block; border: 0 }</style>
<p><input id="outside" autocomplete="off"></p>
<iframe id="lesson" src="${lesson}" width="900" height="680" ${allow ? 'allow="fullscreen"' : ''}
  title="図形の回転と合同"></iframe></html>`;
}

// Serves one page on host, for every path; resolves with its origin and a
// stop.
function servePage(host, html) {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html());
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(0, host, () => ok({
      url: `http://${host}:${server.address().port}/`,
      stop: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
    }));
  });
}

// The lesson served on 127.0.0.1 for the parent's origin: the site by
// serve.mjs, the single file by a plain server.
async function serveLesson(kind, parentOrigin) {
  if (kind === 'site') {
    const s = await serve(SITE, 0, '127.0.0.1', { frameAncestors: [parentOrigin] });
    return {
      url: s.url,
      stop: () => new Promise((ok) => { s.server.closeAllConnections(); s.server.close(ok); }),
    };
  }
  const html = readFileSync(SINGLE_FILE, 'utf8');
  const s = await servePage('127.0.0.1', () => html);
  return { url: `${s.url}kaiten.html`, stop: s.stop };
}

// Picture point to the parent page's client point: the frame's box plus
// the canvas's box in it.
async function client(tab, frame, [x, y]) {
  const f = await tab.evaluate(() => {
    const r = document.getElementById('lesson').getBoundingClientRect();
    return { x: r.left, y: r.top };
  });
  const c = await frame.evaluate(([px, py]) => {
    const r = document.getElementById('picture').getBoundingClientRect();
    return { x: r.left + ((px + 0.5) * r.width) / 640, y: r.top + ((py + 0.5) * r.height) / 445 };
  }, [x, y]);
  return { x: Math.floor(f.x + c.x), y: Math.floor(f.y + c.y) };
}

const focusIn = (frame) => frame.evaluate(() => document.hasFocus() && document.activeElement?.id === 'picture');
const dotSize = (p, [x, y], colour) => p.count(colour, { x0: x - 8, y0: y - 8, x1: x + 9, y1: y + 9 });
const turned = (turn) => (p) => drawn(p, triangles(turn).D, triangles(turn).E, WHITE);

async function clickOutside(tab, typed) {
  const c = await tab.evaluate(() => {
    const r = document.getElementById('outside').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await tab.mouse([c]);
  await tab.press('x');
  // The key went to the parent's field: the keyboard is out of the frame.
  await until('the key in the parent page', () => tab.evaluate((n) => document.getElementById('outside').value.length === n, typed));
}

async function withEngine(name, run) {
  const engine = await startEngine(name, {});
  try {
    return await run(engine);
  } finally {
    await engine.close();
  }
}

function embedTests(name, kind) {
  const skip = installed(name) ? false : `${name} is not installed (scripts/install-deps.sh --tests)`;

  test(`${name}, ${kind} framed by another origin: a click on the picture always brings the keys back`, { skip }, async (t) => {
    let lessonUrl = null;
    const parent = await servePage('127.0.0.2', () => parentPage(lessonUrl, true));
    const lesson = await serveLesson(kind, new URL(parent.url).origin);
    lessonUrl = lesson.url;
    try {
      await withEngine(name, async (engine) => {
        t.diagnostic(`${name} ${engine.version}`);
        const tab = await engine.open(VIEWPORT);
        try {
          await tab.goto(parent.url);
          const frame = await until('the lesson\'s frame', () => tab.frame(lessonUrl));
          await until('the lesson running in the frame', () => frame.evaluate(() => document.body.dataset.state === 'running'));
          await settled(frame, (p) => helpLine(p) && turned(60)(p), 'the starting picture');
          // Again and again: focus goes to the parent page, and one click
          // on the picture brings it back; that click leaves no dot.
          const spots = [[540, 140], [600, 200], [540, 240]];
          for (let round = 1; round <= spots.length; round++) {
            // The key typed went to the parent's field: the frame has no
            // keyboard (WebKit's document.hasFocus() in the frame is not
            // to be trusted for that).
            await clickOutside(tab, round);
            await tab.mouse([await client(tab, frame, spots[round - 1])]);
            await until(`round ${round}: the keyboard in the frame`, () => focusIn(frame));
            await tab.press('ArrowRight');
            const p = await settled(frame, turned(60 + 3 * round), `round ${round}: ADE turned by the key`);
            assert.equal(dotSize(p.picture, spots[round - 1], LIGHT_BLUE), 0, `round ${round}: the focusing click drew a dot`);
          }
          // With the keyboard in the frame a click is the pen's.
          await tab.mouse([await client(tab, frame, spots[0])]);
          await settled(frame, (p) => dotSize(p, spots[0], LIGHT_BLUE) > 4, 'a pen dot from the next click');
          // The strip works from outside too, and brings the keyboard.
          await clickOutside(tab, spots.length + 1);
          const d = await frame.evaluate(() => {
            const r = document.querySelector('#keys button[data-key="D"]').getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
          });
          const box = await tab.evaluate(() => document.getElementById('lesson').getBoundingClientRect().toJSON());
          await tab.mouse([{ x: Math.floor(box.x + d.x), y: Math.floor(box.y + d.y) }]);
          const t69 = triangles(69);
          await settled(frame, (p) => gone(p, t69.C, t69.E, LIGHT_BLUE, 0), 'the joining segments off by the strip');
          await until('the keyboard in the frame after the strip', () => focusIn(frame));
          await tab.press('d');
          await settled(frame, (p) => drawn(p, t69.C, t69.E, LIGHT_BLUE), 'the joining segments on by the key');
          let turn = 69;
          // A tap brings the keyboard back as a click does, and draws at
          // once (where the driver has real touches to send).
          if (engine.realTouch) {
            await clickOutside(tab, spots.length + 2);
            const spot = [600, 120];
            const at = await client(tab, frame, spot);
            await tab.tap(at.x, at.y);
            await settled(frame, (p) => dotSize(p, spot, LIGHT_BLUE) > 4, 'a tap\'s dot');
            await until('the keyboard in the frame after a tap', () => focusIn(frame));
            await tab.press('ArrowRight');
            turn += 3;
            await settled(frame, turned(turn), 'the key after the tap');
          }
          // The 保存 button in the frame hands the browser a PNG of the
          // picture as shown (caught in the page, not downloaded: the
          // drivers differ in where downloads go).
          await frame.evaluate(() => {
            window.saved = null;
            // The blob itself: the page's policy lets no fetch read a blob: address.
            const blobs = new Map();
            const make = URL.createObjectURL;
            URL.createObjectURL = (blob) => {
              const url = make(blob);
              blobs.set(url, blob);
              return url;
            };
            HTMLAnchorElement.prototype.click = function click() {
              const { download } = this;
              window.saved = createImageBitmap(blobs.get(this.href)).then((bitmap) => {
                const c = document.createElement('canvas');
                c.width = bitmap.width;
                c.height = bitmap.height;
                const g = c.getContext('2d');
                g.drawImage(bitmap, 0, 0);
                const d = g.getImageData(0, 0, c.width, c.height).data;
                const at = Module._web_shown_picture();
                const screen = [[0, 0, 0], [0, 90, 180], [0, 150, 90], [0, 170, 130], [190, 50, 30], [210, 120, 170],
                  [160, 100, 0], [170, 170, 170], [85, 85, 85], [140, 140, 255], [120, 220, 120], [255, 210, 0],
                  [255, 120, 120], [215, 100, 20], [86, 180, 233], [255, 255, 255]];
                const zoom = c.width / 640;
                let unlike = 0;
                for (let y = 0; y < c.height; y++) {
                  for (let x = 0; x < c.width; x++) {
                    const want = screen[Module.HEAPU8[at + Math.floor(y / zoom) * 640 + Math.floor(x / zoom)] & 15];
                    const i = (y * c.width + x) * 4;
                    if (d[i] !== want[0] || d[i + 1] !== want[1] || d[i + 2] !== want[2]) unlike++;
                  }
                }
                return { download, w: c.width, h: c.height, unlike };
              });
            };
          });
          const saveAt = await frame.evaluate(() => {
            const r = document.getElementById('save').getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
          });
          await tab.mouse([{ x: Math.floor(box.x + saveAt.x), y: Math.floor(box.y + saveAt.y) }]);
          await until('the saved picture', () => frame.evaluate(() => window.saved !== null));
          const saved = await frame.evaluate(() => window.saved);
          assert.match(saved.download, /^kaiten-\d{8}-\d{6}\.png$/);
          assert.equal(saved.w / 640, saved.h / 445, `${saved.w} x ${saved.h}: a whole zoom`);
          assert.ok(Number.isInteger(saved.w / 640) && saved.w >= 640, `${saved.w} x ${saved.h}`);
          assert.equal(saved.unlike, 0, 'the PNG is the picture as shown');
          // allow="fullscreen": the frame goes fullscreen and back, and the
          // keys still reach the lesson there.
          const full = await frame.evaluate(() => {
            const b = document.getElementById('fullscreen');
            if (b.hidden) return null;
            const r = b.getBoundingClientRect();
            return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
          });
          assert.ok(full, 'the fullscreen button is offered');
          await tab.mouse([{ x: Math.floor(box.x + full.x), y: Math.floor(box.y + full.y) }]);
          await until('the frame fullscreen', () => frame.evaluate(() => document.fullscreenElement === document.documentElement));
          await tab.press('ArrowRight');
          turn += 3;
          await settled(frame, turned(turn), 'a key in fullscreen');
          await frame.evaluate(() => document.exitFullscreen());
          await until('the frame back from fullscreen', () => frame.evaluate(() => document.fullscreenElement === null));
          assert.ok(await look(frame));
          assert.deepEqual(tab.problems, []);
        } finally {
          await tab.close();
        }
      });
    } finally {
      await lesson.stop();
      await parent.stop();
    }
  });
}

describe('framed by another site', { concurrency: true }, () => {
  for (const name of ENGINES) {
    describe(name, () => {
      for (const kind of ['site', 'single file']) embedTests(name, kind);
    });
  }
});
