// The base every subsystem stands on: the heap routines, the race's clock and units,
// and the assert that checks what must hold. Nothing here knows of the game.
#pragma once
#include "base/alloc.h"
#include "base/assert.h"
#include "base/hash.h"
#include "base/units.h"
