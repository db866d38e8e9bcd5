#include <sched.h>

#include <cerrno>
#include <ctime>

#include "platform/platform.h"

// The raw monotonic clock: the one SDL stamps events by, so the two never drift apart
// (the other is slewed by time synchronisation, up to half a millisecond a second).
double plat_clock_seconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void plat_sleep(double seconds) {
    if (!(seconds > 0)) return;
    const double wake = plat_clock_seconds() + seconds;
    // The system may oversleep by up to a scheduler tick: it sleeps the whole
    // milliseconds but the last one, and the rest is spent yielding.
    const double coarse = static_cast<double>(static_cast<long long>(seconds * 1000) - 1) * 0.001;
    if (coarse > 0) {
        timespec ts;
        ts.tv_sec = static_cast<time_t>(coarse);
        ts.tv_nsec = static_cast<long>((coarse - static_cast<double>(ts.tv_sec)) * 1e9);
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    while (plat_clock_seconds() < wake) sched_yield();
}
