// A private data folder for sound files, a library whose messages and log are kept, and
// writers for recordings and tables.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "testkit/testkit.h"

class SoundTest : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        lib.out.message = [](void* user, const char* text) { static_cast<SoundTest*>(user)->messages.push_back(text); };
        lib.out.log = [](void* user, const char* text) { static_cast<SoundTest*>(user)->logged.push_back(text); };
        lib.out.user = this;
    }
    // A recording of `n` samples, value(i) in -1..1, as raw 16-bit little-endian.
    template <typename F>
    void write_samples(const std::string& name, int n, F value) {
        std::string bytes;
        for (int i = 0; i < n; ++i) {
            const auto v = static_cast<int16_t>(std::lround(value(i) * 32767));
            bytes.push_back(char(uint16_t(v) & 0xff));
            bytes.push_back(char(uint16_t(v) >> 8));
        }
        write_file(data() + name, bytes);
        files_rescan(res());
    }
    void write_data(const std::string& name, const std::string& text) {
        write_file(data() + name, text);
        files_rescan(res());
    }
    bool said(const std::string& text) const {
        for (const std::string& m : messages)
            if (m == text) return true;
        return false;
    }
    SoundLibrary lib;
    std::vector<std::string> messages;
    std::vector<std::string> logged;
};
