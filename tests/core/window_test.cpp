// The game in a window (under Xvfb): keys and a pad reach the bindings with their time
// stamps and move the bike in the step they belong to, the screenshot key saves the
// frame, "--record-video" writes frames; and nothing touches the display before the
// command line is read.
#include <SDL2/SDL.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "game_window.h"
#include "testkit/testkit.h"

namespace {

// One step's view of the loop: when it was due and what the player's controls were.
struct Seen {
    double due;
    float throttle;
    double bike_throttle;  // as the engine took it in the step before
};


class GameWindow : public GameWindowTest {
protected:
    void SetUp() override { open_window(320, 240); }
    // A race on the stock track whose gates are down from the start.
    void race() {
        start_race();
        input_open(app);
        app.step_observer = [](const App& a, void* u) {
            const Bike* bike = a.race->slots[a.local_slot].bike;
            static_cast<std::vector<Seen>*>(u)->push_back(Seen{a.step_due, a.controls[1], bike_throttle(bike)});
        };
        app.step_observer_user = &seen;
        app.clock.last_frame = app_now(app);
    }
    // Frames of the real loop for `seconds` of real time.
    void run(double seconds) {
        const double until = app_now(app) + seconds;
        while (app_now(app) < until && !app.quit)
            if (!loop_frame()) break;
    }
    std::vector<Seen> seen;
};

TEST_F(GameWindow, AKeyReachesTheStepItHappenedInAndMovesTheBike) {
    race();
    run(0.1);
    const double* at = bike_frame_position(app.race->slots[app.local_slot].bike);
    const double start[3] = {at[0], at[1], at[2]};
    const double before = plat_clock_seconds();
    push_key(SDL_KEYDOWN, SDL_SCANCODE_X);  // the throttle
    const double after = plat_clock_seconds();
    run(1.5);
    size_t first = 0;
    while (first < seen.size() && seen[first].throttle == 0) ++first;
    ASSERT_LT(first, seen.size()) << "the throttle never arrived";
    ASSERT_GT(first, 0u);
    // The step that applies it is the first one due after it happened (stamped between
    // `before` and `after`), so within one step.
    EXPECT_GT(seen[first].due, before);
    EXPECT_LE(seen[first - 1].due, after);
    EXPECT_LT(seen[first].due, after + kDt);
    ASSERT_LT(first + 1, seen.size());
    EXPECT_GT(seen[first + 1].bike_throttle, 0) << "the engine took it in that step";
    EXPECT_EQ(seen[first - 1].bike_throttle, 0);
    const double* now = bike_frame_position(app.race->slots[app.local_slot].bike);
    EXPECT_GT(std::hypot(now[0] - start[0], now[2] - start[2]), 1.0) << "a second and a half of throttle rides";
}

TEST_F(GameWindow, APadTriggerDrivesTheThrottleThroughItsDeadZoneAndOutlivesAnUnplug) {
    ASSERT_TRUE(binding_parse(app.config.bindings[bind_throttle], "(0,1,0.2,1)Joystick1.axis[5]"));
    race();
    EXPECT_NE(messages().find("No axis 'Joystick1.axis[5]' for Throttle now"), std::string::npos);
    const int index = attach_pad();
    ASSERT_GE(index, 0) << SDL_GetError();
    // Plugged in mid-race: the binding finds it within a few frames (a drawn frame of the
    // world takes a while on a software GL).
    for (int frames = 0; frames < 40 && app.binding_axis[bind_throttle].device < 0; ++frames) run(0.01);
    ASSERT_GE(app.binding_axis[bind_throttle].device, 0);
    EXPECT_NE(messages().find("Joystick1 (Dravek test pad) connected"), std::string::npos) << messages();
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    // The trigger reads 0..32767 over its travel: a tenth of it is inside the dead zone.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768 + 6553);
    run(0.1);
    EXPECT_FLOAT_EQ(seen.back().throttle, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    run(0.1);
    EXPECT_NEAR(seen.back().throttle, 1, 1e-3);
    // Unplugged mid-race: a message, the throttle shuts, the binding stays.
    SDL_JoystickDetachVirtual(index);
    run(0.1);
    EXPECT_FLOAT_EQ(seen.back().throttle, 0);
    EXPECT_NE(messages().find("Joystick1 (Dravek test pad) unplugged"), std::string::npos) << messages();
    EXPECT_STREQ(app.config.bindings[bind_throttle].axis_name, "Joystick1.axis[5]");
}

TEST_F(GameWindow, CalibrationTakesTheStickMovedOrTheKeyPressed) {
    race();
    const int index = attach_pad();
    ASSERT_GE(index, 0) << SDL_GetError();
    run(0.1);
    app.config.bindings[bind_throttle].sensitivity = 2;  // the player's own, kept
    calibration_start(app, bind_throttle);
    ASSERT_TRUE(app.calibration.open);
    EXPECT_GE(app.calibration.pots.size(), 8u) << "the pointer's axes, the mouse's and the pad's";
    // The left stick pushed all the way up and held.
    SDL_JoystickSetVirtualAxis(SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index)),
                               SDL_CONTROLLER_AXIS_LEFTY, -32768);
    run(0.6);
    EXPECT_FALSE(app.calibration.open);
    const Binding& b = app.config.bindings[bind_throttle];
    EXPECT_STREQ(b.axis_name, "Joystick1 axis 1");
    EXPECT_NEAR(b.min, -0.0625, 1e-3);
    EXPECT_NEAR(b.max, -0.9375, 1e-3);
    EXPECT_EQ(b.sensitivity, 2);
    EXPECT_GE(app.binding_axis[bind_throttle].device, 0) << "bound at once";
    run(0.1);
    EXPECT_NEAR(seen.back().throttle, 1, 1e-6) << "the stick is still up";

    // A key, and "esc" leaving a control as it was.
    calibration_start(app, bind_rear_brake);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_B);
    run(0.5);
    EXPECT_STREQ(app.config.bindings[bind_rear_brake].key_name, "b");
    calibration_start(app, bind_clutch);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    run(0.1);
    EXPECT_FALSE(app.calibration.open);
    EXPECT_STREQ(app.config.bindings[bind_clutch].key_name, "z");
    EXPECT_EQ(app.open_menu, Menu::none) << "the esc went to the calibration, not the menus";
    SDL_JoystickDetachVirtual(index);
}

TEST_F(GameWindow, AHardLandingShakesThePad) {
    race();
    static int shakes;
    shakes = 0;
    const int index = attach_pad("Dravek test pad", [](void*, Uint16 low, Uint16 high) {
        if (low || high) ++shakes;
        return 0;
    });
    ASSERT_GE(index, 0) << SDL_GetError();
    run(0.5);
    EXPECT_EQ(shakes, 0) << "standing at the line shakes nothing";
    // Lifted 12 feet: nearly a second of falling, 28 feet a second at the ground.
    Bike* bike = app.race->slots[app.local_slot].bike;
    BikeState state;
    bike_get_state(bike, state);
    for (BodyState& body : state.body) body.pos[1] += 12;
    bike_set_state(bike, state);
    run(1.5);
    EXPECT_GE(shakes, 1);
    SDL_JoystickDetachVirtual(index);
}

TEST_F(GameWindow, TheScreenshotKeySavesTheFrameAsItIsDrawn) {
    race();
    run(0.05);
    push_key(SDL_KEYDOWN, SDL_SCANCODE_S);
    push_key(SDL_KEYUP, SDL_SCANCODE_S);
    run(0.1);
    ASSERT_TRUE(file_exists(home() + "screenshot001.png"));
    EXPECT_NE(messages().find("Saved \"screenshot001.png\""), std::string::npos);
    Image* img = image_load(res(), "@screenshot001.png");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, 320);
    EXPECT_EQ(img->height, 240);
    ASSERT_EQ(img->channels, 3);
    // The world as drawn, the right way up: sky at the top, the ground at the bottom.
    int top[3] = {}, bottom[3] = {};  // row sums
    for (int x = 0; x < 320; ++x)
        for (int c = 0; c < 3; ++c) {
            top[c] += img->pixels[size_t(x) * 3 + size_t(c)];
            bottom[c] += img->pixels[(size_t(239) * 320 + size_t(x)) * 3 + size_t(c)];
        }
    EXPECT_GT(top[2], top[0] + 40 * 320) << "blue sky at the top";
    EXPECT_LT(bottom[2], bottom[0]) << "dirt or grass at the bottom";
    image_free(img);
}

// The camera key (by default "f") puts the riding camera at the rider's head, looking
// ahead, and back behind the bike; the configured key is the one that does it.
TEST_F(GameWindow, TheCameraKeySwitchesTheRidingCameraBetweenThirdAndFirstPerson) {
    race();
    auto from_head = [&] {
        double head[3], rot[12];
        bike_body_pose(app.race->slots[app.local_slot].bike, 6, head, rot);
        double cam[3];
        if (!world_camera_position(app, cam)) return -1.0;
        const double d[3] = {cam[0] - head[0], cam[1] - head[1], cam[2] - head[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };
    auto press = [&](SDL_Scancode sc) {
        push_key(SDL_KEYDOWN, sc);
        push_key(SDL_KEYUP, sc);
        run(0.05);
    };
    run(0.05);
    EXPECT_GT(from_head(), app.config.third_person_distance - 1) << "third person: behind the bike";
    press(SDL_SCANCODE_F);
    EXPECT_TRUE(app.first_person);
    EXPECT_LT(from_head(), 2.0) << "first person: at the rider's head";
    press(SDL_SCANCODE_F);
    EXPECT_FALSE(app.first_person);
    EXPECT_GT(from_head(), app.config.third_person_distance - 1);
    // Rebound: the old key does nothing, the new one switches.
    ASSERT_TRUE(binding_parse(app.config.bindings[bind_camera], "g"));
    input_open(app);
    press(SDL_SCANCODE_F);
    EXPECT_FALSE(app.first_person);
    press(SDL_SCANCODE_G);
    EXPECT_TRUE(app.first_person);
}

// ---- The program itself ---------------------------------------------------------------------

class Program : public TempHome {
protected:
    int run(const std::string& env, const std::string& args) {
        const std::string cmd = env + " SDL_AUDIODRIVER=dummy " + DRAVEK_BINARY_DIR + "/dravek " + args + " >" + root +
                                "/out 2>" + root + "/err";
        const int status = std::system(cmd.c_str());
        out = read_file(root + "/out");
        err = read_file(root + "/err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string out, err;
};

// An X display that only counts who calls: it listens where a client looks for
// display N (the abstract socket and the socket file) and hangs up on every caller.
class SilentDisplay {
public:
    SilentDisplay() {
        mkdir("/tmp/.X11-unix", 01777);
        for (number = 6000 + getpid() % 3000; number < 9999; ++number) {
            path = "/tmp/.X11-unix/X" + std::to_string(number);
            if (access(path.c_str(), F_OK) != 0 && listen_on(true) && listen_on(false)) break;
            close_all();
        }
        hang_up = std::thread([this] {
            while (!stop) {
                for (int fd : fds) {
                    const int c = accept(fd, nullptr, nullptr);
                    if (c >= 0) {
                        ++calls;
                        close(c);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~SilentDisplay() {
        stop = true;
        hang_up.join();
        close_all();
        unlink(path.c_str());
    }
    int number = 0;
    std::atomic<int> calls{0};

private:
    bool listen_on(bool abstract) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
        path.copy(a.sun_path + offset, path.size());
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size());
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 8) != 0) {
            if (fd >= 0) close(fd);
            return false;
        }
        fds.push_back(fd);
        return true;
    }
    void close_all() {
        for (int fd : fds) close(fd);
        fds.clear();
    }
    std::string path;
    std::vector<int> fds;
    std::thread hang_up;
    std::atomic<bool> stop{false};
};

TEST_F(Program, HelpVersionAndABadOptionNeverTouchTheDisplay) {
    use_stock_data();
    SilentDisplay display;
    ASSERT_NE(display.number, 0);
    const std::string env = "DISPLAY=:" + std::to_string(display.number);
    EXPECT_EQ(run(env, "--help"), 0);
    EXPECT_NE(out.find("Usage: dravek"), std::string::npos);
    EXPECT_EQ(run(env, "--version"), 0);
    EXPECT_EQ(run(env, "--no-such-option"), 1);
    EXPECT_EQ(err, "bad option '--no-such-option'\n");
    EXPECT_EQ(run(env, "--lock-fps=fast"), 1);
    EXPECT_EQ(err, "Bad arg for --lock-fps\n");
    EXPECT_EQ(run(env, "--calibrate=no_such_control"), 1);
    EXPECT_EQ(display.calls, 0);
    // The same display is called as soon as a window is wanted: the test can tell.
    run(env, "--nosound --race-steps=1");
    EXPECT_GT(display.calls, 0);
}

TEST_F(Program, RecordVideoWritesEachFrameOnStandardOutput) {
    if (!plat_has_display()) GTEST_SKIP() << "no display (run under Xvfb)";
    use_stock_data();
    write_file(home() + "config", "video_mode=Windowed\nxres=160\nyres=120\n");
    ASSERT_EQ(run("", "--nosound --track=rabbithill --race-steps=32 --record-video"), 0) << err;
    const std::string header = "P6\n160 120\n255\n";
    const size_t frame = header.size() + 160 * 120 * 3;
    ASSERT_GT(out.size(), 0u);
    ASSERT_EQ(out.size() % frame, 0u);
    for (size_t at = 0; at < out.size(); at += frame) EXPECT_EQ(out.compare(at, header.size(), header), 0);
    // The first row is the top of the window: sky; the last is the ground.
    const uint8_t* px = reinterpret_cast<const uint8_t*>(out.data() + header.size());
    EXPECT_GT(px[2], px[0] + 40) << "blue sky at the top";
    const uint8_t* last = px + size_t(160 * 119 * 3);
    EXPECT_LT(last[2], last[0]) << "dirt or grass at the bottom";
    EXPECT_LE(out.size() / frame, 32u) << "no more frames than steps at this pace";
}

}  // namespace
