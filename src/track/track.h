// The track: the terrain height field with its surface table, roost, and ruts.
// Other subsystems include only this header.
#pragma once
#include "track/erode.h"
#include "track/roost.h"
#include "track/surface.h"
#include "track/terrain.h"
