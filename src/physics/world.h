// The one rigid-body world every bike lives in, with the contact joint group that the
// step fills and empties. Created and owned by the caller; nothing here is global
// except the rigid-body library's own initialisation, which is counted.
#pragma once
#include "base/base.h"
#include <ode/ode.h>

#include "physics/catalogue.h"

struct ModelCache;
struct ShapeCache;
struct TextureCache;


struct PhysicsWorld {
    dWorldID world = nullptr;
    dJointGroupID contacts = nullptr;  // one-step joints: contacts and rider springs
    PhysicsMessages out;               // message line and log
    // Caches new bikes load their shapes, drawable models and textures through; each
    // may be null (a headless world needs only the shapes, a test perhaps none).
    ShapeCache* shapes = nullptr;
    ModelCache* models = nullptr;
    TextureCache* textures = nullptr;
    // Raised when a setup value arrives outside its tolerance band; never cleared
    // by the setters, carried in the packed bike state.
    bool setup_out_of_range = false;
    // Running-clock time of the last refused setup (seconds); starts far in the past.
    double last_setup_refusal = -20;
    bool arcade_disallowed = false;  // set while a race server forbids arcade physics
    int bike_count = 0;  // live bikes created in this world
};

// Creates the world with gravity (0, -32, 0) and the library's default ERP and CFM.
// Null when the library cannot be set up.
[[nodiscard]] PhysicsWorld* physics_world_create(const PhysicsMessages* out = nullptr);
// Destroys the contact group, then the world. Every bike must be destroyed first
// (the call logs and refuses otherwise, leaving the world alive).
[[nodiscard]] bool physics_world_destroy(PhysicsWorld* w);
// Number of worlds alive in the process (the library is closed when it drops to 0).
int physics_world_live_count();
