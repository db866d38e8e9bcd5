// The log file: one time-stamped, flushed entry per call, from any thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace {

constexpr const char* kLogFileDirective = "KIVO_LOGFILE=";
constexpr size_t kLogFileDirectiveLen = 13;
constexpr size_t kLastErrorMax = 1024;

struct LogState {
    std::mutex mutex;  // entries come from the main, audio and window threads
    FILE* file = nullptr;
    bool initialised = false;
    char last_error[kLastErrorMax] = "Unknown";
};

LogState& log_state() {
    static LogState state;
    return state;
}

// The time stamp counts from the system's start, as the monotonic clock does on Linux.
double log_clock_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string format_message(const char* fmt, va_list args) {
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

void write_entry(LogState& s, const std::string& message) {
    if (!s.file) return;
    double t = log_clock_seconds();
    long long hundredths = static_cast<long long>(t * 100.0);
    long long seconds = hundredths / 100;
    char stamp[64];
    int n = std::snprintf(stamp, sizeof stamp, "[%lld:%02lld:%02lld.%02lld] ", seconds / 3600, seconds / 60 % 60,
                          seconds % 60, hundredths % 100);
    // One write per entry, so entries from different threads never interleave.
    std::string entry;
    entry.reserve(static_cast<size_t>(n) + message.size());
    entry.append(stamp, static_cast<size_t>(n));
    entry.append(message);
    std::fwrite(entry.data(), 1, entry.size(), s.file);
    std::fflush(s.file);
}

void write_formatted(LogState& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void write_formatted(LogState& s, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string message = format_message(fmt, args);
    va_end(args);
    write_entry(s, message);
}

// Opens the named log file: ">>name" appends, ">name" or "name" writes afresh;
// KIVO_LOGFILE_FLAGS, when set, replaces the mode. The log's first entries say which
// file it is and which program wrote it.
void open_log_file(LogState& s, const std::string& target) {
    std::string name = target;
    std::string mode = "w";
    if (name.compare(0, 2, ">>") == 0) {
        name.erase(0, 2);
        mode = "a";
    } else if (!name.empty() && name[0] == '>') {
        name.erase(0, 1);
    }
    if (const char* flags = std::getenv("KIVO_LOGFILE_FLAGS")) mode = flags;
    if (!name.empty()) s.file = std::fopen(name.c_str(), mode.c_str());
    write_formatted(s, "Logfile \"%s\" opened\n", name.c_str());
    write_formatted(s, "KIVO 0.31\n");
}

}  // namespace

void plat_vlog(const char* fmt, va_list args) {
    LogState& s = log_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!fmt) {
        if (s.file) std::fclose(s.file);
        s.file = nullptr;
        return;
    }
    std::string message = format_message(fmt, args);
    bool directive = message.compare(0, kLogFileDirectiveLen, kLogFileDirective) == 0;
    const char* env_name = std::getenv("KIVO_LOGFILE");
    if (!s.initialised) {
        std::string target;
        if (env_name)
            target = env_name;
        else if (directive)
            target = message.substr(kLogFileDirectiveLen);
        s.initialised = true;
        open_log_file(s, target);
    } else if (directive && !s.file && !env_name) {
        // Something logged before the home folder was known: the log had no file yet.
        // Open it now rather than lose the rest of the run's log.
        open_log_file(s, message.substr(kLogFileDirectiveLen));
    }
    if (directive) return;
    if (static_cast<unsigned char>(fmt[0]) == 0x13) return;
    write_entry(s, message);
}

void plat_log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    plat_vlog(fmt, args);
    va_end(args);
}

void plat_log_error(const char* text) {
    if (!text) text = "";
    plat_log("Error: %s\n", text);
    LogState& s = log_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::snprintf(s.last_error, sizeof s.last_error, "%s", text);
}

const char* plat_last_error() { return log_state().last_error; }

void plat_log_reset_for_tests() {
    LogState& s = log_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.initialised = false;
    std::snprintf(s.last_error, sizeof s.last_error, "%s", "Unknown");
}
