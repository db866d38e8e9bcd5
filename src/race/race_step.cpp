// The race step: its whole order in one function, each stage in its owner's code.
#include <algorithm>

#include "race/race.h"

namespace {

// Slots that hold a bike, in slot order: the order every stage visits them. The bikes
// this machine simulates come first in `bikes`, those posed from states are counted
// apart (they take no contacts, roost or ruts).
struct RaceBikes {
    Bike* bikes[kRiderSlots];
    int slots[kRiderSlots];
    int n = 0;
    Bike* simulated[kRiderSlots];
    int simulated_slots[kRiderSlots];
    int simulated_n = 0;
};

void gather_bikes(Race& race, RaceBikes& out) {
    for (int i = 0; i < kRiderSlots; ++i) {
        Bike* bike = race.slots[i].bike;
        if (!bike) continue;
        out.bikes[out.n] = bike;
        out.slots[out.n++] = i;
        if (race.slots[i].control == ControlMode::played_back) continue;
        out.simulated[out.simulated_n] = bike;
        out.simulated_slots[out.simulated_n++] = i;
    }
}

constexpr double kLyingOver = 1.0;  // rad of lean: the bike is down

// Every bike as the robots see them, taken once, after the world has moved and before
// any is driven, so that no robot sees another a step ahead of the rest.
void see_traffic(Race& race, const RaceBikes& rb) {
    race.traffic_count = 0;
    std::fill(std::begin(race.traffic_of), std::end(race.traffic_of), -1);
    for (int i = 0; i < rb.n; ++i) {
        const Bike* b = rb.bikes[i];
        const double *p = bike_frame_position(b), *v = bike_frame_velocity(b), *R = bike_frame_rotation(b);
        // The frame faces along its -z axis.
        const double l = std::hypot(R[2], R[10]), hx = l > 1e-9 ? -R[2] / l : 0, hz = l > 1e-9 ? -R[10] / l : 0;
        int& place = race.course_places[rb.slots[i]];
        place = course_place(race.course, p[0], p[2], place);
        race.traffic_of[rb.slots[i]] = race.traffic_count;
        race.traffic[race.traffic_count++] = RobotTraffic{
            p[0], p[2], v[0], v[2], hx, hz, bike_crash_counter(b) > 0 || std::fabs(bike_lean_angle(b)) > kLyingOver,
            place};
    }
}

// Strokes of played-back riders go into the queue at the step they were dug.
void receive_due_edits(Race& race) {
    size_t k = 0;
    for (; k < race.edits_due.size() && race.edits_due[k].step <= race.step; ++k) {
        const GroundEdit& e = race.edits_due[k];
        erode_receive(race.erosion, race.terrain, e.bytes.data(), int(e.bytes.size()));
    }
    race.edits_due.erase(race.edits_due.begin(), race.edits_due.begin() + ptrdiff_t(k));
}

// A played-back rider's crossings of this step, as the replay gives them.
GateCrossing take_replay_crossings(Race& race, int slot) {
    GateCrossing last;
    for (const ReplayCrossing& c : race.replay_crossings) {
        if (c.step > race.step) break;
        if (c.slot != slot || c.step != race.step) continue;
        const GateCrossing x = timing_take_crossing(race.timing, race.gates, slot, c.position, race.step);
        if (x.position >= 0) last = x;
    }
    return last;
}

LinePoint line_point_of(const Bike* bike) {
    const double* p = bike_frame_position(bike);
    WheelContact front, rear;
    bike_wheel_contact(bike, 0, front);
    bike_wheel_contact(bike, 1, rear);
    const bool airborne = front.depth <= 0 && rear.depth <= 0;
    const double speed = bike_frame_speed(bike);
    return LinePoint{float(p[0]), float(p[1]), float(p[2]), float(airborne ? -speed : speed),
                     float(bike_lean_angle(bike))};
}

// The line learner watches every rider: samples of its line, its crashes, and the
// segment it completes at a split.
void learn_lines(Race& race, int slot, const Bike* bike, const GateCrossing& crossed) {
    if (!timing_active(race.gates) || lines_rows(race.lines) == 0) return;
    LineRider& learner = race.learners[slot];
    const bool robot = race.slots[slot].control == ControlMode::robot;
    const bool crashed = bike_crash_counter(bike) > 0;
    if (crashed && !race.was_crashed[slot]) lines_rider_crashed(learner);
    race.was_crashed[slot] = crashed;
    const RiderTiming& timing = race.timing.riders[slot];
    lines_count_crash(race.lines, learner, race.gates, timing, robot, race.step);
    LineSample sample;
    sample.point = line_point_of(bike);
    sample.robot = robot;
    sample.splits_passed = lines_splits_passed(race.gates, timing.gate_count);
    // Standing behind the gates is no line to follow.
    if (race.step >= race.start_step) lines_sample(learner, sample, race.step);
    if (crossed.position >= 0)
        lines_gate_crossed(race.lines, learner, race.gates, timing, crossed.position, robot, sample.point, race.step,
                           race_lines_sink(race));
}

// Whether the slot leads by more than its personality's gap at its last crossing.
bool leading_comfortably(const Race& race, int slot, const Personality& p) {
    const RaceTiming& t = race.timing;
    if (t.standings_count < 2 || t.standings[0].slot != slot) return false;
    const RiderTiming& leader = t.riders[slot];
    const int at = leader.gate_count - 1;
    if (at < 0 || at >= int(leader.gate_times.size())) return false;
    const RiderTiming& second = t.riders[t.standings[1].slot];
    const Step theirs = at < int(second.gate_times.size()) && second.gate_times[size_t(at)] >= 0
                            ? second.gate_times[size_t(at)]
                            : race.step;
    return step_seconds(theirs - leader.gate_times[size_t(at)]) > p.lead_gap;
}

BikeControls drive_robot(Race& race, int slot, const Bike* bike) {
    RobotState& robot = race.robots[slot];
    RobotView view;
    view.step = race.step;
    view.start_step = race.start_step;
    const RiderTiming& timing = race.timing.riders[slot];
    view.splits_passed = lines_splits_passed(race.gates, timing.gate_count);
    view.finished = timing.finished;
    view.leading_comfortably = robot.personality > 0 && leading_comfortably(race, slot, personality(robot.personality));
    view.lines = race.def.robot_lines ? &race.lines : nullptr;
    view.course = race.course.lap.empty() ? nullptr : &race.course;
    view.pace = course_skill_pace(race.def.skill);
    view.rng = &race.rng;
    view.traffic = race.traffic;
    view.traffic_count = race.traffic_count;
    view.traffic_self = race.traffic_of[slot];
    const BikeControls c = robot_drive(robot, bike, view);
    // The learner credits the robot's times to the lines it follows.
    std::copy(std::begin(robot.followed), std::end(robot.followed), std::begin(race.learners[slot].followed));
    return c;
}

// A robot that has not moved on along its path for this long (wedged against the side
// of a jump, two bikes locked together, or a bike lying where it cannot be picked up) is
// put back on its path at rest, facing along it: a rider would push the bike out and go
// on. One that has gone by its next checkpoint without crossing it (thrown off the track
// past it, or run wide of it) or has crossed none for kLostSteps (queueing aside) is put
// back on the course before that checkpoint, with its path taken up again from there.
constexpr Step kRescueSteps = 10 * kStepHz;
constexpr Step kLostSteps = 8 * kStepHz;
constexpr Step kLostQueuedSteps = Step(9.5 * kStepHz);  // queueing included
constexpr Step kMissedAfter = 3 * kStepHz;  // and not before, after a crossing or a put-back
constexpr double kMissedNear = 40;          // feet beyond a checkpoint's radius that count as reaching it
constexpr double kMissedGone = 30;          // feet back out from the closest approach
constexpr double kLostBackOff = 20;         // feet of course before the missed checkpoint

Step last_crossing(const Race& race, int slot) {
    const RiderTiming& t = race.timing.riders[slot];
    for (int k = std::min(t.gate_count, int(t.gate_times.size())) - 1; k >= 0; --k)
        if (t.gate_times[size_t(k)] >= 0) return t.gate_times[size_t(k)];
    return race.start_step;
}

// Bikes put back at the same place lock together: a robot goes behind or beside whoever
// stands there, at the first spot with room (where every spot is taken, the clearest),
// never onto another bike: with every spot that close to one it waits where it is and
// is tried again.
constexpr double kPutBackClear = 6;    // feet between bikes put back
constexpr double kPutBackOnto = 3.5;   // feet: nearer than this to a bike it would be on it
constexpr double kPutBackEvery = 9;    // feet between the spots tried, back from the first
constexpr int kPutBackSpots = 11;

bool put_robot(Race& race, int slot, Bike* bike, const std::vector<CoursePlace>& spots) {
    if (spots.empty()) return false;
    RobotState& r = race.robots[slot];
    const CoursePlace* best = &spots.front();
    double clearest = -1;
    for (const CoursePlace& s : spots) {
        double clear = 1e9;
        for (int j = 0; j < kRiderSlots; ++j) {
            if (j == slot || !race.slots[j].bike) continue;
            const double* p = bike_frame_position(race.slots[j].bike);
            clear = std::min(clear, std::hypot(p[0] - s.x, p[2] - s.z));
        }
        if (clear > clearest) best = &s, clearest = clear;
        if (clearest >= kPutBackClear) break;
    }
    if (clearest < kPutBackOnto) return false;
    reset_bike(bike);
    ride_place_on_terrain(bike, race.terrain, best->x, best->z, std::atan2(-best->dx, -best->dz));
    r.moving_step = r.target_step = race.step;
    r.throttle = 0;
    return true;
}

// Off a course: the spots run straight back from (x, z) against the way (dx, dz).
std::vector<CoursePlace> spots_behind(double x, double z, double dx, double dz) {
    const double l = std::hypot(dx, dz);
    if (l > 0) dx /= l, dz /= l;
    std::vector<CoursePlace> out;
    for (int k = 0; k < kPutBackSpots; ++k)
        out.push_back(CoursePlace{x - dx * kPutBackEvery * k, z - dz * kPutBackEvery * k, dx, dz});
    return out;
}

enum class Missed { no, lost, passed };

// Whether the robot has missed the checkpoint it rides for: come near it and gone on
// away from it (passed), or long without any (lost).
Missed missed_checkpoint(Race& race, int slot, const Bike* bike, const Checkpoint& c) {
    RobotRescue& w = race.rescues[slot];
    const int gate = race.timing.riders[slot].gate_count;
    const double* p = bike_frame_position(bike);
    const double d = std::hypot(p[0] - c.centre[0], p[2] - c.centre[2]);
    const Step held = race.robots[slot].held_steps;
    if (w.gate != gate) w = RobotRescue{w.put_back, gate, d, held};
    w.closest = std::min(w.closest, d);
    // Time spent queued behind slower riders (a crowded start, a jammed corner) is not
    // time lost: the robot is where it should be.
    const Step all = race.step - std::max({last_crossing(race, slot), race.start_step + race.robots[slot].reaction,
                                           w.put_back});
    const Step since = all - (held - w.held_from);
    if (since >= kLostSteps || all >= kLostQueuedSteps) return Missed::lost;
    return since >= kMissedAfter && w.closest < c.radius + kMissedNear && d > w.closest + kMissedGone ? Missed::passed
                                                                                                   : Missed::no;
}

// A lost robot already on the course within the put-back's reach of its checkpoint is on
// its way there (the tail of a queue into a jammed corner, say): putting it back would
// only send it back down the queue.
bool nearly_there(const Race& race, int slot, const Bike* bike, const Checkpoint& c) {
    const int place = race.course_places[slot];
    const double* p = bike_frame_position(bike);
    if (place == kOffCourse || std::hypot(p[0] - c.centre[0], p[2] - c.centre[2]) > kLostBackOff) return false;
    return course_ahead(race.course, place, course_place(race.course, c.centre[0], c.centre[2], kOffCourse)) <= 0;
}

// Before the missed checkpoint on the course, facing along it, with a stretch of course
// through the checkpoint: the course robot rides on along the course from there, the one
// on lines picks the next segment's line once past it.
void put_back_before(Race& race, int slot, Bike* bike, const Checkpoint& c) {
    RobotState& r = race.robots[slot];
    if (!put_robot(race, slot, bike, course_put_back_spots(race.course, c.centre[0], c.centre[2], kLostBackOff,
                                                           kPutBackSpots, kPutBackEvery)))
        return;
    const double* p = bike_frame_position(bike);
    r.path = course_stretch(race.course, p[0], p[2], kLostBackOff + (race.def.robot_lines ? 10 : 75),
                            course_skill_pace(race.def.skill));
    r.target = 0;
    r.next_split = 0;
    // Counted from now, so that a robot that cannot make it is not put back every step.
    race.rescues[slot] = RobotRescue{race.step, -1, 0, race.robots[slot].held_steps};
}

void rescue_robot(Race& race, int slot, Bike* bike) {
    RobotState& r = race.robots[slot];
    if (race.step <= race.start_step || race.timing.riders[slot].finished || bike_crash_counter(bike) > 0) return;
    if (timing_active(race.gates) && !race.course.lap.empty()) {
        const int cp = timing_checkpoint_of(race.gates, race.timing.riders[slot].gate_count);
        const Missed missed = cp >= 0 && cp < race.gates.checkpoint_count
                                  ? missed_checkpoint(race, slot, bike, race.gates.checkpoints[cp])
                                  : Missed::no;
        if (missed == Missed::lost && nearly_there(race, slot, bike, race.gates.checkpoints[cp])) {
            race.rescues[slot].put_back = race.step;  // looked at again after another spell
        } else if (missed != Missed::no) {
            put_back_before(race, slot, bike, race.gates.checkpoints[cp]);
            return;
        }
    }
    if (r.path.size() < 2 || race.step - std::max(r.target_step, race.start_step) < kRescueSteps) return;
    const size_t i = size_t(std::clamp(r.target, 1, int(r.path.size()) - 1));
    const LinePoint &a = r.path[i - 1], &b = r.path[i];
    // On a course, where the course says a bike may stand near there (never down in a
    // gap it could not ride out of).
    put_robot(race, slot, bike,
              race.course.lap.empty() ? spots_behind(a.x, a.z, b.x - a.x, b.z - a.z)
                                      : course_put_back_spots(race.course, a.x, a.z, 0, kPutBackSpots, kPutBackEvery));
}

void drop_past_crossings(Race& race) {
    auto& v = race.replay_crossings;
    size_t k = 0;
    while (k < v.size() && v[k].step <= race.step) ++k;
    v.erase(v.begin(), v.begin() + ptrdiff_t(k));
}

void emit_roost(Race& race, Bike* const* bikes, int n) {
    if (n == 0) return;
    // A rotating order, so no bike always gets the pool's last free particles.
    for (int k = 0; k < n; ++k) {
        const Bike* b = bikes[(k + race.step) % n];
        WheelContact front, rear;
        bike_wheel_contact(b, 0, front);
        bike_wheel_contact(b, 1, rear);
        roost_emit_bike(race.roost, race.rng, race.terrain, front, rear, race.def.roost_frequency, race.step);
    }
}

// Ruts near the player wait until the player has passed, so the ground does not move
// under the wheels that dug it. The player's place is taken as the step begins.
bool rut_reference(const Race& race, ErodeReference& out) {
    const int r = race.def.reference_slot;
    // The player here, or in a replay the player who was recorded.
    if (r < 0 || r >= kRiderSlots || !race.slots[r].bike || race.slots[r].control == ControlMode::robot) return false;
    const double* p = bike_frame_position(race.slots[r].bike);
    out = ErodeReference{float(p[0]), float(p[2])};
    return true;
}

void dig_ruts(Race& race, Bike* const* bikes, const int* slots, int n, const ErodeReference* reference) {
    if (race.erosion.level <= 0) {
        race.edits_due.clear();
        return;
    }
    receive_due_edits(race);
    for (int i = 0; i < n; ++i) {
        WheelContact c[2];
        bike_wheel_contact(bikes[i], 0, c[0]);
        bike_wheel_contact(bikes[i], 1, c[1]);
        race.digging_slot = slots[i];
        erode_sample_bike(race.erosion, race.slots[slots[i]].strokes, race.terrain, c, race.step);
    }
    race.digging_slot = -1;
    erode_apply(race.erosion, race.terrain, reference, race.step);
}

// Riders at this machine wait behind the gates: the player through the false-start
// rule (moving off early earns the penalty hold), the others simply held until the drop.
void hold_at_start(Race& race, int slot, const Bike* bike, BikeControls& c) {
    StartHold hold = StartHold::free;
    if (slot == race.def.reference_slot) {
        const RaceSlot& s = race.slots[slot];
        const double start[3] = {s.start[0], 0, s.start[1]};
        hold = timing_false_start(race.timing, bike_frame_position(bike), start, race.step);
    } else if (race.step < race.start_step) {
        hold = StartHold::held;
    }
    if (hold == StartHold::seated) c.sit = 1;
    if (hold == StartHold::held) {
        c.throttle = 0;
        c.front_brake = c.rear_brake = 1;
        c.clutch = 1;
        c.pivot = 0;
        c.lean = 0;
        c.sit = 1;
    }
}

// The starting gates fall after the drop; one a bike hit this step stops where it is.
void move_starting_gates(Race& race) {
    bool touched[kMaxStartingGates] = {};
    for (int g = 0; g < race.gates.gate_count; ++g) {
        const int st = race.gates.gates[g].statue;
        touched[g] = st >= 0 && size_t(st) < race.objects.statues.size() &&
                     race.objects.statues[size_t(st)].touch_tick == int(race.step);
    }
    timing_move_starting_gates(race.timing, race.gates.gate_count, touched, race.step);
}

// Solid statues near each bike: a bike tests the statues of the grid cells it may reach,
// each once. Starting gates stand in the way only until they are down.
void collide_statues(Race& race, Bike* const* bikes, int n) {
    TrackObjects& o = race.objects;
    if (o.statues.empty()) return;
    if (race.statue_seen.size() != o.statues.size()) race.statue_seen.assign(o.statues.size(), -1);
    const bool gates_solid = starting_gates_solid(race.timing, race.step);
    constexpr double kReach = 8;  // a bike with its rider, and then some
    for (int i = 0; i < n; ++i) {
        const double* p = bike_frame_position(bikes[i]);
        const int x0 = statue_grid_cell(float(p[0] - kReach), race.terrain.size);
        const int x1 = statue_grid_cell(float(p[0] + kReach), race.terrain.size);
        const int z0 = statue_grid_cell(float(p[2] - kReach), race.terrain.size);
        const int z1 = statue_grid_cell(float(p[2] + kReach), race.terrain.size);
        const Step stamp = race.step * kRiderSlots + i;
        for (int cz = z0; cz <= z1; ++cz)
            for (int cx = x0; cx <= x1; ++cx)
                for (int index : o.grid.cells[cz][cx]) {
                    Statue& st = o.statues[size_t(index)];
                    if (!st.shape || race.statue_seen[size_t(index)] == stamp) continue;
                    race.statue_seen[size_t(index)] = stamp;
                    bool down = false;
                    for (int g = 0; g < race.gates.gate_count; ++g)
                        if (race.gates.gates[g].statue == index) {
                            down = !gates_solid || race.timing.gate_angle[g] < 0.25;
                            break;
                        }
                    if (down) continue;
                    const double at[3] = {st.x, st.y, st.z};
                    double R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
                    if (st.spin == 0)
                        for (int r = 0; r < 3; ++r)
                            for (int c = 0; c < 3; ++c) R[r * 4 + c] = st.orientation[r * 3 + c];
                    if (physics_collide_object(race.world, bikes[i], *st.shape, at, R, race.step)) st.touch_tick = int(race.step);
                }
    }
}

}  // namespace

void race_pose_played_bikes(Race& race, Step at) {
    for (int i = 0; i < kRiderSlots; ++i) {
        RaceSlot& s = race.slots[i];
        if (!s.bike || s.control != ControlMode::played_back) continue;
        StateSnapshot pose;
        const StateSnapshot* prev = nullptr;
        const StateSnapshot* next = nullptr;
        int span = 0;
        if (history_pose_snapshot(race.history[i], at, &pose, &prev, &next, &span))
            snapshot_apply(s.bike, pose, prev, next, span, race.span);
    }
}

void race_step(Race& race, const BikeControls* controls) {
    race.dug.clear();
    race.crossed.clear();
    RaceBikes rb;
    gather_bikes(race, rb);
    ErodeReference reference{};
    const bool has_reference = rut_reference(race, reference);

    // Every bike's place as the step begins: the gate-crossing test runs from here.
    double before[kRiderSlots][3];
    for (int i = 0; i < rb.n; ++i) {
        const double* p = bike_frame_position(rb.bikes[i]);
        for (int k = 0; k < 3; ++k) before[i][k] = p[k];
    }
    // Played-back bikes take the pose at the end of this step (recorded states are
    // stamped with the step they end), so they stand beside the simulated bikes after it.
    race_pose_played_bikes(race, race.step + 1);
    physics_build_contacts(race.world, rb.simulated, rb.simulated_n, race.terrain, race.step);
    collide_statues(race, rb.simulated, rb.simulated_n);
    if (race.def.collisions) physics_collide_bikes(race.world, rb.simulated, rb.simulated_n, race.step);
    emit_roost(race, rb.simulated, rb.simulated_n);
    physics_world_advance(race.world);
    dig_ruts(race, rb.simulated, rb.simulated_slots, rb.simulated_n, has_reference ? &reference : nullptr);
    see_traffic(race, rb);
    for (int i = 0; i < rb.n; ++i) {
        const int slot = rb.slots[i];
        const RaceSlot& s = race.slots[slot];
        if (s.control == ControlMode::played_back) {
            const GateCrossing x =
                race.replay_carries_crossings
                    ? take_replay_crossings(race, slot)
                    : timing_step_rider(race.timing, race.gates, slot, before[i], bike_frame_position(rb.bikes[i]),
                                        race.step);
            learn_lines(race, slot, rb.bikes[i], x);
            continue;
        }
        BikeControls c;
        if (controls && s.control == ControlMode::local) c = controls[slot];
        if (s.control == ControlMode::robot) {
            rescue_robot(race, slot, rb.bikes[i]);
            c = drive_robot(race, slot, rb.bikes[i]);
        }
        if (s.control == ControlMode::local && race.gates.gate_count > 0) hold_at_start(race, slot, rb.bikes[i], c);
        const double* next_gate = nullptr;
        if (timing_active(race.gates)) {
            const int cp = timing_checkpoint_of(race.gates, race.timing.riders[slot].gate_count);
            if (cp >= 0 && cp < race.gates.checkpoint_count) next_gate = race.gates.checkpoints[cp].centre;
        }
        physics_drive_bike(race.world, rb.bikes[i], &c, race.terrain, race.step, race.start_step, next_gate);
        const GateCrossing x =
            timing_step_rider(race.timing, race.gates, slot, before[i], bike_frame_position(rb.bikes[i]), race.step);
        if (x.position >= 0) race.crossed.push_back(ReplayCrossing{race.step, slot, x.position});
        learn_lines(race, slot, rb.bikes[i], x);
    }
    drop_past_crossings(race);
    move_starting_gates(race);
    race.over = race.over || timing_race_over(race.timing);
    roost_move(race.roost, race.terrain);
    ++race.step;
}
