#include "datagen/datagen.h"

void gen_models(DataGen&) {}
