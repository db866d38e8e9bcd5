// Ground tile textures and roost particle textures of the stock track.
#pragma once
#include "datagen/datagen.h"

// rabbithill/{dirt,hardpack,grass,loose}.png (128 x 128, tiling) and
// rabbithill/roost-{dirt,dust,grass}.k7 (32 x 32 with alpha).
void gen_terrain_textures(DataGen& gen);

// sandhollow's ground: {sand,packed,scrub}.png and roost-{sand,dust}.k7 in `folder`.
void gen_sand_textures(DataGen& gen, const std::string& folder);

// Image encoders for the track objects: "K7" (RGBA, with alpha), binary PPM and PNG (RGB).
Bytes gen_k7(const std::vector<uint8_t>& rgba, int w, int h);
Bytes gen_ppm(const std::vector<uint8_t>& rgb, int w, int h);
Bytes gen_png(const std::vector<uint8_t>& rgb, int w, int h);
