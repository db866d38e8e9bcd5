// Making, resetting and freeing a race, its rider slots, and the race's hash.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "physics/physics.h"
#include "race/race.h"
#include "resources/resources.h"

namespace {

void say(RaceText fn, void* user, const char* text) {
    if (fn) fn(user, text);
}


// A recording keeps the strokes this machine's riders dig, with the step they were dug.
void keep_dug_stroke(void* user, const uint8_t* packet, int length) {
    Race& race = *static_cast<Race*>(user);
    race.dug.push_back(GroundEdit{race.step, race.digging_slot, std::vector<uint8_t>(packet, packet + length)});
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
    race.timing.message = race.def.message;
    race.timing.user = race.def.user;
    race.erosion.dug = keep_dug_stroke;
    race.erosion.dug_user = &race;
    race.statue_seen.assign(race.objects.statues.size(), -1);
    race.span.size = race.terrain.size;
    race.span.min_height = race.terrain.min_height;
    race_reset(race);
    return true;
}

// The track loader's point for reading "timing_gates": the count of checkpoints bounds
// the section flaggers.
int load_gates(void* user, Resources& res, const char* folder, const Terrain&) {
    Race& race = *static_cast<Race*>(user);
    TimingLoadSink sink;
    sink.message = race.def.message;
    sink.log = race.def.log;
    sink.user = race.def.user;
    sink.verbosity = race.def.verbosity;
    if (!timing_gates_load(race.gates, res, folder, sink)) return 0;
    return race.gates.checkpoint_count;
}

// Each starting gate stands as a statue a little behind its line.
void add_gate_statues(Race& race, Resources& res) {
    for (int g = 0; g < race.gates.gate_count; ++g) {
        StartingGate& gate = race.gates.gates[g];
        double at[3], heading;
        starting_gate_statue_pose(gate, at, &heading);
        gate.statue = statue_add(race.objects, race.terrain, res, float(at[0]), float(at[1]), float(at[2]),
                                 float(heading), gate.model, gate.texture, gate.shape, false, race.def.message,
                                 race.def.user);
    }
    if (race.gates.gate_count > 0) statue_grid_rebuild(race.objects, race.terrain);
}

}  // namespace

Race* race_create(const RaceDef& def, Resources& res) {
    Race* race = new Race;
    race->def = def;
    TrackLoadOptions opts;
    opts.terrain.message = def.message;
    opts.terrain.status = def.status;
    opts.terrain.message_user = def.user;
    opts.terrain.verbosity = def.verbosity;
    opts.display_name = def.display_name;
    opts.load_timing_gates = load_gates;
    opts.gates_user = race;
    if (def.track.empty() || !track_objects_load(race->objects, race->terrain, res, def.track.c_str(), opts)) {
        char text[256];
        std::snprintf(text, sizeof text, "Can't load track '%.200s'", def.track.c_str());
        race_message(*race, text);
        delete race;
        return nullptr;
    }
    race->track_name = def.track;
    race->resources = &res;
    lines_init(race->lines, race->gates);
    std::string why;
    if (!course_load(race->course, res, def.track, &why)) race->course = Course{};  // robots then need lines
    add_gate_statues(*race, res);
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
    track_objects_free(race->objects);
    terrain_free(race->terrain);
    delete race;
}

void race_message(const Race& race, const char* text) {
    if (race.def.message) {
        race.def.message(race.def.user, text);
    } else if (race.def.log) {
        race.def.log(race.def.user, text);
    }
}

LinesSink race_lines_sink(const Race& race) {
    LinesSink sink;
    sink.message = race.def.message;
    sink.log = race.def.log;
    sink.user = race.def.user;
    sink.verbosity = race.def.verbosity;
    return sink;
}

namespace {

// Robots on the designed course ride as far off its centreline as this share of the
// track's half width: many of them take more than one line through each turn.
constexpr double kRobotLaneShare = 0.75;

// What was learned reaches the skill's file at the reset after it; then the table
// starts again from the file of the race's skill.
void reset_lines(Race& race) {
    if (!race.resources || lines_rows(race.lines) == 0) return;
    if (race.def.learn && race.lines_skill >= 0 &&
        !lines_save(race.lines, *race.resources, race.track_name, race.lines_skill))
        race_message(race, "Can't save the robots' lines");
    lines_clear(race.lines);
    race.lines_skill = std::clamp(race.def.skill, 0, 2);
    lines_load(race.lines, *race.resources, race.track_name, race.lines_skill, race_lines_sink(race));
}

// Every robot starts the race afresh (it draws its reaction to the drop when the gates
// fall), and the learner forgets what it was sampling.
void reset_robots(Race& race) {
    for (int i = 0; i < kRiderSlots; ++i) {
        RobotState& r = race.robots[i];
        const int personality = r.personality;
        r = RobotState{};
        r.personality = personality;
        race.learners[i] = LineRider{};
        race.was_crashed[i] = false;
        race.course_places[i] = kOffCourse;
        race.rescues[i] = RobotRescue{};
        const RaceSlot& s = race.slots[i];
        if (!s.bike || s.control != ControlMode::robot) continue;
        const bool lines = race.def.robot_lines && lines_rows(race.lines) > 0;
        if (!lines && !race.course.lap.empty()) {
            const int laps = race.def.duration > 0 ? 50 : race.def.laps + 1;
            // Each robot keeps to its side of the track as it stood on the pad, so that
            // they do not all ride the one line, nor cross each other's to get to theirs.
            const double lane = course_lane(race.course, s.start[0], s.start[1]) * kRobotLaneShare;
            r.path = course_path(race.course, s.start[0], s.start[1], laps, course_skill_pace(race.def.skill), lane);
        }
    }
}

}  // namespace

void race_reset(Race& race) {
    reset_lines(race);
    sim_random_seed(race.rng, race.def.seed);
    roost_clear(race.roost);
    erode_reset_queue(race.erosion);
    race.step = 0;
    race.over = false;
    for (StateHistory& h : race.history) history_clear(h);
    race.replay_crossings.clear();
    race.replay_carries_crossings = false;
    race.edits_due.clear();
    race.dug.clear();
    race.crossed.clear();
    // The gates drop at a moment the riders cannot know: 13 to 15 s after the reset.
    // Without starting gates there is no start to wait for.
    race.start_step = race.gates.gate_count > 0 ? Step(kStepHz * (13 + 2 * double(sim_random_unit(race.rng)))) : 0;
    if (race.def.drop_step >= 0) race.start_step = race.def.drop_step;  // a replay's own
    reset_robots(race);
    bool active[kRiderSlots];
    for (int i = 0; i < kRiderSlots; ++i) {
        RaceSlot& s = race.slots[i];
        active[i] = s.bike != nullptr;
        for (ErodeStroke& st : s.strokes) erode_reset_wheel(st);
        if (!s.bike) continue;
        reset_bike(s.bike);
        ride_place_on_terrain(s.bike, race.terrain, s.start[0], s.start[1], s.start[2]);
        if (s.control == ControlMode::played_back) bike_set_played(s.bike, true);
    }
    TimingRaceDef timing;
    timing.drop_step = race.start_step;
    timing.race_duration = race.def.duration;
    timing.extra_laps = race.def.laps;
    timing_reset(race.timing, race.gates, timing, active, race.step);
}

void race_place_at_start(const Race& race, int slot, RiderEntry& e) {
    const int n = race.gates.gate_count;
    if (n <= 0) {
        e.x = race.terrain.size * 0.5 + 5 * slot;
        e.z = race.terrain.size * 0.5;
        e.heading = 0;
        return;
    }
    const StartingGate& gate = race.gates.gates[slot % n];
    const double row = slot / n, a = gate.angle;
    const double spot[2] = {gate.position[0] + std::sin(a) * (row + 0.0625) * 10,
                            gate.position[2] + std::cos(a) * (row + 0.0625) * 10};
    // The frame stands behind the reference point by its place in the model, turned
    // to the heading (heading 0 faces -z).
    const BikeModel& m = *find_bike_model(e.bike);
    const double side = m.frame_position[0], back = m.frame_position[2];
    e.x = spot[0] + std::cos(a) * side + std::sin(a) * back;
    e.z = spot[1] - std::sin(a) * side + std::cos(a) * back;
    e.heading = a;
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
    // A bike driven by recorded or received states is posed, never simulated.
    if (e.control == ControlMode::played_back) bike_set_played(bike, true);
    race.robots[slot] = RobotState{};
    if (e.control == ControlMode::robot) race.robots[slot].personality = personality_find("brel", LinesSink{});
    RaceSlot& s = race.slots[slot];
    s.kind = e.kind;
    s.control = e.control;
    s.robot_number = e.robot_number;
    s.name = e.name ? e.name : "";
    s.number = e.number_text ? e.number_text : "";
    s.bike = bike;
    s.start[0] = e.x;
    s.start[1] = e.z;
    s.start[2] = std::isfinite(e.heading) ? e.heading : 0;
    for (ErodeStroke& st : s.strokes) erode_reset_wheel(st);
    ride_place_on_terrain(bike, race.terrain, e.x, e.z, s.start[2]);
    race.timing.riders[slot] = RiderTiming{};
    race.timing.riders[slot].active = true;
    timing_standings_update(race.timing, race.gates, race.step);
    return bike;
}

void race_remove_rider(Race& race, int slot) {
    if (slot < 0 || slot >= kRiderSlots || !race.slots[slot].bike) return;
    destroy_bike(race.slots[slot].bike);
    race.slots[slot] = RaceSlot{};
    race.timing.riders[slot] = RiderTiming{};
    timing_standings_update(race.timing, race.gates, race.step);
}

uint64_t race_hash(const Race& race) {
    StateHash h;
    h.add(race.step);
    h.add(race.start_step);
    h.add(race.over);
    // Laps, standings and the start: who crossed what and when.
    const RaceTiming& rt = race.timing;
    h.add(rt.drop_step);
    h.add(rt.race_laps);
    h.add(rt.lap_marker);
    h.add(rt.false_start_penalty);
    for (const RiderTiming& r : rt.riders) {
        h.add(r.active);
        h.add(r.finished);
        h.add(r.gate_count);
        h.add(r.gate_times.size());
        h.bytes(r.gate_times.data(), r.gate_times.size() * sizeof(Step));
    }
    h.add(rt.standings_count);
    for (int i = 0; i < rt.standings_count; ++i) {
        h.add(rt.standings[i].slot);
        h.add(rt.standings[i].gate_count);
        h.add(rt.standings[i].step);
    }
    h.add(rt.results_built);
    for (int g = 0; g < race.gates.gate_count; ++g) {
        h.add(rt.gate_angle[g]);
        h.add(rt.gate_speed[g]);
    }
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

FinalResults race_results(const Race& race) {
    const RaceTiming& rt = race.timing;
    const TimingGates& tg = race.gates;
    FinalResults out;
    out.track = race.track_name;
    out.drop_step = rt.drop_step;
    out.duration = rt.race_duration;
    out.laps = rt.race_laps == kUndecided ? race.def.laps : int(rt.race_laps);
    out.first_lap = tg.first_lap_count;
    out.normal_lap = tg.normal_lap_count;
    const bool final = rt.results_built;
    const int count = final ? rt.results_count : rt.standings_count;
    for (int i = 0; i < count; ++i) {
        const StandingEntry& e = final ? rt.results[i] : rt.standings[i];
        const RaceSlot& s = race.slots[e.slot];
        if (!s.bike) continue;
        const RiderTiming& r = rt.riders[e.slot];
        ResultRow row;
        row.slot = e.slot;
        row.name = s.name;
        row.number = s.number;
        row.bike = bike_model(s.bike).name;
        if (s.control == ControlMode::robot) {
            static const char* const kSkills[] = {"novice", "amateur", "expert"};
            row.robot = std::string(kSkills[std::clamp(race.def.skill, 0, 2)]) +
                        (race.robots[e.slot].on_lines ? ", learned lines" : ", course");
        }
        row.local = e.slot == race.def.reference_slot;
        row.finished = r.finished;
        row.gate_count = e.gate_count;
        row.gate_times = r.gate_times;
        if (int(row.gate_times.size()) > e.gate_count) row.gate_times.resize(size_t(e.gate_count));
        RiderTiming counted = r;
        counted.gate_count = e.gate_count;
        row.laps = laps_completed(tg, counted).laps;
        for (int lap = 1; lap <= row.laps; ++lap) row.lap_times.push_back(lap_time_steps(rt, tg, e.slot, lap));
        row.best_lap = best_lap(rt, tg, e.slot);
        row.best_time = row.best_lap > 0 ? lap_time_steps(rt, tg, e.slot, row.best_lap) : 0;
        row.penalty = e.penalty;
        row.final_step = e.step;
        out.rows.push_back(std::move(row));
    }
    return out;
}

namespace {

// The first catalogue bike whose name holds `part` (a robot's class), else the fallback.
const char* bike_of_class(const char* part, const char* fallback) {
    for (int i = 0; i < bike_model_count(); ++i)
        if (std::strstr(bike_model_name(i), part)) return bike_model_name(i);
    return fallback;
}

}  // namespace

namespace {

// The roster row for a robot of `kind`: the next unused one in the race's order (of the
// bike class the kind asks for), or for a numbered robot the row of that number. Used
// rows come round again once every row has raced.
const RosterRider* roster_pick(const Race& race, int kind, bool used[kRosterRiders]) {
    if (kind >= kKindNumberedRobot) {
        for (int i = 0; i < kRosterRiders; ++i)
            if (roster_rider(i).number == kind - kKindNumberedRobot) return &roster_rider(i);
        return nullptr;
    }
    const char* part = kind == kKindRobot125 ? "125" : kind == kKindRobot250 ? "250" : "";
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kRosterRiders; ++k) {
            const int i = race.roster_order[k];
            if (used[i] || !std::strstr(roster_rider(i).bike, part)) continue;
            used[i] = true;
            return &roster_rider(i);
        }
        for (int i = 0; i < kRosterRiders; ++i) used[i] = false;
    }
    return nullptr;
}

}  // namespace

int race_line_up(Race& race, const int* kinds, const LineupPlayer& player) {
    for (int i = 0; i < kRiderSlots; ++i) race_remove_rider(race, i);
    // The roster comes in a new order for every race, from the step clock.
    roster_shuffle(race.roster_order, uint32_t(race.step));
    bool roster_used[kRosterRiders] = {};
    int personality_of[kRiderSlots] = {};
    const LinesSink sink = race_lines_sink(race);
    bool have_player = false;
    int count = 0;
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        int kind = kinds[slot];
        if (kind == kKindLocal && have_player) kind = kKindDemo;  // one player only
        RiderEntry e;
        char number[16];
        std::snprintf(number, sizeof number, "%d", 20 + slot);
        e.number_text = number;
        e.number = 20 + slot;
        e.name = "Roborider";
        e.control = ControlMode::robot;
        if (kind == kKindLocal) {
            have_player = true;
            e.kind = RiderKind::local;
            e.control = ControlMode::local;
            e.name = player.name;
            e.bike = player.bike;
            e.number_text = player.number;
            long long parsed = 0;  // as atoi, but never wrapped
            e.number = text_int(player.number, INT32_MIN, INT32_MAX, &parsed) == TextInt::ok ? int(parsed) : 0;
            e.setup = player.setup;
        } else if (kind == kKindRobot || kind == kKindRobot125 || kind == kKindRobot250 || kind >= kKindNumberedRobot) {
            e.kind = kind == kKindRobot125   ? RiderKind::robot_125
                     : kind == kKindRobot250 ? RiderKind::robot_250
                     : kind == kKindRobot    ? RiderKind::robot
                                             : RiderKind::numbered_robot;
            const RosterRider* rr = roster_pick(race, kind, roster_used);
            e.robot_number = rr ? rr->number : kind - kKindNumberedRobot;
            e.number = e.robot_number;
            std::snprintf(number, sizeof number, "%d", e.number);
            e.bike = rr ? rr->bike
                        : bike_of_class(kind == kKindRobot125 ? "125" : kind == kKindRobot250 ? "250" : "",
                                        player.bike);
            personality_of[slot] =
                personality_find(race.def.practice ? "tester" : rr ? rr->personality : "brel", sink);
        } else {
            continue;  // demo and remote riders come with a replay or the network
        }
        race_place_at_start(race, slot, e);
        if (race_add_rider(race, slot, e)) ++count;
    }
    for (int i = 0; i < kRiderSlots; ++i) race.robots[i].personality = race.slots[i].bike ? personality_of[i] : 0;
    race_reset(race);
    return count;
}

bool race_time_trial(Race& race, const LineupPlayer& player) {
    int kinds[kRiderSlots] = {};
    kinds[0] = kKindLocal;
    if (race_line_up(race, kinds, player) != 1) return false;
    race.step = 300 * kStepHz;
    if (timing_active(race.gates)) {
        // The practice rider comes in three positions before the first lap closes, so
        // the first timed lap starts within seconds.
        const int k = std::max(race.gates.first_lap_count - 3, 0);
        const int cp = timing_checkpoint_of(race.gates, k);
        if (cp >= 0 && cp < race.gates.checkpoint_count) {
            const Checkpoint& c = race.gates.checkpoints[cp];
            const double heading = std::atan2(-c.direction[0], -c.direction[2]);
            Bike* bike = race.slots[0].bike;
            reset_bike(bike);
            ride_place_on_terrain(bike, race.terrain, c.centre[0], c.centre[2], heading);
            timing_set_gate_count(race.timing, 0, k);
            timing_standings_update(race.timing, race.gates, race.step);
        }
    }
    return true;
}
