// Who may frame the page: by default only pages of its own site
// (frame-ancestors 'self'); serve.mjs --frame-ancestors opens it to the
// origins the person serving names, each checked to be an http or https
// origin before it goes into the header, and anything else refused.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { SECURITY_HEADERS, contentSecurityPolicy, parseFrameAncestors, serve } from '../serve.mjs';
import { FLAGS, SITE, findChromium } from './harness.mjs';

const SERVE = fileURLToPath(new URL('../serve.mjs', import.meta.url));
let dir;
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'lesson-framing-'));
  writeFileSync(join(dir, 'index.html'), '<p>index</p>');
});
after(() => rmSync(dir, { recursive: true, force: true }));

function get(url, { method = 'GET', headers = {} } = {}) {
  return new Promise((ok, fail) => {
    const req = request(url, { method, headers }, (res) => {
      res.resume();
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers }));
    });
    req.on('error', fail);
    req.end();
  });
}

const frameAncestorsOf = (csp) => csp.split('; ').find((d) => d.startsWith('frame-ancestors'));

test('origins to frame the page: http and https origins only, as the header names them', () => {
  const accepted = [
    ['https://school.example', ['https://school.example']],
    ['https://school.example/', ['https://school.example']],
    ['HTTPS://School.Example:443', ['https://school.example']],
    ['http://192.168.1.10:8000', ['http://192.168.1.10:8000']],
    ['http://[::1]:8080', ['http://[::1]:8080']],
    ['https://学校.example', ['https://xn--48s290a.example']],
    ['https://a.example https://b.example:8443', ['https://a.example', 'https://b.example:8443']],
    ['  https://a.example,https://b.example  ', ['https://a.example', 'https://b.example']],
  ];
  for (const [given, want] of accepted) assert.deepEqual(parseFrameAncestors(given), want, given);
  const refused = [
    '', '   ', '*', "'self'", "'none'", 'school.example', 'https://*.school.example', 'ftp://school.example',
    'javascript:alert(1)', 'data:,x', 'https://school.example/lesson', 'https://school.example?x', 'https://school.example#x',
    'https://user:pass@school.example', 'https://a;b', 'https://a.example; script-src *', 'https://a.example\r\nX-Evil: 1',
    'https://a.example\nhttps://b.example;x', 'https:school.example', 'https://school.example/?',
  ];
  for (const given of refused) {
    assert.throws(() => parseFrameAncestors(given), /origin/, JSON.stringify(given));
  }
});

test('framing: closed by default, opened to the named origins on every answer', async () => {
  assert.equal(frameAncestorsOf(SECURITY_HEADERS['Content-Security-Policy']), "frame-ancestors 'self'");
  const origins = ['https://school.example', 'http://127.0.0.2:8000'];
  const open = await serve(dir, 0, '127.0.0.1', { frameAncestors: origins });
  const closed = await serve(dir);
  try {
    const want = contentSecurityPolicy(origins);
    assert.equal(frameAncestorsOf(want), "frame-ancestors 'self' https://school.example http://127.0.0.2:8000");
    // Only frame-ancestors differs from the default policy.
    assert.equal(want.replace(/frame-ancestors[^;]*/, ''), SECURITY_HEADERS['Content-Security-Policy'].replace(/frame-ancestors[^;]*/, ''));
    const first = await get(open.url);
    for (const [path, options, status] of [
      ['', {}, 200], ['missing.js', {}, 404], ['', { method: 'PUT' }, 405], ['', { headers: { 'If-None-Match': first.headers.etag } }, 304],
    ]) {
      const r = await get(new URL(path, open.url), options);
      assert.equal(r.status, status, path);
      assert.equal(r.headers['content-security-policy'], want, `${status}`);
      const d = await get(new URL(path, closed.url), options);
      assert.equal(d.headers['content-security-policy'], SECURITY_HEADERS['Content-Security-Policy'], `${status}, default`);
    }
  } finally {
    await new Promise((ok) => open.server.close(ok));
    await new Promise((ok) => closed.server.close(ok));
  }
});

// Runs serve.mjs with args until it prints its address (or ends); its
// output so far, its exit status if it ended, and a stop.
function run(args) {
  const child = spawn(process.execPath, [SERVE, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  return new Promise((ok, fail) => {
    const timer = setTimeout(() => { child.kill(); fail(new Error(`serve.mjs ${args.join(' ')}: no answer in 10 s`)); }, 10000);
    const done = (status) => { clearTimeout(timer); ok({ out, err, status, stop: () => child.kill() }); };
    child.stdout.on('data', () => { if (/\n[^\n]*\n?$/.test(out) && out.includes('http://')) done(null); });
    child.on('exit', (code) => done(code));
  });
}

test('the command line refuses what is not an origin, before it serves anything', async () => {
  for (const args of [
    ['--frame-ancestors', 'https://a;b'], ['--frame-ancestors'], ['--frame-ancestors=*'], ['--frame-ancestors', ''],
    ['--frame', 'https://a.example'],
  ]) {
    const r = await run([dir, '0', ...args]);
    r.stop();
    assert.equal(r.status, 2, `${args.join(' ')}: ${r.out}${r.err}`);
    assert.equal(r.out, '', args.join(' '));
    assert.match(r.err, /usage: node serve\.mjs/, args.join(' '));
  }
});

test('the command line opens framing to the origins named, in either spelling', async () => {
  for (const args of [['--frame-ancestors', 'https://a.example http://127.0.0.2:8000'], ['--frame-ancestors=https://a.example,http://127.0.0.2:8000']]) {
    const r = await run([dir, '0', ...args]);
    try {
      assert.equal(r.status, null, r.err);
      const url = /http:\/\/127\.0\.0\.1:\d+\//.exec(r.out)?.[0];
      assert.ok(url, r.out);
      const answer = await get(url);
      assert.equal(frameAncestorsOf(answer.headers['content-security-policy']), "frame-ancestors 'self' https://a.example http://127.0.0.2:8000");
    } finally {
      r.stop();
    }
  }
});

// What the person starting the server reads: on every network, an address
// this machine opens and one for each of its own addresses, each answering;
// a server that cannot start says why in one line, with status 1.
test('the command line names the addresses to open, and says in one line why it cannot start', async () => {
  const r = await run([dir, '0', '0.0.0.0']);
  try {
    assert.equal(r.status, null, r.err);
    // Only the first line is waited for: the rest comes with it or soon.
    await new Promise((ok) => setTimeout(ok, 300));
    const urls = [...r.out.matchAll(/http:\/\/[^\s]+\//g)].map((m) => m[0]);
    assert.match(urls[0] ?? '', /^http:\/\/127\.0\.0\.1:\d+\/$/, r.out);
    assert.doesNotMatch(r.out, /0\.0\.0\.0/, 'no address to open that is none');
    for (const url of urls) assert.equal((await get(url)).status, 200, url);
  } finally {
    r.stop();
  }
  const busy = createServer();
  await new Promise((ok) => busy.listen(0, '127.0.0.1', ok));
  try {
    for (const [args, said] of [
      [[dir, String(busy.address().port)], /ポート \d+ はほかのプログラムが使っています/],
      [[dir, '0', '192.0.2.1'], /アドレス 192\.0\.2\.1 はこのコンピューターのものではありません/],
      [[join(dir, 'missing'), '0'], /フォルダーが見つかりません/],
    ]) {
      const failed = await run(args);
      failed.stop();
      assert.equal(failed.status, 1, `${args.join(' ')}: ${failed.out}${failed.err}`);
      assert.match(failed.err, said, args.join(' '));
      assert.equal(failed.err.trim().split('\n').length, 1, `one line: ${failed.err}`);
    }
  } finally {
    await new Promise((ok) => busy.close(ok));
  }
});

test('a page of another origin cannot frame the lesson served without the option', async () => {
  const lesson = await serve(SITE);
  const parent = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><iframe id="f" src="${lesson.url}" width="800" height="600"></iframe>
      <script>document.getElementById('f').addEventListener('load', () => { document.title = 'loaded'; });</script>`);
  });
  await new Promise((ok) => parent.listen(0, '127.0.0.2', ok));
  const browser = await chromium.launch({ executablePath: findChromium(), args: FLAGS });
  try {
    const page = await browser.newPage();
    const refused = [];
    page.on('console', (m) => { if (/frame-ancestors/.test(m.text())) refused.push(m.text()); });
    await page.goto(`http://127.0.0.2:${parent.address().port}/`);
    await page.waitForFunction(() => document.title === 'loaded', null, { timeout: 20000 });
    // The browser put its own error page in the frame; the lesson never ran.
    const frame = page.frames().find((f) => f !== page.mainFrame());
    assert.ok(!frame.url().startsWith(lesson.url) || !(await frame.evaluate(() => Boolean(window.Module)).catch(() => false)),
      `the lesson ran in the frame (${frame.url()})`);
    assert.ok(refused.length > 0, 'the browser said why');
  } finally {
    await browser.close();
    await new Promise((ok) => lesson.server.close(ok));
    await new Promise((ok) => parent.close(ok));
  }
});
