// The first script of the page: starts fetching and compiling the lesson's
// WebAssembly before anything else, in the background; page.js hands the
// compiled module to the lesson's script.
'use strict';
if (!self.LESSON_WASM && WebAssembly.compileStreaming) {
  self.LESSON_WASM = WebAssembly.compileStreaming(fetch('lesson.wasm', { credentials: 'same-origin' }));
  self.LESSON_WASM.catch(() => {});
}
