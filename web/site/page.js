// The page around the lesson: fits the picture to the window, draws the
// page's own texts from the lesson's glyphs, runs the on-screen keys, the
// save and fullscreen buttons, draws the picture for the printer, shows the
// end of the lesson, and installs the service worker that keeps the lesson
// for use without a network.
'use strict';

(() => {
  const WIDTH = 640;
  const HEIGHT = 445;
  const GLYPH_ROWS = 14;
  const WHITE = [255, 255, 255];
  const PALE = [204, 204, 204];
  const canvas = document.getElementById('picture');
  const stage = document.getElementById('stage');
  const keys = document.getElementById('keys');
  const loading = document.getElementById('loading');
  const ended = document.getElementById('ended');
  const endedText = document.getElementById('ended-text');
  const restart = document.getElementById('restart');
  const fullscreen = document.getElementById('fullscreen');
  const save = document.getElementById('save');
  const printPicture = document.getElementById('print-picture');
  const buttons = [...keys.querySelectorAll('button')];
  let running = true;
  let started = false;

  // --- Texts, drawn dot by dot from the glyphs of glyphs.js: `dots` device
  // pixels a glyph dot, so every dot is a sharp square on any screen.
  const glyphs = self.LESSON_GLYPHS ?? {};
  function textCanvas(text, colour, dotsPerCssDot) {
    const chars = [...text];
    const columns = chars.reduce((n, c) => n + Number((glyphs[c] ?? '1')[0]), 0);
    const dpr = window.devicePixelRatio || 1;
    const dots = Math.max(1, Math.round(dotsPerCssDot * dpr));
    const c = document.createElement('canvas');
    c.width = columns * 8 * dots;
    c.height = GLYPH_ROWS * dots;
    c.style.width = `${c.width / dpr}px`;
    c.style.height = `${c.height / dpr}px`;
    c.setAttribute('aria-hidden', 'true');
    const [r, g, b] = colour;
    const image = new ImageData(c.width, c.height);
    const px = new Uint32Array(image.data.buffer);
    const ink = (255 << 24) | (b << 16) | (g << 8) | r;  // RGBA bytes, little-endian
    let x = 0;
    for (const ch of chars) {
      const glyph = glyphs[ch];
      const cols = glyph ? Number(glyph[0]) : 1;
      for (let row = 0; glyph && row < GLYPH_ROWS; row++) {
        const bits = parseInt(glyph.substr(1 + row * 4, 4), 16);
        for (let bit = 0; bit < cols * 8; bit++) {
          if (!(bits & (0x8000 >> bit))) continue;
          for (let dy = 0; dy < dots; dy++) {
            const at = (row * dots + dy) * c.width + (x + bit) * dots;
            px.fill(ink, at, at + dots);
          }
        }
      }
      x += cols * 8;
    }
    c.getContext('2d').putImageData(image, 0, 0);
    return c;
  }

  // The fewest columns a line of text is broken to: ten full-width
  // characters.
  const MIN_COLUMNS = 20;
  // The columns a text takes: two for a full-width character.
  const columnsOf = (text) => [...text].reduce((n, c) => n + Number((glyphs[c] ?? '1')[0]), 0);

  // The text in lines of at most `fit` columns, broken after 、 and 。 and
  // at spaces; a piece longer than a line is broken between its
  // characters, a closing mark kept with the character before it.
  function wrapped(text, fit) {
    const lines = [];
    let line = '';
    const put = (piece) => {
      if (line !== '' && columnsOf((line + piece).trimEnd()) > fit) {
        lines.push(line.trimEnd());
        line = piece.trimStart();
      } else {
        line += piece;
      }
    };
    for (const piece of text.match(/[^、。 ]*(?:[、。]+|[ ]+|$)/g).filter(Boolean)) {
      if (columnsOf(piece.trimEnd()) <= fit) put(piece);
      else for (const ch of piece.match(/.[、。）」,.)]*[ ]*/gu)) put(ch);
    }
    if (line.trimEnd() !== '') lines.push(line.trimEnd());
    return lines;
  }

  // Puts text into el: drawn, and as words for screen readers and tests.
  // A text wider than the room (CSS pixels; by default the width of el's
  // parent) is broken into lines, never squeezed: a squeezed canvas drops
  // whole columns of dots and letters fall apart.
  function setText(el, text, colour = WHITE, size = 1.5, room = el.parentElement?.clientWidth ?? 0) {
    el.dataset.text = text;
    el.textLook = { colour, size };
    const words = document.createElement('span');
    words.className = 'hidden-text';
    words.textContent = text;
    const dpr = window.devicePixelRatio || 1;
    const column = (8 * Math.max(1, Math.round(size * dpr))) / dpr;  // CSS pixels
    // In a room of fewer columns than that (a window hardly larger than a
    // stamp) the text is shrunk to fit as it is, to stay inside its box.
    const fit = room > 0 && room / column >= MIN_COLUMNS ? Math.floor(room / column) : Infinity;
    el.replaceChildren(...wrapped(text, fit).map((line) => textCanvas(line, colour, size)), words);
  }
  // The same text drawn again, as it was set, for a new room or new device
  // pixels.
  function redrawText(el, room = undefined) {
    const look = el.textLook ?? {};
    setText(el, el.dataset.text, look.colour, look.size, room);
  }

  // Only the notices that show: the others are drawn when they come up,
  // off the way to the first picture.
  function drawNotices() {
    for (const el of document.querySelectorAll('.notice:not([hidden]) [data-text]')) redrawText(el);
  }

  // The strip's keys keep their size without their texts, so these are
  // drawn once the first picture is up, off the way to it. They go in as
  // images, not canvases: the browser hands every canvas on the page to its
  // compositor again at each frame the picture changes, and thirty small
  // ones about doubled that work per key.
  function keyImage(text, colour, size, className) {
    const c = textCanvas(text, colour, size);
    const img = new Image(c.width, c.height);
    img.src = c.toDataURL();
    img.alt = '';
    img.className = className;
    img.style.width = c.style.width;
    img.style.height = c.style.height;
    img.setAttribute('aria-hidden', 'true');
    img.draggable = false;
    return img;
  }
  function drawKeys() {
    for (const b of buttons) {
      const parts = [keyImage(b.dataset.label, WHITE, 2, 'label')];
      if (b.dataset.word) parts.push(keyImage(b.dataset.word, PALE, 1, 'word'));
      b.replaceChildren(...parts);
    }
  }

  // --- The fit. The picture gets the largest size that fits beside the
  // keys, in device pixels, as the lesson places it in a canvas of the room
  // there (its own rule: a whole zoom when that fills the limiting side to
  // within 5 %, else the exact fraction). The keys go below the picture or,
  // where that leaves a larger picture (a phone held sideways), beside it.
  // The page refits when the window's size changes and when its device
  // pixels do (a window moved to another screen, the browser's zoom), so
  // the canvas keeps one canvas pixel to a device pixel.
  const lessonReady = () => Boolean(Module.calledRun && Module._web_fit);

  // Calls the lesson's exported function `name` with strings (as UTF-8 on
  // the lesson's stack) and then numbers. Not ccall: while the lesson
  // sleeps ccall hands back a promise and leaves the stack as it took it.
  const encoder = new TextEncoder();
  function callLesson(name, strings, numbers = []) {
    const sp = Module.stackSave();
    try {
      const at = strings.map((text) => {
        const bytes = encoder.encode(text);
        const p = Module.stackAlloc(bytes.length + 1);
        Module.HEAPU8.set(bytes, p);
        Module.HEAPU8[p + bytes.length] = 0;
        return p;
      });
      return Module[`_${name}`](...at, ...numbers);
    } finally {
      Module.stackRestore(sp);
    }
  }

  // The picture's size in a room of w x h device pixels, by the lesson's
  // own fit. Before the lesson's code is there, no picture: the room, for
  // the loading notice, refitted once it is.
  function pictureSize(w, h) {
    w = Math.max(w, 1);
    h = Math.max(h, 1);
    if (!lessonReady()) return { w, h };
    const packed = Module._web_fit(w, h);
    return { w: Math.floor(packed / 65536), h: packed % 65536 };
  }

  function layout(side) {
    const body = document.body;
    body.classList.toggle('side', side);
    // Beside the picture, as many rows of keys as the window's height holds.
    const rows = () => {
      keys.style.gridTemplateRows = '';
      if (!side) return;
      const b = buttons[0].getBoundingClientRect();
      const style = getComputedStyle(keys);
      const gap = parseFloat(style.rowGap) || 0;
      const pad = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
      const n = Math.max(1, Math.floor((window.innerHeight - pad + gap) / (b.height + gap)));
      keys.style.gridTemplateRows = `repeat(${n}, auto)`;
    };
    // Keys that do not fit their half of the window close up and scroll.
    body.classList.remove('keys-scroll');
    rows();
    if (keys.scrollHeight > keys.clientHeight + 1 || keys.scrollWidth > keys.clientWidth + 1) {
      body.classList.add('keys-scroll');
      rows();
    }
    const k = keys.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    const w = (window.innerWidth - (side ? k.width : 0)) * dpr;
    const h = (window.innerHeight - (side ? 0 : k.height)) * dpr;
    return { side, size: pictureSize(Math.floor(w), Math.floor(h)) };
  }

  function fit() {
    const below = layout(false);
    // Keys beside the picture can only help where the height limits it.
    const tall = (window.innerHeight - keys.getBoundingClientRect().height) / HEIGHT;
    let best = below;
    // Beside the keys the picture is at most as high as the window: where
    // that is not 1.2 times as wide as the picture below them, no need to
    // lay it out.
    const widest = (window.innerHeight * (window.devicePixelRatio || 1) * WIDTH) / HEIGHT;
    if (tall < window.innerWidth / WIDTH && widest > below.size.w * 1.2) {
      const beside = layout(true);
      if (beside.size.w > below.size.w * 1.2) best = beside;
      else layout(false);
    }
    const dpr = window.devicePixelRatio || 1;
    const { w, h } = best.size;
    shownSize = best.size;
    stage.style.width = `${w / dpr}px`;
    stage.style.height = `${h / dpr}px`;
    document.body.dataset.zoom = String(w / WIDTH);
    // The lesson draws the canvas at this size, through its scaler.
    if (lessonReady()) Module._web_output_size(w, h);
    placeCanvas();
  }

  // The picture's size on the screen, in device pixels.
  let shownSize = { w: WIDTH, h: HEIGHT };

  // The texts follow the window: lines broken anew for its width, dots
  // drawn anew for its device pixels.
  let dprShown = window.devicePixelRatio;
  function refit() {
    if (dprShown !== window.devicePixelRatio) {
      dprShown = window.devicePixelRatio;
      drawKeys();
    }
    drawOfflineNote();
    fit();
    drawNotices();
  }

  // A query that matches the device pixels of now only: it changes when
  // they do, and is made again for the new ratio each time.
  let resolution = null;
  function watchResolution() {
    resolution?.removeEventListener('change', resolutionChanged);
    resolution = window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`);
    resolution.addEventListener('change', resolutionChanged);
  }
  function resolutionChanged() {
    watchResolution();
    refit();
  }

  // --- Keys.
  function press(key) {
    if (running && lessonReady()) callLesson('lesson_key', [key]);
  }

  // Arrows and +/- repeat while held, as a keyboard's keys do.
  for (const button of buttons) {
    const key = button.dataset.key;
    if (!key) continue;
    let delay = 0;
    let every = 0;
    const release = () => {
      clearTimeout(delay);
      clearInterval(every);
      button.classList.remove('down');
    };
    button.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      takeKeyboard();
      button.setPointerCapture(e.pointerId);
      button.classList.add('down');
      press(key);
      if (button.hasAttribute('data-repeat')) {
        delay = setTimeout(() => { every = setInterval(() => press(key), 100); }, 400);
      }
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      button.addEventListener(type, release);
    }
    // Keyboard focus stays on the picture, so typed keys keep reaching the
    // lesson and no input method starts; a long press opens no menu.
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('contextmenu', (e) => e.preventDefault());
    button.addEventListener('click', (e) => {
      // Enter or space on a button reached with Tab.
      if (e.detail === 0) press(key);
    });
  }

  // --- Strip keys from the keyboard: Enter and Space on a key reached with
  // Tab press it. The lesson listens to every key first (on the document,
  // capturing) and keeps Space for itself, so these go past it, to the
  // button, whose click presses the key.
  window.addEventListener('keydown', (e) => {
    const b = e.target;
    if ((e.key === ' ' || e.key === 'Enter') && b instanceof HTMLButtonElement && keys.contains(b)) {
      e.stopImmediatePropagation();
    }
  }, true);

  // --- The keyboard: a key the lesson reads is kept from the browser, and
  // browser shortcuts (reload, zoom, copy) stay the browser's.
  document.addEventListener('keydown', (e) => {
    // Ctrl+S (Command+S on a Mac) saves the picture, not the page; the
    // lesson never sees it.
    if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.code === 'KeyS' || e.key?.toLowerCase() === 's')) {
      e.preventDefault();
      if (!e.repeat) savePicture();
      return;
    }
    if (!running || !lessonReady() || e.ctrlKey || e.altKey || e.metaKey) return;
    if (callLesson('web_key_down', [e.key, e.code], [e.shiftKey ? 1 : 0, e.keyCode])) e.preventDefault();
  }, true);

  // --- The pen: the left mouse button, or the first finger on the picture
  // (other fingers are ignored), in canvas pixels with their fractions, so
  // that at a fractional zoom the dot lands under the pointer to the picture
  // pixel. Moves and the release are watched on the whole page, since a
  // stroke may leave the picture and come back. The canvas's box is read
  // when the page is laid out, not on every move.
  let canvasBox = canvas.getBoundingClientRect();
  function placeCanvas() {
    canvasBox = canvas.getBoundingClientRect();
  }
  const penReady = () => running && lessonReady();
  function penAt(clientX, clientY) {
    const r = canvasBox;
    if (!(r.width > 0 && r.height > 0)) return;  // not laid out
    Module._web_pointer_at((clientX - r.left) * canvas.width / r.width,
      (clientY - r.top) * canvas.height / r.height);
  }
  // A click on the picture gives the lesson the keyboard, however often it
  // went elsewhere: also in a frame of another site's page, where the
  // cancelled mousedown (no text selection or image drag from the picture)
  // would keep it out. A click that brings the keyboard back into the frame
  // draws no dot, as a click that only activates a window does: the pupil
  // clicked to go on, not to mark. A touch draws at once (the pen is what a
  // finger is for; a tablet has no keyboard to bring back).
  function takeKeyboard() {
    if (document.activeElement === canvas && document.hasFocus()) return;
    window.focus();
    canvas.focus({ preventScroll: true });
  }
  let penDown = false;
  canvas.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    // Focusing: the keyboard was elsewhere and this click brought it. (A
    // browser that reports no focus either way, as one in a window the
    // system never activates, draws as usual.)
    const hadFocus = document.hasFocus();
    takeKeyboard();
    if ((!hadFocus && document.hasFocus()) || !penReady()) return;
    penAt(e.clientX, e.clientY);
    Module._web_button(1);
    penDown = true;
  });
  document.addEventListener('mousemove', (e) => {
    if (penReady()) penAt(e.clientX, e.clientY);
  });
  document.addEventListener('mouseup', (e) => {
    if (e.button !== 0 || !penDown) return;
    penDown = false;
    if (!penReady()) return;
    penAt(e.clientX, e.clientY);
    Module._web_button(0);
  });
  let finger = null;
  const touch = (e) => {
    if (e.type === 'touchstart') takeKeyboard();
    if (!penReady()) return;
    // No scrolling, zooming or emulated mouse events from the picture.
    e.preventDefault();
    for (const t of e.changedTouches) {
      if (e.type === 'touchstart' && finger === null) finger = t.identifier;
      if (t.identifier !== finger) continue;
      penAt(t.clientX, t.clientY);
      if (e.type === 'touchstart') Module._web_button(1);
      if (e.type === 'touchend' || e.type === 'touchcancel') {
        Module._web_button(0);
        finger = null;
      }
    }
  };
  for (const type of ['touchstart', 'touchmove', 'touchend', 'touchcancel']) {
    canvas.addEventListener(type, touch, { passive: false });
  }
  window.addEventListener('scroll', placeCanvas, { passive: true });

  // --- The picture kept: as shown, pen marks and all, at the largest whole
  // zoom not above its size on the screen (at least its own 640 x 445
  // pixels), each picture pixel a sharp square; in the screen's colours to
  // save, in the print palette's for paper.
  function pictureImage(zoom, print) {
    if (!lessonReady() || !Module._web_picture_image) return null;
    const at = Module._web_picture_image(zoom, print ? 1 : 0);
    if (!at) return null;
    const w = WIDTH * zoom;
    const h = HEIGHT * zoom;
    const pixels = new Uint8ClampedArray(Module.HEAPU8.buffer, at, w * h * 4).slice();
    Module._web_picture_image_done();
    return new ImageData(pixels, w, h);
  }

  const two = (n) => String(n).padStart(2, '0');
  function fileName(t) {
    return `kaiten-${t.getFullYear()}${two(t.getMonth() + 1)}${two(t.getDate())}-` +
      `${two(t.getHours())}${two(t.getMinutes())}${two(t.getSeconds())}.png`;
  }

  // A download of the PNG; on a tablet (iPad Safari), where a download is
  // out of sight in Files, the share sheet, whose first offer is to keep
  // it among the photos, if the browser has one for files.
  function savePicture() {
    if (!running || !started) return;
    const image = pictureImage(Module._web_image_zoom(shownSize.w, shownSize.h), false);
    if (!image) return;
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    c.getContext('2d').putImageData(image, 0, 0);
    const name = fileName(new Date());
    c.toBlob((blob) => {
      if (!blob) return;
      const file = typeof File === 'function' ? new File([blob], name, { type: 'image/png' }) : null;
      const tablet = window.matchMedia('(pointer: coarse)').matches;
      if (tablet && file && navigator.canShare?.({ files: [file] })) {
        navigator.share({ files: [file] }).catch((e) => {
          if (e?.name !== 'AbortError') download(blob, name);
        });
      } else {
        download(blob, name);
      }
    }, 'image/png');
  }
  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.append(a);
    a.click();
    a.remove();
    // Long enough for any browser to have taken the file.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }
  save.addEventListener('mousedown', (e) => e.preventDefault());
  save.addEventListener('contextmenu', (e) => e.preventDefault());
  save.addEventListener('click', () => {
    savePicture();
    canvas.focus({ preventScroll: true });
  });

  // Printing: the picture on white paper, drawn when printing starts and
  // let go when it ends.
  const PRINT_ZOOM = 4;  // 2560 x 1780 pixels on 27 cm: sharp on paper
  function drawForPrint() {
    const image = pictureImage(PRINT_ZOOM, true);
    if (!image) return;
    printPicture.width = image.width;
    printPicture.height = image.height;
    printPicture.getContext('2d').putImageData(image, 0, 0);
  }
  window.addEventListener('beforeprint', drawForPrint);
  window.addEventListener('afterprint', () => {
    printPicture.width = 0;
    printPicture.height = 0;
  });
  // Browsers that fire no beforeprint still switch the media.
  window.matchMedia('print').addEventListener?.('change', (e) => {
    if (e.matches) drawForPrint();
  });

  // --- Fullscreen, where the browser offers it for a page.
  const root = document.documentElement;
  const enter = root.requestFullscreen ?? root.webkitRequestFullscreen;
  if (enter && (document.fullscreenEnabled ?? document.webkitFullscreenEnabled)) {
    fullscreen.hidden = false;
    fullscreen.addEventListener('mousedown', (e) => e.preventDefault());
    fullscreen.addEventListener('click', () => {
      const current = document.fullscreenElement ?? document.webkitFullscreenElement;
      if (current) (document.exitFullscreen ?? document.webkitExitFullscreen).call(document);
      else Promise.resolve(enter.call(root)).catch(() => {});
      canvas.focus({ preventScroll: true });
    });
    document.addEventListener('fullscreenchange', () => {
      document.body.classList.toggle('fullscreen', Boolean(document.fullscreenElement));
    });
  }

  // --- The end, and failures: the message says what happened.
  const MESSAGES = {
    ended: '学習を終了しました。',
    memory: 'メモリが足りなくなったため、学習を中断しました。',
    error: 'エラーのため、学習を中断しました。',
    'start-memory': 'メモリが足りないため、学習を始められませんでした。',
    start: '学習を始められませんでした。',
  };
  function end(reason) {
    running = false;
    loading.hidden = true;
    endedText.dataset.text = MESSAGES[reason];
    ended.hidden = false;
    drawNotices();
    document.body.dataset.state = 'ended';
    document.body.dataset.ending = reason;
    for (const b of buttons) if (b.dataset.key || b === save) b.disabled = true;
    restart.focus();
  }
  restart.addEventListener('click', () => window.location.reload());

  // --- A lesson that cannot start: the page says which file failed and
  // how, in words a teacher can pass on, and the console has the detail.
  const STARTS = {
    missing: (f, d) => `ファイル ${f} が見つかりません（${d}）。`,
    network: (f) => `ファイル ${f} を読み込めませんでした（通信のエラー）。`,
    damaged: (f) => `ファイル ${f} が壊れています（WebAssembly として読めません）。`,
    mismatch: (f) => `ファイル ${f} が lesson.js と版が合いません。`,
    unsupported: () => 'このブラウザーは WebAssembly に対応していません。',
    memory: () => 'メモリが足りません。',
    error: (f) => `${f} の開始中にエラーが起きました。`,
  };
  function startFailed(what) {
    if (!running) return;
    const file = what?.file ?? (window.LESSON_SINGLE_FILE ? 'kaiten.html' : 'lesson.wasm');
    let kind = what?.kind;
    if (!kind) {
      const wasm = typeof WebAssembly === 'object' ? WebAssembly : null;
      if (!wasm) kind = 'unsupported';
      else if (outOfMemory(what)) kind = 'memory';
      else if (what instanceof wasm.LinkError) kind = 'mismatch';
      else if (what instanceof wasm.CompileError) kind = 'damaged';
      else kind = 'error';
    }
    const detail = what?.detail ?? String(what?.message ?? what);
    console.error(`lesson: could not start: ${file}: ${kind}: ${detail}`);
    end(kind === 'memory' ? 'start-memory' : 'start');
    document.body.dataset.failure = kind;
    document.body.dataset.failedFile = file;
    if (kind !== 'memory') {
      const why = document.getElementById('ended-detail');
      setText(why, STARTS[kind](file, detail));
      why.hidden = false;
      const more = document.getElementById('ended-console');
      setText(more, more.dataset.text, PALE, 1);
      more.hidden = false;
    }
  }
  // The lesson's own script missing or refused (its element comes later in
  // the page; the error reaches the window only while capturing).
  window.addEventListener('error', (e) => {
    if (!(e.target instanceof HTMLScriptElement) || !/(^|\/)lesson\.js$/.test(e.target.src)) return;
    startFailed({ file: 'lesson.js', kind: 'missing', detail: 'the script did not load' });
  }, true);

  const outOfMemory = (what) => /\b(OOM|out of memory|memory access out of bounds|Cannot enlarge memory)\b/i.test(String(what));

  // The WebAssembly compiles while the page is laid out (boot.js, or
  // kaiten.html's own unpacking, started it) and goes to the lesson's
  // script when it asks; without one, the script fetches it itself.
  const compiled = window.LESSON_WASM ?? null;

  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onFirstPicture() {
      performance.mark('first-picture');
      started = true;
      loading.hidden = true;
      document.body.dataset.state = 'running';
      canvas.focus({ preventScroll: true });
      requestAnimationFrame(drawKeys);
      keepOffline();
    },
    onRuntimeInitialized() {
      fit();  // the lesson's own fit, and the canvas size it starts with
    },
    onLessonEnd(ending) {
      end(ending);
    },
    instantiateWasm: compiled && ((imports, done) => {
      compiled
        .then((module) => WebAssembly.instantiate(module, imports).then((instance) => done(instance, module)))
        .catch((e) => startFailed(e));
      return {};
    }),
    onAbort(what) {
      if (!running) return;
      if (started) end(outOfMemory(what) ? 'memory' : 'error');
      else startFailed(what);
    },
  };

  window.addEventListener('resize', refit);
  watchResolution();
  fit();
  drawNotices();
  canvas.focus({ preventScroll: true });

  // The http note, where it shows: under the keys, as wide as the window
  // less the strip's padding, whichever layout the strip has now.
  const offlineNote = document.getElementById('offline-note');
  function drawOfflineNote() {
    if (offlineNote.hidden) return;
    for (const p of offlineNote.querySelectorAll('[data-text]')) redrawText(p, window.innerWidth - 16);
  }

  // --- Offline: the service worker keeps this build's files. When a newer
  // build's worker takes over, this page loads again, all from the new one.
  function keepOffline() {
    if (window.LESSON_SINGLE_FILE) return;
    // Plain http on a classroom network: no offline copy, and the page
    // says so once, under the keys.
    if (!window.isSecureContext && window.location.protocol === 'http:') {
      offlineNote.hidden = false;
      document.body.dataset.offline = 'needs-https';
      for (const p of offlineNote.querySelectorAll('[data-text]')) setText(p, p.dataset.text, PALE, 1, window.innerWidth - 16);
      refit();
      return;
    }
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    const updating = Boolean(navigator.serviceWorker.controller);
    navigator.serviceWorker.addEventListener('controllerchange', () => {
      if (updating) window.location.reload();
    });
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn(`offline copy: ${e}`));
  }
})();
