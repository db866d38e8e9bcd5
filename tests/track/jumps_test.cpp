// The stock tracks' jumps, checked by ballistics on the generated heights: a rider
// leaving each lip at the speed the generator designed it for (and a little faster)
// comes down on the landing ramp, not short of it on the flat of a double's gap and
// not past it on flat ground. And the start straight has no ridge to launch riders.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.h"
#include "resources/resources.h"
#include "testkit/testkit.h"
#include "track/track.h"

namespace {

struct Jump {
    float x, z, hx, hz, speed, ramp_from, ramp_to;
};

// The "jumps" lines of a track's notes.
std::vector<Jump> read_jumps(const std::string& notes) {
    std::vector<Jump> out;
    for (size_t at = 0; (at = notes.find("  jump [", at)) != std::string::npos; ++at) {
        Jump j{};
        if (std::sscanf(notes.c_str() + at, "  jump [%f %f] heading [%f %f] speed %f ramp %f %f", &j.x, &j.z, &j.hx, &j.hz,
                        &j.speed, &j.ramp_from, &j.ramp_to) == 7)
            out.push_back(j);
    }
    return out;
}

// Feet past the lip where the flight leaving it at `speed` meets the ground. The
// take-off angle is the run-up's slope over its last foot.
float landing(const Terrain& t, const Jump& j, float speed) {
    auto H = [&](float d) { return terrain_height(t, j.x + j.hx * d, j.z + j.hz * d); };
    const float y0 = H(0), slope = y0 - H(-1);
    const float vx = speed / std::sqrt(1 + slope * slope);
    for (float x = 0.1f; x < 400; x += 0.05f)
        if (y0 + slope * x - static_cast<float>(kGravity) / 2 * x * x / (vx * vx) <= H(x)) return x;
    return 400;
}

class StockJumps : public TempHome, public ::testing::WithParamInterface<const char*> {};

TEST_P(StockJumps, FlightFromEachLipLandsOnItsRamp) {
    use_stock_data();
    Terrain t;
    TerrainLoadOptions o;
    ASSERT_TRUE(terrain_load(t, res(), (std::string("@") + GetParam()).c_str(), o));
    const std::vector<Jump> jumps = read_jumps(read_file(data() + GetParam() + "/notes"));
    ASSERT_GE(jumps.size(), 4u);
    for (const Jump& j : jumps) {
        const float ramp = j.ramp_to - j.ramp_from;
        for (float factor : {1.0f, 1.1f}) {
            const float x = landing(t, j, j.speed * factor);
            SCOPED_TRACE(testing::Message() << GetParam() << " jump at [" << j.x << " " << j.z << "] at " << factor
                                            << " x its speed lands " << x << " ft past the lip");
            EXPECT_GE(x, j.ramp_from);                 // not on the top or in the gap
            EXPECT_LE(x, j.ramp_from + 0.9f * ramp);   // not on the flat beyond
        }
        // Slower riders come up short, but the design speed is not a knife edge.
        EXPECT_GT(landing(t, j, j.speed * 0.9f), j.ramp_from - 0.5f * ramp) << j.x << " " << j.z;
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, StockJumps, ::testing::Values("rabbithill", "sandhollow"));

// The start straight from the gates to past its junction with the lap, where the
// last turn joins it: no bump or ridge anywhere across the riders' path (a berm there
// once threw riders 40 feet).
class StockStart : public TempHome {};

TEST_F(StockStart, StraightFromTheGatesHasNoRidge) {
    use_stock_data();
    struct Case {
        const char* track;
        float junction_x, junction_z, gate_z, half_width, straight;  // straight: feet past the junction
    };
    const Case cases[] = {{"rabbithill", 477, 637, -200, 12, 80}, {"sandhollow", 250, 290, -120, 9, 30}};
    for (const Case& c : cases) {
        Terrain t;
        TerrainLoadOptions o;
        ASSERT_TRUE(terrain_load(t, res(), (std::string("@") + c.track).c_str(), o));
        for (float dx = -c.half_width; dx <= c.half_width; dx += c.half_width / 2)
            for (float z = c.junction_z + c.gate_z + 10; z < c.junction_z + c.straight - 10; z += 1) {
                const float x = c.junction_x + dx;
                const float mid = (terrain_height(t, x, z - 10) + terrain_height(t, x, z + 10)) / 2;
                ASSERT_NEAR(terrain_height(t, x, z), mid, 0.25f) << c.track << " at [" << x << " " << z << "]";
            }
    }
}

}  // namespace
