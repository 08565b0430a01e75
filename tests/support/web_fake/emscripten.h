// Stands in for the browser's runtime so that the page's units build and
// run natively: each piece of JavaScript becomes a declaration, defined by
// the fake page (tests/support/web_page.cpp), and the clock and the sleeps
// are the fake page's.
#pragma once

#define EMSCRIPTEN_KEEPALIVE
#define EM_JS(ret, name, params, ...) ret name params
#define EM_ASYNC_JS(ret, name, params, ...) ret name params

double emscripten_get_now();
void emscripten_sleep(unsigned int ms);
