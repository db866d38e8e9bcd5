// Bike physics: the bike catalogue, the rigid-body bike and rider, the physics step,
// wheel contact and suspension, engine and drivetrain, rider control, bike setup.
// Other subsystems include only this header.
#pragma once
#include "physics/bike.h"
#include "physics/catalogue.h"
#include "physics/script.h"
#include "physics/setup.h"
#include "physics/world.h"
