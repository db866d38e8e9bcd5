// The game's sound: the output device opened at start-up, one engine voice for every
// rider slot with a bike, the mix of each frame, and the recording of "--record-audio".
//
// A recording mixes one block of the read-back device after every race step, and the
// voices are made just before it, so the file follows the race step for step: the same
// race gives the same bytes whatever the frame rate (a frame of 1/8 s, as a fast
// headless run takes, would otherwise play past the 0.1 s the voices write ahead).
#include <cmath>

#include "core/app.h"

namespace {

constexpr int kRecordRate = 88320;                  // frames per second of a recording
constexpr int kRecordBlock = kRecordRate / kStepHz;  // one race step: 690 frames

void sound_message(void* user, const char* text) { show_message(*static_cast<App*>(user), "%s", text); }
void sound_log(void* user, const char* text) { plat_log("%s", text); }

// The bike texture a demo names for the slot's rider, when the slot plays one.
const char* demo_definition(const App& app, int slot) {
    const DemoPlayer* players[2] = {app.replaying ? &app.replay.player : nullptr,
                                    app.practicing ? &app.practice.ghost : nullptr};
    for (const DemoPlayer* p : players) {
        if (!p) continue;
        for (size_t i = 0; i < p->header.riders.size() && i < size_t(kDemoMaxRiders); ++i)
            if (p->slot_of_index[i] == slot && !p->header.riders[i].bike_texture.empty())
                return p->header.riders[i].bike_texture.c_str();
    }
    return nullptr;
}

// Voices follow the slots: a bike that came or went since the last frame (a reset, a
// replay, time trial's new ghost) gets its own voice or loses it.
void sync_voices(App& app) {
    for (int i = 0; i < kRiderSlots; ++i) {
        const Bike* bike = app.race ? app.race->slots[i].bike : nullptr;
        // A new bike may sit where a freed one was: the model tells them apart too.
        if (bike == app.voice_bikes[i] && (!bike || app.voice_models[i] == bike_model(bike).name)) continue;
        engine_voice_free(app.voices[i]);
        app.voices[i] = nullptr;
        app.voice_bikes[i] = bike;
        app.voice_models[i].clear();
        if (!bike) continue;
        const BikeModel& m = bike_model(bike);
        app.voice_models[i] = m.name;
        const char* definition = demo_definition(app, i);
        app.voices[i] = engine_voice_create(app.sound, *app.resources, app.audio, m.bike_class,
                                            definition ? definition : m.files[file_bike_texture]);
    }
}

void free_voices(App& app) {
    for (int i = 0; i < kRiderSlots; ++i) {
        engine_voice_free(app.voices[i]);
        app.voices[i] = nullptr;
        app.voice_bikes[i] = nullptr;
    }
}

EngineInputs engine_inputs(const Bike* bike) {
    EngineInputs in;
    in.rpm = bike_engine_rpm(bike);
    in.throttle = bike_throttle(bike);
    in.torque = bike_engine_torque(bike);
    const double* p = bike_frame_position(bike);
    const double* v = bike_frame_velocity(bike);
    for (int k = 0; k < 3; ++k) {
        in.position[k] = p[k];
        in.velocity[k] = v[k];
    }
    return in;
}

// The riding camera hears: it sits at the chase-camera centre of the viewed bike and
// moves with it, its side axis the bike's own.
Listener listener(const App& app) {
    Listener ear;
    const Bike* bike = app.race ? app.race->slots[app.viewed_rider].bike : nullptr;
    if (!bike) return ear;
    const double* p = bike_frame_position(bike);
    const double* v = bike_frame_velocity(bike);
    const double* r = bike_frame_rotation(bike);
    const float* c = app.start.chase_center;
    for (int k = 0; k < 3; ++k) {
        ear.position[k] = p[k] + r[4 * k] * c[0] + r[4 * k + 1] * c[1] + r[4 * k + 2] * c[2];
        ear.velocity[k] = v[k];
        ear.side[k] = r[4 * k];
    }
    return ear;
}

void render_voices(App& app) {
    sync_voices(app);
    if (!app.race) return;
    const double master = audio_master_gain(app);
    const Listener ear = listener(app);
    for (int i = 0; i < kRiderSlots; ++i) {
        if (!app.voices[i]) continue;
        double gain = app.sound_silenced[i] ? 0 : master;
        if (i != app.viewed_rider) gain *= app.config.comp_volume * 0.1;
        engine_voice_render(*app.voices[i], engine_inputs(app.voice_bikes[i]), ear, gain);
    }
}

void stop_audio_on_fatal(void* user) {
    auto* app = static_cast<App*>(user);
    plat_audio_close(app->audio);
    app->audio = nullptr;
}

}  // namespace

double audio_master_gain(const App& app) {
    double g;
    if (app.paused || app.view_mode == ViewMode::editor) g = 0;
    else if (app.open_menu == Menu::none) g = 1;
    else g = app.viewed_rider == app.local_slot ? 0 : 0.25;
    return g * app.config.volume * 0.1;
}

void audio_startup(App& app) {
    app.sound.out = SoundMessages{sound_message, sound_log, &app};
    if (!app.start.record_audio.empty()) {
        app.audio_record = file_open_atomic_path(app.start.record_audio.c_str(), "wb");
        if (!app.audio_record) {
            show_message(app, "Can't open '%.950s'", app.start.record_audio.c_str());
            return;
        }
        app.audio = plat_audio_open_readback(kRecordRate, kRecordBlock);
        if (!app.audio) {
            file_close(app.audio_record);
            app.audio_record = nullptr;
            show_message(app, "Can't record the sound: no read-back device");
        }
    } else if (!app.start.nosound && !app.start.headless) {
        // Without a device every sound call is skipped: the game goes on, silent.
        app.audio = plat_audio_open(app.platform);
        if (!app.audio) show_message(app, "No sound device: the game runs silent");
    }
    if (app.audio) dv_add_fatal_hook(stop_audio_on_fatal, &app);
}

void audio_frame(App& app) {
    if (!app.audio) return;
    if (!app.audio_record) render_voices(app);
    plat_audio_update(app.audio);
}

void audio_record_step(App& app) {
    if (!app.audio_record) return;
    render_voices(app);
    size_t bytes = 0;
    const uint8_t* block = plat_audio_render(app.audio, &bytes);
    if (block && file_write(block, bytes, app.audio_record) != bytes && !app.audio_record_failed) {
        app.audio_record_failed = true;
        show_message(app, "Can't write '%.950s'", app.start.record_audio.c_str());
    }
}

void audio_shutdown(App& app) {
    free_voices(app);
    if (app.audio) dv_remove_fatal_hook(stop_audio_on_fatal, &app);
    plat_audio_close(app.audio);
    app.audio = nullptr;
    if (app.audio_record) {
        // A recording that lost blocks is dropped whole; the file there before stays.
        if (app.audio_record_failed) file_close(app.audio_record);
        if (app.audio_record_failed || !file_commit(app.audio_record))
            plat_log("The sound recording '%s' could not be written whole\n", app.start.record_audio.c_str());
        app.audio_record = nullptr;
    }
}
