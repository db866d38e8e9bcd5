#include "datagen/datagen.h"

void gen_terrain(DataGen&) {}
