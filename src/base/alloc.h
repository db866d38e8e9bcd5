// The program's own heap routines. Everything Dravek allocates goes through these
// (global operator new included), so DV_CHECK_ALLOC can track every live block and
// running out of memory always ends the program the same, clean way.
#pragma once
#include <cstddef>

void* dv_alloc(size_t size);
void* dv_alloc_zeroed(size_t count, size_t size);
void* dv_realloc(void* ptr, size_t size);
void dv_free(void* ptr);

// As dv_alloc / dv_alloc_zeroed, but never return null: out of memory runs the
// registered shutdown hooks, reports "Out of virtual memory" and exits with code 1.
void* dv_alloc_or_die(size_t size);
void* dv_alloc_zeroed_or_die(size_t count, size_t size);
[[noreturn]] void dv_out_of_memory();

// Hooks run (newest first) before the out-of-memory exit: the audio device stops, the
// GL context goes, and the platform shows the message. At most 8.
using DvFatalHook = void (*)(void* user);
void dv_add_fatal_hook(DvFatalHook hook, void* user);
void dv_remove_fatal_hook(DvFatalHook hook, void* user);
// How the fatal message reaches the player: the default writes "Error: <text>" to
// standard error; the windowed platform shows a message box instead.
using DvMessageBox = void (*)(const char* title, const char* text);
void dv_set_message_box(DvMessageBox show);
void dv_message_box(const char* title, const char* text);

// Interned strings: one stored copy of each distinct text, alive for the run.
const char* dv_intern(const char* text);

// Writes "%p:%d\n" for every block still tracked; called at the very end of shutdown.
void dv_list_live_blocks();

// For tests: whether tracking is on, and the number of live tracked blocks.
bool dv_checking_allocations();
size_t dv_live_block_count();
// Re-reads DV_CHECK_ALLOC as on the first call (tests only; nothing may be tracked).
void dv_reset_alloc_checker_for_tests();
