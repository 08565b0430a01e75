// Measures the page's server under many slow downloads: its resident memory
// (VmRSS) at rest after one whole download, and while N clients hold a
// download of the same file open and read none of it after the first bytes,
// as pupils' tablets on a slow classroom network do; and how the clients
// were answered (200, a refusal, or nothing).
// node measure-serve.mjs [connections] [file size in bytes] [server script]
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const connections = Number(process.argv[2] ?? 2000);
const size = Number(process.argv[3] ?? 363 * 1024);
const script = process.argv[4] ?? new URL('./serve.mjs', import.meta.url).pathname;

const rss = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const until = async (what, ok, ms) => {
  const end = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
};

const site = mkdtempSync(join(tmpdir(), 'measure-serve-'));
writeFileSync(join(site, 'lesson.wasm'), Buffer.alloc(size, 7));
const server = spawn(process.execPath, [script, site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const sockets = [];
try {
  const port = await new Promise((ok, fail) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) ok(Number(m[1]));
    });
    server.once('exit', (code) => fail(new Error(`the server ended (${code})`)));
  });
  // A client that reads the first bytes of its answer and then stops
  // reading, keeping the connection open.
  const tally = { answered: 0, status: {}, unanswered: 0 };
  const slow = () => {
    const s = connect(port, '127.0.0.1');
    let first = true;
    s.on('data', (d) => {
      if (!first) return;
      first = false;
      const status = /^HTTP\/1\.1 (\d+)/.exec(d.toString('latin1'))?.[1] ?? '?';
      tally.status[status] = (tally.status[status] ?? 0) + 1;
      tally.answered++;
      if (status === '200') s.pause();
    });
    s.on('error', () => {});
    s.on('close', () => {
      if (!first) return;
      first = false;
      tally.unanswered++;
      tally.answered++;
    });
    s.write('GET /lesson.wasm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n');
    sockets.push(s);
  };
  slow();
  await until('the first download', () => tally.answered === 1, 10000);
  sockets.pop().destroy();
  tally.status = {};
  await new Promise((r) => setTimeout(r, 500));
  const rest = rss(server.pid);
  for (let i = 0; i < connections; i++) slow();
  await until('every client answered', () => tally.answered >= connections + 1, 60000);
  // Whatever the server still holds once every answer is under way.
  let peak = 0;
  for (let i = 0; i < 10; i++) {
    peak = Math.max(peak, rss(server.pid));
    await new Promise((r) => setTimeout(r, 100));
  }
  const held = sockets.filter((s) => !s.destroyed).length;
  console.log(`${connections} slow downloads of a ${size}-byte file, ${script}`);
  console.log(`server VmRSS at rest ${(rest / 1024).toFixed(1)} MB, with the downloads open ${(peak / 1024).toFixed(1)} MB`);
  console.log(`answers ${JSON.stringify(tally.status)}, closed with no answer ${tally.unanswered}, connections still open ${held}`);
} finally {
  for (const s of sockets) s.destroy();
  server.kill();
  rmSync(site, { recursive: true, force: true });
}
