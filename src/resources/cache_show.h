// Private to the resources folder: the texture and model caches tell the player about
// problems the same way, so the formatting, logging and callback live here once.
#pragma once
#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

// Logs the formatted line and hands it to the cache's `show` callback when there is
// one (the status or message line). `Cache` is any cache with `show` and `show_user`.
template <class Cache>
void cache_show(Cache& cache, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

template <class Cache>
void cache_show(Cache& cache, const char* fmt, ...) {
    char text[1100];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    plat_log("%s\n", text);
    if (cache.show) cache.show(cache.show_user, text);
}
