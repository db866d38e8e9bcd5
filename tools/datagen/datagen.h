// The stock-data generator. Each part of the data set has its own generator function
// in its own file; all of them write through gen_write so the output is identical,
// byte for byte, on every run (no clocks, no unordered containers, seeded MT19937).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DataGen {
    std::string out;  // output folder, "/"-terminated
    bool ok = true;   // cleared by any failed write
};

using Bytes = std::vector<uint8_t>;

// Writes out + rel (creating folders). Returns false (and clears gen.ok) on failure.
bool gen_write(DataGen& gen, const std::string& rel, const Bytes& bytes);
bool gen_write_text(DataGen& gen, const std::string& rel, const std::string& text);
// Packs (name, bytes) entries into ".saf" archive bytes.
Bytes gen_pack_archive(const std::vector<std::pair<std::string, Bytes>>& entries);

// The parts of the data set, run in this order.
void gen_base(DataGen& gen);     // "zzzz.saf" and the data folder's fixed files
void gen_models(DataGen& gen);   // bike and rider shapes, models and their textures
void gen_terrain(DataGen& gen);  // the stock tracks (ground and objects) and the statue models
void gen_sounds(DataGen& gen);
void gen_fonts(DataGen& gen);   // "font.png" and the two numbers fonts   // engine sound tables, their recordings and the class definitions
