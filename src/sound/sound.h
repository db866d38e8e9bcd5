// Engine sound: every bike's voice is synthesised one engine firing at a time from
// recorded engine cycles, chosen and cross-faded by engine speed (rows) and load
// (columns) of a sound table, pitched so that one cycle lasts one firing period, and
// passed through a feedback comb filter standing for the exhaust pipe. The voice writes
// into its own looping 8-bit channel and steers the channel's pitch (Doppler), volume
// and pan from where the bike is relative to the listener.
//
// The sound reads plain values of a bike (EngineInputs) and never the race itself, so a
// voice runs the same whether the bike is ridden, played back or scripted in a test.
// Given the same inputs and the same play positions, a voice writes the same bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resources/resources.h"

constexpr int kSoundRate = 44100;      // samples per second the voices are made at
constexpr int kVoiceRing = 32768;      // samples in a voice's channel ring and history
constexpr int kVoiceLead = 4410;       // the write position keeps 0.1 s ahead of play
constexpr int kVoiceMaxBlock = 8820;   // samples made for one voice in one frame at most
constexpr int kVoiceStartWrite = 11025;
constexpr int kPipeTaps = 16;
constexpr int kTuneValues = 100;       // values a "bias" or "scale" line holds at most
constexpr int kRemapMax = 65536;       // entries of one cell's remap list at most
constexpr int kTableCellsMax = 4096;   // rows x columns of one table at most
constexpr float kSpeedOfSound = 1140.63f;  // feet per second

// Where the sound puts its lines: the on-screen message line and the log (either may
// be null).
using SoundTextFn = void (*)(void* user, const char* text);
struct SoundMessages {
    SoundTextFn message = nullptr;
    SoundTextFn log = nullptr;
    void* user = nullptr;
};

// A recording, loaded once per file name and shared by every table that names it.
struct SoundSamples {
    std::string name;
    std::vector<float> samples;  // -1..1
};

struct SoundCell {
    const float* samples = nullptr;  // owned by the library's sample cache
    int sample_count = 0;
    int cycles = 1;          // engine cycles in the recording
    std::vector<int> remap;  // order the cycles play in, each already below `cycles`
    float row_value = 0;     // engine speed, rpm
    float column_value = 0;  // load, 0..1
};

struct SoundTable {
    std::string name;
    int rows = 0;
    int columns = 0;
    std::vector<float> row_values;
    std::vector<float> column_values;
    std::vector<SoundCell> cells;  // row-major: (row, column) at row x columns + column
    const SoundCell& cell(int row, int column) const { return cells[size_t(row * columns + column)]; }
};

// Tables and recordings for the whole run: loaded on first use, kept until freed. One
// per application (tests make their own); the built-in tables live here too.
struct SoundLibrary {
    SoundMessages out;
    std::vector<std::unique_ptr<SoundSamples>> samples;
    std::vector<std::unique_ptr<SoundTable>> tables;
};

// The built-in "default_four_stroke" and "default_two_stroke" tables, made on first use.
const SoundTable* sound_builtin_table(SoundLibrary& lib, const char* name);
// The table of that name: already loaded, built in, or read now from its file. Null
// (with the messages shown) when it cannot be read.
const SoundTable* sound_table_get(SoundLibrary& lib, Resources& res, const char* name);
// Reads a table from its text (the file's bytes); recordings go through `res`. Null,
// with "Error reading '<name>'" and the cause shown, when any part is bad.
const SoundTable* sound_table_parse(SoundLibrary& lib, Resources& res, const char* name, const char* text,
                                    size_t size);

// ---- Engine sound parameters -------------------------------------------------------------

enum class EnginePreset { four_stroke, two_stroke, fifty };

struct EngineSoundParams {
    const SoundTable* table = nullptr;
    float firings_per_rev = 0.5f;
    float low_torque = -2.5f;   // torque mapped to load 0
    float high_torque = 2.5f;   // torque mapped to load 1
    float min_rpm = 1000;
    float closed_throttle_gain = 0.5f;  // the voice's gain with the throttle shut (1 at full)
    int pipe_delay[kPipeTaps] = {};     // samples
    float pipe_gain[kPipeTaps] = {};
    float bias[kTuneValues] = {0};
    int bias_count = 1;
    float scale[kTuneValues] = {1};
    int scale_count = 1;
};

// "50" is the small-bike preset; a class ending in "f" the four-stroke, any other the
// two-stroke; no class (no bike) the four-stroke.
EnginePreset engine_preset_for_class(const char* engine_class);
EngineSoundParams engine_preset(SoundLibrary& lib, EnginePreset preset);
// The pipe: taps first..last (clamped to the 16) share the gain, their delays spread
// over the two lengths (feet) as sound goes there and back. Taps outside keep theirs.
void engine_pipe(EngineSoundParams& p, float length, float second_length, float gain, int first_tap, int last_tap);
// The pipe values a "pipe" line or command leaves out: 5, 0.9182072, -0.85, 0, 15.
struct PipeArgs {
    float length = 5, second_length = 0.9182072f, gain = -0.85f;
    int first_tap = 0, last_tap = 15;
};
// Reads "pipe ..." arguments (after the word) over the defaults; false when the text
// holds a value that is not a number or not finite.
bool engine_pipe_args(const char* text, PipeArgs& args);

// Applies a definition's text (the lines of a ".braap" file) to `p`: the pipe is
// cleared first, so a definition without a "pipe" line has none. False when a line the
// definition knows was bad (a value missing or not finite, a table that cannot be read);
// the good lines are applied all the same.
[[nodiscard]] bool engine_definition_apply(EngineSoundParams& p, SoundLibrary& lib, Resources& res, const char* text, size_t size);
// The definition files tried, in order, for a definition name (the caller's, else the
// bike's texture name) and an engine class: the name with its extension, then the
// part from its last hyphen, turned into ".braap", then the class default. Names are
// always data-folder names ("@..."), never plain paths.
std::vector<std::string> engine_definition_candidates(const char* name, const char* engine_class);
// The preset of the class, changed by the first definition file that opens. A bad one
// is dropped with a log line and the class default file is applied instead (or, when
// that is the bad one or there is none, the preset stands).
EngineSoundParams engine_sound_params(SoundLibrary& lib, Resources& res, const char* engine_class,
                                      const char* definition);

// ---- Voices --------------------------------------------------------------------------------

// What a voice reads of its bike once per frame.
struct EngineInputs {
    double rpm = 0;
    double throttle = 0;  // 0..1
    double torque = 0;    // engine torque, lbf ft
    double position[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
};

// Where the sound is heard from: the camera.
struct Listener {
    double position[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
    double side[3] = {1, 0, 0};  // unit; a source on its positive side pans to the right
};

struct SoundPlayer {
    const SoundCell* cell = nullptr;
    float gain = 0;
    int64_t position = 0;  // 1/1024 sample
    int64_t step = 0;
};

struct EngineVoice {
    AudioChannel* channel = nullptr;  // null without a device: the voice still runs
    EngineSoundParams params;
    float history[kVoiceRing] = {};   // made samples before conversion; the pipe's memory
    int write_position = kVoiceStartWrite;
    double firing_frequency = 10;
    double previous_rpm = 1000;
    uint32_t phase = 0;    // 24-bit fraction of the firing period
    uint32_t counter = 0;  // firings so far
    float throttle_gain = 1;
    SoundPlayer players[4];
    uint8_t out[kVoiceMaxBlock];
    // What the last render set on the channel.
    int frequency = kSoundRate;
    int volume = 0;
    int pan = 0;
};

// A voice with its channel (a ring of silence, looping, playing) on `device` (may be
// null) and the parameters of the class and definition (see engine_sound_params).
[[nodiscard]] EngineVoice* engine_voice_create(SoundLibrary& lib, Resources& res, AudioDevice* device,
                                               const char* engine_class, const char* definition);
void engine_voice_free(EngineVoice* v);
// Makes the samples that keep the write position kVoiceLead ahead of the channel's play
// position (at most kVoiceMaxBlock) and sets pitch, volume and pan; `gain` is the
// mix's 0..1. Returns the samples made.
int engine_voice_render(EngineVoice& v, const EngineInputs& in, const Listener& ear, double gain);
// The spatial part alone: frequency, volume (0..32767) and pan for a source heard by
// `ear` at `gain`.
void engine_voice_spatial(const EngineInputs& in, const Listener& ear, double gain, int* frequency, int* volume,
                          int* pan);
