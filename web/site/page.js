// The page around the lesson: fits the picture to the window at a whole
// zoom, runs the on-screen keys and shows the end of the lesson.
'use strict';

(() => {
  const WIDTH = 640;
  const HEIGHT = 445;
  const canvas = document.getElementById('picture');
  const stage = document.getElementById('stage');
  const loading = document.getElementById('loading');
  const ended = document.getElementById('ended');
  const endedText = document.getElementById('ended-text');
  const restart = document.getElementById('restart');
  let running = true;

  // The zoom is whole in device pixels, not CSS pixels, so that on any
  // screen every picture pixel is the same square block of device pixels.
  function fit() {
    const dpr = window.devicePixelRatio || 1;
    stage.style.minWidth = `${WIDTH / dpr}px`;
    stage.style.minHeight = `${HEIGHT / dpr}px`;
    const w = stage.clientWidth * dpr;
    const h = stage.clientHeight * dpr;
    const zoom = Math.max(1, Math.min(Math.floor(w / WIDTH), Math.floor(h / HEIGHT)));
    canvas.style.width = `${(WIDTH * zoom) / dpr}px`;
    canvas.style.height = `${(HEIGHT * zoom) / dpr}px`;
    canvas.style.left = `${Math.max(0, Math.floor((w - WIDTH * zoom) / 2)) / dpr}px`;
    canvas.style.top = `${Math.max(0, Math.floor((h - HEIGHT * zoom) / 2)) / dpr}px`;
    document.body.dataset.zoom = String(zoom);
  }
  window.addEventListener('resize', fit);
  new ResizeObserver(fit).observe(stage);
  fit();

  function press(key) {
    if (running && window.Module && Module.calledRun) {
      Module.ccall('lesson_key', 'number', ['string'], [key]);
    }
  }

  // Arrows and +/- repeat while held, as a keyboard's keys do.
  for (const button of document.querySelectorAll('#keys button')) {
    const key = button.dataset.key;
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
    // Keyboard focus stays on the page, so typed keys keep reaching the
    // lesson; a long press on a tablet opens no menu.
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('contextmenu', (e) => e.preventDefault());
    button.addEventListener('click', (e) => {
      // Enter or space on a button reached with Tab.
      if (e.detail === 0) press(key);
    });
  }

  function end(message) {
    running = false;
    loading.hidden = true;
    endedText.textContent = message;
    ended.hidden = false;
    document.body.dataset.state = 'ended';
    for (const b of document.querySelectorAll('#keys button')) b.disabled = true;
    restart.focus();
  }
  restart.addEventListener('click', () => window.location.reload());

  window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
    onFirstPicture() {
      performance.mark('first-picture');
      loading.hidden = true;
      document.body.dataset.state = 'running';
    },
    onLessonEnd(failed) {
      end(failed ? 'エラーのため学習を終了しました。' : '学習を終了しました。');
    },
    onAbort() {
      end('学習を始められませんでした。もう一度お試しください。');
    },
  };
})();
