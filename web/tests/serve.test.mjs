// The page's server: the site's files with their types, on the loopback
// address only, and nothing from outside the site folder however the path
// is written.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { serve } from '../serve.mjs';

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
function get(path, method = 'GET') {
  return new Promise((ok, fail) => {
    const req = request({ host: '127.0.0.1', port, path, method }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => ok({ status: res.statusCode, type: res.headers['content-type'], body: Buffer.concat(chunks).toString() }));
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
