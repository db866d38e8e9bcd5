// The allocation routines: tracking with DV_CHECK_ALLOC, bad frees, the live list,
// interning and the out-of-memory exit. Tracking is process-wide, so each case that
// turns it on runs in a child process of its own.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/base.h"

#if defined(__SANITIZE_ADDRESS__)
// DRAVEK_ASAN ends up 1 when GCC's __SANITIZE_ADDRESS__ or Clang's
// __has_feature(address_sanitizer) reports the address sanitizer, and 0 otherwise through the
// fallback below.
#define DRAVEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVEK_ASAN 1
#endif
#endif
#ifndef DRAVEK_ASAN
#define DRAVEK_ASAN 0
#endif

namespace {

// A null value removes DV_CHECK_ALLOC instead of setting it empty. The reset comes after the
// environment change, so the checker is set up again under the new setting and not the one an
// earlier case left.
void with_checker(const char* value) {
    if (value) setenv("DV_CHECK_ALLOC", value, 1);
    else unsetenv("DV_CHECK_ALLOC");
    dv_reset_alloc_checker_for_tests();
}

// Runs in a child process. Exit code 0 proves that the second dv_free returned and that checking
// was still on. Standard error must carry the report with the pointer in hex.
TEST(AllocDeathTest, DoubleFreeIsReportedAndNotFreedAgain) {
    EXPECT_EXIT(
        {
            with_checker("1");
            void* p = dv_alloc(64);
            std::memset(p, 0xab, 64);
            dv_free(p);
            dv_free(p);  // reported, and must not reach the C library a second time
            std::_Exit(dv_checking_allocations() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "Allocation not found for 0x[0-9a-f]+!");
}

// Serials count every allocation from 0, across dv_alloc, dv_alloc_zeroed and dv_realloc of null.
// Only b stays live, so the list must be exactly one "pointer:serial" line. The captured text is
// echoed to the real standard error so that the death-test matcher sees it too.
TEST(AllocDeathTest, LiveBlocksAreListedWithTheirSerial) {
    EXPECT_EXIT(
        {
            with_checker("1");
            void* a = dv_alloc(8);              // serial 0
            void* b = dv_alloc_zeroed(4, 4);    // serial 1, never freed
            void* c = dv_realloc(nullptr, 16);  // serial 2
            dv_free(a);
            dv_free(c);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%p:1\n", b);
            // The list goes to standard error: catch it in a file and compare.
            std::FILE* f = std::tmpfile();
            int saved = dup(2);
            dup2(fileno(f), 2);
            dv_list_live_blocks();
            dup2(saved, 2);
            char got[64] = {};
            std::rewind(f);
            size_t n = std::fread(got, 1, sizeof got - 1, f);
            got[n] = '\0';
            std::fprintf(stderr, "listed: %s", got);
            std::_Exit(std::strcmp(got, expected) == 0 && dv_live_block_count() == 1 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "listed: 0x[0-9a-f]+:1\n");
}

// Each value runs in its own child process, and the stream for EXPECT_EXIT names the value that
// failed. Zero, a word and a negative number must all leave checking off.
TEST(AllocDeathTest, CheckerStaysOffForZeroOrAWord) {
    for (const char* v : {"0", "yes", "-4"}) {
        EXPECT_EXIT(
            {
                with_checker(v);
                void* p = dv_alloc(8);
                dv_free(p);
                std::_Exit(dv_checking_allocations() ? 3 : 0);
            },
            testing::ExitedWithCode(0), "")
            << v;
    }
}

// "2" turns checking on as well. Growing the block to 1 MiB must keep its contents and keep the
// live count at 1, and the free must bring the count to 0.
TEST(AllocDeathTest, ReallocKeepsTrackOfTheMovedBlock) {
    EXPECT_EXIT(
        {
            with_checker("2");
            char* p = static_cast<char*>(dv_alloc(4));
            std::memcpy(p, "abc", 4);
            p = static_cast<char*>(dv_realloc(p, 1 << 20));
            bool ok = std::strcmp(p, "abc") == 0 && dv_live_block_count() == 1;
            dv_free(p);
            std::_Exit(ok && dv_live_block_count() == 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// 1 << 62 bytes cannot be supplied, so dv_alloc_or_die must run the fatal hook before printing its
// error and exit with code 1. The printf is never reached.
TEST(AllocDeathTest, OutOfMemoryRunsHooksAndExitsWithOne) {
#if DRAVEK_ASAN
    GTEST_SKIP() << "the address sanitizer's allocator aborts instead of returning null";
#endif
    EXPECT_EXIT(
        {
            with_checker(nullptr);
            dv_add_fatal_hook([](void*) { std::fputs("audio stopped\n", stderr); }, nullptr);
            void* p = dv_alloc_or_die(static_cast<size_t>(1) << 62);
            std::printf("%p\n", p);
        },
        testing::ExitedWithCode(1), "audio stopped\nError: Out of virtual memory");
}

// Two separate buffers with equal text give one pointer, and it is neither input, so the stored
// copy does not depend on the caller's buffer. Shorter text gives a different pointer.
TEST(Alloc, InterningReturnsOneCopyPerText) {
    char a[] = "rabbithill";
    char b[] = "rabbithill";
    const char* x = dv_intern(a);
    const char* y = dv_intern(b);
    EXPECT_EQ(x, y);
    EXPECT_NE(x, a);
    EXPECT_STREQ(x, "rabbithill");
    EXPECT_NE(dv_intern("rabbit"), x);
}

}  // namespace
