// The page's server: the site's files with their types, on the loopback
// address unless told another, nothing from outside the site folder however
// the path is written, the security headers on every answer, and files
// deleted, replaced or overwritten while they are asked for, conditional
// requests, and no descriptor left open by aborted downloads.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, renameSync, rmSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { SECURITY_HEADERS, serve } from '../serve.mjs';

let dir;
let server;
let port;
before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'lesson-serve-'));
  const site = join(dir, 'site');
  mkdirSync(join(site, 'sub'), { recursive: true });
  writeFileSync(join(site, 'index.html'), '<p>index</p>');
  writeFileSync(join(site, 'lesson.wasm'), Buffer.from([0, 97, 115, 109]));
  writeFileSync(join(site, 'sub', 'index.html'), 'sub index');
  writeFileSync(join(dir, 'secret.txt'), 'SECRET');
  writeFileSync(join(dir, 'site-other.txt'), 'SECRET');
  symlinkSync(join(dir, 'secret.txt'), join(site, 'link.txt'));
  ({ server } = await serve(site));
  port = server.address().port;
});
after(async () => {
  await new Promise((ok) => server?.close(ok));
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// One request with the path sent exactly as written.
function get(path, method = 'GET', agent = undefined) {
  return new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, path, method, agent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => ok({
        status: res.statusCode,
        type: res.headers['content-type'],
        headers: res.headers,
        body: Buffer.concat(chunks).toString(),
      }));
      res.on('error', fail);
    });
    req.on('error', fail);
    req.end();
  });
}

test('listens on 127.0.0.1 only', () => {
  assert.equal(server.address().address, '127.0.0.1');
});

test('serves the site\'s files with their types', async () => {
  for (const [path, status, type, body] of [
    ['/', 200, 'text/html; charset=utf-8', '<p>index</p>'],
    ['/index.html', 200, 'text/html; charset=utf-8', '<p>index</p>'],
    ['/index.html?v=2', 200, 'text/html; charset=utf-8', '<p>index</p>'],
    ['/sub/', 200, 'text/html; charset=utf-8', 'sub index'],
    ['/lesson.wasm', 200, 'application/wasm', '\0asm'],
    ['/missing.js', 404, undefined, 'not found'],
    ['/sub', 404, undefined, 'not found'],
  ]) {
    const r = await get(path);
    assert.equal(r.status, status, path);
    if (type) assert.equal(r.type, type, path);
    assert.equal(r.body, body, path);
  }
  const head = await get('/index.html', 'HEAD');
  assert.deepEqual([head.status, head.body], [200, '']);
  assert.equal((await get('/index.html', 'POST')).status, 405);
});

test('nothing outside the site folder is served', async () => {
  for (const path of [
    '/../secret.txt',
    '/sub/../../secret.txt',
    '/%2e%2e/secret.txt',
    '/%2E%2E%2Fsecret.txt',
    '/sub/%2e%2e%2f%2e%2e%2fsecret.txt',
    '/..%5csecret.txt',
    '/%2e%2e%5csecret.txt',
    '/../site-other.txt',
    '/%2e%2e/site-other.txt',
    '/link.txt',
    '/secret.txt%00.html',
    '/%E0%A4%A',
    '//../secret.txt',
  ]) {
    const r = await get(path);
    assert.equal(r.status, 404, path);
    assert.doesNotMatch(r.body, /SECRET/, path);
  }
});

test('every answer carries the security headers', async () => {
  const csp = SECURITY_HEADERS['Content-Security-Policy'];
  assert.match(csp, /script-src 'self' 'wasm-unsafe-eval'/);
  assert.match(csp, /frame-ancestors 'self'/);
  assert.doesNotMatch(csp, /'unsafe-inline'|'unsafe-eval'|\*/);
  for (const [path, method] of [['/', 'GET'], ['/lesson.wasm', 'HEAD'], ['/missing.js', 'GET'], ['/', 'PUT']]) {
    const r = await get(path, method);
    assert.equal(r.headers['content-security-policy'], csp, `${method} ${path}`);
    assert.equal(r.headers['referrer-policy'], 'no-referrer', `${method} ${path}`);
    assert.equal(r.headers['x-content-type-options'], 'nosniff', `${method} ${path}`);
  }
});

test('files deleted and written again during many parallel requests: whole answers or 404, and the server lives on', async () => {
  const file = join(dir, 'site', 'churn.js');
  const next = join(dir, 'site', 'churn.next');
  const body = (n) => `/* version ${n} */ ${'x'.repeat(20000 + n)}`;
  writeFileSync(file, body(0));
  let stop = false;
  let versions = 0;
  // Deleting, writing anew and renaming over it, as fast as the loop runs.
  const churn = (async () => {
    while (!stop) {
      versions++;
      if (versions % 3 === 0) {
        writeFileSync(next, body(versions));
        renameSync(next, file);
      } else {
        try { unlinkSync(file); } catch { /* already gone */ }
        await new Promise((r) => setImmediate(r));
        writeFileSync(file, body(versions));
      }
      await new Promise((r) => setImmediate(r));
    }
  })();
  const seen = { 200: 0, 404: 0 };
  try {
    for (let round = 0; round < 10; round++) {
      const answers = await Promise.all(Array.from({ length: 50 }, () => get('/churn.js')));
      for (const a of answers) {
        assert.ok(a.status === 200 || a.status === 404, `status ${a.status}`);
        seen[a.status]++;
        if (a.status === 200) {
          const n = Number(/version (\d+)/.exec(a.body)?.[1]);
          assert.equal(a.body, body(n), 'a whole file of one version');
        }
      }
    }
  } finally {
    stop = true;
    await churn;
  }
  assert.ok(versions > 20, `the file changed ${versions} times`);
  assert.ok(seen[200] > 0, `answers: ${JSON.stringify(seen)}`);
  const r = await get('/index.html');
  assert.deepEqual([r.status, r.body], [200, '<p>index</p>']);
});

test('another address only when asked, and then only there', async () => {
  const site = join(dir, 'site');
  // While the server holds its port on 127.0.0.2, the same port on
  // 127.0.0.1 is free to take: the server listens there and nowhere else. A
  // connection to 127.0.0.1 would not prove it, since another program may
  // hold that port number there; such a port is passed over for a new one.
  let proved = false;
  for (let attempt = 0; attempt < 5 && !proved; attempt++) {
    const { server: other } = await serve(site, 0, '127.0.0.2');
    try {
      const { address, port: otherPort } = other.address();
      assert.equal(address, '127.0.0.2');
      const probe = createServer();
      const taken = await new Promise((ok, fail) => {
        probe.once('error', (e) => (e.code === 'EADDRINUSE' ? ok(false) : fail(e)));
        probe.listen(otherPort, '127.0.0.1', () => ok(true));
      });
      if (taken) {
        await new Promise((ok) => probe.close(ok));
        proved = true;
      }
    } finally {
      await new Promise((ok) => other.close(ok));
    }
  }
  assert.ok(proved, 'the port on 127.0.0.1 was in use on every try');
});

test('conditional requests: an unchanged file is a 304 by its ETag or its date, a changed one a 200', async () => {
  const file = join(dir, 'site', 'cached.js');
  writeFileSync(file, 'one');
  const first = await get('/cached.js');
  const tag = first.headers.etag;
  const date = first.headers['last-modified'];
  assert.match(tag, /^"[\w-]+"$/);
  assert.ok(Number.isFinite(Date.parse(date)), `Last-Modified: ${date}`);
  const ask = (headers, path = '/cached.js') => new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, path, headers }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on('error', fail);
    req.end();
  });
  for (const [headers, status] of [
    [{ 'If-None-Match': tag }, 304],
    [{ 'If-None-Match': `"other", W/${tag}` }, 304],
    [{ 'If-None-Match': '*' }, 304],
    [{ 'If-None-Match': '"other"' }, 200],
    [{ 'If-Modified-Since': date }, 304],
    [{ 'If-Modified-Since': new Date(Date.parse(date) - 60000).toUTCString() }, 200],
    // The tag decides when both are sent.
    [{ 'If-None-Match': '"other"', 'If-Modified-Since': date }, 200],
    [{ 'If-Modified-Since': 'not a date' }, 200],
  ]) {
    const r = await ask(headers);
    assert.equal(r.status, status, JSON.stringify(headers));
    assert.equal(r.body, status === 200 ? 'one' : '', JSON.stringify(headers));
    assert.equal(r.headers.etag, tag, JSON.stringify(headers));
  }
  // The same length written again: a new tag, and the old one gets the file.
  writeFileSync(file, 'two');
  const changed = await ask({ 'If-None-Match': tag });
  assert.deepEqual([changed.status, changed.body], [200, 'two']);
  assert.notEqual(changed.headers.etag, tag);
  assert.equal((await ask({ 'If-None-Match': changed.headers.etag })).status, 304);
});

test('a file overwritten in place while it is downloaded: every 200 is one whole version', async () => {
  const file = join(dir, 'site', 'big.wasm');
  const SIZE = 1 << 20;
  const version = (n) => Buffer.alloc(SIZE, 65 + (n % 26));
  writeFileSync(file, version(0));
  let stop = false;
  let writes = 0;
  // As cp over a served file does: truncate, then write, into the same file.
  const writer = (async () => {
    while (!stop) {
      writeFileSync(file, version(++writes));
      await new Promise((r) => setTimeout(r, writes % 4 === 0 ? 40 : 1));
    }
  })();
  const raw = (path) => new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, path }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => ok({ status: res.statusCode, body: Buffer.concat(chunks) }));
      res.on('error', fail);
    });
    req.on('error', fail);
    req.end();
  });
  const seen = {};
  try {
    for (let round = 0; round < 12; round++) {
      for (const a of await Promise.all(Array.from({ length: 12 }, () => raw('/big.wasm')))) {
        seen[a.status] = (seen[a.status] ?? 0) + 1;
        assert.ok(a.status === 200 || a.status === 503, `status ${a.status}`);
        if (a.status !== 200) continue;
        assert.equal(a.body.length, SIZE, 'the whole length');
        const mixed = a.body.findIndex((b) => b !== a.body[0]);
        assert.equal(mixed, -1, `bytes of two versions: ${a.body[0]} then ${a.body[mixed]} at ${mixed}`);
      }
    }
  } finally {
    stop = true;
    await writer;
  }
  assert.ok(writes > 20, `the file was written ${writes} times`);
  assert.ok(seen[200] > 0, `answers: ${JSON.stringify(seen)}`);
});

// Open descriptors of process pid.
const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

test('hundreds of aborted downloads leave no file and no connection open', { timeout: 120000 }, async () => {
  const site = join(dir, 'abort-site');
  mkdirSync(site, { recursive: true });
  // Larger than the sockets' buffers, so every download is cut in the middle.
  writeFileSync(join(site, 'lesson.wasm'), Buffer.alloc(8 << 20, 1));
  const child = spawn(process.execPath, [new URL('../serve.mjs', import.meta.url).pathname, site, '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  // Node closes a forgotten descriptor when it collects its handle, and says
  // so: that too is a file left open by a download.
  let warnings = '';
  child.stderr.on('data', (d) => { warnings += d; });
  try {
    const url = await new Promise((ok, fail) => {
      let out = '';
      child.stdout.on('data', (d) => {
        out += d;
        const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
        if (m) ok(Number(m[1]));
      });
      child.once('exit', (code) => fail(new Error(`the server ended (${code})`)));
    });
    const other = url;
    const aborted = () => new Promise((ok) => {
      const req = request({ host: '127.0.0.1', port: other, path: '/lesson.wasm' }, (res) => {
        res.once('data', () => req.destroy());
        res.once('error', () => {});
      });
      req.on('error', () => {});
      req.on('close', ok);
      req.end();
    });
    const whole = () => new Promise((ok, fail) => {
      const req = request({ host: '127.0.0.1', port: other, path: '/lesson.wasm' }, (res) => {
        let n = 0;
        res.on('data', (c) => { n += c.length; });
        res.on('end', () => ok([res.statusCode, n]));
      });
      req.on('error', fail);
      req.end();
    });
    // Once up, and one whole download: what the server holds at rest.
    assert.deepEqual(await whole(), [200, 8 << 20]);
    const rest = descriptors(child.pid);
    for (let round = 0; round < 10; round++) await Promise.all(Array.from({ length: 30 }, aborted));
    // Closing takes the server a moment: wait for it, with a deadline.
    const until = Date.now() + 20000;
    let now = descriptors(child.pid);
    while (now > rest && Date.now() < until) {
      await new Promise((r) => setTimeout(r, 50));
      now = descriptors(child.pid);
    }
    console.log(`server's open files: ${rest} at rest, ${now} after 300 aborted downloads`);
    assert.ok(now <= rest, `open files: ${rest} before, ${now} after 300 aborted downloads`);
    assert.deepEqual(await whole(), [200, 8 << 20], 'the server still serves');
    assert.doesNotMatch(warnings, /file descriptor|FileHandle/);
  } finally {
    child.kill();
  }
});
