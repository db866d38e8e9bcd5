// The stock robot lines: for every stock track and every skill, a rider rides the
// track's designed course for some laps at that skill's pace, and the line learner
// keeps what it rode, as it keeps any rider's laps; the table is saved as the track's
// lines file of that skill. The rides are races like any other, so the same build
// writes the same bytes every time.
//
// dravek_linegen <data folder>: reads the generated tracks there and writes
// "<track>/lines_novice", "lines_amateur" and "lines_expert" beside them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "race/race.h"
#include "resources/resources.h"

namespace {

// Every skill rides a few laps at its pace, a little to each side of the centreline
// in turn, so every segment has lines to choose from.
constexpr int kLaps = 4;
constexpr double kOffsets[] = {0, -2.5, 2.5, -1.2, 1.2};

void log_line(void*, const char* text) { std::fputs(text, stderr); }

// A race of the track at the skill whose table goes to the skill's file at its next reset.
RaceDef learning_race(const char* track, int skill, int laps) {
    RaceDef def;
    def.track = track;
    def.skill = skill;
    def.learn = true;
    def.laps = laps;
    def.log = log_line;
    return def;
}

// Rides kLaps laps at the skill's pace with the learner watching; returns the laps completed.
int ride(Race& race, const Course& course, int skill, double offset) {
    LineupPlayer player;
    player.bike = "yz250f";
    int kinds[kRiderSlots] = {};
    kinds[0] = kKindLocal;
    race_line_up(race, kinds, player);
    RobotState rider;
    rider.personality = personality_find("brel", LinesSink{});
    const double* p = bike_frame_position(race.slots[0].bike);
    rider.path = course_path(course, p[0], p[2], kLaps + 1, course_skill_pace(skill), offset);
    const Step limit = race.start_step + Step(kLaps) * 240 * kStepHz;
    BikeControls controls[kRiderSlots];
    while (race.step < limit && !race.timing.riders[0].finished) {
        RobotView view;
        view.step = race.step;
        view.start_step = race.start_step;
        view.rng = &race.rng;
        controls[0] = robot_drive(rider, race.slots[0].bike, view);
        race_step(race, controls);
    }
    return laps_completed(race.gates, race.timing.riders[0]).laps;
}

// Robots then ride the recorded lines for some laps, so that the lines carry measured
// times and crashes and the plan a real lap: a table of recorded lines alone has a plan
// of no times, and robots that pick by it pick at random.
constexpr int kMeasuringRobots = 4;
constexpr int kMeasuringLaps = 8;

void measure(Resources& res, const char* track, int skill) {
    RaceDef def = learning_race(track, skill, kMeasuringLaps);
    def.robot_lines = true;
    Race* race = race_create(def, res);
    if (!race) return;
    int kinds[kRiderSlots] = {};
    for (int i = 0; i < kMeasuringRobots; ++i) kinds[i] = kKindRobot;
    race_line_up(*race, kinds, LineupPlayer{});
    const Step limit = race->start_step + Step(kMeasuringLaps) * 240 * kStepHz;
    while (!race->over && race->step < limit) race_step(*race, nullptr);
    lines_plan(race->lines);
    std::fprintf(stderr, "linegen: %s skill %d measured: normal lap %.1f s (safe) %.1f s (daring)\n", track, skill,
                 race->lines.plan_normal_lap_seconds[plan_safe], race->lines.plan_normal_lap_seconds[plan_daring]);
    race_reset(*race);  // saves the measured table
    race_free(race);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dravek_linegen <data folder>\n");
        return 2;
    }
    const std::filesystem::path data = std::filesystem::absolute(argv[1]);
    const std::filesystem::path home = data.parent_path() / "linegen-home";
    std::filesystem::remove_all(home);
    setenv("DV_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // The lines start from nothing: a table left by an earlier run would be read back
    // and learned on, and the output would depend on it.
    for (const char* track : {"rabbithill", "sandhollow"})
        for (int skill = 0; skill < 3; ++skill) std::filesystem::remove(data / track / lines_file_name(skill));
    Resources res;
    for (const char* track : {"rabbithill", "sandhollow"}) {
        Course course;
        std::string why;
        if (!course_load(course, res, track, &why)) {
            std::fprintf(stderr, "linegen: %s: %s\n", track, why.c_str());
            return 1;
        }
        for (int skill = 0; skill < 3; ++skill) {
            RaceDef def = learning_race(track, skill, kLaps);
            def.reference_slot = -1;  // no false-start rule: the rider goes at the drop
            Race* race = race_create(def, res);
            if (!race) return 1;
            // A first reset loaded nothing (the data has no lines yet): every lap adds.
            for (double offset : kOffsets) {
                const int laps = ride(*race, course, skill, offset);
                std::fprintf(stderr, "linegen: %s skill %d offset %+.1f: %d laps\n", track, skill, offset, laps);
            }
            race_reset(*race);  // saves the learned table
            race_free(race);
            measure(res, track, skill);
            const std::string name = lines_file_name(skill);
            std::filesystem::copy_file(home / "dravek" / track / name, data / track / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    std::filesystem::remove_all(home);
    return 0;
}
