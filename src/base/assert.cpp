/*
 * Holds the one handler DV_ASSERT reaches through dv_assert_failed; the default prints place and
 * condition, then aborts, and setting a handler returns its predecessor.
 */
#include <cstdio>
#include <cstdlib>

#include "base/assert.h"

namespace {

void abort_handler(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
    // Flushed so the line reaches the stream before abort.
    std::fflush(stderr);
    std::abort();
}

DvAssertHandler g_handler = abort_handler;

}  // namespace

DvAssertHandler dv_set_assert_handler(DvAssertHandler handler) {
    DvAssertHandler old = g_handler;
    g_handler = handler ? handler : abort_handler;
    return old;
}

void dv_assert_failed(const char* condition, const char* file, int line) { g_handler(condition, file, line); }
