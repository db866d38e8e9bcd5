// The interface in a window (under Xvfb): keys, the mouse and a pad drive the menus
// through the real loop and change the configuration, the race and the replay; the
// console takes typed lines; the HUD and a menu match their golden pictures.
// DRAVEK_SHOTS=<folder> saves every picture drawn here; DRAVEK_UPDATE_GOLDEN=1 rewrites
// the golden ones.
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "render/render.h"
#include "game_window.h"
#include "testkit/testkit.h"

namespace {

constexpr int kWidth = 400, kHeight = 300;

class Interface : public GameWindowTest {
protected:
    void SetUp() override {
        open_window(kWidth, kHeight);
        if (IsSkipped() || HasFatalFailure()) return;
        build_track_list(app);
        input_open(app);
        app.clock.last_frame = app_now(app);
        // The fonts come with the first frame; the menus with them. The pointer's first
        // reading comes with the window's first frames.
        frames(5);
        ASSERT_TRUE(app.menus_available);
    }
    void race() { start_race(); }
    // Frames of the real loop: the pushed events are taken by its steps.
    void frames(int n) {
        for (int i = 0; i < n && !app.quit; ++i) ASSERT_TRUE(loop_frame());
    }
    void key(SDL_Scancode sc, int times = 1) {
        for (int i = 0; i < times; ++i) {
            push_key(SDL_KEYDOWN, sc);
            push_key(SDL_KEYUP, sc);
            frames(2);
        }
    }
    // One character a frame, as fingers type: characters pushed together could share
    // a time stamp and so an order.
    void type(const std::string& text) {
        for (char c : text) {
            SDL_Event e{};
            e.type = SDL_TEXTINPUT;
            e.text.text[0] = c;
            SDL_PushEvent(&e);
            frames(1);
        }
        frames(1);
    }
    // The interface alone over the title colour, read back (bottom row first).
    std::vector<uint8_t> picture(const char* name) {
        int w = 0, h = 0;
        plat_window_size(app.platform, &w, &h);
        render_clear(w, h);
        draw_interface(app, w, h);
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        render_read_rgb(w, h, rgb.data());
        if (const char* dir = std::getenv("DRAVEK_SHOTS")) save(std::string(dir) + "/" + name + ".png", rgb, w, h);
        last_w = w, last_h = h;
        return rgb;
    }
    void save(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
        uint8_t* png = nullptr;
        size_t n = 0;
        ASSERT_TRUE(png_encode_rgb(rgb.data(), w, h, true, &png, &n));
        write_file(path, std::string(reinterpret_cast<char*>(png), n));
        dv_free(png);
    }
    // Against tests/core/golden/<name>.png: small differences of rasterisation pass,
    // a moved or missing element does not.
    void expect_golden(const char* name, const std::vector<uint8_t>& rgb) {
        const std::string path = std::string(DRAVEK_SOURCE_DIR) + "/tests/core/golden/" + name + ".png";
        if (std::getenv("DRAVEK_UPDATE_GOLDEN")) save(path, rgb, last_w, last_h);
        const std::string bytes = read_file(path);
        ASSERT_FALSE(bytes.empty()) << "no golden picture " << path;
        Image* img = image_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  kImageNoMips | kImageNoInfo);
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(img->width, last_w);
        ASSERT_EQ(img->height, last_h);
        ASSERT_EQ(img->channels, 3);
        int far = 0;
        double sum = 0;
        for (int y = 0; y < last_h; ++y)
            for (int x = 0; x < last_w * 3; ++x) {
                // The golden file is top row first, the read-back bottom row first.
                const int a = img->pixels[size_t(y) * size_t(last_w) * 3 + size_t(x)];
                const int b = rgb[size_t(last_h - 1 - y) * size_t(last_w) * 3 + size_t(x)];
                sum += std::abs(a - b);
                far += std::abs(a - b) > 64;
            }
        image_free(img);
        EXPECT_LT(sum / double(last_w * last_h * 3), 2.0) << name;
        EXPECT_LT(far, last_w * last_h * 3 / 200) << name;
    }
    int last_w = 0, last_h = 0;
};

TEST_F(Interface, KeysWalkTheMenusAndEditSettings) {
    key(SDL_SCANCODE_ESCAPE);
    ASSERT_EQ(app.open_menu, Menu::main);
    // Main menu: the seventh entry is "Graphics/Sound Setup".
    key(SDL_SCANCODE_DOWN, 6);
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(app.ui.page.title, "Graphics/Sound Setup");
    // "Volume" is the third item: two steps down from 10 to 8.
    key(SDL_SCANCODE_DOWN, 2);
    EXPECT_EQ(app.ui.page.items[size_t(app.ui.page.selected)].label, "Volume");
    key(SDL_SCANCODE_LEFT, 2);
    EXPECT_EQ(app.config.volume, 8);
    // Volume stops at its maximum.
    key(SDL_SCANCODE_RIGHT, 5);
    EXPECT_EQ(app.config.volume, 10);
    // A preset sets the detail settings at once.
    while (app.ui.page.items[size_t(app.ui.page.selected)].label != "Use High FPS Settings") key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.config.lens_flare, choice_no);
    EXPECT_EQ(app.config.roost_density, 300);
    EXPECT_EQ(app.config.derived.roost_frequency, 300);
    // Esc closes the menu; the race keys are the race's again.
    key(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(app.open_menu, Menu::none);
}

TEST_F(Interface, NewRaceFromTheMenuAndBikeSetupRefusedWhileMoving) {
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_RETURN);  // "New Race"
    ASSERT_EQ(app.ui.page.title, "New Race");
    // Laps is the third item.
    key(SDL_SCANCODE_DOWN, 2);
    key(SDL_SCANCODE_LEFT, 3);
    EXPECT_EQ(app.config.laps, 2);
    key(SDL_SCANCODE_DOWN);  // Minutes
    key(SDL_SCANCODE_RIGHT, 2);
    EXPECT_EQ(app.config.minutes, 2);
    while (app.ui.page.items[size_t(app.ui.page.selected)].label != "Start") key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);
    ASSERT_NE(app.race, nullptr);
    EXPECT_EQ(app.race->track_name, "rabbithill");
    EXPECT_EQ(app.open_menu, Menu::none);
    EXPECT_EQ(app.race->def.laps, 2);
    EXPECT_EQ(app.race->def.duration, 2 * 60 * kStepHz);

    // The bike rolling: the setup change waits, and a second refusal says why.
    Bike* bike = app.race->slots[app.local_slot].bike;
    ASSERT_NE(bike, nullptr);
    for (int r = 0; r < 2; ++r) {
        key(SDL_SCANCODE_ESCAPE);
        key(SDL_SCANCODE_DOWN, 5);
        key(SDL_SCANCODE_RETURN);
        ASSERT_EQ(app.ui.page.title, "Bike Setup");
        // "Stability" follows the bike, name, number and the four graphics choosers.
        key(SDL_SCANCODE_DOWN, 7);
        ASSERT_EQ(app.ui.page.items[size_t(app.ui.page.selected)].label, "Stability");
        key(SDL_SCANCODE_LEFT);
        EXPECT_EQ(app.config.setup.stability, 99 - r);
        app.paused = true;
        BikeState moving;
        bike_get_state(bike, moving);
        for (BodyState& b : moving.body) b.linear_vel[0] = 20;
        bike_set_state(bike, moving);
        key(SDL_SCANCODE_ESCAPE);  // leaving applies the setup
    }
    EXPECT_NE(messages().find("Settings not applied.  Mechanic can't keep up error."), std::string::npos)
        << messages();
}

TEST_F(Interface, MouseAndPadChooseToo) {
    key(SDL_SCANCODE_ESCAPE);
    // The pointer over the second row highlights it; a click opens "Time Trial".
    const float line = std::max(12.0f, kHeight / 26.0f);
    const int y_down = int(line * 3.6f + line * 1.3f * 1.5f);  // from the top of the window
    SDL_WarpMouseInWindow(nullptr, kWidth / 2, y_down);
    // The display reports the move in its own time (later on a loaded machine).
    for (int i = 0; i < 200 && !(app.cursor[0] == kWidth / 2 && app.cursor[1] == y_down); ++i) frames(1);
    frames(1);
    EXPECT_EQ(app.ui.page.selected, 1);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = kWidth / 2;
    click.button.y = y_down;
    SDL_PushEvent(&click);
    click.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&click);
    frames(3);
    EXPECT_EQ(app.ui.page.title, "Time Trial");

    // A pad: B goes back to the main menu, the cross moves, A chooses.
    const int index = attach_pad("Dravek menu pad");
    ASSERT_GE(index, 0);
    SDL_Joystick* joy = SDL_JoystickOpen(index);
    ASSERT_NE(joy, nullptr);
    frames(3);
    auto press = [&](int button) {
        SDL_JoystickSetVirtualButton(joy, button, 1);
        frames(2);
        SDL_JoystickSetVirtualButton(joy, button, 0);
        frames(2);
    };
    press(SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(app.ui.page.title, "Dravek");
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    press(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(app.ui.page.title, "Points Series");
    press(SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(app.open_menu, Menu::none);
    SDL_JoystickClose(joy);
    SDL_JoystickDetachVirtual(index);
}

TEST_F(Interface, ControlsAreReboundFromTheirMenu) {
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_DOWN, 7);
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(app.ui.page.title, "Customize Controls");
    key(SDL_SCANCODE_DOWN, 3);  // "Left"
    ASSERT_EQ(app.ui.page.items[size_t(app.ui.page.selected)].label, "Left");
    key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(app.calibration.open);
    picture("calibration");
    // The axes still for a quarter second, then a key.
    const double until = app_now(app) + 0.4;
    while (app_now(app) < until) frames(1);
    key(SDL_SCANCODE_J);
    frames(5);
    EXPECT_FALSE(app.calibration.open);
    EXPECT_STREQ(app.config.bindings[bind_left].key_name, "j");
    // The page shows what was bound, and the highlight stayed on it.
    EXPECT_EQ(app.ui.page.items[size_t(app.ui.page.selected)].value_text, "j");
}

TEST_F(Interface, ReplayFromTheMenusWithSeekSpeedAndTakeOver) {
    // A short race recorded, then played back from the Playback menu.
    app.config.record = choice_yes;
    race();
    ASSERT_TRUE(demo_record_start(app.recorder, *app.resources, *app.race));
    for (int i = 0; i < 6 * kStepHz; ++i) run_race_step(app);
    ASSERT_TRUE(demo_record_stop(app.recorder, *app.resources, app.race));
    key(SDL_SCANCODE_ESCAPE);
    key(SDL_SCANCODE_DOWN, 3);
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(app.ui.page.title, "Playback Race");
    ASSERT_FALSE(app.demos.empty());
    key(SDL_SCANCODE_DOWN);  // the first demo
    key(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(app.replaying);
    EXPECT_EQ(app.open_menu, Menu::none);
    frames(20);
    picture("replay");
    // The whole recording is known from the start: six seconds.
    EXPECT_NEAR(step_seconds(app.ui.replay_length), 6.0, 0.2);
    // The replay's own menu: speed, seek, take over.
    key(SDL_SCANCODE_ESCAPE);
    while (app.ui.page.items[size_t(app.ui.page.selected)].label != "Replay Controls") key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);
    ASSERT_EQ(app.ui.page.title, "Replay");
    key(SDL_SCANCODE_DOWN, 3);  // Speed
    key(SDL_SCANCODE_RIGHT, 2);
    EXPECT_EQ(app.replay.speed, 4);
    key(SDL_SCANCODE_DOWN);  // Position
    const Step before = app.race->step;
    key(SDL_SCANCODE_RIGHT, 3);
    EXPECT_GE(app.race->step, before + 2 * kStepHz);
    key(SDL_SCANCODE_LEFT, 2);
    EXPECT_LT(app.race->step, before + 2 * kStepHz);
    key(SDL_SCANCODE_UP, 4);  // Pause
    key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(app.paused);
    key(SDL_SCANCODE_DOWN);  // Step Forward
    const Step paused_at = app.race->step;
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.race->step, paused_at + 1);
    key(SDL_SCANCODE_DOWN);  // Step Back
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.race->step, paused_at);
    while (app.ui.page.items[size_t(app.ui.page.selected)].label != "Take Over Viewed Rider") key(SDL_SCANCODE_DOWN);
    key(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(app.replay.live);
    EXPECT_EQ(app.local_slot, app.viewed_rider);
    EXPECT_EQ(app.race->slots[app.local_slot].control, ControlMode::local);
}

TEST_F(Interface, ConsoleTakesTypedCommands) {
    app.keys.console = plat_key_code(app.platform, "t");
    key(SDL_SCANCODE_T);
    type("t");  // the character of the key that opened the line is not typed
    ASSERT_EQ(app.open_menu, Menu::console);
    type("/fov 500");
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.open_menu, Menu::none);
    EXPECT_EQ(app.config.fov, 170);
    // The line comes back from the history, edited.
    key(SDL_SCANCODE_T);
    key(SDL_SCANCODE_UP);
    EXPECT_EQ(app.ui.console.text, "/fov 500");
    key(SDL_SCANCODE_BACKSPACE, 3);
    type("90");
    const std::vector<uint8_t> shot = picture("console");
    (void)shot;
    key(SDL_SCANCODE_RETURN);
    EXPECT_EQ(app.config.fov, 90);
}

// The render statistics the HUD shows are those of the world just drawn, and their
// maxima only grow until "renderstats" starts them again.
TEST_F(Interface, RenderStatisticsComeFromTheDrawnWorld) {
    race();
    ASSERT_TRUE(console_run_line(app, "/renderstats"));
    frames(3);
    EXPECT_GT(app.ui.counts.ground_polygons, 100);
    EXPECT_GT(app.ui.counts.model_polygons, 100);  // the bike and its rider
    EXPECT_GE(app.ui.counts_max.ground_polygons, app.ui.counts.ground_polygons);
    EXPECT_GE(app.ui.counts_max.model_polygons, app.ui.counts.model_polygons);
}

TEST_F(Interface, HudAndMenuMatchTheirPictures) {
    race();
    for (int i = 0; i < 3 * kStepHz; ++i) run_race_step(app);
    // A lone rider who has not finished a lap: no last or best time, a gap of +0.0, and
    // standing on the line the ground is level under the bike.
    const HudPanel panel = hud_panel(*app.race, app.local_slot);
    EXPECT_EQ(panel.lap_place, "L1 P1");
    EXPECT_EQ(panel.gap, "+0.0 ");
    EXPECT_EQ(panel.last, "");
    EXPECT_EQ(panel.best, "");
    EXPECT_EQ(panel.number, "999");
    EXPECT_LT(std::fabs(hud_lean_angle(*app.race, app.local_slot)), 0.3);
    EXPECT_TRUE(hud_results_lines(*app.race).empty());
    app.config.draw_time = 1;
    app.config.draw_speed = 1;
    app.paused = true;
    app.message_count = 0;
    show_message(app, "Keyframe added");
    app.cursor[0] = app.ui.cursor_seen[0] = -1;
    app.cursor[1] = app.ui.cursor_seen[1] = -1;
    expect_golden("hud", picture("hud"));
    app.paused = false;
    menu_open(app, int(Menu::main));
    app.ui.page.selected = 5;
    expect_golden("main_menu", picture("main_menu"));
    // The other pictures are only looked at.
    for (int m : {1, 2, 9, 11, 13}) {
        menu_open(app, m);
        picture(("menu" + std::to_string(m)).c_str());
    }
    menu_open(app, int(Menu::none));
    app.ui.graph_on = true;
    app.config.draw_fps = 1;
    for (int i = 0; i < 200; ++i)
        suspension_graph_add(app.ui.graph, std::sin(i * 0.1f) * 0.5f, std::cos(i * 0.1f), i % 40 < 20,
                             std::sin(i * 0.07f) * 0.4f, std::cos(i * 0.07f) * 2, i % 30 < 10);
    picture("hud_graph");
    race_shutdown(app);
    app.view_mode = ViewMode::no_track;
    picture("title");
    // Ten thousand series with titles of ten thousand characters: a page of twenty,
    // each cut to its row.
    Series s;
    s.title = std::string(10000, 'W');
    app.series.assign(10000, s);
    menu_open(app, 4);
    picture("long_list");
    EXPECT_EQ(app.ui.page.footer, "Page 1 of 500");
}

// The text operations in the current model-view space: centred text lands centred,
// right-aligned text ends at the pen, and the shadow lies below and to the right.
TEST_F(Interface, TextDrawsWhereItIsAligned) {
    int w = 0, h = 0;
    plat_window_size(app.platform, &w, &h);
    auto lit_columns = [&](auto draw, int* first, int* last, int* lowest_dark_row) {
        render_clear(w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glTranslatef(0, float(h) / 2, 0);
        glScalef(20, 20, 1);
        draw();
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        render_read_rgb(w, h, rgb.data());
        *first = w, *last = -1, *lowest_dark_row = h;
        const int ground = rgb[0] + rgb[1] + rgb[2];  // the cleared colour in the corner
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                if (p[0] > 200 && p[1] < 80) *first = std::min(*first, x), *last = std::max(*last, x);
                if (p[0] + p[1] + p[2] < ground - 60) *lowest_dark_row = std::min(*lowest_dark_row, y);
            }
    };
    const BitmapFont& f = app.ui.font;
    int first = 0, last = 0, dark = 0;
    lit_columns([&] { text_draw_centered(f, 0, float(w) / 20, 1, 0, 0, 1, "MMMM"); }, &first, &last, &dark);
    ASSERT_GE(last, 0) << "nothing drawn";
    EXPECT_NEAR((first + last) / 2.0, w / 2.0, 3);
    lit_columns([&] {
        glTranslatef(float(w) / 40, 0, 0);
        text_draw_right_shadow(f, 1, 0, 0, 1, "MMMM");
    }, &first, &last, &dark);
    EXPECT_NEAR(last, w / 2.0, 4);  // ends at the pen
    // The shadow copy reaches lower than the same text drawn plain (y grows upwards).
    int plain_first = 0, plain_last = 0, plain_dark = 0;
    lit_columns([&] {
        glTranslatef(float(w) / 40 - text_width(f, "MMMM"), 0, 0);
        text_draw_left(f, 1, 0, 0, 1, "MMMM");
    }, &plain_first, &plain_last, &plain_dark);
    EXPECT_EQ(plain_last, last);
    EXPECT_LT(dark, plain_dark);
    // A text in a font without texture draws nothing.
    BitmapFont none;
    lit_columns([&] { text_draw_left(none, 1, 0, 0, 1, "MMMM"); }, &first, &last, &dark);
    EXPECT_EQ(last, -1);
}

// Text drawn from a size of the font made once matches the same text filtered as it is
// drawn (the font's own texture), and the sizes kept stay within their number however
// many a frame asks for: the newest go filtered, and the least recently drawn make room.
TEST_F(Interface, TextFromMadeSizesMatchesFilteredText) {
    int w = 0, h = 0;
    plat_window_size(app.platform, &w, &h);
    BitmapFont& f = app.ui.font;
    BitmapFont filtered = f;  // the same texture, no picture to make sizes from
    filtered.pixels.clear();
    filtered.sizes.clear();
    auto picture = [&](BitmapFont& font, float size) {
        UiCanvas c;
        render_clear(w, h);
        ui_begin(c, font, w, h);
        ui_text(c, 10, float(h) - 10, size, "Wheel Gy 0123 @#", 1, 0.9f, 0.5f, 1, true);
        ui_end(c);
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        render_read_rgb(w, h, rgb.data());
        return rgb;
    };
    for (float size : {15.0f, 24.0f, 37.5f}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> made = picture(f, size), reference = picture(filtered, size);
        ASSERT_FALSE(f.sizes.empty());
        double sum = 0, lit = 0;
        for (size_t i = 0; i < made.size(); ++i) {
            sum += std::abs(int(made[i]) - int(reference[i]));
            lit += std::abs(int(reference[i]) - int(reference[i % 3])) > 40;  // differs from the cleared corner
        }
        ASSERT_GT(lit, 100) << "nothing drawn";
        // Pens on whole pixels move a glyph by half a pixel at most, a small difference
        // (about 13 here; one pixel further, or upside down, is 40 to 70).
        EXPECT_LT(sum / lit, 25.0);
    }
    UiCanvas c;
    std::vector<float> earlier;
    for (int frame = 0; frame < 2; ++frame) {
        render_clear(w, h);
        ui_begin(c, f, w, h);
        for (int i = 0; i < 2 * kGlyphSizesKept; ++i)
            ui_text(c, 0, float(h), 20.0f + float(frame * 40 + i), "x", 1, 1, 1, 1);
        ui_end(c);
        ASSERT_EQ(int(f.sizes.size()), kGlyphSizesKept);
        EXPECT_EQ(c.counts.draws, kGlyphSizesKept + 1) << "a draw per size kept, one for the text filtered as drawn";
        for (const GlyphSize& g : f.sizes) {
            EXPECT_NE(g.texture, 0u);
            EXPECT_EQ(std::count(earlier.begin(), earlier.end(), g.size), 0) << g.size << " was not the one to go";
        }
        earlier.clear();
        for (const GlyphSize& g : f.sizes) earlier.push_back(g.size);
    }
}

// What lies under a panel the next layer fills is left out, and the picture does not
// change: a translucent band cut round it, text and lines under it, text beside it.
TEST_F(Interface, WhatAPanelCoversIsLeftOutUnseen) {
    int w = 0, h = 0;
    plat_window_size(app.platform, &w, &h);
    UiCanvas c;
    auto picture = [&](bool hide, UiCounts* counts) {
        render_clear(w, h);
        ui_begin(c, app.ui.font, w, h);
        const float panel[4] = {100.5f, 80, 300, 220.25f};
        if (hide) ui_hide(c, panel[0], panel[1], panel[2], panel[3]);
        ui_rect(c, 40, 60, 360.5f, 150, 0, 0, 0, 0.5f);
        ui_frame(c, 90, 70, 310, 230, 2, 1, 1, 1, 0.8f);
        ui_text(c, 120, 200, 20, "Hidden", 1, 1, 1, 1, true);
        ui_text(c, 20, 290, 20, "Seen", 1, 1, 0.5f, 1);
        const float line[6] = {110, 100, 200, 180, 290, 110};
        const uint8_t colours[12] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
        ui_polyline(c, line, colours, 3, 1.5f);
        ui_layer(c);
        ui_rect(c, panel[0], panel[1], panel[2], panel[3], 0.05f, 0.07f, 0.1f, 1);
        ui_end(c);
        *counts = c.counts;
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        render_read_rgb(w, h, rgb.data());
        return rgb;
    };
    UiCounts all, left_out;
    const std::vector<uint8_t> plain = picture(false, &all), hidden = picture(true, &left_out);
    EXPECT_TRUE(plain == hidden) << "the picture changed";
    EXPECT_LT(left_out.blended_pixels, all.blended_pixels - 12000);  // most of the band, the text and the line
    EXPECT_LT(left_out.triangles, all.triangles);
    EXPECT_GT(left_out.textured_pixels, 100);  // "Seen" is still drawn
}

// A picture copied once at its drawn size looks as the texture filtered as drawn, for
// each way a texture may be filtered; a new version makes a new copy, and the copies
// kept stay within their number.
TEST_F(Interface, PictureCopiedAtItsSizeMatchesTheFilteredOne) {
    int w = 0, h = 0;
    plat_window_size(app.platform, &w, &h);
    // Squares of 3 texels with a slope across: the level and its blend show.
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &rgba[size_t(y * 64 + x) * 4];
            const bool on = (x / 3 + y / 3) % 2 != 0;
            p[0] = uint8_t(on ? 250 : 20), p[1] = uint8_t(x * 4), p[2] = uint8_t(y * 4), p[3] = uint8_t(128 + x);
        }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    UiCanvas c;
    auto picture = [&](uint64_t version, float size) {
        render_clear(w, h);
        ui_begin(c, app.ui.font, w, h);
        ui_image(c, tex, 20, 30, 20 + size, 30 + size, 0.85f, version);
        ui_end(c);
        std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
        render_read_rgb(w, h, rgb.data());
        return rgb;
    };
    uint64_t version = 1;
    for (GLint filter : {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR})
        for (float size : {41.0f, 23.0f, 90.0f}) {
            SCOPED_TRACE(testing::Message() << "filter " << filter << " size " << size);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            const std::vector<uint8_t> drawn = picture(0, size), copied = picture(++version, size);
            EXPECT_EQ(c.counts.textured_pixels, double(size * size));
            double sum = 0;
            int far = 0;
            for (size_t i = 0; i < drawn.size(); ++i) {
                const int d = std::abs(int(drawn[i]) - int(copied[i]));
                sum += d;
                far += d > 12;
            }
            EXPECT_LT(sum / double(size * size * 3), 2.0);
            EXPECT_LT(far, int(size * size * 3) / 50);
            EXPECT_LE(int(c.images.size()), kImageCopiesKept);
        }
    EXPECT_EQ(int(c.images.size()), kImageCopiesKept);
    for (const UiImageCopy& k : c.images) EXPECT_NE(k.texture, 0u);
    for (const UiImageCopy& k : c.images) {
        GLuint t = k.texture;
        glDeleteTextures(1, &t);
    }
    glDeleteTextures(1, &tex);
}

}  // namespace
