// The one rigid-body world every bike lives in, with the contact joint group that the
// step fills and empties. Created and owned by the caller; nothing here is global
// except the rigid-body library's own initialisation, which is counted.
#pragma once
#include "base/base.h"
#include <ode/ode.h>

#include "physics/physics.h"

struct ShapeCache;


struct PhysicsWorld {
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;  // one-step joints: contacts and rider springs
    PhysicsMessages out;               // message line and log
    // The cache new bikes load their collision shapes through; null leaves each part
    // its built-in outline.
    ShapeCache* shapes = nullptr;
    // Raised when a setup value arrives outside its tolerance band; never cleared
    // by the setters, carried in the packed bike state.
    bool setup_out_of_range = false;
    // Running-clock time of the last refused setup (seconds); starts far in the past.
    double last_setup_refusal = -20;
    bool arcade_disallowed = false;  // set while a race server forbids arcade physics
    int bike_count = 0;  // live bikes created in this world
};
