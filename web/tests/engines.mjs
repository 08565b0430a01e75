// The three browser engines the page is tested in, behind one small driver
// each: Chromium (Debian's, through playwright-core over CDP), Firefox ESR
// (Debian's, through puppeteer-core over WebDriver BiDi) and WebKitGTK
// (Debian's WebKitWebDriver with its MiniBrowser, spoken to in W3C WebDriver
// over HTTP here, under an Xvfb of its own). None downloads a browser.
//
// A tab offers: goto, evaluate(fn, arg) (fn runs in the page, may be async),
// press(key) (a KeyboardEvent.key name), mouse(steps) (client points with
// the left button down from the first to the last), tap(x, y) (a touch on
// the page), frame(url) (the page's frame whose address starts with url,
// with its own evaluate, or null), reload and close.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { FLAGS, findChromium, pictureOfIndices } from './harness.mjs';

export const ENGINES = ['chromium', 'firefox', 'webkit'];

const FIREFOX = process.env.LESSON_FIREFOX ?? '/usr/bin/firefox-esr';
const WEBKIT_DRIVER = process.env.LESSON_WEBKIT_DRIVER ?? '/usr/bin/WebKitWebDriver';
const MINIBROWSER = process.env.LESSON_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

export function installed(engine) {
  const file = { chromium: null, firefox: FIREFOX, webkit: WEBKIT_DRIVER }[engine];
  try {
    if (file === null) findChromium();
    else accessSync(file, constants.X_OK);
    if (engine === 'webkit') accessSync(MINIBROWSER, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Resolves or rejects with what, whichever comes first: the promise or the
// deadline.
function within(ms, promise, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, fail) => { timer = setTimeout(() => fail(new Error(`${what}: no answer in ${ms} ms`)), ms); }),
  ]);
}

// A tab over a Playwright or Puppeteer page (both have the same page,
// keyboard and mouse calls), with its own tap and close, that gathers the
// page's errors.
function pageTab(page, { tap, close }) {
  const tab = {
    problems: [],
    goto: (url) => page.goto(url),
    reload: () => page.reload(),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    press: (key) => page.keyboard.press(key),
    async mouse(points) {
      await page.mouse.move(points[0].x, points[0].y);
      if (points.length === 1) {
        // A click sent as one burst, as the other engines' actions are: a
        // strip arrow held past its repeat delay (400 ms) presses again,
        // and on a loaded machine two round trips can take that long.
        await Promise.all([page.mouse.down(), page.mouse.up()]);
        return;
      }
      await page.mouse.down();
      for (const p of points.slice(1)) await page.mouse.move(p.x, p.y);
      await page.mouse.up();
    },
    tap,
    close,
    frame(url) {
      const f = page.frames().find((fr) => fr !== page.mainFrame() && fr.url().startsWith(url));
      return f ? { evaluate: (fn, arg) => f.evaluate(fn, arg) } : null;
    },
  };
  page.on('pageerror', (e) => tab.problems.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') tab.problems.push(m.text()); });
  return tab;
}

// --- Chromium.
async function startChromium({ cutNetwork = false } = {}) {
  const browser = await chromium.launch({ executablePath: findChromium(), args: FLAGS });
  return {
    name: 'chromium',
    version: browser.version(),
    realTouch: true,
    async open({ width, height }) {
      const context = await browser.newContext({ viewport: { width, height }, hasTouch: true });
      if (cutNetwork) {
        await context.setOffline(true);
        await context.route(/^https?:/, (route) => route.abort());
      }
      const page = await context.newPage();
      return pageTab(page, {
        tap: (x, y) => page.touchscreen.tap(x, y),
        close: () => context.close(),
      });
    },
    close: () => browser.close(),
  };
}

// --- Firefox ESR over WebDriver BiDi.
async function startFirefox({ cutNetwork = false } = {}) {
  const { default: puppeteer } = await import('puppeteer-core');
  const prefs = {
    // Touch events as on a tablet; Firefox on Linux has none otherwise.
    'dom.w3c_touch_events.enabled': 1,
    'dom.serviceWorkers.testing.enabled': true,
  };
  if (cutNetwork) {
    // Every request goes to a proxy that is not there.
    Object.assign(prefs, {
      'network.proxy.type': 1,
      'network.proxy.http': '127.0.0.1',
      'network.proxy.http_port': 9,
      'network.proxy.ssl': '127.0.0.1',
      'network.proxy.ssl_port': 9,
      'network.proxy.no_proxies_on': '',
      'network.proxy.allow_hijacking_localhost': true,
    });
  }
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: true,
    protocol: 'webDriverBiDi',
    extraPrefsFirefox: prefs,
  });
  return {
    name: 'firefox',
    version: await browser.version(),
    realTouch: false,
    async open({ width, height }) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width, height });
      return pageTab(page, {
        tap: (x, y) => page.evaluate(touchInPage, { x, y }),
        close: () => context.close(),
      });
    },
    close: () => browser.close(),
  };
}

// A touch built in the page, for drivers that cannot send one: touchstart
// and touchend of one finger at client point (x, y) on the element there,
// as a tablet's browser sends them. WebKit makes Touch objects with
// document.createTouch, Firefox and Chromium with new Touch.
export async function touchInPage({ x, y }) {
  const target = document.elementFromPoint(x, y);
  const touch = typeof Touch === 'function' && Touch.length > 0
    ? new Touch({ identifier: 7, target, clientX: x, clientY: y, pageX: x + scrollX, pageY: y + scrollY, screenX: x, screenY: y })
    : document.createTouch(window, target, 7, x + scrollX, y + scrollY, x, y);
  // WebKit takes TouchLists only, which it alone can make.
  const list = (touches) => (document.createTouchList ? document.createTouchList(...touches) : touches);
  const send = (type, touches) => target.dispatchEvent(new TouchEvent(type, {
    bubbles: true, cancelable: true, touches: list(touches), targetTouches: list(touches), changedTouches: list([touch]),
  }));
  send('touchstart', [touch]);
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 30)));
  send('touchend', []);
}

// --- WebKitGTK over W3C WebDriver.
const KEYS = {
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015', Enter: '\uE007',
  Tab: '\uE004', Shift: '\uE008', Escape: '\uE00C',
};

async function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// An X server of our own, on the display it picks.
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await within(20000, new Promise((ok, fail) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) ok(`:${out.trim()}`);
    });
    xvfb.once('exit', (code) => fail(new Error(`Xvfb ended (${code})`)));
  }), 'Xvfb');
  return { display, stop: () => xvfb.kill() };
}

async function startWebKit({ cutNetwork = false } = {}) {
  const x = await startXvfb();
  const home = mkdtempSync(join(tmpdir(), 'lesson-webkit-'));
  const env = { ...process.env, DISPLAY: x.display, HOME: home, XDG_CACHE_HOME: join(home, 'cache'),
    XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') };
  let driver = null;
  let base = null;
  const call = async (method, path, body, ms = 60000) => {
    const r = await within(ms, fetch(`${base}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    }).then((res) => res.json()), `WebDriver ${method} ${path}`);
    if (r?.value?.error) throw new Error(`WebDriver ${method} ${path}: ${r.value.error}: ${r.value.message}`);
    return r.value;
  };
  const startDriver = async () => {
    const port = await freePort();
    base = `http://127.0.0.1:${port}`;
    driver = spawn(WEBKIT_DRIVER, [`--port=${port}`], { env, stdio: 'ignore' });
    const until = Date.now() + 20000;
    for (;;) {
      try {
        const s = await within(2000, fetch(`${base}/status`).then((r) => r.json()), 'WebDriver status');
        if (s.value?.ready !== undefined) return;
      } catch {
        // not listening yet
      }
      if (Date.now() > until) throw new Error('WebKitWebDriver never listened');
      await pause(100);
    }
  };
  const capabilities = {
    alwaysMatch: {
      'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
      ...(cutNetwork ? { proxy: { proxyType: 'manual', httpProxy: '127.0.0.1:9', sslProxy: '127.0.0.1:9', noProxy: [] } } : {}),
    },
  };
  // A new session can hang: each try has a deadline, and a hung driver is
  // started again.
  let session = null;
  let version = '';
  for (let attempt = 1; session === null; attempt++) {
    try {
      await startDriver();
      const s = await call('POST', '/session', { capabilities }, 30000);
      session = s.sessionId;
      version = s.capabilities.browserVersion;
    } catch (e) {
      driver?.kill('SIGKILL');
      if (attempt >= 3) {
        x.stop();
        rmSync(home, { recursive: true, force: true });
        throw e;
      }
    }
  }
  const S = `/session/${session}`;
  // The page runs fn(arg); a rejected promise comes back as an error.
  const evaluate = async (fn, arg) => {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn.toString()})(arguments[0]))
        .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ error: String(e && e.stack || e) }));`;
    const r = await call('POST', `${S}/execute/async`, { script, args: [arg ?? null] });
    if (r && 'error' in r) throw new Error(`in the page: ${r.error}`);
    return r?.ok ?? undefined;
  };
  // fn(arg) in the frame whose address starts with url, or null when there
  // is none yet; the top of the page is the current context again after.
  const evaluateInFrame = async (url, fn, arg) => {
    const frames = await call('POST', `${S}/elements`, { using: 'css selector', value: 'iframe' });
    for (const element of frames) {
      await call('POST', `${S}/frame`, { id: element });
      try {
        if ((await evaluate(() => location.href)).startsWith(url)) return { found: true, value: await evaluate(fn, arg) };
      } finally {
        await call('POST', `${S}/frame`, { id: null });
      }
    }
    return { found: false };
  };
  const keyActions = (key) => {
    const value = KEYS[key] ?? key;
    return [{ type: 'keyDown', value }, { type: 'keyUp', value }];
  };
  let tabOpen = false;
  return {
    name: 'webkit',
    version,
    realTouch: false,
    async open({ width, height }) {
      if (tabOpen) throw new Error('one tab at a time in WebKit');
      tabOpen = true;
      await call('POST', `${S}/url`, { url: 'about:blank' });
      // The window's size such that its page is width x height.
      for (let i = 0; i < 4; i++) {
        const inner = await evaluate(() => [innerWidth, innerHeight]);
        if (inner[0] === width && inner[1] === height) break;
        const rect = await call('GET', `${S}/window/rect`);
        await call('POST', `${S}/window/rect`, { width: rect.width + width - inner[0], height: rect.height + height - inner[1] });
        await pause(100);
      }
      return {
        problems: [],
        goto: (url) => call('POST', `${S}/url`, { url }),
        reload: () => call('POST', `${S}/refresh`, {}),
        evaluate,
        async press(key) {
          const [k, mod] = key.startsWith('Shift+') ? [key.slice(6), 'Shift'] : [key, null];
          const actions = mod
            ? [{ type: 'keyDown', value: KEYS[mod] }, ...keyActions(k), { type: 'keyUp', value: KEYS[mod] }]
            : keyActions(k);
          await call('POST', `${S}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] });
          await call('DELETE', `${S}/actions`);
        },
        async mouse(points) {
          const at = (p) => ({ type: 'pointerMove', duration: 0, x: Math.round(p.x), y: Math.round(p.y), origin: 'viewport' });
          const actions = [at(points[0]), { type: 'pointerDown', button: 0 }];
          for (const p of points.slice(1)) actions.push(at(p));
          actions.push({ type: 'pointerUp', button: 0 });
          await call('POST', `${S}/actions`, {
            actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
          });
          await call('DELETE', `${S}/actions`);
        },
        tap: (x0, y0) => evaluate(touchInPage, { x: x0, y: y0 }),
        async frame(url) {
          if (!(await evaluateInFrame(url, () => true)).found) return null;
          return {
            async evaluate(fn, arg) {
              const r = await evaluateInFrame(url, fn, arg);
              if (!r.found) throw new Error(`no frame at ${url}`);
              return r.value;
            },
          };
        },
        async close() {
          tabOpen = false;
          await call('POST', `${S}/url`, { url: 'about:blank' }).catch(() => {});
        },
      };
    },
    async close() {
      await call('DELETE', S, undefined, 10000).catch(() => {});
      if (driver.exitCode === null) {
        const ended = new Promise((ok) => driver.once('exit', ok));
        driver.kill();
        await within(10000, ended, 'WebKitWebDriver ending').catch(() => driver.kill('SIGKILL'));
      }
      x.stop();
      // The browser's helpers may still be writing their caches as they end.
      const remove = () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      try {
        remove();
      } catch {
        await pause(2000);
        remove();
      }
    },
  };
}

export function startEngine(name, options) {
  return { chromium: startChromium, firefox: startFirefox, webkit: startWebKit }[name](options);
}

// What the tab (or a frame of it) shows: the lesson's picture (its palette
// indices, as RGB) and a hash of the canvas's own pixels with its size.
export async function look(tab) {
  const seen = await tab.evaluate(() => {
    if (!window.Module?._web_shown_picture || !Module._web_shown_picture()) return null;
    const at0 = Module._web_shown_picture();
    const indices = Module.HEAPU8.subarray(at0, at0 + 640 * 445);
    let s = '';
    for (let i = 0; i < indices.length; i += 0x8000) s += String.fromCharCode.apply(null, indices.subarray(i, i + 0x8000));
    const c = document.getElementById('picture');
    const px = new Uint32Array(c.getContext('2d').getImageData(0, 0, c.width, c.height).data.buffer);
    let h = 2166136261;
    for (let i = 0; i < px.length; i++) h = Math.imul(h ^ px[i], 16777619) >>> 0;
    return { indices: btoa(s), canvas: `${c.width}x${c.height} ${h.toString(16)}` };
  });
  if (seen === null) return null;
  return { picture: pictureOfIndices(Buffer.from(seen.indices, 'base64')), canvas: seen.canvas };
}

export async function until(what, check, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`never: ${what}`);
    await new Promise((r) => setTimeout(r, 30));
  }
}

export const running = (tab) => until('the lesson running', () => tab.evaluate(() => document.body.dataset.state === 'running'));

// The picture once it shows what check wants and stays so on two looks in
// a row (the passes after a key may still reprint texts).
export async function settled(tab, check, what) {
  let last = null;
  return until(what, async () => {
    const now = await look(tab);
    const steady = now && last && now.picture.equals(last.picture) && now.canvas === last.canvas;
    last = now;
    return steady && check(now.picture) ? now : null;
  });
}
