// A lesson that cannot start says so in words a teacher can pass on (which
// file, what kind of failure) and logs the detail to the console: a damaged
// or missing lesson.wasm, a missing lesson.js, a browser without
// WebAssembly.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';
import { SITE, findChromium, FLAGS } from './harness.mjs';
import { serve } from '../serve.mjs';

let browser;
const made = [];
before(async () => {
  browser = await chromium.launch({ executablePath: findChromium(), args: FLAGS });
});
after(async () => {
  await browser?.close();
  for (const { server, dir } of made) {
    await new Promise((ok) => server.close(ok));
    rmSync(dir, { recursive: true, force: true });
  }
});

// A copy of the site, changed by change(dir), served.
async function siteWith(change) {
  const dir = mkdtempSync(join(tmpdir(), 'lesson-broken-'));
  cpSync(SITE, dir, { recursive: true });
  change(dir);
  const { server, url } = await serve(dir);
  made.push({ server, dir });
  return url;
}

// Opens address and waits for the page to give up; returns what it says.
async function failure(address, prepare = null) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  if (prepare) await context.addInitScript(prepare);
  const page = await context.newPage();
  const console = [];
  page.on('console', (m) => console.push(`${m.type()}: ${m.text()}`));
  await page.goto(address);
  await page.waitForFunction(() => document.body.dataset.state === 'ended', null, { timeout: 20000 });
  const said = await page.evaluate(() => ({
    ending: document.body.dataset.ending,
    kind: document.body.dataset.failure,
    file: document.body.dataset.failedFile,
    // The words the page draws, as they are in the document too.
    words: [...document.querySelectorAll('#ended p:not([hidden])')].map((p) => p.dataset.text),
    drawn: [...document.querySelectorAll('#ended p:not([hidden]) canvas')].every((c) => c.width > 0),
    restart: document.activeElement.id,
  }));
  await context.close();
  return { ...said, console };
}

const CASES = [
  {
    what: 'a damaged lesson.wasm',
    change: (dir) => {
      const wasm = readFileSync(join(dir, 'lesson.wasm'));
      // The header stays, the code after it is garbage.
      for (let i = 64; i < wasm.length; i += 7) wasm[i] ^= 0x5a;
      writeFileSync(join(dir, 'lesson.wasm'), wasm);
    },
    kind: 'damaged',
    file: 'lesson.wasm',
    says: /ファイル lesson\.wasm が壊れています/,
    logs: /lesson: could not start: lesson\.wasm: damaged: CompileError/,
  },
  {
    what: 'a lesson.wasm cut short',
    change: (dir) => {
      const wasm = readFileSync(join(dir, 'lesson.wasm'));
      writeFileSync(join(dir, 'lesson.wasm'), wasm.subarray(0, wasm.length >> 1));
    },
    kind: 'damaged',
    file: 'lesson.wasm',
    says: /ファイル lesson\.wasm が壊れています/,
    logs: /lesson\.wasm: damaged: CompileError/,
  },
  {
    what: 'no lesson.wasm',
    change: (dir) => unlinkSync(join(dir, 'lesson.wasm')),
    kind: 'missing',
    file: 'lesson.wasm',
    says: /ファイル lesson\.wasm が見つかりません（HTTP 404 Not Found）/,
    logs: /lesson\.wasm: missing: HTTP 404/,
  },
  {
    what: 'no lesson.js',
    change: (dir) => unlinkSync(join(dir, 'lesson.js')),
    kind: 'missing',
    file: 'lesson.js',
    says: /ファイル lesson\.js が見つかりません/,
    logs: /lesson\.js: missing/,
  },
  {
    what: 'a browser without WebAssembly',
    change: () => {},
    prepare: () => { delete window.WebAssembly; },
    kind: 'unsupported',
    file: 'lesson.wasm',
    says: /このブラウザーは WebAssembly に対応していません/,
    logs: /could not start: .*unsupported/,
  },
];

for (const c of CASES) {
  test(`${c.what}: the page says which file and what failed, the console has the detail`, async () => {
    const said = await failure(await siteWith(c.change), c.prepare);
    assert.equal(said.ending, 'start');
    assert.equal(said.kind, c.kind);
    if (c.kind !== 'unsupported') assert.equal(said.file, c.file);
    assert.equal(said.words[0], '学習を始められませんでした。');
    assert.match(said.words[1] ?? '', c.says, JSON.stringify(said.words));
    assert.match(said.words[2] ?? '', /コンソール/);
    assert.ok(said.drawn, 'the words are drawn');
    assert.equal(said.restart, 'restart', 'the button to try again has the focus');
    assert.ok(said.console.some((l) => c.logs.test(l)), `console: ${said.console.join('\n')}`);
  });
}
