// A test world for bikes: the messages and log lines it gave, and the bikes made in it,
// destroyed before the world (which must then go cleanly).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/bike.h"
#include "physics/world.h"

struct Lines {
    std::vector<std::string> messages, logs;
    static void message(void* u, const char* t) { static_cast<Lines*>(u)->messages.push_back(t); }
    static void log(void* u, const char* t) { static_cast<Lines*>(u)->logs.push_back(t); }
};

class BikeWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhysicsMessages out;
        out.message = Lines::message;
        out.log = Lines::log;
        out.user = &lines;
        world = physics_world_create(&out);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override {
        for (Bike* b : bikes) destroy_bike(b);
        EXPECT_TRUE(physics_world_destroy(world));
    }
    Bike* make(const char* name, int number = 7, const char* text = "7") {
        Bike* b = create_bike(world, name, number, text);
        bikes.push_back(b);
        return b;
    }
    Lines lines;
    PhysicsWorld* world = nullptr;
    std::vector<Bike*> bikes;
};
