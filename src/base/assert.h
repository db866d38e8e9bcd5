// Checks of what must hold (programmer errors, not bad input: bad input gets a message
// and a way on). A failed check goes to one handler, which tests may replace to catch
// it; the default logs the place to standard error and aborts.
#pragma once

using DvAssertHandler = void (*)(const char* condition, const char* file, int line);
// Installs `handler` (null: the default) and returns the one it replaces.
DvAssertHandler dv_set_assert_handler(DvAssertHandler handler);
void dv_assert_failed(const char* condition, const char* file, int line);

#define DV_ASSERT(cond) ((cond) ? (void)0 : dv_assert_failed(#cond, __FILE__, __LINE__))
