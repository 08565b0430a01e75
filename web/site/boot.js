// The first script of the page: starts fetching and compiling the lesson's
// WebAssembly before anything else, in the background; page.js hands the
// compiled module to the lesson's script. When that fails, the promise is
// rejected with what a teacher can pass on: which file (error.file) and
// what kind of failure (error.kind: missing, network, not-wasm, damaged,
// unsupported), the browser's own words in error.detail.
'use strict';
self.lessonStartFailure = (file, kind, detail) => Object.assign(
  new Error(`${file ?? 'the lesson'}: ${kind}: ${detail ?? ''}`), { file, kind, detail: String(detail ?? '') });
if (!self.LESSON_WASM) {
  const file = 'lesson.wasm';
  const failure = self.lessonStartFailure;
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.compile !== 'function') {
    self.LESSON_WASM = Promise.reject(failure(null, 'unsupported', 'no WebAssembly in this browser'));
  } else {
    self.LESSON_WASM = fetch(file, { credentials: 'same-origin' }).then((response) => {
      if (!response.ok) throw failure(file, 'missing', `HTTP ${response.status} ${response.statusText}`.trim());
      const type = response.headers.get('Content-Type') ?? '';
      const compiled = WebAssembly.compileStreaming && /^application\/wasm\b/.test(type)
        ? WebAssembly.compileStreaming(response)
        : response.arrayBuffer().then((bytes) => WebAssembly.compile(bytes));
      return compiled.catch((e) => {
        throw failure(file, e instanceof WebAssembly.CompileError ? 'damaged' : 'network', e);
      });
    }, (e) => {
      throw failure(file, 'network', e);
    });
  }
  self.LESSON_WASM.catch(() => {});
}
