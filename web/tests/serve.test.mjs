// The page's server: the site's files with their types, on the loopback
// address unless told another, nothing from outside the site folder however
// the path is written, the security headers on every answer, and files
// deleted, replaced or overwritten while they are asked for, conditional
// requests, and no descriptor left open by aborted downloads.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, realpathSync, renameSync, rmSync, statSync, symlinkSync, unlinkSync, utimesSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { createHash } from 'node:crypto';
import { SECURITY_HEADERS, contentSecurityPolicy, inlineStyleHashes, leaseSays, scanWriters, serve } from '../serve.mjs';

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

// One GET with these headers, its body as bytes.
const rawGet = (path, headers = {}, serverPort = port) => new Promise((ok, fail) => {
  const req = request({ host: '127.0.0.1', port: serverPort, path, headers }, (res) => {
    const chunks = [];
    res.on('data', (c) => chunks.push(c));
    res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    res.on('error', fail);
  });
  req.on('error', fail);
  req.end();
});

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

// A page that carries its own styles (the teacher's guide) is served with
// exactly those allowed, by hash, as the browser hashes them; every other
// answer keeps the plain policy, and no inline style is allowed at large.
test('a page\'s own <style> blocks are allowed by their hashes, and nothing else', async () => {
  const sha = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
  const first = '\n  body { color: #111; }\n';
  const second = ' h1 { margin: 0 } ';
  const site = join(dir, 'site');
  writeFileSync(join(site, 'guide.html'), `<!doctype html><style>${first.replace(/\n/g, '\r\n')}</style>` +
    `<STYLE media="print">${second}</STYLE ><style>${first}</style><p>guide</p>`);
  writeFileSync(join(site, 'styles.js'), `// <style>${second}</style>`);
  assert.deepEqual(inlineStyleHashes('<p>no styles</p>'), []);
  const styleSrc = (csp) => csp.split('; ').find((d) => d.startsWith('style-src'));
  const guide = await get('/guide.html');
  assert.equal(guide.status, 200);
  assert.equal(styleSrc(guide.headers['content-security-policy']), `style-src 'self' ${sha(first)} ${sha(second)}`);
  assert.equal(guide.headers['content-security-policy'].replace(/style-src[^;]*/, ''),
    SECURITY_HEADERS['Content-Security-Policy'].replace(/style-src[^;]*/, ''));
  for (const path of ['/styles.js', '/', '/missing.html']) {
    assert.equal((await get(path)).headers['content-security-policy'], SECURITY_HEADERS['Content-Security-Policy'], path);
  }
  // Opened to framing, the page keeps both its styles and the origins.
  const policy = contentSecurityPolicy(['https://school.example'], ['abc=']);
  assert.match(policy, /style-src 'self' 'sha256-abc='(;|$)/);
  assert.match(policy, /frame-ancestors 'self' https:\/\/school\.example(;|$)/);
  unlinkSync(join(site, 'guide.html'));
  unlinkSync(join(site, 'styles.js'));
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

// The server in a process of its own, as serve.sh starts it; listening is
// its port. Node closes a forgotten descriptor when it collects its handle,
// and says so on stderr: that too is a file left open by a download.
function startServer(site) {
  const child = spawn(process.execPath, [new URL('../serve.mjs', import.meta.url).pathname, site, '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let said = '';
  child.stderr.on('data', (d) => { said += d; });
  const listening = new Promise((ok, fail) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) ok(Number(m[1]));
    });
    child.once('exit', (code) => fail(new Error(`the server ended (${code})`)));
  });
  return { child, listening, warnings: () => said };
}

test('hundreds of aborted downloads leave no file and no connection open', { timeout: 120000 }, async () => {
  const site = join(dir, 'abort-site');
  mkdirSync(site, { recursive: true });
  // Larger than the sockets' buffers, so every download is cut in the middle.
  writeFileSync(join(site, 'lesson.wasm'), Buffer.alloc(8 << 20, 1));
  const { child, listening, warnings } = startServer(site);
  try {
    const other = await listening;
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
    assert.doesNotMatch(warnings(), /file descriptor|FileHandle/);
  } finally {
    child.kill();
  }
});

// A whole answer read from a raw socket until the server closes it.
function rawExchange(bytes, serverPort = port) {
  return new Promise((ok, fail) => {
    const chunks = [];
    const s = connect(serverPort, '127.0.0.1');
    s.on('data', (c) => chunks.push(c));
    s.on('error', fail);
    s.on('close', () => ok({ text: Buffer.concat(chunks).toString('latin1') }));
    s.write(bytes);
    s.setTimeout(20000, () => fail(new Error('no answer within 20 s')));
  });
}

test('a request whose head cannot be read is answered, not dropped: 431 for headers too large, 400 for a malformed one', async () => {
  const big = (n) => `GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ${'a'.repeat(n)}\r\n\r\n`;
  for (const [what, bytes, status] of [
    ['17 KB of headers', big(17 * 1024), 431],
    ['1 MB of headers', big(1 << 20), 431],
    ['a header line of no shape', 'GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n', 400],
    ['no request line', 'HELLO\r\n\r\n', 400],
  ]) {
    const { text } = await rawExchange(bytes);
    assert.match(text, new RegExp(`^HTTP/1\\.1 ${status} `), what);
    assert.match(text, /\r\nConnection: close\r\n/i, what);
    assert.match(text, /\r\nX-Content-Type-Options: nosniff\r\n/i, what);
    const [, body] = text.split('\r\n\r\n');
    assert.ok(body.length > 0, `${what}: a word of why`);
  }
  // Headers within the bound are served as ever.
  const { text } = await rawExchange(big(15 * 1024));
  assert.match(text, /^HTTP\/1\.1 200 /);
  assert.ok(text.endsWith('<p>index</p>'), text.slice(-40));
});

test('a cached copy is never served for a changed file: same size and dates restored (cp -p), renamed over, deleted', async () => {
  const file = join(dir, 'site', 'kept.js');
  const other = join(dir, 'site', 'kept.next');
  const when = new Date(Date.now() - 3600e3);
  writeFileSync(file, 'first');
  utimesSync(file, when, when);
  const first = await get('/kept.js');
  assert.deepEqual([first.status, first.body], [200, 'first']);
  assert.equal((await get('/kept.js')).body, 'first');
  // Same length, and the old times put back, as cp -p or rsync -t leave it.
  writeFileSync(file, 'again');
  utimesSync(file, when, when);
  const again = await get('/kept.js');
  assert.deepEqual([again.status, again.body], [200, 'again']);
  assert.equal(again.headers['last-modified'], first.headers['last-modified']);
  assert.notEqual(again.headers.etag, first.headers.etag);
  // A new file renamed over it, again with the same length and times.
  writeFileSync(other, 'third');
  utimesSync(other, when, when);
  renameSync(other, file);
  assert.equal((await get('/kept.js')).body, 'third');
  unlinkSync(file);
  assert.equal((await get('/kept.js')).status, 404);
});

test('an If-Modified-Since later than now is ignored, and a file dated ahead is never dated after the answer', async () => {
  const file = join(dir, 'site', 'dated.js');
  writeFileSync(file, 'dated');
  const { headers } = await get('/dated.js');
  const ask = async (since) => {
    const r = await rawGet('/dated.js', { 'If-Modified-Since': since });
    return { ...r, body: r.body.toString() };
  };
  for (const [since, status] of [
    [headers['last-modified'], 304],
    [new Date(Date.now() + 3600e3).toUTCString(), 200],
    [new Date(Date.now() + 365 * 86400e3).toUTCString(), 200],
  ]) {
    const r = await ask(since);
    assert.deepEqual([r.status, r.body], [status, status === 200 ? 'dated' : ''], since);
  }
  // Copied from a machine whose clock ran a day ahead.
  const ahead = new Date(Date.now() + 86400e3);
  utimesSync(file, ahead, ahead);
  const sent = Date.now();
  const r = await ask(new Date(sent - 1000).toUTCString());
  assert.deepEqual([r.status, r.body], [200, 'dated']);
  assert.ok(Date.parse(r.headers['last-modified']) <= Date.parse(r.headers.date), r.headers['last-modified']);
  // Its own date given back is no proof the client has it: it is sent.
  assert.equal((await ask(r.headers['last-modified'])).status, 200);
});

// A copy into the file in place, in another process: opened as cp does it
// (mode 'w': truncated) or as a tool that writes over the old bytes does
// ('r+': read and write, nothing cut), its first part written, a pause (a
// slow disk, a copy from a USB stick or a network share), then the rest. It
// says on its stdout, with the time, when it paused and when it went on.
const SLOW_COPY = `
const fs = require('node:fs');
const [file, mode, firstPart, pauseMs] = process.argv.slice(1);
const data = fs.readFileSync(0);
const fd = fs.openSync(file, mode);
fs.writeSync(fd, data, 0, Number(firstPart));
console.log('paused ' + Date.now());
setTimeout(() => {
  console.log('resumed ' + Date.now());
  fs.writeSync(fd, data, Number(firstPart));
  fs.closeSync(fd);
  console.log('done');
}, Number(pauseMs));
`;

function slowCopy(file, mode, data, firstPart, pauseMs) {
  const child = spawn(process.execPath, ['-e', SLOW_COPY, file, mode, String(firstPart), String(pauseMs)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  child.stdin.end(data);
  const said = {};
  let out = '';
  const done = new Promise((ok, fail) => {
    child.stdout.on('data', (d) => {
      out += d;
      for (const m of out.matchAll(/^(paused|resumed) (\d+)$/gm)) said[m[1]] = Number(m[2]);
      if (/^done$/m.test(out)) said.done = true;
    });
    child.once('exit', (code) => (code === 0 ? ok() : fail(new Error(`the copy ended with ${code}`))));
  });
  return { said, done };
}

test('a file rewritten in place by a copy that pauses mid-file (100 ms, 1 s) is never answered short or mixed', { timeout: 120000 }, async () => {
  const file = join(dir, 'site', 'slow.js');
  // The size of the page's script, in two versions of one byte each.
  const SIZE = 18794;
  const old = Buffer.alloc(SIZE, 'o');
  const fresh = Buffer.alloc(SIZE, 'n');
  for (const [mode, pauseMs] of [['w', 100], ['w', 1000], ['r+', 100]]) {
    // A round proves something only when a request went out during the
    // pause; on a loaded machine the first may come too late, so a few.
    let inPause = 0;
    for (let round = 0; round < 5 && inPause === 0; round++) {
      writeFileSync(file, old);
      assert.deepEqual((await rawGet('/slow.js')).body, old);
      const { said, done } = slowCopy(file, mode, fresh, 9000, pauseMs);
      const until = Date.now() + 30000;
      while (said.paused === undefined) {
        assert.ok(Date.now() < until, 'the copy never paused');
        await new Promise((r) => setTimeout(r, 1));
      }
      const answers = [];
      while (!said.done) {
        assert.ok(Date.now() < until, 'the copy never ended');
        const sent = Date.now();
        answers.push({ sent, ...(await rawGet('/slow.js')) });
      }
      await done;
      for (const { sent, status, headers, body } of answers) {
        if (sent >= said.paused && sent < said.resumed) inPause++;
        const at = `mode ${mode}, pause ${pauseMs} ms, asked ${sent - said.paused} ms into it`;
        assert.ok(status === 200 || status === 503, `${at}: status ${status}`);
        if (status === 503) {
          assert.equal(headers['retry-after'], '1', at);
          continue;
        }
        assert.equal(body.length, SIZE, `${at}: ${body.length} of ${SIZE} bytes`);
        assert.ok(body.equals(old) || body.equals(fresh), `${at}: a mix of two versions`);
      }
      const after = await rawGet('/slow.js');
      assert.equal(after.status, 200);
      assert.ok(after.body.equals(fresh), `mode ${mode}, pause ${pauseMs} ms: the new version once the copy ended`);
    }
    assert.ok(inPause > 0, `mode ${mode}, pause ${pauseMs} ms: no request went out during it`);
  }
});

// Clients that ask for path on port and, once the answer has begun, read no
// more of it, as tablets on a slow classroom network do; each resolves with
// the status it got, and the socket is left open.
function slowDownloads(n, path, serverPort = port) {
  return Array.from({ length: n }, () => {
    const socket = connect(serverPort, '127.0.0.1');
    const status = new Promise((ok, fail) => {
      socket.once('data', (d) => {
        socket.pause();
        ok({ socket, status: Number(/^HTTP\/1\.1 (\d+)/.exec(d.toString('latin1'))?.[1]), head: d.toString('latin1') });
      });
      socket.once('error', fail);
      socket.once('close', () => fail(new Error('closed with no answer')));
    });
    socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
    return status;
  });
}

const residentKB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

test('many slow downloads of one file share one copy of it', { timeout: 120000 }, async () => {
  const site = join(dir, 'shared-site');
  mkdirSync(site, { recursive: true });
  const SIZE = 8 << 20;
  const CLIENTS = 64;
  writeFileSync(join(site, 'lesson.wasm'), Buffer.alloc(SIZE, 3));
  const { child, listening } = startServer(site);
  const held = [];
  try {
    const other = await listening;
    const [first] = await Promise.all(slowDownloads(1, '/lesson.wasm', other));
    first.socket.destroy();
    const rest = residentKB(child.pid);
    for (const d of await Promise.all(slowDownloads(CLIENTS, '/lesson.wasm', other))) {
      held.push(d.socket);
      assert.equal(d.status, 200);
    }
    // A copy each would be CLIENTS × 8 MB, less what the sockets' buffers
    // took; one shared copy is one more file at most, and the connections'
    // own small state.
    const grown = (residentKB(child.pid) - rest) / 1024;
    console.log(`server's memory: ${(rest / 1024).toFixed(1)} MB at rest, ${grown.toFixed(1)} MB more with ${CLIENTS} slow downloads of 8 MB`);
    assert.ok(grown < 64, `${grown.toFixed(1)} MB more with ${CLIENTS} slow downloads of one 8 MB file`);
  } finally {
    for (const s of held) s.destroy();
    child.kill();
  }
});

test('connections past the bound are refused with a 503 that says so, and served again once others close', async () => {
  const { server: capped } = await serve(join(dir, 'site'), 0, '127.0.0.1', { maxConnections: 3 });
  const cappedPort = capped.address().port;
  const held = [];
  try {
    writeFileSync(join(dir, 'site', 'large.wasm'), Buffer.alloc(8 << 20, 5));
    for (const d of await Promise.all(slowDownloads(3, '/large.wasm', cappedPort))) {
      held.push(d.socket);
      assert.equal(d.status, 200);
    }
    const refused = await rawGet('/index.html', {}, cappedPort);
    assert.equal(refused.status, 503);
    assert.match(refused.body.toString(), /too many connections/);
    assert.ok(Number(refused.headers['retry-after']) > 0, `Retry-After: ${refused.headers['retry-after']}`);
    assert.equal(refused.headers.connection, 'close');
    held.pop().destroy();
    // The freed place is seen once the server has noticed the close.
    const until = Date.now() + 10000;
    let again;
    do {
      assert.ok(Date.now() < until, 'never served again after a connection closed');
      again = await rawExchange('GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n', cappedPort);
    } while (/^HTTP\/1\.1 503 /.test(again.text));
    assert.match(again.text, /^HTTP\/1\.1 200 /);
    assert.ok(again.text.endsWith('<p>index</p>'));
  } finally {
    for (const s of held) s.destroy();
    await new Promise((ok) => capped.close(ok));
  }
});

test('a folder served through a link is switched to a new release by replacing the link, with no restart', async () => {
  const releases = join(dir, 'releases');
  for (const n of [1, 2]) {
    mkdirSync(join(releases, `site-${n}`), { recursive: true });
    writeFileSync(join(releases, `site-${n}`, 'index.html'), `release ${n}`);
  }
  writeFileSync(join(releases, 'site-1', 'only-1.js'), 'one');
  const current = join(releases, 'current');
  symlinkSync('site-1', current);
  const { server: linked } = await serve(current);
  const at = async (path) => {
    const { status, body } = await rawGet(path, {}, linked.address().port);
    return [status, body.toString()];
  };
  try {
    assert.deepEqual(await at('/'), [200, 'release 1']);
    assert.deepEqual(await at('/only-1.js'), [200, 'one']);
    // As the README says: a new link beside it, renamed over it.
    symlinkSync('site-2', join(releases, 'current.next'));
    renameSync(join(releases, 'current.next'), current);
    assert.deepEqual(await at('/'), [200, 'release 2']);
    assert.equal((await at('/only-1.js'))[0], 404);
    assert.equal((await at('/../site-1/only-1.js'))[0], 404);
    assert.equal((await at('/%2e%2e/site-1/only-1.js'))[0], 404);
    // The link gone: nothing, and the server lives on.
    unlinkSync(current);
    assert.equal((await at('/'))[0], 404);
    symlinkSync('site-1', current);
    assert.deepEqual(await at('/'), [200, 'release 1']);
  } finally {
    await new Promise((ok) => linked.close(ok));
  }
});

// Another process holding the file open in this mode until told to end.
async function holder(file, mode) {
  const child = spawn(process.execPath, ['-e', `
    require('node:fs').openSync(process.argv[1], process.argv[2]);
    console.log('open');
    process.stdin.resume();
    process.stdin.on('end', () => process.exit());
  `, file, mode], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((ok, fail) => {
    child.stdout.on('data', (d) => { if (/open/.test(d)) ok(); });
    child.once('exit', (code) => fail(new Error(`the holder ended (${code})`)));
  });
  return { end: () => new Promise((ok) => { child.once('exit', ok); child.stdin.end(); }) };
}

test('a writer is seen, whatever its mode, by the kernel\'s lease and by the /proc scan; a reader is not', async () => {
  const file = realpathSync(join(dir, 'site')) + '/held.js';
  writeFileSync(file, 'held');
  const ino = String(statSync(file, { bigint: true }).ino);
  const seen = async () => {
    const lease = await leaseSays(file);
    assert.match(lease, new RegExp(`^(held|free) ${ino}$`), 'the kernel gives a lease here');
    return { lease: lease.startsWith('held'), scan: (await scanWriters(new Set([file]))).has(ino) };
  };
  assert.deepEqual(await seen(), { lease: false, scan: false }, 'no one has it open');
  for (const [mode, writes] of [['r', false], ['w', true], ['r+', true], ['a', true]]) {
    const other = await holder(file, mode);
    try {
      assert.deepEqual(await seen(), { lease: writes, scan: writes }, `open as '${mode}'`);
    } finally {
      await other.end();
    }
    assert.deepEqual(await seen(), { lease: false, scan: false }, `after '${mode}' closed it`);
  }
  assert.equal(await leaseSays(join(dir, 'no such file')), 'unknown');
});
