// A game window over the stock data (under Xvfb) for the tests that drive the real loop:
// the window opened at a size, a race on the stock track with its gates down, frames of
// the loop, keys pushed as SDL events, the message lines read back.
#pragma once
#include <SDL2/SDL.h>

#include <string>

#include <gtest/gtest.h>

#include "core/app.h"
#include "testkit/testkit.h"

// SDL's virtual joystick as a mapped game controller: the stand-in for a pad.
inline int attach_pad(const char* name = "Dravek test pad", int(SDLCALL* rumble)(void*, Uint16, Uint16) = nullptr) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    d.name = name;
    d.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&d);
}

class GameWindowTest : public TempHome {
protected:
    // From SetUp: skips without a display.
    void open_window(int width, int height) {
        TempHome::SetUp();
        if (!plat_has_display()) GTEST_SKIP() << "no display (run under Xvfb)";
        use_stock_data();
        app.resources = &rebuild_resources();
        config_set_defaults(app.config);
        app.config.video_mode = video_windowed;
        app.config.xres = width;
        app.config.yres = height;
        app.platform = plat_open_sdl();
        build_video_modes(app);
        ASSERT_TRUE(open_game_window(app));
    }
    void TearDown() override {
        if (app.platform) {
            input_close(app);
            race_shutdown(app);
            font_free(app.ui.font);
            plat_close(app.platform);
        }
        TempHome::TearDown();
    }
    // A race on the stock track whose gates are down from the start, watched riding.
    void start_race() {
        ASSERT_TRUE(race_restart(app, "rabbithill", false));
        app.race->def.drop_step = 0;
        race_reset(*app.race);
        app.view_mode = ViewMode::riding;
    }
    // One frame of the real loop; false when the window asks to close.
    bool loop_frame() {
        if (!window_frame(app)) return false;
        app.clock.measured_this_pass = false;
        const double advance = measure_frame(app);
        app.clock.target_clock += advance;
        app.clock.race_clock += advance;
        input_frame(app);
        run_step_loop(app);
        return true;
    }
    static void push_key(Uint32 type, SDL_Scancode sc) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        SDL_PushEvent(&e);
    }
    std::string messages() {
        std::string shown;
        for (int i = kMessageRing - 1; i >= 0; --i)
            if (*message_line(app, i)) shown += std::string(message_line(app, i)) + "\n";
        return shown;
    }
    App app;
};
