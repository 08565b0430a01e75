// A small static file server for the built page. It serves the files inside
// the site folder and nothing else: no listings, no path that leads out of
// the folder, no link that points out of it. It listens on 127.0.0.1 unless
// told another address. Every answer about a file is sent from one copy of
// the file's version, shared by all its answers, read whole from one opened
// descriptor that is closed before the answer goes out, and taken only when
// the file's bytes stood still across the whole read and no process held it
// open for writing: a file replaced, deleted or overwritten in place
// meanwhile, however slowly, gives a whole old file, a whole new one, a 404
// or a 503, never a mix or a short file, and no download however it ends
// keeps a file open. Answers carry an ETag and Last-Modified and a client's
// unchanged copy gets a 304. Connections past a bound, and requests whose
// headers are too large, get a clear refusal.
// node serve.mjs <folder> [port] [address]   (port 0: a free one; none: 8000)
import { readdirSync, readFileSync, readlinkSync, realpathSync, statSync } from 'node:fs';
import { open, realpath } from 'node:fs/promises';
import { createHash } from 'node:crypto';
import { ServerResponse, createServer } from 'node:http';
import { networkInterfaces } from 'node:os';
import { spawn } from 'node:child_process';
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
// itself, and a page's own <style> blocks by their hashes (the teacher's
// guide is one file that carries its styles); no plug-ins; framed only by
// pages of the same site and of the origins named.
export function contentSecurityPolicy(frameAncestors = [], styleHashes = []) {
  return [
    "default-src 'self'",
    "script-src 'self' 'wasm-unsafe-eval'",
    ["style-src 'self'", ...styleHashes.map((h) => `'sha256-${h}'`)].join(' '),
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

// The hashes of an HTML page's <style> blocks, as a browser takes them: the
// text between the tags, line ends made LF as the parser makes them.
export function inlineStyleHashes(html) {
  const hashes = [];
  for (const [, , text] of html.matchAll(/<style(\s[^>]*)?>([\s\S]*?)<\/style\s*>/gi)) {
    const hash = createHash('sha256').update(text.replace(/\r\n?/g, '\n'), 'utf8').digest('base64');
    if (!hashes.includes(hash)) hashes.push(hash);
  }
  return hashes;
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
// The copies kept, one a file version and shared by every answer of it; the
// least recently asked go first past this total.
const KEPT_BYTES = 128 * 1024 * 1024;
// Connections served at once; more are answered 503 and closed. Each costs
// little (the copies are shared), but every one is a descriptor and a
// socket's buffers.
const MAX_CONNECTIONS = 1000;
// Reads of a file that keeps changing, before it is answered 503.
const TRIES = 5;
const RETRY_MS = 20;
// A version this young is read a second time and compared with the first:
// a write in the same tick of the file system's clock leaves no new mtime.
const YOUNG_MS = 2000;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const sameFile = (a, b) => a.dev === b.dev && a.ino === b.ino && a.size === b.size && a.mtimeNs === b.mtimeNs
  && a.ctimeNs === b.ctimeNs;
const versionOf = (real, st) => `${real}\0${st.dev}:${st.ino}:${st.size}:${st.mtimeNs}:${st.ctimeNs}`;

// Whether any process, of any user, holds a file open for writing, asked of
// the kernel itself: it grants a read lease on a file only when none does.
// A copy that has paused mid-file (cp truncates, then writes piece by piece)
// holds it however long it pauses. Node has no fcntl, so a small perl
// (part of every Debian system) takes the lease and gives it straight back;
// one process for all the checks, asked in turn, NUL-terminated paths in,
// a line out: "held INODE", "free INODE" or "unknown" where no lease is to be
// had (the file is another user's and the server is not root, a file system
// without leases, not Linux). The lease break signal is ignored: a writer
// that opens the file meanwhile waits only until the lease is given back.
const LEASE_PROBE = String.raw`
$| = 1; $/ = "\0"; $SIG{IO} = 'IGNORE';
while (my $path = <STDIN>) {
  chomp $path;
  my $answer = 'unknown';
  if (open(my $fh, '<', $path)) {
    my $ino = (stat $fh)[1];
    if (fcntl($fh, 1024, 0)) { fcntl($fh, 1024, 2); $answer = "free $ino"; }
    elsif ($!{EAGAIN}) { $answer = "held $ino"; }
    close $fh;
  }
  print "$answer\n";
}
`;

let probe = null;
let noProbe = false;
export function leaseSays(path) {
  if (noProbe) return Promise.resolve('unknown');
  if (probe === null) {
    const child = spawn('perl', ['-e', LEASE_PROBE], { stdio: ['pipe', 'pipe', 'ignore'] });
    const asked = [];
    let out = '';
    const idle = () => {
      // Only the requests waiting for it keep the server's process alive.
      if (asked.length === 0) {
        child.unref();
        child.stdout.unref();
      }
    };
    const gone = () => {
      if (probe?.child === child) probe = null;
      for (const answer of asked.splice(0)) answer('unknown');
    };
    child.stdout.setEncoding('latin1');
    child.stdout.on('data', (d) => {
      out += d;
      for (let end = out.indexOf('\n'); end >= 0; end = out.indexOf('\n')) {
        asked.shift()?.(out.slice(0, end));
        out = out.slice(end + 1);
      }
      idle();
    });
    child.on('error', (e) => {
      if (e.code === 'ENOENT') noProbe = true;
      gone();
    });
    child.on('exit', gone);
    child.stdin.on('error', () => {});
    probe = { child, asked };
  }
  const { child, asked } = probe;
  return new Promise((answer) => {
    asked.push(answer);
    child.ref();
    child.stdout.ref();
    child.stdin.write(`${path}\0`);
  });
}

// The inodes, among those of the named paths, that some process holds open
// for writing, from /proc, where the kernel will not say: processes of
// other users are seen only by a server running as root; without /proc
// nothing is seen. The links are read, never followed, so a hung mount
// elsewhere cannot stall it; read one process at a time without a thread
// each, which is several times faster, and between processes other work
// goes on.
export async function scanWriters(paths) {
  const held = new Set();
  let pids;
  try {
    pids = readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  } catch {
    return held;
  }
  for (const pid of pids) {
    await new Promise((r) => setImmediate(r));
    let fds;
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;  // gone, or another user's
    }
    for (const fd of fds) {
      try {
        if (!paths.has(readlinkSync(`/proc/${pid}/fd/${fd}`))) continue;
        const info = readFileSync(`/proc/${pid}/fdinfo/${fd}`, 'latin1');
        const flags = Number.parseInt(/^flags:\s*([0-7]+)/m.exec(info)?.[1] ?? '0', 8);
        if ((flags & 3) === 0) continue;  // O_RDONLY
        held.add(String(/^ino:\s*(\d+)/m.exec(info)?.[1] ?? statSync(`/proc/${pid}/fd/${fd}`, { bigint: true }).ino));
      } catch {
        // closed meanwhile
      }
    }
  }
  return held;
}

// Whether a process holds the opened file open for writing: the kernel's
// word where it gives one, else a scan of /proc. One scan at a time, and
// every check that comes while one runs waits for the next, which then
// answers them all: a scan must start after the first look at the file it
// vouches for.
let scanned = Promise.resolve();
let waiting = null;
async function heldForWriting(path, handle, ino) {
  const said = /^(held|free) (\d+)$/.exec(await leaseSays(`/proc/${process.pid}/fd/${handle.fd}`));
  if (said && said[2] === String(ino)) return said[1] === 'held';
  if (waiting === null) {
    const paths = new Set();
    const result = scanned.then(() => {
      if (waiting?.paths === paths) waiting = null;
      return scanWriters(paths);
    });
    scanned = result.catch(() => {});
    waiting = { paths, result };
  }
  waiting.paths.add(path);
  return (await waiting.result).has(String(ino));
}

// The copies, by version, least recently asked first; and the newest
// version of each path, whose older ones are let go at once.
const kept = new Map();
const newest = new Map();
let keptBytes = 0;
const reading = new Map();

function forget(version) {
  const entry = kept.get(version);
  if (!entry) return;
  kept.delete(version);
  keptBytes -= entry.data.length;
  if (newest.get(entry.real) === version) newest.delete(entry.real);
}

function keep(version, entry) {
  const older = newest.get(entry.real);
  if (older !== undefined && older !== version) forget(older);
  kept.set(version, entry);
  newest.set(entry.real, version);
  keptBytes += entry.data.length;
  for (const [old] of kept) {
    if (keptBytes <= KEPT_BYTES || old === version) break;
    forget(old);
  }
}

async function readAll(handle, size) {
  // One byte more than the size says, so a file that grew is seen. Memory
  // of its own, never a slice of a shared pool, since it may be kept.
  const data = Buffer.allocUnsafeSlow(size + 1);
  let got = 0;
  for (;;) {
    const { bytesRead } = await handle.read(data, got, data.length - got, got);
    if (bytesRead === 0) break;
    got += bytesRead;
    if (got === data.length) break;
  }
  return data.subarray(0, got);
}

// The whole of the opened file, taken only when its bytes stood still
// across the whole read: the same size, times and inode before and after
// it, and no process seen holding it open for writing in between. A writer
// that had paused is seen holding it; one that wrote meanwhile shows in the
// times; one that ended before the check without writing again had written
// all it would. So the check runs beside the read, and the file need only
// hold still for the longer of the two. A young version is read twice
// alike. Null when it was changing.
async function take(real, handle, before) {
  const size = Number(before.size);
  const young = Date.now() - Number(before.mtimeNs / 1000000n) < YOUNG_MS;
  const [held, data] = await Promise.all([
    heldForWriting(real, handle, before.ino),
    readAll(handle, size).then(async (first) => (young && !first.equals(await readAll(handle, size)) ? null : first)),
  ]);
  if (held || data === null || data.length !== size || !sameFile(before, await handle.stat({ bigint: true }))) return null;
  const styles = extname(real) === '.html' ? inlineStyleHashes(data.toString('utf8')) : [];
  return { real, data, tag: tagOf(data), mtimeMs: Number(before.mtimeNs / 1000000n), styles };
}

// The file's copy, shared by every answer of its version, read once however
// many ask for it at the same time. Null when it kept changing; 'absent'
// when it is no file.
async function copyOf(real) {
  for (let i = 0; i < TRIES; i++) {
    if (i > 0) await pause(RETRY_MS);
    const handle = await open(real, 'r');
    try {
      const before = await handle.stat({ bigint: true });
      if (!before.isFile()) return 'absent';
      if (before.size > BigInt(MAX_FILE)) throw Object.assign(new Error('file too large'), { code: 'EFBIG' });
      const version = versionOf(real, before);
      const entry = kept.get(version);
      if (entry) {
        kept.delete(version);
        kept.set(version, entry);
        return entry;
      }
      let read = reading.get(version);
      if (!read) {
        read = take(real, handle, before).finally(() => reading.delete(version));
        reading.set(version, read);
      }
      const taken = await read;
      if (taken) {
        if (!kept.has(version)) keep(version, taken);
        return taken;
      }
    } finally {
      // The copy is taken: the descriptor is closed before a byte is sent,
      // so no client, however it ends, keeps a file open.
      await handle.close();
    }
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
  // A date later than now is no date the client could have been given:
  // ignored, as a date that does not parse is.
  const since = Date.parse(req.headers['if-modified-since'] ?? '');
  return Number.isFinite(since) && since <= Date.now() && Math.floor(modified / 1000) * 1000 <= since;
}

// The folder is resolved afresh for each request, so a folder served
// through a symbolic link is switched to a new release by replacing the link.
async function answer(folder, req, res) {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.setHeader('Allow', 'GET, HEAD');
    plain(res, 405, 'method not allowed');
    return;
  }
  try {
    const root = await realpath(folder);
    const named = namedIn(root, req.url ?? '/');
    if (named === null) {
      plain(res, 404, 'not found');
      return;
    }
    const real = await realpath(named);
    if (!inside(root, real)) {
      plain(res, 404, 'not found');
      return;
    }
    const file = await copyOf(real);
    if (file === null) {
      res.setHeader('Retry-After', '1');
      plain(res, 503, 'the file is being written; try again');
      return;
    }
    if (file === 'absent') {
      plain(res, 404, 'not found');
      return;
    }
    res.styleHashes = file.styles;
    const headers = {
      'Content-Type': TYPES[extname(real)] ?? 'application/octet-stream',
      ETag: file.tag,
      // Never a date after the answer's own, even for a file from a machine
      // whose clock ran ahead.
      'Last-Modified': new Date(Math.min(file.mtimeMs, Date.now())).toUTCString(),
      // Asked again each time, answered with 304 while it is unchanged: a
      // rebuilt lesson must never meet a cached old half.
      'Cache-Control': 'no-cache',
      ...SECURITY_HEADERS,
    };
    if (fresh(req, file.tag, file.mtimeMs)) {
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
  }
}

// What a request whose head could not be read is told, straight on its
// socket (there is no response object), as Node itself would answer it.
const REFUSALS = {
  HPE_HEADER_OVERFLOW: [431, 'Request Header Fields Too Large', 'request headers too large'],
  ERR_HTTP_REQUEST_TIMEOUT: [408, 'Request Timeout', 'request timed out'],
};

function refuseHead(error, socket, csp) {
  if (socket.refusing || error.code === 'ECONNRESET' || !socket.writable || socket.bytesWritten > 0) {
    socket.destroy();
    return;
  }
  socket.refusing = true;
  const [status, reason, text] = REFUSALS[error.code] ?? [400, 'Bad Request', 'bad request'];
  const headers = { ...SECURITY_HEADERS, 'Content-Security-Policy': csp };
  socket.end([
    `HTTP/1.1 ${status} ${reason}`,
    'Content-Type: text/plain; charset=utf-8',
    `Content-Length: ${Buffer.byteLength(text)}`,
    'Connection: close',
    ...Object.entries(headers).map(([name, value]) => `${name}: ${value}`),
    '',
    text,
  ].join('\r\n'));
  // What the client still sends is read and dropped until it has the
  // answer and closes: a socket closed with unread bytes is reset, and a
  // reset can lose the answer on its way.
  socket.on('data', () => {});
  socket.resume();
  socket.setTimeout(5000, () => socket.destroy());
}

// Resolves with the listening server and its URL. Past maxConnections open
// at once, a request is answered 503 and its connection closed.
// frameAncestors: the origins (parseFrameAncestors's) whose pages may frame
// the site.
export function serve(folder, port = 0, host = '127.0.0.1',
  { maxConnections = MAX_CONNECTIONS, frameAncestors = [] } = {}) {
  const base = resolve(folder);
  realpathSync(base);  // there now, or the server does not start
  // Every answer goes out with the security headers; a server opened to
  // framing names its origins in them instead of the default's, and a page
  // with <style> blocks has them allowed.
  const csp = contentSecurityPolicy(frameAncestors);
  const Response = class extends ServerResponse {
    writeHead(status, headers) {
      const policy = this.styleHashes?.length ? contentSecurityPolicy(frameAncestors, this.styleHashes) : csp;
      return super.writeHead(status, { ...headers, 'Content-Security-Policy': policy });
    }
  };
  // Node's own bound, said here: past it a request gets a 431.
  const server = createServer({ maxHeaderSize: 16384, ServerResponse: Response }, (req, res) => {
    if (req.socket.overCap) {
      res.shouldKeepAlive = false;
      res.setHeader('Retry-After', '5');
      plain(res, 503, 'too many connections; try again');
      return;
    }
    answer(base, req, res).catch(() => res.destroy());
  });
  let open = 0;
  server.on('connection', (socket) => {
    open++;
    socket.overCap = open > maxConnections;
    socket.once('close', () => { open--; });
  });
  server.on('clientError', (error, socket) => refuseHead(error, socket, csp));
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

// Why the server could not start, in words for the person starting it.
function startFailure(e, folder, port, host) {
  switch (e?.code) {
    case 'ENOENT':
    case 'ENOTDIR':
      return `フォルダーが見つかりません: ${folder}`;
    case 'EADDRINUSE':
      return `ポート ${port} はほかのプログラムが使っています。別のポートを指定してください。`;
    case 'EACCES':
      return `ポート ${port} を使う権限がありません（1024 より小さいポートには管理者の権限が要ります）。`;
    case 'EADDRNOTAVAIL':
      return `アドレス ${host} はこのコンピューターのものではありません。` +
        'このコンピューターのアドレスか、0.0.0.0（すべてのネットワーク）を指定してください。';
    case 'ENOTFOUND':
    case 'EAI_AGAIN':
      return `アドレス ${host} が見つかりません。`;
    default:
      return `サーバーを始められませんでした: ${e?.message ?? e}`;
  }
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
  let url;
  try {
    ({ url } = await serve(folder, number, host ?? '127.0.0.1', { frameAncestors }));
  } catch (e) {
    console.error(startFailure(e, folder, number, host));
    process.exit(1);
  }
  const bound = new URL(url).port;
  const everywhere = host === '0.0.0.0' || host === '::';
  // On every network: this machine opens it on its loopback address, the
  // pupils' devices on one of its own, each listed.
  console.log(`学習ページ: ${everywhere ? `http://${host === '::' ? '[::1]' : '127.0.0.1'}:${bound}/` : url}  (Ctrl+C で終了)`);
  if (everywhere) {
    console.log('この学習ページは、このコンピューターがつながっているすべてのネットワークの機器から開けます。');
    const own = Object.values(networkInterfaces()).flat()
      .filter((a) => !a.internal && (a.family === 'IPv4' || (host === '::' && !a.address.startsWith('fe80'))));
    for (const a of own) console.log(`  生徒の端末からは: http://${a.family === 'IPv4' ? a.address : `[${a.address}]`}:${bound}/`);
  } else if (host && !/^127\./.test(host) && host !== '::1' && host !== 'localhost') {
    console.log(`この学習ページは、ネットワークで ${host} に届くすべての機器から開けます。`);
  }
  if (frameAncestors.length > 0) {
    console.log(`埋め込みを許すサイト: ${frameAncestors.join(' ')}`);
  }
}
