// The robots' personalities and the roster of 80 riders the race lines robots up from.
#include <cstdio>
#include <cstring>

#include "race/race.h"  // the race with its robots

namespace {

// Plan modes: 0 safe, 1 balanced, 2 daring, 3 the tester's (every line gets its runs).
constexpr Personality kPersonalities[] = {
    {"empty", 0, 0, 0, 0, 0},
    {"brel", 0, 0, 1, 0.2, 0.4},
    {"sorvin", 2, 1, 10, 0.2, 0.4},
    {"tamo", 1, 0, 10, 0, 0.1},
    {"tester", 3, 3, 1, 0.2, 0.4},
};
// Counted from the table itself, so a new personality extends personality_count and the range
// personality() accepts with no other edit; with the five entries above it is 5, the placeholder
// included.
constexpr int kPersonalityCount = int(sizeof kPersonalities / sizeof kPersonalities[0]);
// Index of "brel" in kPersonalities; personality_find returns it for a null name or a name that
// matches no entry, so every robot still gets a real personality with nonzero reaction times.
constexpr int kFallbackPersonality = 1;  // "brel"

// Numbers 20 to 99. Within each group of five the paint cycles through the three
// variants; the fourth rider of a group keeps the model's head, the fifth the model's
// bike and wheels.
constexpr RosterRider kRoster[kRosterRiders] = {
    {20, "sorvin", "kx125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx125-alt1.png", "@wheels-alt1.png"},
    {21, "sorvin", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx125-alt2.png", "@wheels-alt2.png"},
    {22, "sorvin", "kx125", "@rider_body-alt3.png", "@rider_head-alt3.png", "@kx125-alt3.png", "@wheels-alt3.png"},
    {23, "sorvin", "kx125", "@rider_body-alt1.png", nullptr, "@kx125-alt1.png", "@wheels-alt1.png"},
    {24, "sorvin", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {25, "sorvin", "yz125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz125-alt1.png", "@wheels-alt1.png"},
    {26, "sorvin", "yz125", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz125-alt2.png", "@wheels-alt2.png"},
    {27, "sorvin", "yz125", "@rider_body-alt3.png", "@rider_head-alt3.png", "@yz125-alt3.png", "@wheels-alt3.png"},
    {28, "sorvin", "yz125", "@rider_body-alt1.png", nullptr, "@yz125-alt1.png", "@wheels-alt1.png"},
    {29, "sorvin", "yz125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {30, "sorvin", "cr125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@cr125-alt1.png", "@wheels-alt1.png"},
    {31, "sorvin", "cr125", "@rider_body-alt2.png", "@rider_head-alt2.png", "@cr125-alt2.png", "@wheels-alt2.png"},
    {32, "sorvin", "cr125", "@rider_body-alt3.png", "@rider_head-alt3.png", "@cr125-alt3.png", "@wheels-alt3.png"},
    {33, "sorvin", "cr125", "@rider_body-alt1.png", nullptr, "@cr125-alt1.png", "@wheels-alt1.png"},
    {34, "sorvin", "cr125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {35, "sorvin", "rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rm125-alt1.png", "@wheels-alt1.png"},
    {36, "sorvin", "rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rm125-alt2.png", "@wheels-alt2.png"},
    {37, "sorvin", "rm125", "@rider_body-alt3.png", "@rider_head-alt3.png", "@rm125-alt3.png", "@wheels-alt3.png"},
    {38, "sorvin", "rm125", "@rider_body-alt1.png", nullptr, "@rm125-alt1.png", "@wheels-alt1.png"},
    {39, "sorvin", "rm125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {40, "brel", "crf250(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250(2017)-alt1.png", "@wheels-alt1.png"},
    {41, "brel", "crf250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250(2017)-alt2.png", "@wheels-alt2.png"},
    {42, "brel", "crf250(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@crf250(2017)-alt3.png", "@wheels-alt3.png"},
    {43, "brel", "crf250(2017)", "@rider_body-alt1.png", nullptr, "@crf250(2017)-alt1.png", "@wheels-alt1.png"},
    {44, "brel", "crf250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {45, "brel", "kx250f(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f(2017)-alt1.png", "@wheels-alt1.png"},
    {46, "brel", "kx250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f(2017)-alt2.png", "@wheels-alt2.png"},
    {47, "brel", "kx250f(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@kx250f(2017)-alt3.png", "@wheels-alt3.png"},
    {48, "brel", "kx250f(2017)", "@rider_body-alt1.png", nullptr, "@kx250f(2017)-alt1.png", "@wheels-alt1.png"},
    {49, "brel", "kx250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {50, "brel", "rmz250(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250(2017)-alt1.png", "@wheels-alt1.png"},
    {51, "brel", "rmz250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250(2017)-alt2.png", "@wheels-alt2.png"},
    {52, "brel", "rmz250(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@rmz250(2017)-alt3.png", "@wheels-alt3.png"},
    {53, "brel", "rmz250(2017)", "@rider_body-alt1.png", nullptr, "@rmz250(2017)-alt1.png", "@wheels-alt1.png"},
    {54, "brel", "yz250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {55, "brel", "yz250f(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f(2017)-alt1.png", "@wheels-alt1.png"},
    {56, "brel", "yz250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f(2017)-alt2.png", "@wheels-alt2.png"},
    {57, "brel", "yz250f(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@yz250f(2017)-alt3.png", "@wheels-alt3.png"},
    {58, "brel", "yz250f(2017)", "@rider_body-alt1.png", nullptr, "@yz250f(2017)-alt1.png", "@wheels-alt1.png"},
    {59, "brel", "yz250f_se(2006)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {60, "sorvin", "crf250(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250(2017)-alt1.png", "@wheels-alt1.png"},
    {61, "sorvin", "crf250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250(2017)-alt2.png", "@wheels-alt2.png"},
    {62, "sorvin", "crf250(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@crf250(2017)-alt3.png", "@wheels-alt3.png"},
    {63, "sorvin", "crf250(2017)", "@rider_body-alt1.png", nullptr, "@crf250(2017)-alt1.png", "@wheels-alt1.png"},
    {64, "sorvin", "crf250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {65, "sorvin", "kx250f(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f(2017)-alt1.png", "@wheels-alt1.png"},
    {66, "sorvin", "kx250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f(2017)-alt2.png", "@wheels-alt2.png"},
    {67, "sorvin", "kx250f(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@kx250f(2017)-alt3.png", "@wheels-alt3.png"},
    {68, "sorvin", "kx250f(2017)", "@rider_body-alt1.png", nullptr, "@kx250f(2017)-alt1.png", "@wheels-alt1.png"},
    {69, "sorvin", "kx250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {70, "sorvin", "rmz250(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250(2017)-alt1.png", "@wheels-alt1.png"},
    {71, "sorvin", "rmz250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250(2017)-alt2.png", "@wheels-alt2.png"},
    {72, "sorvin", "rmz250(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@rmz250(2017)-alt3.png", "@wheels-alt3.png"},
    {73, "sorvin", "rmz250(2017)", "@rider_body-alt1.png", nullptr, "@rmz250(2017)-alt1.png", "@wheels-alt1.png"},
    {74, "sorvin", "rmz250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {75, "sorvin", "yz250f(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f(2017)-alt1.png", "@wheels-alt1.png"},
    {76, "sorvin", "yz250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f(2017)-alt2.png", "@wheels-alt2.png"},
    {77, "sorvin", "yz250f(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@yz250f(2017)-alt3.png", "@wheels-alt3.png"},
    {78, "sorvin", "yz250f(2017)", "@rider_body-alt1.png", nullptr, "@yz250f(2017)-alt1.png", "@wheels-alt1.png"},
    {79, "sorvin", "yz250f_se(2006)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {80, "tamo", "crf250(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250(2017)-alt1.png", "@wheels-alt1.png"},
    {81, "tamo", "crf250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250(2017)-alt2.png", "@wheels-alt2.png"},
    {82, "tamo", "crf250(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@crf250(2017)-alt3.png", "@wheels-alt3.png"},
    {83, "tamo", "crf250(2017)", "@rider_body-alt1.png", nullptr, "@crf250(2017)-alt1.png", "@wheels-alt1.png"},
    {84, "tamo", "crf250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {85, "tamo", "kx250f(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f(2017)-alt1.png", "@wheels-alt1.png"},
    {86, "tamo", "kx250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f(2017)-alt2.png", "@wheels-alt2.png"},
    {87, "tamo", "kx250f(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@kx250f(2017)-alt3.png", "@wheels-alt3.png"},
    {88, "tamo", "kx250f(2017)", "@rider_body-alt1.png", nullptr, "@kx250f(2017)-alt1.png", "@wheels-alt1.png"},
    {89, "tamo", "kx250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {90, "tamo", "yz250f(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f(2017)-alt1.png", "@wheels-alt1.png"},
    {91, "tamo", "yz250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f(2017)-alt2.png", "@wheels-alt2.png"},
    {92, "tamo", "yz250f(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@yz250f(2017)-alt3.png", "@wheels-alt3.png"},
    {93, "tamo", "yz250f(2017)", "@rider_body-alt1.png", nullptr, "@yz250f(2017)-alt1.png", "@wheels-alt1.png"},
    {94, "tamo", "yz250f(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {95, "tamo", "rmz250(2017)", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250(2017)-alt1.png", "@wheels-alt1.png"},
    {96, "tamo", "rmz250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250(2017)-alt2.png", "@wheels-alt2.png"},
    {97, "tamo", "rmz250(2017)", "@rider_body-alt3.png", "@rider_head-alt3.png", "@rmz250(2017)-alt3.png", "@wheels-alt3.png"},
    {98, "tamo", "rmz250(2017)", "@rider_body-alt1.png", nullptr, "@rmz250(2017)-alt1.png", "@wheels-alt1.png"},
    {99, "tamo", "rmz250(2017)", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
};

}  // namespace

// The count includes the placeholder at index 0, so the usable personalities are indices 1 to
// personality_count() - 1.
int personality_count() { return kPersonalityCount; }

// Always returns a reference into the static table, which lives for the whole program.
const Personality& personality(int index) {
    // An index outside the table falls back to the placeholder, whose plan modes, lead gap and
    // reaction window are all zero; a bad index therefore yields a zeroed personality rather than
    // a read past the array.
    if (index < 0 || index >= kPersonalityCount) index = 0;
    return kPersonalities[index];
}

// Exact, case-sensitive match from index 1 up; the first entry with the name wins. A null name
// skips the loop entirely and goes straight to the fallback.
int personality_find(const char* name, const LinesSink& sink) {
    // The placeholder is never a robot's, so it is not found by name either.
    for (int i = 1; name && i < kPersonalityCount; ++i)
        if (std::strcmp(kPersonalities[i].name, name) == 0) return i;
    // Only the presence of the log callback is checked here, not the sink's verbosity; the caller
    // chooses what a log line is worth showing.
    if (sink.log) {
        // 160 bytes hold the fixed wording plus the name, which "%.100s" cuts at 100 characters,
        // so an overlong name is truncated in the message rather than overrunning the buffer; a
        // null name is printed as empty quotes.
        char text[160];
        std::snprintf(text, sizeof text, "auto pilot personality '%.100s' not found\n", name ? name : "");
        sink.log(sink.user, text);
    }
    // Returned whether or not the log line went out, so the caller cannot tell a found "brel" from
    // a fallback by the value alone.
    return kFallbackPersonality;
}

// The index is meant to be a position in the order that roster_shuffle produces.
const RosterRider& roster_rider(int index) {
    // An out-of-range index gives the first rider, number 20, rather than reading outside kRoster.
    if (index < 0 || index >= kRosterRiders) index = 0;
    return kRoster[index];
}

// Fisher-Yates shuffle: walking from the last position down, each position swaps with a drawn
// position at or before it, so every one of the 80 slots is settled once, in 79 draws in all. The
// same seed always gives the same line-up.
void roster_shuffle(int order[kRosterRiders], uint32_t seed) {
    // The simulation's generator and a plain modulus: std::shuffle's draws differ
    // between standard libraries, and the line-up must not.
    SimRandom rng;
    // A fresh generator seeded only from `seed`, so the order depends on nothing but the seed and
    // leaves the race's own generator state untouched.
    sim_random_seed(rng, seed);
    // Starting from the identity means the result is a permutation of 0 to 79 whatever the array
    // held on entry; callers need not fill it.
    for (int i = 0; i < kRosterRiders; ++i) order[i] = i;
    // Stops at i == 1, since position 0 has only itself left to swap with.
    for (int i = kRosterRiders - 1; i > 0; --i) {
        // j is drawn from 0 to i inclusive. For example, at i = 79 the draw is taken modulo 80, so
        // any slot, the last included, may take position 79; at i = 1 the modulus is 2, giving j
        // of 0 or 1.
        const int j = int(sim_random_u32(rng) % uint32_t(i + 1));
        // Swapping, rather than overwriting, keeps every index present exactly once; when j equals
        // i the swap leaves the order unchanged.
        const int t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
}
