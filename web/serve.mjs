// A small static file server for the built page. It serves the files inside
// the site folder and nothing else: no listings, no path that leads out of
// the folder, no link that points out of it. It listens on 127.0.0.1 unless
// told another address. Every answer about a file is sent from one copy of
// it, read whole from one opened descriptor that is closed before the answer
// goes out, and taken only when the file did not change while it was read:
// a file replaced, deleted or overwritten in place meanwhile gives a whole
// old file, a whole new one, a 404 or a 503, never a mix, and no download
// however it ends keeps a file open. Answers carry an ETag and Last-Modified
// and a client's unchanged copy gets a 304.
// node serve.mjs <folder> [port] [address]   (port 0: a free one; none: 8000)
import { realpathSync } from 'node:fs';
import { open, realpath } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { ServerResponse, createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

// Scripts, WebAssembly, styles, images and the manifest only from the site
// itself; no plug-ins; framed only by pages of the same site and of the
// origins named.
export function contentSecurityPolicy(frameAncestors = []) {
  return [
    "default-src 'self'",
    "script-src 'self' 'wasm-unsafe-eval'",
    "style-src 'self'",
    "img-src 'self' data:",
    "connect-src 'self'",
    "worker-src 'self'",
    "manifest-src 'self'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    ["frame-ancestors 'self'", ...frameAncestors].join(' '),
  ].join('; ');
}

export const SECURITY_HEADERS = {
  'Content-Security-Policy': contentSecurityPolicy(),
  'Referrer-Policy': 'no-referrer',
  'X-Content-Type-Options': 'nosniff',
};

// The origins of --frame-ancestors, as the header will name them: each an
// http or https origin (scheme, host, optional port; no path, no
// wildcard; a closing "/" is dropped), since they go into a header. Throws on anything
// else, saying which.
export function parseFrameAncestors(text) {
  const origins = String(text).split(/[\s,]+/).filter(Boolean);
  if (origins.length === 0) throw new Error('--frame-ancestors needs at least one origin, such as https://school.example');
  return origins.map((given) => {
    let url = null;
    try {
      url = new URL(given);
    } catch {
      // refused below
    }
    const host = url?.hostname ?? '';
    const plainHost = /^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$/.test(host) ||
      /^\[[0-9a-f:.]+\]$/.test(host);
    if (!url || !['http:', 'https:'].includes(url.protocol) || !plainHost || url.username || url.password ||
        url.pathname !== '/' || url.search || url.hash || /[?#]$/.test(given) || !given.includes('//')) {
      throw new Error(`not an http or https origin: ${given} (write it as https://school.example or http://192.168.1.10:8000)`);
    }
    return url.origin;
  });
}

function plain(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', ...SECURITY_HEADERS });
  res.end(text);
}

const inside = (root, file) => file === root || file.startsWith(root + sep);

// The path a request names inside root, before links are followed, or null
// when it names none there.
function namedIn(root, urlPath) {
  let path;
  try {
    path = decodeURIComponent(new URL(urlPath, 'http://localhost').pathname);
  } catch {
    return null;  // malformed escapes
  }
  if (path.includes('\0') || path.includes('\\')) return null;
  const named = resolve(join(root, path.endsWith('/') ? `${path}index.html` : path));
  return inside(root, named) ? named : null;
}

// Errors that mean "there is no such file here" rather than a fault.
const ABSENT = new Set(['ENOENT', 'ENOTDIR', 'EISDIR', 'ELOOP', 'ENAMETOOLONG', 'EACCES', 'EPERM']);

// The largest file served: every answer is sent from a copy in memory.
const MAX_FILE = 64 * 1024 * 1024;
// A file changed this recently may still be being written (cp truncates,
// then writes it piece by piece): it is read once it has been left alone
// this long.
const SETTLE_MS = 20;
const TRIES = 5;

const sameFile = (a, b) => a.ino === b.ino && a.size === b.size && a.mtimeMs === b.mtimeMs && a.ctimeMs === b.ctimeMs;
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The whole of the opened file as it was at one moment, with its stat: read
// when it has not changed for SETTLE_MS and taken only if it did not change
// while it was read. Null when it never held still for that long.
async function snapshot(handle) {
  for (let i = 0; i < TRIES; i++) {
    const before = await handle.stat();
    if (!before.isFile()) return { stat: before, data: null };
    if (before.size > MAX_FILE) throw Object.assign(new Error('file too large'), { code: 'EFBIG' });
    const age = Date.now() - Math.max(before.mtimeMs, before.ctimeMs);
    if (age < SETTLE_MS) {
      await pause(SETTLE_MS - Math.max(age, 0));
      continue;
    }
    // One byte more than the size says, so a file that grew is seen.
    const data = Buffer.allocUnsafe(before.size + 1);
    let got = 0;
    for (;;) {
      const { bytesRead } = await handle.read(data, got, data.length - got, got);
      if (bytesRead === 0) break;
      got += bytesRead;
      if (got === data.length) break;
    }
    const after = await handle.stat();
    if (got === before.size && sameFile(before, after)) return { stat: before, data: data.subarray(0, got) };
    await pause(SETTLE_MS);
  }
  return null;
}

// A strong validator from the bytes themselves: the same file rebuilt
// byte for byte keeps its tag.
const tagOf = (data) => `"${createHash('sha256').update(data).digest('base64url').slice(0, 27)}"`;

// Whether the client's copy, named by If-None-Match or dated by
// If-Modified-Since, is the one it would get.
function fresh(req, tag, modified) {
  const match = req.headers['if-none-match'];
  if (match !== undefined) {
    return match.split(',').map((t) => t.trim().replace(/^W\//, '')).some((t) => t === '*' || t === tag);
  }
  const since = Date.parse(req.headers['if-modified-since'] ?? '');
  return Number.isFinite(since) && Math.floor(modified / 1000) * 1000 <= since;
}

async function answer(root, req, res) {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.setHeader('Allow', 'GET, HEAD');
    plain(res, 405, 'method not allowed');
    return;
  }
  const named = namedIn(root, req.url ?? '/');
  if (named === null) {
    plain(res, 404, 'not found');
    return;
  }
  let handle;
  let file;
  try {
    const real = await realpath(named);
    if (!inside(root, real)) {
      plain(res, 404, 'not found');
      return;
    }
    handle = await open(real, 'r');
    file = await snapshot(handle);
    // The copy is taken: the descriptor is closed before a byte is sent, so
    // no client, however it ends, keeps a file open.
    await handle.close();
    handle = null;
    if (file === null) {
      res.setHeader('Retry-After', '1');
      plain(res, 503, 'the file is being written; try again');
      return;
    }
    if (file.data === null) {
      plain(res, 404, 'not found');
      return;
    }
    const tag = tagOf(file.data);
    const modified = file.stat.mtimeMs;
    const headers = {
      'Content-Type': TYPES[extname(real)] ?? 'application/octet-stream',
      ETag: tag,
      'Last-Modified': new Date(modified).toUTCString(),
      // Asked again each time, answered with 304 while it is unchanged: a
      // rebuilt lesson must never meet a cached old half.
      'Cache-Control': 'no-cache',
      ...SECURITY_HEADERS,
    };
    if (fresh(req, tag, modified)) {
      res.writeHead(304, headers);
      res.end();
      return;
    }
    res.writeHead(200, { ...headers, 'Content-Length': file.data.length });
    res.end(req.method === 'HEAD' ? undefined : file.data);
  } catch (e) {
    if (res.headersSent) res.destroy();
    else if (ABSENT.has(e?.code)) plain(res, 404, 'not found');
    else plain(res, 500, 'server error');
  } finally {
    await handle?.close().catch(() => {});
  }
}

// Resolves with the listening server and its URL. frameAncestors: the
// origins (parseFrameAncestors's) whose pages may frame the site.
export function serve(folder, port = 0, host = '127.0.0.1', { frameAncestors = [] } = {}) {
  const root = realpathSync(resolve(folder));
  // Every answer goes out with the security headers; a server opened to
  // framing names its origins in them instead of the default's.
  const csp = contentSecurityPolicy(frameAncestors);
  const Response = frameAncestors.length === 0 ? ServerResponse : class extends ServerResponse {
    writeHead(status, headers) {
      return super.writeHead(status, { ...headers, 'Content-Security-Policy': csp });
    }
  };
  const server = createServer({ ServerResponse: Response }, (req, res) => {
    answer(root, req, res).catch(() => res.destroy());
  });
  // A client that goes away mid-answer is its own business.
  server.on('clientError', (_, socket) => socket.destroy());
  // No connection is kept open by a client that stops sending or reading.
  server.headersTimeout = 10000;
  server.requestTimeout = 30000;
  server.keepAliveTimeout = 5000;
  server.setTimeout(60000, (socket) => socket.destroy());
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, host, () => {
      const { address, port: bound } = server.address();
      const shown = address.includes(':') ? `[${address}]` : address;
      ok({ server, url: `http://${shown}:${bound}/` });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const usage = 'usage: node serve.mjs <folder> [port] [address] [--frame-ancestors "<origin> ..."]';
  const args = process.argv.slice(2);
  let frameAncestors = [];
  const positional = [];
  try {
    for (let i = 0; i < args.length; i++) {
      const [name, value] = args[i].startsWith('--frame-ancestors=')
        ? ['--frame-ancestors', args[i].slice(18)]
        : [args[i], undefined];
      if (name === '--frame-ancestors') {
        const list = value ?? args[++i];
        if (list === undefined) throw new Error('--frame-ancestors needs a list of origins');
        frameAncestors = parseFrameAncestors(list);
      } else if (name.startsWith('--')) {
        throw new Error(`unknown option: ${name}`);
      } else {
        positional.push(name);
      }
    }
  } catch (e) {
    console.error(`${e.message}\n${usage}`);
    process.exit(2);
  }
  const [folder, port, host] = positional;
  if (!folder || positional.length > 3) {
    console.error(usage);
    process.exit(2);
  }
  const number = Number(port ?? 8000);
  if (!Number.isInteger(number) || number < 0 || number > 65535) {
    console.error(`not a port: ${port}`);
    process.exit(2);
  }
  const { url } = await serve(folder, number, host ?? '127.0.0.1', { frameAncestors });
  console.log(`学習ページ: ${url}  (Ctrl+C で終了)`);
  if (host && host !== '127.0.0.1' && host !== '::1' && host !== 'localhost') {
    console.log(`この学習ページは ${host} に届くすべての機器から開けます。`);
  }
  if (frameAncestors.length > 0) {
    console.log(`埋め込みを許すサイト: ${frameAncestors.join(' ')}`);
  }
}
