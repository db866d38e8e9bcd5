// Resources: finding and opening data files, images and textures, models and shapes.
// Other subsystems include only this header.
#pragma once
#include "resources/files.h"
#include "resources/images.h"
#include "resources/model.h"
#include "resources/shape.h"
#include "resources/texture.h"

// The resources of one run: the file layer (the home and data folders and the merged
// file list) and the texture, model and shape caches that load through it. The
// application builds one at start-up and hands it to whatever opens "@" names or reads
// the file list; a test builds its own. Nothing here is global, so two can live side by
// side. Not copyable or movable: the caches refer back to it.
struct Resources {
    // Reads the folders from the environment now (see file_layer_init); the file list
    // is built on first use.
    Resources();
    // Frees every cached texture, image, animation, model and shape.
    ~Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    FileLayer files;
    TextureCache textures{*this};
    ModelCache models{*this};
    ShapeCache shapes{*this};
};
