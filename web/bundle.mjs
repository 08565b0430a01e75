// Build step, after the page is linked: makes what the site needs to be
// installed and to work offline, and the lesson as one file.
//   node bundle.mjs <site folder> <icon.svg> <kaiten.html> [--version=X.Y.Z]
// The version is the release's, from CMake's project(); without the option
// it is read from the top CMakeLists.txt. In the site folder it writes
//   icon.svg, icon-192.png, icon-512.png   the program's icon
//   manifest.webmanifest                    name, icons, standalone, landscape
//   sw.js                                   the service worker of this build
// and puts the licence notice (packaging/page-notice.txt) at the top of
// index.html; and kaiten.html: the page with its notice, style, scripts,
// icon and the gzipped WebAssembly inside, which runs from file:// with no
// server and no network.
import { createHash } from 'node:crypto';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync, gzipSync } from 'node:zlib';

const args = process.argv.slice(2);
const option = (name) => args.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const [site, iconSvg, singleFile] = args.filter((a) => !a.startsWith('--'));
if (!site || !iconSvg || !singleFile) {
  console.error('usage: node bundle.mjs <site folder> <icon.svg> <kaiten.html> [--version=X.Y.Z]');
  process.exit(2);
}
const RELEASE = option('version') ?? (() => {
  const cmake = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
  const found = /project\(\s*\S+\s+VERSION\s+([0-9.]+)/.exec(cmake);
  if (!found) throw new Error('CMakeLists.txt has no project(... VERSION ...)');
  return found[1];
})();
if (!/^[0-9]+(\.[0-9]+)*$/.test(RELEASE)) throw new Error(`not a version: ${RELEASE}`);
const read = (name) => readFileSync(join(site, name));
const NAME = '図形の回転と合同の証明';
const SHORT_NAME = '回転と合同';

// --- The icon as PNG, drawn from the SVG's shapes (a rounded square, lines
// and outlined polygons), 4 x 4 samples a pixel.
function shapesOf(svg) {
  const num = (s) => Number(s);
  const attr = (tag, name) => new RegExp(`${name}="([^"]*)"`).exec(tag)?.[1];
  const view = attr(/<svg[^>]*>/.exec(svg)[0], 'viewBox').split(/\s+/).map(num);
  const shapes = [];
  for (const tag of svg.match(/<(rect|polygon|line)\b[^>]*>/g) ?? []) {
    const colour = attr(tag, 'stroke') ?? attr(tag, 'fill');
    const hex = colour.length === 4 ? colour.replace(/[0-9a-f]/gi, '$&$&') : colour;
    const rgb = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    if (tag.startsWith('<rect')) {
      shapes.push({ kind: 'rect', rgb, w: num(attr(tag, 'width')), h: num(attr(tag, 'height')), r: num(attr(tag, 'rx') ?? 0) });
    } else {
      const points = tag.startsWith('<line')
        ? [[attr(tag, 'x1'), attr(tag, 'y1')], [attr(tag, 'x2'), attr(tag, 'y2')]].map((p) => p.map(num))
        : attr(tag, 'points').trim().split(/\s+/).map((p) => p.split(',').map(num));
      const segments = [];
      for (let i = 0; i + 1 < points.length; i++) segments.push([points[i], points[i + 1]]);
      if (tag.startsWith('<polygon')) segments.push([points[points.length - 1], points[0]]);
      shapes.push({ kind: 'stroke', rgb, half: num(attr(tag, 'stroke-width') ?? 1) / 2, segments });
    }
  }
  return { size: view[2], shapes };
}

function near(x, y, [[ax, ay], [bx, by]], d) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(x - ax - t * dx, y - ay - t * dy) <= d;
}

function colourAt({ shapes }, x, y) {
  let c = null;
  for (const s of shapes) {
    if (s.kind === 'rect') {
      const cx = Math.min(Math.max(x, s.r), s.w - s.r);
      const cy = Math.min(Math.max(y, s.r), s.h - s.r);
      if (x >= 0 && y >= 0 && x <= s.w && y <= s.h && Math.hypot(x - cx, y - cy) <= s.r) c = s.rgb;
    } else if (s.segments.some((g) => near(x, y, g, s.half))) {
      c = s.rgb;
    }
  }
  return c;
}

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function png(icon, px) {
  const n = 4;
  const raw = Buffer.alloc(px * (px * 4 + 1));
  for (let y = 0; y < px; y++) {
    raw[y * (px * 4 + 1)] = 0;  // no filter
    for (let x = 0; x < px; x++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const c = colourAt(icon, ((x + (sx + 0.5) / n) * icon.size) / px, ((y + (sy + 0.5) / n) * icon.size) / px);
          if (c) {
            sum[0] += c[0];
            sum[1] += c[1];
            sum[2] += c[2];
            sum[3] += 255;
          }
        }
      }
      const o = y * (px * 4 + 1) + 1 + x * 4;
      const covered = sum[3] / 255;
      for (let i = 0; i < 3; i++) raw[o + i] = covered ? Math.round(sum[i] / covered) : 0;
      raw[o + 3] = Math.round(sum[3] / (n * n));
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, 'ascii');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(px, 0);
  ihdr.writeUInt32BE(px, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);  // 8-bit RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

const svg = readFileSync(iconSvg, 'utf8');
const icon = shapesOf(svg);
copyFileSync(iconSvg, join(site, 'icon.svg'));
for (const px of [192, 512]) writeFileSync(join(site, `icon-${px}.png`), png(icon, px));

// --- The manifest.
writeFileSync(join(site, 'manifest.webmanifest'), `${JSON.stringify({
  name: NAME,
  short_name: SHORT_NAME,
  lang: 'ja',
  start_url: './',
  scope: './',
  display: 'standalone',
  orientation: 'landscape',
  // Not read by browsers; says which release the installed page is.
  version: RELEASE,
  background_color: '#000000',
  theme_color: '#000000',
  icons: [
    { src: 'icon-192.png', sizes: '192x192', type: 'image/png' },
    { src: 'icon-512.png', sizes: '512x512', type: 'image/png' },
    { src: 'icon.svg', sizes: 'any', type: 'image/svg+xml' },
  ],
}, null, 2)}\n`);

// --- The licence notice, as a comment at the top of the page (after the
// doctype, so the page stays in standards mode). A run on a page that has
// it already replaces it.
const NOTICE_START = '<!-- kaiten licence notice\n';
const notice = readFileSync(new URL('../packaging/page-notice.txt', import.meta.url), 'utf8')
  .replaceAll('@VERSION@', RELEASE);
if (notice.includes('--')) throw new Error('the notice cannot be an HTML comment: it holds "--"');
const noticed = (page) => {
  const doctype = '<!doctype html>\n';
  if (!page.startsWith(doctype)) throw new Error('index.html does not begin with <!doctype html>');
  let rest = page.slice(doctype.length);
  if (rest.startsWith(NOTICE_START)) rest = rest.slice(rest.indexOf('-->\n') + 4);
  return `${doctype}${NOTICE_START}${notice}-->\n${rest}`;
};
writeFileSync(join(site, 'index.html'), noticed(read('index.html').toString()));

// --- The service worker: the files of this build with their SHA-256, and a
// version made of the release and of them, so a build that changes any file
// has a new worker, and its cache is named after the release.
const FILES = [
  'index.html', 'boot.js', 'lesson.css', 'glyphs.js', 'page.js', 'lesson.js', 'lesson.wasm',
  'manifest.webmanifest', 'icon.svg', 'icon-192.png', 'icon-512.png',
];
const sha256 = (buf) => createHash('sha256').update(buf).digest('hex');
const hashes = Object.fromEntries(FILES.map((f) => [f, sha256(read(f))]));
const version = `${RELEASE}-${sha256(FILES.map((f) => `${f} ${hashes[f]}\n`).join('')).slice(0, 16)}`;
const worker = readFileSync(new URL('site/sw.js', import.meta.url), 'utf8')
  .replace('__VERSION__', version)
  .replace('__FILES__', JSON.stringify(hashes, null, 2));
writeFileSync(join(site, 'sw.js'), worker);

// --- One file. The WebAssembly goes in gzipped and base64-encoded; the
// browser's DecompressionStream unpacks it, and page.js hands the compiled
// module to the lesson's script instead of a fetch, which file:// refuses.
const script = (text) => `<script>\n${text.toString().replace(/<\/(script)/gi, '<\\/$1')}\n</script>`;
const wasm = gzipSync(read('lesson.wasm'), { level: 9 }).toString('base64');
// Started before the page's own script, so the WebAssembly unpacks and
// compiles while the page is laid out; page.js hands it to the lesson.
const loader = `'use strict';
window.LESSON_SINGLE_FILE = true;
window.LESSON_WASM = (() => {
  const base64 = document.getElementById('lesson-wasm').textContent.replace(/\\s+/g, '');
  const wasm = (packed) => new Response(packed.pipeThrough(new DecompressionStream('gzip')),
    { headers: { 'Content-Type': 'application/wasm' } });
  // The browser's own base64 decoder, streaming into the compiler; where a
  // page's policy refuses data: addresses, decoded here instead.
  return fetch('data:application/octet-stream;base64,' + base64)
    .then((r) => WebAssembly.compileStreaming(wasm(r.body)))
    .catch(() => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      return new Response(wasm(new Blob([bytes]).stream()).body).arrayBuffer().then((b) => WebAssembly.compile(b));
    });
})();`;
let html = read('index.html').toString();
const swap = (pattern, text) => {
  if (!pattern.test(html)) throw new Error(`index.html has no ${pattern}`);
  html = html.replace(pattern, typeof text === 'function' ? text : () => text);
};
swap(/<link rel="stylesheet" href="lesson.css">/, `<style>\n${read('lesson.css')}</style>`);
swap(/<link rel="icon"[^>]*>/, `<link rel="icon" href="data:image/svg+xml;base64,${Buffer.from(svg).toString('base64')}">`);
swap(/<link rel="manifest"[^>]*>\n/, '');
swap(/<link rel="apple-touch-icon"[^>]*>\n/, '');
swap(/<script src="boot.js"><\/script>\n/, '');
swap(/<body([^>]*)>\n/, (_, attributes) => `<body${attributes}>\n<script type="application/octet-stream" id="lesson-wasm">\n${wasm.replace(/.{1,120}/g, '$&\n')}</script>\n${script(loader)}\n`);
swap(/<script src="glyphs.js"><\/script>/, script(read('glyphs.js')));
swap(/<script src="page.js"><\/script>/, script(read('page.js')));
swap(/<script src="lesson.js" defer><\/script>/, script(read('lesson.js')));
writeFileSync(singleFile, html);
console.log(`bundle: ${singleFile} (${Buffer.byteLength(html)} B), service worker version ${version}`);
