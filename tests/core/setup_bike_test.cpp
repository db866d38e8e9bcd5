// A bike setup saved and loaded through the setup files reaches the bike, and a
// hostile setup file never puts a non-finite or out-of-range value into the world.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/config.h"
#include "physics/bike.h"
#include "physics/world.h"
#include "testkit/testkit.h"

namespace {

// Checks that a bike setup written through the setup files and read back changes the bike's
// tuning, that a hostile setup file leaves only finite, bounded tuning, and that a moving bike
// refuses changes. The fixture builds a physics world and a default configuration in SetUp, on top
// of the temporary home. make_bike creates the bike from cfg.setup.bike, so a test edits cfg
// before calling it. It also keeps the bike, so TearDown can destroy the bike before the world and
// expect the world's destruction to succeed.
class SetupToBike : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        world = physics_world_create();
        ASSERT_NE(world, nullptr);
        config_set_defaults(cfg);
    }
    void TearDown() override {
        if (bike) destroy_bike(bike);
        EXPECT_TRUE(physics_world_destroy(world));
        TempHome::TearDown();
    }
    Bike* make_bike() {
        bike = create_bike(world, cfg.setup.bike, 7, "7");
        return bike;
    }
    PhysicsWorld* world = nullptr;
    Bike* bike = nullptr;
    Config cfg;
};

TEST_F(SetupToBike, SavedSetupLoadsAndChangesTheBike) {
    cfg.setup.front_sprocket_adjustment = -1;
    cfg.setup.rear_sprocket_adjustment = 2;
    cfg.setup.fork_spring_rate_adjustment = 100;
    cfg.setup.brake_torque = 300;
    // The name is given with spaces around it but the file lands at setups/race_day, so the name
    // is trimmed before it is used.
    EXPECT_STREQ(setup_write_file(cfg, res(), " race_day "), "Setup written");
    EXPECT_TRUE(file_exists(home() + "setups/race_day"));

    Config loaded;
    config_set_defaults(loaded);
    EXPECT_STREQ(setup_read_file(loaded, res(), "race_day"), "Setup updated");
    EXPECT_EQ(loaded.setup.rear_sprocket_adjustment, 2);
    ASSERT_NE(make_bike(), nullptr);
    const BikeModel& m = bike->model;
    // The setup read back, not cfg's, is applied; the new bike stands still, so the change is
    // accepted.
    ASSERT_TRUE(apply_bike_setup(bike, loaded.setup, 0));
    // The gearing and spring are the model's own numbers moved by the adjustments.
    double front = std::max(std::floor(double(m.front_sprocket) - 1), 3.0);
    double rear = std::max(std::floor(double(m.rear_sprocket) + 2), 3.0);
    // The ratio is rear teeth over front teeth, each moved by its adjustment, rounded down and
    // kept at 3 or more. For example, model sprockets 14 and 50 give (50+2)/(14-1) = 52/13 = 4.
    EXPECT_DOUBLE_EQ(bike->tuning.final_ratio, rear / front);
    // An adjustment of 100 lands exactly on the model's stiff fork rate.
    EXPECT_DOUBLE_EQ(bike->tuning.fork_spring_rate, m.fork_spring_stiff);
    EXPECT_DOUBLE_EQ(bike->tuning.front_brake_torque, 300);
    EXPECT_STREQ(setup_read_file(loaded, res(), "no_such_setup"), "Error reading setup");
}

TEST_F(SetupToBike, HostileSetupFileStaysFiniteAndInRange) {
    // The file mixes NaN, infinity, overflow, a far negative sprocket adjustment, an unknown bike
    // and text that is not a number.
    write_file(home() + "setups/hostile",
               "bike=not-a-bike\n"
               "fork_spring_rate_adjustment=nan\n"
               "shock_spring_rate_adjustment=inf\n"
               "brake_torque=1e308\n"
               "rear_sprocket_adjustment=-99\n"
               "rider_mass_distribution=-5\n"
               "max_dab_speed=abc\n"
               "stability=1e999\n");
    // Reading still reports success; the bad values are dealt with on the way to the tuning, as
    // the checks below show.
    EXPECT_STREQ(setup_read_file(cfg, res(), "hostile"), "Setup updated");
    ASSERT_NE(make_bike(), nullptr);
    ASSERT_TRUE(apply_bike_setup(bike, cfg.setup, 0));
    const BikeTuning& t = bike->tuning;
    for (double v : {t.fork_spring_rate, t.shock_spring_rate, t.front_brake_torque, t.final_ratio,
                     t.rider_mass_distribution})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_LE(t.front_brake_torque, 500);
    EXPECT_GE(t.rider_mass_distribution, 0.33 - 1e-9);
    // The -99 adjustment leaves a rear sprocket no larger than the model's count minus 2, rounded
    // down.
    EXPECT_GE(std::floor(bike->model.rear_sprocket - 2), t.rear_sprocket - 1e-9);
    // The world still steps soundly.
    for (int i = 0; i < 64; ++i) dWorldStep(world->world, kDt);
    const dReal* p = dBodyGetPosition(bike->body[0]);
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
}

TEST_F(SetupToBike, AMovingBikeRefusesChanges) {
    ASSERT_NE(make_bike(), nullptr);
    double before = bike->tuning.front_brake_torque;
    // With a speed of 10 along -z, the new brake torque is refused and the old one stays.
    dBodySetLinearVel(bike->body[0], 0, 0, -10);
    BikeSetup changed = cfg.setup;
    changed.brake_torque = 100;
    EXPECT_FALSE(apply_bike_setup(bike, changed, 0));
    EXPECT_DOUBLE_EQ(bike->tuning.front_brake_torque, before);
}

}  // namespace
