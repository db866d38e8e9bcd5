// The application core's state: one App per run, owned by dravek_main and passed down.
// Nothing here is a hidden global, so tests can run start-up pieces and the loop on an
// App of their own.
#pragma once
#include "base/base.h"
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/interface.h"
#include "platform/platform.h"
#include "race/race.h"
#include "resources/resources.h"
#include "sound/sound.h"

constexpr int kMessageRing = 1000;
constexpr int kMessageChars = 128;
constexpr int kServerHistory = 16;
constexpr const char* kVersion = "2017-11-17-1369 snapshot";

// Start-up state: defaults, then the configuration, then the command line on top.
struct StartupState {
    float chase_center[3] = {0, 2.52f, 0.52f};
    float orbit_distance = 10;
    float orbit_height = 5;
    int colour_bits = 16;
    int depth_bits = 16;
    double lock_fps = 0;
    bool show_paused = true;
    bool show_hud = true;
    bool warp = false;
    bool nosound = false;
    std::string record_audio;
    bool record_video = false;
    bool glfinish = false;
    bool mmx = true;
    int debug_level = 0;
    std::string file_argument;
    std::string track_to_load;
    std::string connect;
    std::string password;
    bool fugly = false;
    bool novertexarrays = false;
    int learn = -1;  // -1 as configured, 0 off, 1 on
    bool practice = false;
    bool editor = false;
    bool accurate_skip = false;
    bool print_orientation = false;
    int rotate_lineup = 0;
    double fake_lag = 0;  // seconds
    int fake_loss = 0;    // percent
    // Derived run-time values the options override (the configuration derives them).
    int texture_detail = 1;
    int ground_texture_detail = 1;
    int roost_frequency = 1000;
    int erode = 1024;  // erosion rate x 1024
    double detail = 0.125 / 70;
    double max_detail_distance = 40;
    double lod_scale = 1;
    double lod_bias = 0;
    int draw_render_stats = -1;  // (--width, --height and the other --draw-* set the configuration)

    // Our additions for running without a display.
    bool headless = false;
    bool fast = false;          // headless: run steps as fast as possible, no sleeping
    Step race_steps = -1;    // stop after this many race steps (-1: run until closed)
    std::string controls_file;  // control script for the local rider
    std::string telemetry_file; // per-step CSV of the local rider's bike
    int laps = -1;              // laps to race (-1: as configured)
    int riders = 1;             // riders on the line
    int robots = 0;             // robots lined up after them
    bool robot_lines = false;   // robots follow learned lines, not the course
    std::string bike;           // bike model for the local rider (empty: as configured)
    int calibrate = -1;         // a binding to assign at start (the calibration screen)
};

// What the cameras show.
enum class ViewMode {
    riding = 0,         // the riding camera around the viewed bike
    editor = 2,         // the track editor ("--editor")
    orbit = 3,          // the orbit camera
    track_cameras = 4,  // the track's cameras; also while the viewed slot has no bike
    no_track = 5,       // no track loaded: the title screen, no race steps
};

// The open menu. The menus themselves come with the interface; these are the ones the
// loop and the network have to know.
enum class Menu {
    none = -1,
    main = 0,              // opened by the menu key
    rider_edit = 2,        // while it or rider_edit_list is open, a changed rider
    rider_edit_list = 7,   // description waits before it is sent
    locked = 14,           // the menu key does not close it
    console = 16,          // the chat line and console commands
};

struct WorldDrawing;  // draw_world.cpp: the renderer and the cameras of the run
struct RenderStats;

struct Track {
    std::string dir;   // folder of its "terrain.hf"
    std::string desc;  // first line of its "desc"
};

// The series records (Series, SeriesEvent, SeriesProgress) are the race's: race/race.h.

// Clocks and counters of the main loop.
struct LoopClock {
    double step_clock = 0;
    double target_clock = 0;
    double race_clock = 0;
    double last_frame = 0;
    int histogram[8] = {};
    double shortest = 1.0;
    double longest = 0;
    Step race_steps_run = 0;  // race steps the loop has run (none while paused)
    bool measured_this_pass = false;
};

// Where the loop gets its time: the platform clock, or a script in tests.
struct TimeSource {
    double (*now)(void* user) = nullptr;
    void (*sleep)(void* user, double seconds) = nullptr;
    void* user = nullptr;
};

constexpr int kControlInputs = 9;
constexpr int kRiderBindings = 12;  // the bindings that feed the control inputs

// The player's sit button under "Sticky Sit/Dab": the seat its presses toggled, and
// whether it was down on the last step.
struct PlayerSit {
    float seated = 0;
    bool was_down = false;
};

// Key codes of the loop's function keys, resolved from the bindings when input opens.
struct LoopKeys {
    int menu = 0, pause = 0, step = 0, rewind = 0, skip = 0, prev = 0, next = 0, console = 0, screenshot = 0, camera = 0;
};

// The calibration screen ("Watching pots"): every axis is watched from its rest; the
// first one moved more than half its travel and held still for a quarter second, or
// else a key pressed, becomes the binding.
struct CalibrationPot {
    std::string name;
    AxisHandle handle;
    double rest = 0;      // raw / 32768 when the screen opened
    double farthest = 0;  // the reading farthest from rest so far
};
struct Calibration {
    bool open = false;
    int binding = -1;        // which binding it assigns
    double last_change = 0;  // race clock of the last new farthest reading (or the start)
    std::vector<CalibrationPot> pots;
    std::string key_name;    // the first key pressed, once one is
    std::string taken;       // what the binding became, for the screen
};
// What the calibration decides after one look at the axes.
struct CalibrationChoice {
    enum Kind { waiting, axis, key } kind = waiting;
    int pot = -1;
    double min = 0, max = 1;
};

// Rumble on the player's controller: the bike's state from step to step.
struct RumbleWatch {
    int crash_counter = 0;
    int air_steps = 0;        // steps in a row with neither wheel touching
    double last_vy = 0;       // the frame's vertical speed in the step before
};
struct RumbleCue {
    double low = 0, high = 0;  // motor strengths 0..1
    int ms = 0;                // 0: none
};

struct App {
    StartupState start;
    Config config;
    bool stock_models = false;  // our own bike and rider shapes are installed
    Platform* platform = nullptr;
    Resources* resources = nullptr;  // files and caches, built at start-up
    TimeSource time;
    LoopClock clock;

    std::vector<Track> tracks;
    int selected_track = -1;
    std::vector<std::string> demos;
    std::vector<Series> series;
    SeriesProgress series_progress;  // the series event being raced, if any
    std::string server_history[kServerHistory];

    // Message ring and status line.
    char messages[kMessageRing][kMessageChars] = {};
    int message_head = 0;  // index of the newest line
    int message_count = 0;  // lines currently shown
    double next_message_timeout = 0;
    int message_lines = 5;
    std::string current_status;
    std::string longest_status;
    double longest_status_time = 0;
    double status_started = 0;
    int spinner_dots = 0;
    double spinner_last = -1;

    // Loop state.
    bool quit = false;
    bool paused = false;
    ViewMode view_mode = ViewMode::no_track;
    bool first_person = false;  // the riding camera at the rider's head (the camera key)
    int viewed_rider = 0;
    // The orbit camera round another rider, steered by the controls (orbit_steer): its
    // angle round the chase centre (-pi..pi), distance and height.
    double orbit_angle = 0, orbit_distance = 10, orbit_height = 5;
    Menu open_menu = Menu::none;
    // The interface's menus exist to be shown. Until they are built an open menu would
    // be invisible and would only take the rider's controls away.
    bool menus_available = false;
    bool connected = false;
    float controls[kControlInputs] = {};
    PlayerSit player_sit;  // cleared when the riders line up
    LoopKeys keys;
    int binding_code[kRiderBindings] = {};      // key code of each rider binding, 0 if none
    AxisHandle binding_axis[kRiderBindings];     // or the axis it reads
    float binding_value[kRiderBindings] = {};   // key: 1 while down; axis: 0..1
    int input_generation = -1;                  // the devices the bindings were resolved on
    AxisHandle cursor_axes[2];
    int cursor[2] = {};                         // the pointer in the window, pixels
    Calibration calibration;
    RumbleWatch rumble;
    ScreenshotCounter screenshots;
    bool screenshot_wanted = false;             // the key was pressed: the next frame is saved
    int fixed_camera = -1;                      // the digit keys' track camera (-1 automatic)
    double step_due = 0;                        // when the step being run was due, real time
    double last_event_time = 0;                 // the stamp of the last event it took
    std::vector<DisplayMode> display_modes;     // the display's, the desktop's first
    Step steps_run = 0;  // race steps since start-up (bounds headless runs)
    // The race on the loaded track (null until one is loaded), and what the headless
    // runs add to it: the local rider's control script and telemetry, and its figures.
    Race* race = nullptr;
    int local_slot = 0;
    bool has_script = false;
    ControlScript script;
    TelemetryWriter telemetry;
    bool telemetry_open = false;
    double top_speed = 0;  // local rider, feet per second
    double distance = 0;   // local rider's frame path, feet
    // Demos: the replay being watched (or raced against), the race being recorded, and
    // time trial's lap demos with their ghost.
    Replay replay;
    bool replaying = false;
    DemoRecorder recorder;
    PracticeLaps practice;
    bool practicing = false;

    // Sound: the output device (null: silent), the "--record-audio" file, and one engine
    // voice per rider slot with a bike (with the bike and model it was made for).
    AudioDevice* audio = nullptr;
    DvFile* audio_record = nullptr;
    bool audio_record_failed = false;
    SoundLibrary sound;
    EngineVoice* voices[kRiderSlots] = {};
    // A silenced slot's voice runs on unheard (its gain is 0), so it comes back in step.
    bool sound_silenced[kRiderSlots] = {};
    const Bike* voice_bikes[kRiderSlots] = {};
    std::string voice_models[kRiderSlots];

    WorldDrawing* world = nullptr;  // with a GL context only
    // Fonts, menus, the console line and the HUD's own state.
    InterfaceState ui;

    // Called once per step after the controls are taken (tests and tools watch steps).
    void (*step_observer)(const App& app, void* user) = nullptr;
    void* step_observer_user = nullptr;
};

// ---- Start-up pieces (startup.cpp) ------------------------------------------------
// Parses the command line into app.start. Returns -1 to go on, or the exit code.
[[nodiscard]] int parse_command_line(App& app, int argc, char** argv);
// Builds the track list from the file list of app.resources; sorted by description.
void build_track_list(App& app);
void build_demo_list(App& app);
// Appends the display's modes of the desktop's depth to the video modes (none headless).
// Fills the riding gear, helmet, wheel and bike graphics lists from the installed data
// (the files named "rider_body-...", "rider_head-...", "wheels-..." and "<bike>-...")
// and chooses the first of each; from then on a setting must name an installed one.
void build_texture_lists(App& app);
void read_series_files(App& app);
int find_track(const App& app, const std::string& dir);
// True when `flag` stands among the options (before any "--"); for the choices that
// must be made before the command line is parsed in order.
bool command_line_has(int argc, char** argv, const char* flag);
// "--help" and "--version": every option in groups with a line each, and the version.
void print_command_line_help(FILE* out);
void print_version(FILE* out);

// ---- Messages and the status line (messages.cpp) ------------------------------------
void show_message(App& app, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void status_line(App& app, const char* text);
void status_progress(App& app, const char* text);
void status_done(App& app, const char* text);
const char* message_line(const App& app, int back);  // 0 = newest

// ---- Main loop (loop.cpp) ------------------------------------------------------------
void run_main_loop(App& app);
// Measures the frame and returns the advance of the target clock (offline rules).
double measure_frame(App& app);
// Runs race steps while the step clock is behind the target clock; returns how many.
int run_step_loop(App& app);
void run_race_step(App& app);
double app_now(App& app);
// Sums the rider bindings into the nine control inputs (bindings table order).
void sum_control_inputs(App& app);
// The player's nine control inputs as the bike's controls, with the player's own
// choices: "Reversed Steering" turns the steering round, and under "Sticky Sit/Dab"
// each press of the sit button (rising through 0.5) toggles the seat. Only the player's
// inputs go through here: scripts, robots, demos and the network mean what they give.
BikeControls player_controls(const float inputs[kControlInputs], const BikeSetup& setup, PlayerSit& sit);

// ---- The race and drawing (race.cpp): the subsystems the loop drives ----------------
void race_startup(App& app);          // GL state, physics world, rider slots, first track
void race_shutdown(App& app);         // bikes, physics world, track
// The race reset from the core: settles a pending series event, loads the track when it is
// not the one raced (the old race stays when the load fails), lines the riders up and
// resets the race. False when the track cannot be loaded.
bool race_restart(App& app, const std::string& track, bool record = true);
// Plays a demo back ("Playback Only"), or races against its riders with the player in
// the first free slot ("Race Against"): its track is loaded and raced with its riders.
// False, with a message, when the demo cannot be played.
bool replay_start(App& app, const std::string& demo, bool race_against);
// The rewind and skip keys: a second back or on in a replay.
void replay_skip(App& app, double seconds);
// The previous and next keys: the rider before or after the viewed one in the running order.
void view_next_rider(App& app, int direction);
// ---- Input (input.cpp) -----------------------------------------------------------------
// Resolves every binding against the devices: the rider's keys and axes, the loop's
// function keys, the cursor. A name that names nothing is reported once and kept: it
// binds when its device comes (the bindings resolve again whenever a device comes or
// goes).
void input_open(App& app);
void input_close(App& app);
// Once per frame: device notices as messages, bindings resolved again after a change.
void input_frame(App& app);
// Each step, after its events: the axis bindings read into their values.
void input_read_axes(App& app);
// Reads "gamecontrollerdb.txt" from the data folder, then the home folder (whose lines
// win), then SDL_GAMECONTROLLERCONFIG (which wins over both).
void input_load_controller_db(App& app);
// The calibration screen for one binding (bind_throttle, ...).
void calibration_start(App& app, int binding);
// Each step while it is open; binds and closes once it has decided.
void calibration_step(App& app);
// A pressed key while it is open: "esc" closes it unchanged, the first other key is
// remembered to be bound.
void calibration_key(App& app, const InputEvent& ev);
void calibration_close(App& app);
// The decision from one look at the pots: `values` holds each pot's reading (raw /
// 32768) in pot order, `now` the race clock.
CalibrationChoice calibration_watch(Calibration& c, const double* values, double now);
// After each race step: the player's crash or hard landing as a rumble.
RumbleCue rumble_cue(RumbleWatch& w, int crash_counter, bool touching, double vertical_speed);
void input_after_step(App& app);

// ---- The window (window.cpp) -------------------------------------------------------------
// The display's modes and the video-mode names ("Default Fullscreen", "Windowed",
// "%dx%d" of the desktop's depth); a configured mode the list lacks falls back to the
// first. Connects to the display: only after the command line is read.
void build_video_modes(App& app);
// Opens the window the configuration and the command line ask for; false when none opens.
bool open_game_window(App& app);
// Draws and presents one frame, with the recorded-video frame; false when presenting
// failed. A minimised window draws nothing.
bool window_frame(App& app);
// The window read back as it is drawn (before presenting) and saved as
// "@screenshot%03d.png"; the screenshot key asks for it in the next frame.
void take_screenshot(App& app);

// ---- Sound (audio.cpp) -----------------------------------------------------------------
// Opens the read-back device and the record file for "--record-audio", else the
// system's output unless "--nosound".
void audio_startup(App& app);
// Once per frame: the voices (unless recording) and the device's update.
void audio_frame(App& app);
// After each race step while recording: the voices, then one block into the file.
void audio_record_step(App& app);
void audio_shutdown(App& app);  // voices, device, and the record file committed
// The frame's gain before the competitors' share: silent while paused, in the editor
// or in a menu over one's own riding, a quarter in a menu while watching another.
double audio_master_gain(const App& app);

void race_print_results(App& app);    // headless: the race's outcome on standard output
void race_step_subsystems(App& app);  // one race step's work, in order
// One step of the orbit camera under the controls while it watches another rider.
void orbit_steer(App& app, const float controls[kControlInputs]);
void draw_frame(App& app);            // the frame for the current view mode
void draw_world(App& app, int width, int height);      // the track, bikes and sky of the view
// The renderer for the run's GL context: made before the first track loads (so its
// textures go to the GL) and freed after the last race.
void world_startup(App& app);
void world_shutdown(App& app);
// Readies the drawing of the race just set up (ground textures begun, bikes dressed),
// so that its first frame does not wait for them.
void world_prepare(App& app);
// What the last world frame drew (null without a renderer).
const RenderStats* world_stats(const App& app);
// Where the camera of the last world frame stood; false before one is drawn.
bool world_camera_position(const App& app, double out[3]);
void draw_interface(App& app, int width, int height);  // HUD, menus and console over the world

// Loads the interface's fonts once a GL context exists (with the window, or at the first
// frame); the menus can be opened from then on.
void interface_open(App& app);

// ---- The console (console.cpp) ------------------------------------------------------------
// Runs one line of the chat/console: a command after "/" or "\\", else a chat line.
// True when the line was taken.
bool console_run_line(App& app, const char* line);
// A pressed key while the console is open: line editing, history, enter runs the line.
void console_key(App& app, const InputEvent& ev);

// ---- The menus (menus.cpp) ---------------------------------------------------------------
// Opens a menu by number (Menu::none closes), building its page from the settings.
void menu_open(App& app, int menu);
// A pressed key (or controller button, or mouse click) while a menu is open.
void menu_event(App& app, const InputEvent& ev);
// A controller's start button opens the main menu as the menu key does.
bool menu_pad_opens(App& app, const InputEvent& ev);
// The pointer moved while a menu is open: the item under it is highlighted.
void menu_pointer_moved(App& app, int x, int y);
