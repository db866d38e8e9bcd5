#include "physics/world.h"

#include <cstdio>

#include "base/base.h"
#include "platform/platform.h"

namespace {

// The rigid-body library keeps process-wide state (its init count, thread data and
// allocation hooks); this count mirrors it so that the first world sets it up and
// the last one closes it. Worlds are made and destroyed on the simulation thread only.
int g_live_worlds = 0;

void* ode_alloc(dsizeint size) { return dv_alloc_or_die(size); }
void* ode_realloc(void* ptr, dsizeint, dsizeint size) {
    void* p = dv_realloc(ptr, size);
    if (!p && size) dv_out_of_memory();
    return p;
}
void ode_free(void* ptr, dsizeint) { dv_free(ptr); }

// The library's warnings (a solver that gave up on a step, say) belong in the log, not
// on the player's terminal; its fatal errors still end the program in the library.
void ode_message(int num, const char* msg, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, msg, ap);
    plat_log("ODE message %d: %s\n", num, text);
}

bool library_up() {
    if (g_live_worlds > 0) return true;
    // Every block the library takes goes through our heap, so the allocation checker
    // sees a bike or world left behind.
    dSetAllocHandler(ode_alloc);
    dSetReallocHandler(ode_realloc);
    dSetFreeHandler(ode_free);
    dSetMessageHandler(ode_message);
    if (!dInitODE2(0)) return false;
    if (!dAllocateODEDataForThread(dAllocateMaskAll)) {
        dCloseODE();
        return false;
    }
    return true;
}

}  // namespace

PhysicsWorld* physics_world_create(const PhysicsMessages* out, ShapeCache* shapes) {
    if (!library_up()) {
        physics_log(out, "physics: the rigid-body library could not be initialised\n");
        return nullptr;
    }
    ++g_live_worlds;
    PhysicsWorld* w = new PhysicsWorld;
    if (out) w->out = *out;
    w->shapes = shapes;
    w->world = dWorldCreate();
    dWorldSetGravity(w->world, 0, -kGravity, 0);
    w->contacts = dJointGroupCreate(0);
    return w;
}

bool physics_world_destroy(PhysicsWorld* w) {
    if (!w) return true;
    if (w->bike_count != 0) {
        physics_log(&w->out, "physics: world destroyed with %d bikes alive; kept\n",
                    w->bike_count);
        return false;
    }
    dJointGroupDestroy(w->contacts);
    dWorldDestroy(w->world);
    delete w;
    if (--g_live_worlds == 0) dCloseODE();
    return true;
}

int physics_world_live_count() { return g_live_worlds; }
