// The race step: its whole order in one function, each stage in its owner's code.
#include "race/race.h"

namespace {

// Slots that hold a bike, in slot order: the order every stage visits them.
int gather_bikes(Race& race, Bike** bikes, int* slots) {
    int n = 0;
    for (int i = 0; i < kRiderSlots; ++i) {
        if (!race.slots[i].bike) continue;
        bikes[n] = race.slots[i].bike;
        slots[n] = i;
        ++n;
    }
    return n;
}

void emit_roost(Race& race, Bike* const* bikes, int n) {
    if (n == 0) return;
    // A rotating order, so no bike always gets the pool's last free particles.
    for (int k = 0; k < n; ++k) {
        const Bike* b = bikes[(k + race.step) % n];
        for (int w = 0; w < 2; ++w) {
            WheelContact c;
            bike_wheel_contact(b, w, c);
            int cap = roost_particle_cap(race.rng, race.def.roost_frequency);
            roost_emit(race.roost, race.rng, race.terrain, c, cap, w == 0 ? kRoostSpreadFront : kRoostSpreadRear,
                       race.step);
        }
    }
}

// Ruts near the player wait until the player has passed, so the ground does not move
// under the wheels that dug it. The player's place is taken as the step begins.
bool rut_reference(const Race& race, ErodeReference& out) {
    const int r = race.def.reference_slot;
    if (r < 0 || r >= kRiderSlots || !race.slots[r].bike || race.slots[r].control != ControlMode::local) return false;
    const double* p = bike_frame_position(race.slots[r].bike);
    out = ErodeReference{float(p[0]), float(p[2])};
    return true;
}

void dig_ruts(Race& race, Bike* const* bikes, const int* slots, int n, const ErodeReference* reference) {
    if (race.erosion.level <= 0) return;
    for (int i = 0; i < n; ++i) {
        WheelContact c[2];
        bike_wheel_contact(bikes[i], 0, c[0]);
        bike_wheel_contact(bikes[i], 1, c[1]);
        erode_sample_bike(race.erosion, race.slots[slots[i]].strokes, race.terrain, c, race.step);
    }
    erode_apply(race.erosion, race.terrain, reference, race.step);
}

}  // namespace

void race_step(Race& race, const BikeControls* controls) {
    Bike* bikes[kRiderSlots];
    int slots[kRiderSlots];
    const int n = gather_bikes(race, bikes, slots);
    ErodeReference reference{};
    const bool has_reference = rut_reference(race, reference);

    // Played-back and remote bikes are posed from their state history here, once
    // replays and the network exist; every other stage already sees them as bikes.
    physics_build_contacts(race.world, bikes, n, race.terrain, race.step);
    if (race.def.collisions) physics_collide_bikes(race.world, bikes, n, race.step);
    emit_roost(race, bikes, n);
    physics_world_advance(race.world);
    dig_ruts(race, bikes, slots, n, has_reference ? &reference : nullptr);
    for (int i = 0; i < n; ++i) {
        const RaceSlot& s = race.slots[slots[i]];
        const BikeControls* c = controls && s.control == ControlMode::local ? &controls[slots[i]] : nullptr;
        BikeControls none;
        physics_drive_bike(race.world, bikes[i], c ? c : &none, race.terrain, race.step, race.start_step);
    }
    // Gate crossings and the line learner join here with the track's objects.
    roost_move(race.roost, race.terrain);
    ++race.step;
    // The finished step is recorded into the demo here, once demos exist.
}
