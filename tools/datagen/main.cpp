// dravek_datagen <out-folder>: writes the stock data set.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "datagen/datagen.h"

// Writes to a ".tmp" sibling first, then renames it onto the target, so a failed write never
// leaves a partial file under the final name; a create_directories failure is not reported itself
// and shows up as the open failing below.
bool gen_write(DataGen& gen, const std::string& rel, const Bytes& bytes) {
    std::filesystem::path path = gen.out + rel;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string tmp = path.string() + ".tmp";
    {
        // The inner scope closes the stream before the rename below.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) {
            std::fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
            gen.ok = false;
            return false;
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "datagen: cannot rename %s\n", path.c_str());
        gen.ok = false;
        return false;
    }
    return true;
}

bool gen_write_text(DataGen& gen, const std::string& rel, const std::string& text) {
    return gen_write(gen, rel, Bytes(text.begin(), text.end()));
}

// Archive layout: one "<size> <name>" line per entry, a "-" line, then all bodies back to back in
// entry order. For example, ("a", 3 bytes) and ("bc", 0 bytes) give "3 a\n0 bc\n-\n" followed by
// the three bytes.
Bytes gen_pack_archive(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out;
    for (const auto& [name, bytes] : entries) {
        std::string line = std::to_string(bytes.size()) + " " + name + "\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    out.push_back('-');
    out.push_back('\n');
    for (const auto& entry : entries) out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dravek_datagen <out-folder>\n");
        return 2;
    }
    DataGen gen;
    gen.out = argv[1];
    // gen_write joins out + rel directly, so "data" plus "font.png" would otherwise give
    // "datafont.png".
    if (gen.out.empty() || gen.out.back() != '/') gen.out += '/';
    gen_base(gen);
    gen_models(gen);
    gen_terrain(gen);
    gen_sounds(gen);
    gen_fonts(gen);
    // Every part runs even after an earlier failure; any failed write makes the exit code 1, and a
    // usage error gives 2.
    return gen.ok ? 0 : 1;
}
