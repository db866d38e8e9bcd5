// Resources: finding and opening data files, images and textures, models.
// Other subsystems include only this header.
#pragma once
#include "resources/files.h"
#include "resources/images.h"
#include "resources/texture.h"
#include "resources/model.h"
#include "resources/shape.h"
