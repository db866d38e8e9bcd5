// Making, resetting and freeing a race, its rider slots, and the race's hash.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "physics/physics.h"
#include "race/race.h"
#include "resources/resources.h"

namespace {

void say(RaceText fn, void* user, const char* text) {
    if (fn) fn(user, text);
}

void race_message(const Race& race, const char* text) {
    if (race.def.message) {
        race.def.message(race.def.user, text);
    } else if (race.def.log) {
        race.def.log(race.def.user, text);
    }
}

// Fills the parts every race has, whatever its ground: the world, the generator, roost,
// the erosion queue. False when the physics world cannot be made.
bool race_open(Race& race, ShapeCache* shapes) {
    PhysicsMessages out;
    out.message = race.def.message;
    out.log = race.def.log;
    out.user = race.def.user;
    race.world = physics_world_create(&out, shapes);
    if (!race.world) {
        say(race.def.log, race.def.user, "Can't create the physics world\n");
        return false;
    }
    race.erosion.level = race.def.erode;
    race.erosion.message = race.def.message;
    race.erosion.message_user = race.def.user;
    race_reset(race);
    return true;
}

}  // namespace

Race* race_create(const RaceDef& def, Resources& res) {
    Race* race = new Race;
    race->def = def;
    TerrainLoadOptions opts;
    opts.message = def.message;
    opts.status = def.status;
    opts.message_user = def.user;
    opts.verbosity = def.verbosity;
    std::string folder = "@" + def.track;
    if (def.track.empty() || !terrain_load(race->terrain, res, folder.c_str(), opts)) {
        char text[256];
        std::snprintf(text, sizeof text, "Can't load track '%.200s'", def.track.c_str());
        race_message(*race, text);
        delete race;
        return nullptr;
    }
    race->track_name = def.track;
    if (!race_open(*race, &res.shapes)) {
        race_free(race);
        return nullptr;
    }
    return race;
}

Race* race_create_on(const RaceDef& def, Terrain&& ground, ShapeCache* shapes) {
    Race* race = new Race;
    race->def = def;
    race->terrain = std::move(ground);
    race->track_name = def.track;
    if (!race_open(*race, shapes)) {
        race_free(race);
        return nullptr;
    }
    return race;
}

void race_free(Race* race) {
    if (!race) return;
    for (int i = 0; i < kRiderSlots; ++i) race_remove_rider(*race, i);
    if (race->world) {
        const bool destroyed = physics_world_destroy(race->world);  // every slot's bike is gone
        DV_ASSERT(destroyed);
    }
    terrain_free(race->terrain);
    delete race;
}

void race_reset(Race& race) {
    sim_random_seed(race.rng, race.def.seed);
    roost_clear(race.roost);
    erode_reset_queue(race.erosion);
    race.step = 0;
    race.start_step = 0;
    for (RaceSlot& s : race.slots) {
        for (ErodeStroke& st : s.strokes) erode_reset_wheel(st);
        if (!s.bike) continue;
        reset_bike(s.bike);
        ride_place_on_terrain(s.bike, race.terrain, s.start[0], s.start[1], s.start[2]);
    }
}

Bike* race_add_rider(Race& race, int slot, const RiderEntry& e) {
    if (slot < 0 || slot >= kRiderSlots) {
        char text[64];
        std::snprintf(text, sizeof text, "No rider slot %d (0 to %d)", slot, kRiderSlots - 1);
        race_message(race, text);
        return nullptr;
    }
    race_remove_rider(race, slot);
    Bike* bike = create_bike(race.world, e.bike, e.number, e.number_text);
    if (!bike) {
        char text[160];
        std::snprintf(text, sizeof text, "Can't create bike '%.100s'", e.bike ? e.bike : "");
        race_message(race, text);
        return nullptr;
    }
    if (e.setup && !apply_bike_setup(bike, *e.setup, 0)) {
        // A new bike stands still, so its setup always goes on.
        DV_ASSERT(!"a new bike refused its setup");
    }
    RaceSlot& s = race.slots[slot];
    s.kind = e.kind;
    s.control = e.control;
    s.robot_number = e.robot_number;
    s.bike = bike;
    s.start[0] = e.x;
    s.start[1] = e.z;
    s.start[2] = std::isfinite(e.heading) ? e.heading : 0;
    for (ErodeStroke& st : s.strokes) erode_reset_wheel(st);
    ride_place_on_terrain(bike, race.terrain, e.x, e.z, s.start[2]);
    return bike;
}

void race_remove_rider(Race& race, int slot) {
    if (slot < 0 || slot >= kRiderSlots || !race.slots[slot].bike) return;
    destroy_bike(race.slots[slot].bike);
    race.slots[slot] = RaceSlot{};
}

uint64_t race_hash(const Race& race) {
    StateHash h;
    h.add(race.step);
    h.add(race.start_step);
    // The generator's whole state, in the standard's text form (the same on every
    // library that implements the engine as specified).
    std::ostringstream rng;
    rng << race.rng.gen;
    const std::string text = rng.str();
    h.bytes(text.data(), text.size());
    h.bytes(race.terrain.heights.data(), race.terrain.heights.size() * sizeof(float));
    h.add(race.terrain.change_count);
    h.add(race.roost.live);
    h.add(race.roost.cursor);
    for (const RoostParticle& p : race.roost.particles) {
        if (!p.alive) continue;
        for (float v : {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y, p.velocity.z,
                        p.size, p.grow, p.drag})
            h.add(v);
    }
    const ErodeQueue& q = race.erosion.queue;
    h.add(q.head);
    h.add(q.fill);
    h.add(q.has_deadline);
    h.add(q.deadline);
    for (int k = 0; k < q.fill && !q.entries.empty(); ++k) {
        const ErodePoint& p = q.entries[static_cast<size_t>((q.head + k) % kErodeQueueSize)];
        for (float v : {p.x, p.z, p.dx, p.dz}) h.add(v);
        h.add(p.count);
    }
    BikeState state;
    for (int i = 0; i < kRiderSlots; ++i) {
        const RaceSlot& s = race.slots[i];
        if (!s.bike) continue;
        h.add(i);
        for (const ErodeStroke& st : s.strokes) {
            h.add(st.point_count);
            h.add(st.sample_count);
            h.add(st.last_time);
            for (float v : {st.last_x, st.last_z, st.sum_x, st.sum_z, st.sum_dx, st.sum_dz, st.travel}) h.add(v);
        }
        bike_get_state(s.bike, state);
        h.add(bike_state_hash(state));
    }
    return h.value;
}
