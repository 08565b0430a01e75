// The page in three browser engines, Chromium, Firefox ESR and WebKitGTK:
// the start, every key group of both lessons and the morph, the pen by
// mouse and by touch, the strip, kaiten.html from file:// with the network
// cut, and the installed site with its server gone; and after every key
// group the same canvas, pixel for pixel, in all three. Every test is named
// after its engine, so each engine reports its own failures.
//
// Touch: Chromium's driver sends real touches. Firefox's and WebKit's
// cannot (WebKit's sends a tap as a mouse click; Firefox on Linux has no
// touch input), so there the pen's touches are built in the page, as a
// tablet's browser would send them (touchInPage in engines.mjs; WebKit makes
// them with document.createTouch). The strip keys listen to pointer events,
// which a built touch does not make: there they are clicked.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { serve } from '../serve.mjs';
import { ENGINES, installed, look, running, settled, startEngine, until } from './engines.mjs';
import {
  A, GREY, HEIGHT, LIGHT_BLUE, YELLOW, ORANGE, SINGLE_FILE, SITE, WHITE, WIDTH, at, drawn,
  gone, helpLine, rows, triangles,
} from './harness.mjs';

// A viewport where the picture is drawn at zoom 1 in every engine, so the
// canvases can be compared pixel for pixel.
const VIEWPORT = { width: 800, height: 600 };

// Picture point to client point, through the canvas's box: whole CSS
// pixels, which every driver sends as they are.
const client = (tab, [x, y]) => tab.evaluate(([px, py]) => {
  const r = document.getElementById('picture').getBoundingClientRect();
  return { x: Math.floor(r.left + ((px + 0.5) * r.width) / 640), y: Math.floor(r.top + ((py + 0.5) * r.height) / 445) };
}, [x, y]);

async function stripKey(tab, label) {
  const c = await tab.evaluate((l) => {
    const r = document.querySelector(`#keys button[data-label="${l}"]`).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, label);
  await tab.mouse([c]);
}

const KEYBOARD = { '←': 'ArrowLeft', '→': 'ArrowRight', '↑': 'ArrowUp', '↓': 'ArrowDown', '＋': '+', '－': '-' };
const dotSize = (p, [x, y], colour) => p.count(colour, { x0: x - 12, y0: y - 12, x1: x + 13, y1: y + 13 });
const sameRows = (p, q, y0, y1) => p.rgba.subarray(y0 * WIDTH * 4, y1 * WIDTH * 4)
  .equals(q.rgba.subarray(y0 * WIDTH * 4, y1 * WIDTH * 4));
const T63 = triangles(63);
const B_SQUARE = [350, A[1] - 200];

// The key groups, each: what it does ([how, what] pairs: key, strip, mouse
// stroke through picture points, touch at a picture point), then what the
// picture must show. `start` is the settled starting picture.
const STEPS = [
  ['turn ADE: right arrows', [['key', '→'], ['key', '→']], (p) => drawn(p, triangles(66).D, triangles(66).E, WHITE)],
  ['turn the hint: up (strip)', [['strip', '↑']], (p) => drawn(p, A, at(A, 200, 177), LIGHT_BLUE)],
  ['turn the hint: down', [['key', '↓'], ['key', '↓']], (p) => drawn(p, A, at(A, 200, 183), LIGHT_BLUE)],
  ['turn ADE: left (strip)', [['strip', '←']], (p) => drawn(p, T63.D, T63.E, WHITE) &&
    gone(p, A, at(A, 200, 183), LIGHT_BLUE)],
  ['joining segments off', [['key', 'D']], (p) => gone(p, T63.C, T63.E, LIGHT_BLUE, 0) && gone(p, T63.B, T63.D, LIGHT_BLUE, 0)],
  ['joining segments on (strip)', [['strip', 'D']], (p) => drawn(p, T63.C, T63.E, LIGHT_BLUE)],
  ['congruent triangle CAE', [['key', 'A']], (p) => drawn(p, T63.C, T63.E, ORANGE)],
  ['congruent triangle BAD (strip)', [['strip', 'S']], (p) => drawn(p, T63.B, T63.D, YELLOW)],
  ['key help', [['key', 'T']], (p) => p.count(GREY, rows(5)) > 200],
  ['hint questions (strip)', [['strip', '3']], (p) => p.count(WHITE, rows(20, 22)) > 500],
  // One click, one dot: where a stroke's dots fall depends on when the
  // lesson's passes sample the pointer, in any engine.
  ['pen: colour, a click', [['key', '4'], ['mouse', [[520, 150]]]], (p) => dotSize(p, [520, 150], YELLOW) > 10],
  ['pen: larger (strip), a touch', [['strip', '5'], ['strip', '5'], ['touch', [580, 150]]],
    (p) => dotSize(p, [580, 150], YELLOW) > dotSize(p, [520, 150], YELLOW) / 3 && dotSize(p, [580, 150], YELLOW) > 20],
  ['pen: smaller, a touch', [['key', '6'], ['key', '6'], ['key', '6'], ['touch', [520, 230]]],
    (p) => dotSize(p, [520, 230], YELLOW) > 0 && dotSize(p, [520, 230], YELLOW) < dotSize(p, [580, 150], YELLOW)],
  ['start again', [['key', '9']], (p, start) => sameRows(p, start, 75, HEIGHT) && helpLine(p)],
  ['morph: two steps', [['key', '＋'], ['key', '＋']], (p) => drawn(p, A, at(A, 200, 117), WHITE)],
  ['morph: a step back (strip)', [['strip', '－']], (p, start) => !sameRows(p, start, 75, HEIGHT) && drawn(p, A, at(A, 200, 120), WHITE)],
  ['morph: back to the triangles', [['key', '－']], (p, start) => sameRows(p, start, 75, HEIGHT)],
  ['morph to the squares', Array.from({ length: 11 }, () => ['key', '＋']),
    (p) => p.count(GREY, { y0: 60, y1: 75 }) > 200 && drawn(p, A, B_SQUARE, WHITE) && drawn(p, A, at(A, 90, 90), WHITE)],
  ['squares: turn AEFG', [['key', '→'], ['strip', '→']], (p, start, before) => !p.equals(before) &&
    drawn(p, A, B_SQUARE, WHITE)],
  ['squares: hint questions', [['key', '3']], (p) => p.count(WHITE, rows(19, 22)) > 500],
  ['squares: back to the triangles', [['key', '9']], (p) => drawn(p, triangles(60).D, triangles(60).E, WHITE) && helpLine(p)],
];

async function act(engine, tab, [how, what]) {
  if (how === 'key') return tab.press(KEYBOARD[what] ?? what);
  if (how === 'strip') return stripKey(tab, what);
  if (how === 'mouse') return tab.mouse(await Promise.all(what.map((p) => client(tab, p))));
  const c = await client(tab, what);
  return tab.tap(c.x, c.y);
}

// Per engine, the canvas after each key group, for the comparison.
const canvases = Object.fromEntries(ENGINES.map((e) => [e, {}]));
const temporary = [];
after(() => {
  for (const d of temporary) rmSync(d, { recursive: true, force: true });
});

async function withEngine(name, options, run) {
  const engine = await startEngine(name, options);
  try {
    return await run(engine);
  } finally {
    await engine.close();
  }
}

async function withServer(site, run) {
  const s = await serve(site);
  try {
    return await run(s);
  } finally {
    s.server.closeAllConnections();
    await new Promise((ok) => s.server.close(ok));
  }
}

function engineTests(name) {
  const skip = installed(name) ? false : `${name} is not installed (scripts/install-deps.sh --tests)`;

  test(`${name}: starts, every key group, the pen and the strip, on the served page`, { skip }, async (t) => {
    await withServer(SITE, ({ url }) => withEngine(name, {}, async (engine) => {
      t.diagnostic(`${name} ${engine.version}`);
      const tab = await engine.open(VIEWPORT);
      try {
        await tab.goto(url);
        await running(tab);
        const start = await settled(tab, (p) => helpLine(p) && drawn(p, triangles(60).D, triangles(60).E, WHITE) &&
          drawn(p, triangles(60).C, triangles(60).E, LIGHT_BLUE), 'the starting picture');
        assert.equal(start.canvas.split(' ')[0], '640x445', 'the picture at zoom 1');
        canvases[name].start = start;
        let before = start.picture;
        for (const [what, actions, check] of STEPS) {
          for (const a of actions) await act(name, tab, a);
          const now = await settled(tab, (p) => check(p, start.picture, before), `${what} (${name})`);
          canvases[name][what] = now;
          before = now.picture;
        }
        await tab.press('1');
        await until('the end of the lesson', () => tab.evaluate(() => document.body.dataset.ending === 'ended'));
        assert.deepEqual(tab.problems, []);
      } finally {
        await tab.close();
      }
    }));
  });

  test(`${name}: kaiten.html from file:// with the network cut`, { skip }, async () => {
    await withServer(SITE, ({ url }) => withEngine(name, { cutNetwork: true }, async (engine) => {
      const tab = await engine.open(VIEWPORT);
      try {
        await tab.goto(pathToFileURL(SINGLE_FILE).href);
        await running(tab);
        await settled(tab, helpLine, 'the starting picture');
        await tab.press('ArrowRight');
        await settled(tab, (p) => drawn(p, T63.D, T63.E, WHITE), 'ADE turned');
        await act(name, tab, ['mouse', [[560, 150], [565, 155]]]);
        await settled(tab, (p) => dotSize(p, [562, 152], LIGHT_BLUE) > 5, 'a pen dot');
        assert.deepEqual(tab.problems, []);
        // The network was cut all along: not even the server on this
        // machine answers.
        const reach = await tab.evaluate((u) => fetch(u, { mode: 'no-cors' }).then(() => 'reached', () => 'cut'), url);
        assert.equal(reach, 'cut', 'the network is cut');
      } finally {
        await tab.close();
      }
    }));
  });

  test(`${name}: the installed site runs with its server gone`, { skip }, async () => {
    const dir = mkdtempSync(join(tmpdir(), `lesson-${name}-offline-`));
    temporary.push(dir);
    cpSync(SITE, dir, { recursive: true });
    await withEngine(name, {}, async (engine) => {
      const tab = await engine.open(VIEWPORT);
      try {
        const s = await serve(dir);
        await tab.goto(s.url);
        await running(tab);
        // Installed once the worker controls the page with every file kept.
        await until('the service worker in charge', () => tab.evaluate(async () => navigator.serviceWorker?.controller != null &&
          (await caches.keys()).length === 1), 30000);
        s.server.closeAllConnections();
        await new Promise((ok) => s.server.close(ok));
        await tab.reload();
        await running(tab);
        await settled(tab, helpLine, 'the starting picture offline');
        await tab.press('ArrowRight');
        await settled(tab, (p) => drawn(p, T63.D, T63.E, WHITE), 'ADE turned offline');
      } finally {
        await tab.close();
      }
    });
  });
}

describe('three engines', { concurrency: true }, () => {
  for (const name of ENGINES) describe(name, () => engineTests(name));
});

test('the same canvas in all three engines after every key group', () => {
  const ran = ENGINES.filter((e) => Object.keys(canvases[e]).length > 0);
  assert.deepEqual(ran, ENGINES, 'every engine ran the key groups');
  for (const what of ['start', ...STEPS.map((s) => s[0])]) {
    const each = Object.fromEntries(ENGINES.map((e) => [e, canvases[e][what]]));
    for (const e of ENGINES.slice(1)) {
      const [a, b] = [each[ENGINES[0]], each[e]];
      assert.ok(a.picture.equals(b.picture), `${what}: the picture in ${e} differs from ${ENGINES[0]}'s at ${a.picture.firstDifference(b.picture)}`);
      assert.equal(b.canvas, a.canvas, `${what}: the canvas in ${e} differs from ${ENGINES[0]}'s`);
    }
  }
});
