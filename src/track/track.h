// The track: the terrain height field with its surface table, roost, and ruts, and the
// track folder with the objects that stand on the ground.
// Other subsystems include only this header.
#pragma once
#include "track/erode.h"
#include "track/objects.h"
#include "track/roost.h"
#include "track/surface.h"
#include "track/terrain.h"
