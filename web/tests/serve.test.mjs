// The page's server: the site's files with their types, on the loopback
// address unless told another, nothing from outside the site folder however
// the path is written, the security headers on every answer, and files
// deleted or replaced while they are asked for.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, renameSync, rmSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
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
  const { server: other } = await serve(site, 0, '127.0.0.2');
  try {
    const { address, port: otherPort } = other.address();
    assert.equal(address, '127.0.0.2');
    await assert.rejects(new Promise((ok, fail) => {
      const req = request({ host: '127.0.0.1', port: otherPort, path: '/' }, ok);
      req.on('error', fail);
      req.end();
    }), /ECONNREFUSED/);
  } finally {
    await new Promise((ok) => other.close(ok));
  }
});
