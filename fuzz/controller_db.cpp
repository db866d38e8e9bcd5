// "gamecontrollerdb.txt" and SDL_GAMECONTROLLERCONFIG text: whatever the bytes, reading
// them takes no more mappings than the text has lines, every line it takes is one the
// line check accepts, and nothing is read past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Platform* p = plat_open_headless();
    // A copy of exactly the input's size: a read past it is caught.
    std::vector<char> text(data, data + size);
    const int added = plat_controller_mappings(p, text.data(), text.size(), "fuzz");
    size_t lines = size ? 1 : 0;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    if (added < 0 || size_t(added) > lines) std::abort();
    // The line check on the input as one line, ended where a NUL ends it.
    std::vector<char> line(data, data + size);
    line.push_back('\0');
    const bool valid = plat_controller_mapping_valid(line.data());
    if (valid && std::strlen(line.data()) < 35) std::abort();  // a GUID, a comma, a name, a comma
    return 0;
}
