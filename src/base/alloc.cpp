/*
 * Every heap request goes to the C library's malloc, calloc, realloc and free, and global new and
 * delete come here too. When DV_CHECK_ALLOC holds a positive number at the first check, each live
 * block is also entered in a fixed table with its size and serial, and its entry is removed (and
 * the block zeroed) when it is freed. One AllocState, made on first use, holds the table under one
 * mutex and the interned strings under another. Running out of memory runs the registered hooks
 * newest first, shows the message and exits.
 */
#include "base/alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// A full table does not grow: record turns checking off for the rest of the run.
constexpr size_t kMaxTracked = 1048576;
constexpr int kMaxHooks = 8;

// serial counts recorded blocks in order, so dv_list_live_blocks can tell which allocation a
// leftover block was.
struct Block {
    void* ptr;
    int serial;
    size_t size;
};

// undecided until the first checking() call reads the environment.
enum class Checker { undecided, off, on };

// Process-wide by nature: it watches every allocation the process makes. The table is
// taken straight from the C library so that tracking never recurses into itself.
struct AllocState {
    Checker checker = Checker::undecided;
    Block* blocks = nullptr;
    size_t count = 0;
    int next_serial = 0;
    std::mutex lock;
    DvFatalHook hooks[kMaxHooks] = {};
    void* hook_users[kMaxHooks] = {};
    int hook_count = 0;
    DvMessageBox message_box = nullptr;
    const char** pool = nullptr;
    size_t pool_count = 0;
    size_t pool_capacity = 0;
    std::mutex pool_lock;
};

// Made on first use, so operator new calls during static initialisation already find it.
AllocState& state() {
    static AllocState s;
    return s;
}

bool checking() {
    AllocState& s = state();
    if (s.checker == Checker::undecided) {
        const char* v = std::getenv("DV_CHECK_ALLOC");
        // atoi gives 0 for text that is no number, so "abc" turns checking off just as "0" does.
        s.checker = (v && std::atoi(v) > 0) ? Checker::on : Checker::off;
    }
    return s.checker == Checker::on;
}

void record(void* ptr, size_t size) {
    AllocState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Checked again under the lock, since a failed table or a full one turns checking off.
    if (s.checker != Checker::on) return;
    if (!s.blocks) {
        s.blocks = static_cast<Block*>(std::malloc(kMaxTracked * sizeof(Block)));
        if (!s.blocks) {
            s.checker = Checker::off;
            return;
        }
    }
    if (s.count >= kMaxTracked) {
        std::fputs("Too many allocations to check!\n", stderr);
        s.checker = Checker::off;
        return;
    }
    s.blocks[s.count++] = Block{ptr, s.next_serial++, size};
}

// Removes the entry for ptr, newest first (blocks mostly die in reverse order).
// Returns false and reports when the pointer was never handed out.
bool forget(void* ptr, bool wipe) {
    AllocState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // With checking off every pointer counts as found, so dv_free still frees it.
    if (s.checker != Checker::on) return true;
    // i-- > 0 handles an empty table and visits entries from newest to oldest.
    for (size_t i = s.count; i-- > 0;) {
        if (s.blocks[i].ptr == ptr) {
            if (wipe) std::memset(ptr, 0, s.blocks[i].size);
            // Closing the gap keeps the entries in allocation order, at a cost linear in the
            // entries after it.
            std::memmove(&s.blocks[i], &s.blocks[i + 1], (s.count - i - 1) * sizeof(Block));
            --s.count;
            return true;
        }
    }
    std::fprintf(stderr, "Allocation not found for %p!\n", ptr);
    return false;
}

}  // namespace

void* dv_alloc(size_t size) {
    // A zero size asks for one byte, so success never returns null, while the recorded size stays
    // 0.
    void* p = std::malloc(size ? size : 1);
    if (p && checking()) record(p, size);
    return p;
}

void* dv_alloc_zeroed(size_t count, size_t size) {
    void* p = std::calloc(count ? count : 1, size ? size : 1);
    if (p && checking()) record(p, count * size);
    return p;
}

void* dv_realloc(void* ptr, size_t size) {
    // The entry goes first because realloc may move or free the old block.
    if (ptr && checking()) forget(ptr, false);
    void* p = std::realloc(ptr, size ? size : 1);
    if (!p && ptr && checking()) record(ptr, size);  // the old block is still live
    if (p && checking()) record(p, size);
    return p;
}

void dv_free(void* ptr) {
    if (!ptr) return;
    // A pointer the table does not know is not handed to free.
    if (checking() && !forget(ptr, true)) return;
    std::free(ptr);
}

void dv_add_fatal_hook(DvFatalHook hook, void* user) {
    AllocState& s = state();
    // Hooks past the eighth are dropped without notice.
    if (s.hook_count < kMaxHooks) {
        s.hooks[s.hook_count] = hook;
        s.hook_users[s.hook_count] = user;
        ++s.hook_count;
    }
}

void dv_remove_fatal_hook(DvFatalHook hook, void* user) {
    AllocState& s = state();
    for (int i = 0; i < s.hook_count; ++i) {
        if (s.hooks[i] == hook && s.hook_users[i] == user) {
            // Shifting the later hooks down keeps their order, so newest first still holds.
            for (int j = i + 1; j < s.hook_count; ++j) {
                s.hooks[j - 1] = s.hooks[j];
                s.hook_users[j - 1] = s.hook_users[j];
            }
            --s.hook_count;
            return;
        }
    }
}

void dv_set_message_box(DvMessageBox show) { state().message_box = show; }

void dv_message_box(const char* title, const char* text) {
    if (state().message_box) {
        state().message_box(title, text);
    } else {
        std::fprintf(stderr, "%s: %s", title, text);
        size_t n = std::strlen(text);
        // A newline is added only when the text lacks one; an empty text gets one too.
        if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
    }
}

void dv_out_of_memory() {
    AllocState& s = state();
    // Hooks run once, newest first; a hook that itself runs out of memory must not loop.
    static bool dying = false;
    if (!dying) {
        dying = true;
        for (int i = s.hook_count; i-- > 0;) s.hooks[i](s.hook_users[i]);
        dv_message_box("Error", "Out of virtual memory");
    }
    // _Exit skips atexit handlers and static destructors, so nothing more runs after the hooks.
    std::_Exit(1);
}

void* dv_alloc_or_die(size_t size) {
    void* p = dv_alloc(size);
    if (!p) dv_out_of_memory();
    return p;
}

void* dv_alloc_zeroed_or_die(size_t count, size_t size) {
    void* p = dv_alloc_zeroed(count, size);
    if (!p) dv_out_of_memory();
    return p;
}

const char* dv_intern(const char* text) {
    AllocState& s = state();
    std::lock_guard<std::mutex> guard(s.pool_lock);
    // Lookup is a linear strcmp scan, so equal texts come back as the same pointer.
    for (size_t i = 0; i < s.pool_count; ++i) {
        if (std::strcmp(s.pool[i], text) == 0) return s.pool[i];
    }
    if (s.pool_count == s.pool_capacity) {
        // Capacity doubles from 16: 16, 32, 64 and on.
        size_t cap = s.pool_capacity ? s.pool_capacity * 2 : 16;
        // The pool grows through dv_realloc, so it is tracked like any other block.
        s.pool = static_cast<const char**>(dv_realloc(s.pool, cap * sizeof(char*)));
        if (!s.pool) dv_out_of_memory();
        s.pool_capacity = cap;
    }
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(dv_alloc_or_die(n));
    std::memcpy(copy, text, n);
    s.pool[s.pool_count++] = copy;
    return copy;
}

void dv_list_live_blocks() {
    AllocState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.checker != Checker::on) return;
    for (size_t i = 0; i < s.count; ++i)
        std::fprintf(stderr, "%p:%d\n", s.blocks[i].ptr, s.blocks[i].serial);
}

bool dv_checking_allocations() { return checking(); }

size_t dv_live_block_count() {
    AllocState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.checker == Checker::on ? s.count : 0;
}

// Entries are dropped without freeing their blocks, and serials start again at 0.
void dv_reset_alloc_checker_for_tests() {
    AllocState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.count = 0;
    s.next_serial = 0;
    s.checker = Checker::undecided;
}

// Route the C++ heap through the same routines.
void* operator new(size_t size) { return dv_alloc_or_die(size); }
// Array and plain new end the program when memory runs out instead of throwing; the nothrow forms
// below return null.
void* operator new[](size_t size) { return dv_alloc_or_die(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return dv_alloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return dv_alloc(size); }
void operator delete(void* p) noexcept { dv_free(p); }
void operator delete[](void* p) noexcept { dv_free(p); }
// The size is ignored; the table knows each tracked block's size.
void operator delete(void* p, size_t) noexcept { dv_free(p); }
void operator delete[](void* p, size_t) noexcept { dv_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { dv_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { dv_free(p); }
