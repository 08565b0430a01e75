// A small static file server for the built page. It serves the files inside
// the site folder and nothing else: no listings, no path that leads out of
// the folder, no link that points out of it. It listens on 127.0.0.1 unless
// told another address. Every answer about a file comes from the one opened
// descriptor, so a file replaced or deleted meanwhile gives a whole old
// file, a whole new one, or a 404, and the server keeps serving.
// node serve.mjs <folder> [port] [address]   (port 0: a free one; none: 8000)
import { realpathSync } from 'node:fs';
import { open, realpath } from 'node:fs/promises';
import { createServer } from 'node:http';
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
// itself; no plug-ins; framed only by pages of the same site.
export const SECURITY_HEADERS = {
  'Content-Security-Policy': [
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
    "frame-ancestors 'self'",
  ].join('; '),
  'Referrer-Policy': 'no-referrer',
  'X-Content-Type-Options': 'nosniff',
};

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
  try {
    const real = await realpath(named);
    if (!inside(root, real)) {
      plain(res, 404, 'not found');
      return;
    }
    handle = await open(real, 'r');
    const stat = await handle.stat();
    if (!stat.isFile()) {
      plain(res, 404, 'not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(real)] ?? 'application/octet-stream',
      'Content-Length': stat.size,
      // A rebuilt lesson must never meet a cached old half.
      'Cache-Control': 'no-cache',
      ...SECURITY_HEADERS,
    });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    if (stat.size === 0) {
      res.end();
      return;
    }
    // The stream reads the opened file, whatever its name points at now,
    // no further than the size sent, and closes it when it is done.
    const stream = handle.createReadStream({ start: 0, end: stat.size - 1 });
    handle = null;
    stream.on('error', () => res.destroy());
    stream.pipe(res);
  } catch (e) {
    if (res.headersSent) res.destroy();
    else if (ABSENT.has(e?.code)) plain(res, 404, 'not found');
    else plain(res, 500, 'server error');
  } finally {
    await handle?.close().catch(() => {});
  }
}

// Resolves with the listening server and its URL.
export function serve(folder, port = 0, host = '127.0.0.1') {
  const root = realpathSync(resolve(folder));
  const server = createServer((req, res) => {
    answer(root, req, res).catch(() => res.destroy());
  });
  // A client that goes away mid-answer is its own business.
  server.on('clientError', (_, socket) => socket.destroy());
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
  const [folder, port, host] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node serve.mjs <folder> [port] [address]');
    process.exit(2);
  }
  const number = Number(port ?? 8000);
  if (!Number.isInteger(number) || number < 0 || number > 65535) {
    console.error(`not a port: ${port}`);
    process.exit(2);
  }
  const { url } = await serve(folder, number, host ?? '127.0.0.1');
  console.log(`学習ページ: ${url}  (Ctrl+C で終了)`);
  if (host && host !== '127.0.0.1' && host !== '::1' && host !== 'localhost') {
    console.log(`この学習ページは ${host} に届くすべての機器から開けます。`);
  }
}
