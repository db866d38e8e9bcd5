// The looks of a bike: its drawable models, textures and number plate colours.
#include <cstdio>
#include <cstring>

#include "render/render.h"
#include "resources/resources.h"

namespace {

// Reads "[<tag>%f,%f,%f" from a texture name into 0..255 colour components.
void plate_colour(const char* name, const char* tag, float out[3]) {
    const char* at = std::strstr(name, tag);
    if (!at) return;
    float c[3];
    if (std::sscanf(at + std::strlen(tag), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return;
    for (int i = 0; i < 3; ++i) {
        float v = c[i];
        if (!(v >= 0)) v = 0;  // also a NaN
        if (v > 1) v = 1;
        out[i] = v * 255;
    }
}

// Picks one texture: the one asked for when it loads (or when there is no cache to
// try it with), else the model's own.
unsigned pick_texture(TextureCache* cache, char* out, size_t n, const char* wanted,
                      const char* own) {
    if (wanted && wanted[0]) {
        std::snprintf(out, n, "%s", wanted);
        if (!cache) return 0;
        unsigned t = texture_load(*cache, wanted);
        if (t) return t;
    }
    std::snprintf(out, n, "%s", own);
    return cache ? texture_load(*cache, own) : 0;
}

// The stock models and graphics drawn for a bike whose own files are not installed:
// one made bike per class.
const char* fallback_stem(const BikeModel& m) {
    return std::strcmp(m.bike_class, "450f") == 0 ? "450sxfv2016" : "yz250fv2014";
}

// The name `own` with its stem (what precedes the part, "_frame.km" and the like, or
// ".png") replaced by the class's fallback stem.
void fallback_name(const BikeModel& m, const char* own, char* out, size_t n) {
    static constexpr const char* kParts[] = {"_frame.km", "_fork_upper.km", "_fork_lower.km", "_swingarm.km",
                                             "_side_plates.km", "_front_plate.km"};
    const char* tail = ".png";
    for (const char* part : kParts) {
        const size_t a = std::strlen(own), b = std::strlen(part);
        if (a >= b && std::strcmp(own + a - b, part) == 0) tail = part;
    }
    std::snprintf(out, n, "@%s%s", fallback_stem(m), tail);
}

}  // namespace

void bike_plate_colours(const char* texture_name, float background[3], float foreground[3]) {
    for (int i = 0; i < 3; ++i) {
        background[i] = 255;
        foreground[i] = 0;
    }
    if (!texture_name) return;
    plate_colour(texture_name, "[numberbackground:", background);
    plate_colour(texture_name, "[numberforeground:", foreground);
}

void bike_looks_load(BikeLooks& out, const BikeModel& m, const RiderLooks* wanted, TextureCache* tc,
                     ModelCache* models) {
    out = BikeLooks{};
    RiderLooks none;
    const RiderLooks& looks = wanted ? *wanted : none;
    BikeLooks* bike = &out;
    bike->textures[texture_bike] = pick_texture(tc, bike->bike_texture, sizeof bike->bike_texture,
                                                looks.bike_texture, m.files[file_bike_texture]);
    bike->textures[texture_wheel] =
        pick_texture(tc, bike->wheel_texture, sizeof bike->wheel_texture, looks.wheel_texture,
                     m.files[file_wheel_texture]);
    bike->textures[texture_rider] =
        pick_texture(tc, bike->rider_texture, sizeof bike->rider_texture, looks.rider_texture,
                     m.files[file_rider_body_texture]);
    bike->textures[texture_head] =
        pick_texture(tc, bike->head_texture, sizeof bike->head_texture, looks.head_texture,
                     m.files[file_rider_head_texture]);
    if (models) {
        const BikeFile files[bike_drawn_count] = {
            file_frame_model,       file_fork_upper_model,   file_fork_lower_model,
            file_swingarm_model,    file_front_wheel_model,  file_rear_wheel_model,
            file_rider_head_model,  file_rider_body_model,   file_rider_body_fp_model,
            file_side_plates_model, file_front_plate_model,  file_rider_plate_model};
        for (int i = 0; i < bike_drawn_count; ++i) {
            bike->models[i] = model_load(*models, m.files[files[i]]);
            if (!bike->models[i]) {
                char name[kBikeFileNameSize + 16];
                fallback_name(m, m.files[files[i]], name, sizeof name);
                bike->models[i] = model_load(*models, name);
            }
        }
    }
    if (tc && !bike->textures[texture_bike]) {
        char name[kBikeFileNameSize + 16];
        fallback_name(m, m.files[file_bike_texture], name, sizeof name);
        bike->textures[texture_bike] = pick_texture(tc, bike->bike_texture, sizeof bike->bike_texture, nullptr, name);
    }
    bike_plate_colours(out.bike_texture, out.plate_background, out.plate_foreground);
}
