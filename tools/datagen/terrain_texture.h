// Ground tile textures and roost particle textures of the stock track.
#pragma once
#include "datagen/datagen.h"

// rabbithill/{dirt,hardpack,grass,loose}.png (128 x 128, tiling) and
// rabbithill/roost-{dirt,dust,grass}.k7 (32 x 32 with alpha).
void gen_terrain_textures(DataGen& gen);
