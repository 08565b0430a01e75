// A small static file server for the built page, on 127.0.0.1 only. It
// serves the files inside the site folder and nothing else: no listings, no
// path that leads out of the folder, no link that points out of it.
// node serve.mjs <folder> [port]   (port 0: a free one; none: 8000)
import { createReadStream, realpathSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
};

function plain(res, status, text) {
  res.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8' });
  res.end(text);
}

const inside = (root, file) => file === root || file.startsWith(root + sep);

// The file a request path names inside root (real path, links followed), or
// null when there is none there.
function fileOf(root, urlPath) {
  let path;
  try {
    path = decodeURIComponent(new URL(urlPath, 'http://localhost').pathname);
  } catch {
    return null;  // malformed escapes
  }
  if (path.includes('\0') || path.includes('\\')) return null;
  const named = resolve(join(root, path.endsWith('/') ? `${path}index.html` : path));
  if (!inside(root, named)) return null;
  try {
    const real = realpathSync(named);
    if (!inside(root, real) || !statSync(real).isFile()) return null;
    return real;
  } catch {
    return null;  // missing
  }
}

// Resolves with the listening server and its URL.
export function serve(folder, port = 0) {
  const root = realpathSync(resolve(folder));
  const server = createServer((req, res) => {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.setHeader('Allow', 'GET, HEAD');
      plain(res, 405, 'method not allowed');
      return;
    }
    const file = fileOf(root, req.url ?? '/');
    if (file === null) {
      plain(res, 404, 'not found');
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
      'Content-Length': statSync(file).size,
      // A rebuilt lesson must never meet a cached old half.
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    createReadStream(file).on('error', () => res.destroy()).pipe(res);
  });
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, '127.0.0.1', () => {
      ok({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [folder, port] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node serve.mjs <folder> [port]');
    process.exit(2);
  }
  const number = Number(port ?? 8000);
  if (!Number.isInteger(number) || number < 0 || number > 65535) {
    console.error(`not a port: ${port}`);
    process.exit(2);
  }
  const { url } = await serve(folder, number);
  console.log(`学習ページ: ${url}  (Ctrl+C で終了)`);
}
