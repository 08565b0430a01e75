// The canvas calls of the browser's runtime, answered by the fake page.
#pragma once

typedef int EMSCRIPTEN_RESULT;
#define EMSCRIPTEN_RESULT_SUCCESS 0

EMSCRIPTEN_RESULT emscripten_set_canvas_element_size(const char* target, int width, int height);
