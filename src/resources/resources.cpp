// The resources object: its file layer and caches, built and freed together.
#include "resources/resources.h"

Resources::Resources() { file_layer_init(files); }

Resources::~Resources() {
    texture_free_old(textures, true);
    model_free_old(models, true);
    shape_cache_free(shapes);
}
