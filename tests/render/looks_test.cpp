// The looks of a bike: the textures asked for or the model's own, plate colours read
// from a texture's name, and drawable models from the cache.
#include <gtest/gtest.h>

#include "render/render.h"
#include "resources/resources.h"
#include "testkit/testkit.h"

namespace {

const BikeModel& model_named(const char* name) { return *find_bike_model(name, nullptr); }

TEST(BikeLooks, AskedTexturesOrTheModelsOwnAndPlateColours) {
    BikeLooks plain;
    bike_looks_load(plain, model_named("yz125"), nullptr, nullptr, nullptr);
    EXPECT_STREQ(plain.bike_texture, "@yz125.png");
    EXPECT_STREQ(plain.wheel_texture, "@wheels.png");
    EXPECT_STREQ(plain.rider_texture, "@rider_body.png");
    EXPECT_STREQ(plain.head_texture, "@rider_head.png");
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(plain.plate_background[k], 255);
        EXPECT_EQ(plain.plate_foreground[k], 0);
    }

    RiderLooks wanted;
    wanted.bike_texture = "@yz125_red[numberbackground:1,0,0.5][numberforeground:0,2,-1].png";
    wanted.head_texture = "";
    wanted.rider_texture = "@gear_blue.png";
    BikeLooks dressed;
    bike_looks_load(dressed, model_named("yz125"), &wanted, nullptr, nullptr);
    EXPECT_STREQ(dressed.bike_texture, wanted.bike_texture);
    EXPECT_STREQ(dressed.rider_texture, "@gear_blue.png");
    EXPECT_STREQ(dressed.head_texture, "@rider_head.png");
    const float bg[3] = {255, 0, 127.5f}, fg[3] = {0, 255, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(dressed.plate_background[k], bg[k]);
        EXPECT_EQ(dressed.plate_foreground[k], fg[k]);
    }
    float b2[3], f2[3];
    bike_plate_colours("x[numberbackground:0.5,,1]", b2, f2);
    EXPECT_EQ(b2[0], 255) << "an incomplete triple keeps the default";
    bike_plate_colours("x[numberforeground:0.5,nan,1]", b2, f2);
    EXPECT_EQ(f2[0], 127.5f);
    EXPECT_EQ(f2[1], 0) << "not a number";
    EXPECT_EQ(f2[2], 255);
}

class StockLooks : public TempHome {};

// Drawable models come from the model cache; a texture that does not load gives way
// to the model's own.
TEST_F(StockLooks, LoadsModelsAndFallsBackToItsOwnTextures) {
    use_stock_data();
    RiderLooks wanted;
    wanted.bike_texture = "@no_such_graphics.png";
    wanted.wheel_texture = "@wheels.png";
    BikeLooks b;
    bike_looks_load(b, model_named("yz250f(2017)"), &wanted, &res().textures, &res().models);
    for (int i = 0; i < bike_drawn_count; ++i) EXPECT_NE(b.models[i], nullptr) << "model " << i;
    EXPECT_EQ(b.models[drawn_frame]->name, "@yz250fv2014_frame.km");
    EXPECT_STREQ(b.bike_texture, "@yz250fv2014.png");
    EXPECT_NE(b.textures[texture_bike], 0u);
    EXPECT_STREQ(b.wheel_texture, "@wheels.png");
    EXPECT_NE(b.textures[texture_wheel], 0u);
}

// Every bike of the catalogue can be drawn: each of its parts has a model and each of
// its looks a texture in the stock data.
TEST_F(StockLooks, EveryCatalogueBikeHasItsModelsAndTextures) {
    use_stock_data();
    for (int i = 0; const BikeModel* m = bike_model_at(i); ++i) {
        if (!m->name[0]) break;
        BikeLooks b;
        bike_looks_load(b, *m, nullptr, &res().textures, &res().models);
        for (int k = 0; k < bike_drawn_count; ++k) EXPECT_NE(b.models[k], nullptr) << m->name << " model " << k;
        for (int k = 0; k < bike_texture_count; ++k) EXPECT_NE(b.textures[k], 0u) << m->name << " texture " << k;
    }
}

}  // namespace
