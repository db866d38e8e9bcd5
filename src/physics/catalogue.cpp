/*
 * Builds a fixed catalogue of bike models from a table of per-bike rows, and routes physics text
 * to callbacks the caller supplies. Each row gives masses, a spring range, a gearbox, a torque
 * curve and shift points. build_model lays these over one reference geometry shared by every bike,
 * then fills both torque tables and the asset file names. The built models sit in one table that
 * is built on first use, with an all-zero entry after the last. The lookups hand out pointers into
 * that table, so a model's index is its row position, and the display helpers turn a 0..1 setup
 * slider into menu units.
 */
#include "physics/catalogue.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "physics/setup.h"

// ---- Messages ---------------------------------------------------------------------

namespace {

// Formats into a 1024-byte buffer and passes the text and the caller's user pointer to the chosen
// callback; vsnprintf cuts output longer than 1023 characters. With no messages block, or no
// callback for the chosen channel, the call does nothing. `args` is read here exactly once, so
// each public wrapper opens and closes its own list around a single call.
void emit(const PhysicsMessages* out, bool to_screen, const char* fmt, va_list args) {
    if (!out) return;
    // to_screen picks the on-screen message callback, otherwise the log callback; the two channels
    // are separate, so either can be set without the other.
    PhysicsTextFn fn = to_screen ? out->message : out->log;
    if (!fn) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, fmt, args);
    fn(out->user, text);
}

}  // namespace

// Reaches the player through the message callback; find_bike_model uses it to report a substituted
// model.
void physics_message(const PhysicsMessages* out, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(out, true, fmt, args);
    va_end(args);
}

// Formats the same way as physics_message but sends the text to the log callback.
void physics_log(const PhysicsMessages* out, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    emit(out, false, fmt, args);
    va_end(args);
}

// ---- Catalogue data ---------------------------------------------------------------
//
// Every bike shares one reference geometry (wheels, frame box, fork and swingarm
// points, linkage); what makes a bike ride like its class is its masses, springs,
// engine and gearing. Five bikes carry fixed reference numbers (crf450(2017),
// yz250f(2017), yz250(2012), yz125, rs50yz); the rest follow their class:
//  - 450f: heaviest frames (4.6-4.9 slugs), a 5.47-slug rider, stiffest springs
//    (fork 0.27-0.29, shock 3.6-3.8 kg/mm), heavy cranks (0.008-0.0095 slug ft^2),
//    34 lbf ft at 8000 rpm falling off by 12000, tall gearing (about 17-19 to 1 in
//    first, 8.7-9.5 in fifth). Older years are a little heavier and weaker.
//  - 350sxf: a 450 chassis with a smaller, higher-revving engine (25.5 lbf ft at
//    9000 rpm, limiter at 13000) and shorter gearing; the 2013 and 2017 models count
//    as "250f", the 2011 one as "450f".
//  - 250f: lighter frames (4.1-4.4), 4.69-slug rider, softer springs (0.24-0.25 and
//    3.2-3.4 kg/mm), light cranks (0.0044-0.005), about 20 lbf ft near 10500 rpm and
//    revving to 14000, much shorter gearing (25-28 to 1 in first) to stay on the
//    pipe.
//  - 250 (two-stroke): 4.3-4.4 frames, 5.47-slug rider, about 28 lbf ft at 8500 rpm
//    with a sharp fall after 10000, medium gearing (about 20 to 1 in first).
//  - 125: 3.6-3.7 frames, 4.69-slug rider, about 16 lbf ft at 10000 rpm over a
//    narrow band, six gears, shift points 9400/12000.
//  - 50: the kids' bikes: the lightest frames, a 125 chassis with a tiny engine
//    (half the 125's torque, never below the 5 lbf ft starting torque), a flywheel
//    a quarter of the 125's, a soft driveline (1200 / 1.0) and very low gearing, so
//    they accelerate gently and top out well below the 125s.
// Spring ranges follow the menu's display steps: forks run soft to soft + 0.40 kg/mm
// and shocks soft to soft + 4.0 kg/mm.

namespace {

// The two ends of a spring setting: the setup slider runs from soft at 0 to stiff at 1, and
// bike_display_value scales both ends to kg/mm. For kFork27, 362.86 times the fork scale
// 0.000744082 gives 0.270, matching its name. The shock scale is twice the fork's, so kShock36's
// 2419.09 shows as 3.60.
struct Springs {
    float soft, stiff;
};
// Fork springs (both legs), named by their soft end in kg/mm.
constexpr Springs kFork23{309.11f, 846.68f};
constexpr Springs kFork24{322.55f, 860.12f};
constexpr Springs kFork25{335.98f, 873.56f};
constexpr Springs kFork26{349.42f, 887.0f};
constexpr Springs kFork27{362.86f, 900.44f};
constexpr Springs kFork28{376.3f, 913.88f};
constexpr Springs kFork29{389.74f, 927.32f};
// Shock springs, named by their soft end in kg/mm.
constexpr Springs kShock26{1747.12f, 4434.99f};
constexpr Springs kShock27{1814.32f, 4502.19f};
constexpr Springs kShock28{1881.52f, 4569.39f};
constexpr Springs kShock30{2015.91f, 4703.78f};
constexpr Springs kShock31{2083.1f, 4770.98f};
constexpr Springs kShock32{2150.31f, 4838.18f};
constexpr Springs kShock33{2217.5f, 4905.37f};
constexpr Springs kShock34{2284.7f, 4972.57f};
constexpr Springs kShock35{2351.9f, 5039.77f};
constexpr Springs kShock36{2419.09f, 5106.96f};
constexpr Springs kShock37{2486.29f, 5174.16f};
constexpr Springs kShock38{2553.49f, 5241.36f};

// A transmission as copied into the model: primary ratio, stock front and rear sprocket teeth (the
// menu moves each by up to two teeth either way), and up to six gear ratios. The 450, 250f and 250
// boxes put -1 in the sixth slot; the 125 and 50 boxes have six real ratios.
struct Gearbox {
    float primary;
    float front, rear;
    float gears[6];  // -1: no sixth gear
};

// 450f
constexpr Gearbox kBoxCrf450v17{2.321f, 13, 49, {2.133f, 1.706f, 1.421f, 1.211f, 1.043f, -1}};
constexpr Gearbox kBoxCrf450{2.381f, 13, 48, {2.0f, 1.625f, 1.368f, 1.174f, 1.0f, -1}};
constexpr Gearbox kBoxKx450{2.455f, 13, 50, {1.786f, 1.533f, 1.313f, 1.15f, 1.0f, -1}};
constexpr Gearbox kBoxRmz450{2.391f, 13, 49, {1.786f, 1.5f, 1.278f, 1.125f, 1.0f, -1}};
constexpr Gearbox kBoxYz450{2.652f, 13, 49, {1.8f, 1.471f, 1.235f, 1.059f, 0.905f, -1}};
constexpr Gearbox kBoxKtm450{2.452f, 13, 48, {1.923f, 1.6f, 1.333f, 1.15f, 0.96f, -1}};
constexpr Gearbox kBoxHusq450{2.452f, 13, 50, {1.923f, 1.6f, 1.333f, 1.15f, 0.96f, -1}};
constexpr Gearbox kBoxKtm350{2.452f, 13, 50, {2.0f, 1.667f, 1.412f, 1.2f, 1.053f, -1}};
// 250f
constexpr Gearbox kBoxYz250fv17{3.353f, 13, 50, {2.143f, 1.75f, 1.444f, 1.222f, 1.042f, -1}};
constexpr Gearbox kBoxYz250f{3.353f, 13, 48, {2.143f, 1.75f, 1.444f, 1.222f, 1.042f, -1}};
constexpr Gearbox kBoxCrf250{3.047f, 13, 49, {2.357f, 1.824f, 1.5f, 1.273f, 1.091f, -1}};
constexpr Gearbox kBoxKx250f{3.35f, 13, 50, {2.071f, 1.706f, 1.421f, 1.211f, 1.043f, -1}};
constexpr Gearbox kBoxRmz250{3.35f, 13, 49, {2.142f, 1.714f, 1.444f, 1.238f, 1.086f, -1}};
constexpr Gearbox kBoxKtm250f{3.167f, 13, 52, {2.0f, 1.625f, 1.35f, 1.167f, 1.0f, -1}};
// 250 two-strokes
constexpr Gearbox kBoxYz250{3.0f, 14, 50, {1.929f, 1.533f, 1.278f, 1.091f, 0.952f, -1}};
constexpr Gearbox kBoxCr250{2.833f, 13, 48, {2.0f, 1.6f, 1.333f, 1.136f, 0.958f, -1}};
constexpr Gearbox kBoxKx250{2.833f, 14, 50, {1.929f, 1.571f, 1.313f, 1.133f, 0.958f, -1}};
constexpr Gearbox kBoxRm250{2.896f, 13, 48, {1.917f, 1.571f, 1.313f, 1.133f, 0.958f, -1}};
constexpr Gearbox kBoxKtm250{2.682f, 14, 50, {2.071f, 1.647f, 1.353f, 1.143f, 0.958f, -1}};
// 125
constexpr Gearbox kBoxYz125{3.368f, 13, 48, {2.385f, 1.933f, 1.588f, 1.353f, 1.2f, 1.095f}};
constexpr Gearbox kBoxCr125{3.437f, 13, 49, {2.267f, 1.813f, 1.5f, 1.286f, 1.13f, 1.0f}};
constexpr Gearbox kBoxKx125{3.45f, 13, 50, {2.357f, 1.895f, 1.55f, 1.333f, 1.158f, 1.043f}};
constexpr Gearbox kBoxRm125{3.375f, 13, 49, {2.25f, 1.857f, 1.562f, 1.333f, 1.176f, 1.05f}};
constexpr Gearbox kBoxKtm125{3.35f, 13, 50, {2.286f, 1.857f, 1.529f, 1.294f, 1.125f, 1.0f}};
// 50
constexpr Gearbox kBoxRs50yz{3.714f, 12, 55, {3.091f, 2.0f, 1.5f, 1.2f, 1.045f, 0.957f}};
constexpr Gearbox kBoxRs50cr{3.714f, 12, 54, {3.0f, 2.0f, 1.5f, 1.222f, 1.045f, 0.957f}};
constexpr Gearbox kBoxRs50kx{3.714f, 12, 55, {3.091f, 2.067f, 1.55f, 1.238f, 1.045f, 0.957f}};
constexpr Gearbox kBoxRs50rm{3.714f, 12, 56, {3.0f, 1.937f, 1.5f, 1.2f, 1.045f, 0.955f}};

// Full-throttle torque from point 5 (2500 rpm) up to and including the point where it
// reaches 0; points 0 to 4 are 5 and the points past the zero run negative (see
// build_full_curve).
struct Curve {
    // The table's last value is the 0 that ends the pulling range, and count includes that 0;
    // build_full_curve uses count to find where the limiter section starts.
    const float* points;
    int count;
};
// 20 points, so for the 450s the final 0 lands at point 24 (5 + 20 - 1); at 500 rpm a point from
// point 5's 2500 rpm that is 12000 rpm, the 450 rows' top_rpm.
constexpr float kCurve450[] = {7.616f,  10.231f, 12.847f, 15.462f, 18.078f, 20.693f,
                               28.715f, 31.241f, 33.064f, 33.854f, 34.454f, 34.539f,
                               33.712f, 32.756f, 29.992f, 27.726f, 25.765f, 24.036f,
                               12.018f, 0};
constexpr float kCurve350[] = {6.8f,  8.6f,  10.4f, 12.2f, 14.0f, 15.8f, 20.5f,
                               22.4f, 23.6f, 24.3f, 24.8f, 25.2f, 25.4f, 25.5f,
                               25.1f, 24.2f, 22.9f, 21.4f, 19.6f, 17.5f, 8.75f, 0};
constexpr float kCurve250f[] = {5.9f,  6.8f,  7.7f,  8.6f,  9.5f,  10.4f, 13.2f, 14.6f,
                                15.8f, 16.7f, 17.4f, 18.0f, 18.6f, 19.2f, 19.7f, 20.1f,
                                20.3f, 20.1f, 19.4f, 18.4f, 17.1f, 15.6f, 7.8f,  0};
constexpr float kCurve250[] = {7.4f,  9.8f,  12.2f, 14.6f, 17.0f, 19.4f, 21.5f,
                               23.2f, 24.6f, 26.0f, 27.2f, 28.1f, 28.4f, 27.6f,
                               25.9f, 23.5f, 19.8f, 9.9f,  0};
constexpr float kCurve125[] = {6.0f,    7.1f,    8.2f,    9.3f,    10.4f,   11.555f,
                               10.791f, 10.504f, 12.12f,  13.13f,  13.655f, 13.787f,
                               14.273f, 14.881f, 15.369f, 15.861f, 15.706f, 15.661f,
                               15.163f, 13.655f, 5.042f,  0};
// Half the 125's pull, held at the common 5 lbf ft where that would dip below it.
constexpr float kCurve50[] = {5.0f,  5.0f,  5.0f,  5.0f,  5.2f,  5.778f, 5.396f, 5.252f,
                              6.06f, 6.565f, 6.828f, 6.894f, 7.137f, 7.441f, 7.685f,
                              7.931f, 7.853f, 7.831f, 7.582f, 6.828f, 2.521f, 0};
// Counts points with sizeof, so it must be given the array itself and not a pointer; it is
// undefined again right after the table.
#define CURVE(a) Curve{a, static_cast<int>(sizeof(a) / sizeof(a[0]))}

// One catalogue entry. name is the exact string find_bike_model matches. bike_class chooses the
// two- or four-stroke torque shapes and the rider mass. stem fills the %s in the per-bike asset
// names. torque_scale multiplies every full-throttle point from point 5 on, including the final 0,
// so it never moves where the curve ends.
struct Row {
    const char* name;
    const char* bike_class;
    const char* stem;
    // Set only where a bike shares another's stem but needs its own texture; the string becomes
    // the file name as it stands.
    const char* texture;  // null: "@<stem>.png"
    float frame_mass, fork_mass, swingarm_mass;
    Springs fork, shock;
    float engine_inertia;
    const Gearbox* box;
    Curve curve;
    float torque_scale;  // applied to the full-throttle points from 2500 rpm on
    float shift_down, shift_up, top_rpm;
};

// Row order is catalogue order. bike_model_at, bike_model_index and the fallback searches in
// find_bike_model all go by position, so inserting or moving a row shifts every later index and
// can change which bike a fallback picks. 350sxf(2013) and (2017) carry class "250f" while
// 350sxf(2011) carries "450f", and that class decides their rider mass.
const Row kRows[] = {
    // name, class, stem, texture, frame, fork, swingarm, fork springs, shock springs,
    // crank inertia, gearbox, torque curve and scale, shift down / up, top rpm
    {"450sxf(2017)", "450f", "450sxfv2016", nullptr, 4.58f, 0.703125f, 0.49375f, kFork27, kShock36, 0.008f, &kBoxKtm450, CURVE(kCurve450), 1.02f, 6000, 10500, 12000},
    {"crf450(2017)", "450f", "crf450v2017", nullptr, 4.735f, 0.703125f, 0.5025f, kFork28, kShock37, 0.00885f, &kBoxCrf450v17, CURVE(kCurve450), 1.0f, 6000, 10500, 12000},
    {"fc450(2017)", "450f", "fc450v2016", nullptr, 4.63f, 0.703125f, 0.49375f, kFork27, kShock36, 0.008f, &kBoxHusq450, CURVE(kCurve450), 1.02f, 6000, 10500, 12000},
    {"kx450f(2017)", "450f", "kx450fv2016", nullptr, 4.7f, 0.703125f, 0.50875f, kFork28, kShock38, 0.009f, &kBoxKx450, CURVE(kCurve450), 0.99f, 6000, 10500, 12000},
    {"rmz450(2017)", "450f", "rmz450", nullptr, 4.8f, 0.703125f, 0.515f, kFork28, kShock37, 0.0092f, &kBoxRmz450, CURVE(kCurve450), 0.96f, 6000, 10500, 12000},
    {"yz450f(2017)", "450f", "yz450fv2014", nullptr, 4.78f, 0.703125f, 0.51f, kFork29, kShock38, 0.0095f, &kBoxYz450, CURVE(kCurve450), 1.01f, 6000, 10500, 12000},
    {"350sxf(2017)", "250f", "350sxfv2016", nullptr, 4.45f, 0.703125f, 0.49375f, kFork26, kShock34, 0.006f, &kBoxKtm350, CURVE(kCurve350), 1.0f, 7000, 11500, 13500},
    {"450sxf(2016)", "450f", "450sxfv2016", nullptr, 4.6f, 0.703125f, 0.49375f, kFork27, kShock36, 0.008f, &kBoxKtm450, CURVE(kCurve450), 1.01f, 6000, 10500, 12000},
    {"crf450(2016)", "450f", "crf450v2013", nullptr, 4.82f, 0.703125f, 0.5025f, kFork28, kShock37, 0.009f, &kBoxCrf450, CURVE(kCurve450), 0.97f, 6000, 10500, 12000},
    {"kx450f(2016)", "450f", "kx450fv2016", nullptr, 4.72f, 0.703125f, 0.50875f, kFork28, kShock38, 0.009f, &kBoxKx450, CURVE(kCurve450), 0.98f, 6000, 10500, 12000},
    {"rmz450(2016)", "450f", "rmz450", nullptr, 4.8f, 0.703125f, 0.515f, kFork28, kShock37, 0.0092f, &kBoxRmz450, CURVE(kCurve450), 0.96f, 6000, 10500, 12000},
    {"yz450f(2016)", "450f", "yz450fv2014", nullptr, 4.78f, 0.703125f, 0.51f, kFork29, kShock38, 0.0095f, &kBoxYz450, CURVE(kCurve450), 0.99f, 6000, 10500, 12000},
    {"crf450(2013)", "450f", "crf450v2013", nullptr, 4.84f, 0.703125f, 0.5025f, kFork28, kShock37, 0.009f, &kBoxCrf450, CURVE(kCurve450), 0.95f, 6000, 10500, 12000},
    {"kx450f(2013)", "450f", "kx450f", nullptr, 4.8f, 0.703125f, 0.50875f, kFork28, kShock38, 0.009f, &kBoxKx450, CURVE(kCurve450), 0.96f, 6000, 10500, 12000},
    {"rmz450(2013)", "450f", "rmz450", nullptr, 4.82f, 0.703125f, 0.515f, kFork28, kShock37, 0.0092f, &kBoxRmz450, CURVE(kCurve450), 0.95f, 6000, 10500, 12000},
    {"yz450f(2013)", "450f", "yz450f", nullptr, 4.86f, 0.703125f, 0.51f, kFork29, kShock38, 0.0095f, &kBoxYz450, CURVE(kCurve450), 0.96f, 6000, 10500, 12000},
    {"450sxf(2013)", "450f", "450sxfv2013", nullptr, 4.66f, 0.703125f, 0.49375f, kFork27, kShock36, 0.008f, &kBoxKtm450, CURVE(kCurve450), 0.97f, 6000, 10500, 12000},
    {"350sxf(2013)", "250f", "350sxfv2013", nullptr, 4.5f, 0.703125f, 0.49375f, kFork26, kShock34, 0.006f, &kBoxKtm350, CURVE(kCurve350), 0.98f, 7000, 11500, 13500},
    {"crf450(2011)", "450f", "crf450", nullptr, 4.88f, 0.703125f, 0.5025f, kFork28, kShock37, 0.009f, &kBoxCrf450, CURVE(kCurve450), 0.93f, 6000, 10500, 12000},
    {"kx450f(2011)", "450f", "kx450f", nullptr, 4.85f, 0.703125f, 0.50875f, kFork28, kShock38, 0.009f, &kBoxKx450, CURVE(kCurve450), 0.95f, 6000, 10500, 12000},
    {"rmz450(2011)", "450f", "rmz450", nullptr, 4.86f, 0.703125f, 0.515f, kFork28, kShock37, 0.0092f, &kBoxRmz450, CURVE(kCurve450), 0.94f, 6000, 10500, 12000},
    {"yz450f(2011)", "450f", "yz450f", nullptr, 4.9f, 0.703125f, 0.51f, kFork29, kShock38, 0.0095f, &kBoxYz450, CURVE(kCurve450), 0.95f, 6000, 10500, 12000},
    {"450sxf(2011)", "450f", "450sxf", nullptr, 4.7f, 0.703125f, 0.49375f, kFork27, kShock36, 0.008f, &kBoxKtm450, CURVE(kCurve450), 0.95f, 6000, 10500, 12000},
    {"350sxf(2011)", "450f", "350sxf", nullptr, 4.55f, 0.703125f, 0.49375f, kFork27, kShock35, 0.006f, &kBoxKtm350, CURVE(kCurve350), 0.97f, 7000, 11500, 13500},
    {"250sx(2012)", "250", "250sx", nullptr, 4.3f, 0.75375f, 0.56875f, kFork23, kShock31, 0.0066f, &kBoxKtm250, CURVE(kCurve250), 1.01f, 6000, 9000, 10500},
    {"cr250(2007)", "250", "cr250", nullptr, 4.4f, 0.75375f, 0.589375f, kFork24, kShock32, 0.0068f, &kBoxCr250, CURVE(kCurve250), 0.98f, 6000, 9000, 10500},
    {"kx250(2006)", "250", "kx250", nullptr, 4.42f, 0.75375f, 0.589375f, kFork24, kShock31, 0.007f, &kBoxKx250, CURVE(kCurve250), 0.97f, 6000, 9000, 10500},
    {"rm250(2008)", "250", "rm250", nullptr, 4.38f, 0.75375f, 0.589375f, kFork24, kShock30, 0.0069f, &kBoxRm250, CURVE(kCurve250), 0.98f, 6000, 9000, 10500},
    {"yz250(2012)", "250", "yz250", nullptr, 4.366f, 0.75375f, 0.589375f, kFork24, kShock31, 0.00684f, &kBoxYz250, CURVE(kCurve250), 1.0f, 6000, 9000, 10500},
    {"crf250(2017)", "250f", "crf250v2014", nullptr, 4.28f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0047f, &kBoxCrf250, CURVE(kCurve250f), 0.99f, 8000, 12500, 13250},
    {"fc250(2017)", "250f", "fc250v2016", nullptr, 4.16f, 0.703125f, 0.49375f, kFork24, kShock32, 0.0044f, &kBoxKtm250f, CURVE(kCurve250f), 1.02f, 8500, 13000, 14000},
    {"kx250f(2017)", "250f", "kx250fv2017", nullptr, 4.26f, 0.703125f, 0.50875f, kFork25, kShock34, 0.0049f, &kBoxKx250f, CURVE(kCurve250f), 1.0f, 8000, 12500, 13250},
    {"rmz250(2017)", "250f", "rmz250v2010", nullptr, 4.3f, 0.703125f, 0.51f, kFork25, kShock33, 0.005f, &kBoxRmz250, CURVE(kCurve250f), 0.97f, 8000, 12500, 13250},
    {"yz250f(2017)", "250f", "yz250fv2014", nullptr, 4.24f, 0.703125f, 0.504375f, kFork25, kShock33, 0.00488f, &kBoxYz250fv17, CURVE(kCurve250f), 1.0f, 8000, 12500, 13250},
    {"250sxf(2017)", "250f", "250sxfv2016", nullptr, 4.14f, 0.703125f, 0.49375f, kFork24, kShock32, 0.0044f, &kBoxKtm250f, CURVE(kCurve250f), 1.02f, 8500, 13000, 14000},
    {"crf250(2016)", "250f", "crf250v2014", nullptr, 4.3f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0047f, &kBoxCrf250, CURVE(kCurve250f), 0.98f, 8000, 12500, 13250},
    {"kx250f(2016)", "250f", "kx250fv2013", nullptr, 4.28f, 0.703125f, 0.50875f, kFork25, kShock34, 0.0049f, &kBoxKx250f, CURVE(kCurve250f), 0.98f, 8000, 12500, 13250},
    {"rmz250(2016)", "250f", "rmz250v2010", nullptr, 4.3f, 0.703125f, 0.51f, kFork25, kShock33, 0.005f, &kBoxRmz250, CURVE(kCurve250f), 0.96f, 8000, 12500, 13250},
    {"yz250f(2016)", "250f", "yz250fv2014", nullptr, 4.26f, 0.703125f, 0.504375f, kFork25, kShock33, 0.00488f, &kBoxYz250fv17, CURVE(kCurve250f), 0.99f, 8000, 12500, 13250},
    {"250sxf(2016)", "250f", "250sxfv2016", nullptr, 4.16f, 0.703125f, 0.49375f, kFork24, kShock32, 0.0044f, &kBoxKtm250f, CURVE(kCurve250f), 1.0f, 8500, 13000, 14000},
    {"crf250(2013)", "250f", "crf250v2010", nullptr, 4.32f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0047f, &kBoxCrf250, CURVE(kCurve250f), 0.96f, 8000, 12500, 13250},
    {"kx250f(2013)", "250f", "kx250fv2013", nullptr, 4.3f, 0.703125f, 0.50875f, kFork25, kShock34, 0.0049f, &kBoxKx250f, CURVE(kCurve250f), 0.96f, 8000, 12500, 13250},
    {"rmz250(2013)", "250f", "rmz250v2010", nullptr, 4.32f, 0.703125f, 0.51f, kFork25, kShock33, 0.005f, &kBoxRmz250, CURVE(kCurve250f), 0.95f, 8000, 12500, 13250},
    {"yz250f(2013)", "250f", "yz250fv2010", nullptr, 4.3f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0049f, &kBoxYz250f, CURVE(kCurve250f), 0.95f, 8000, 12000, 13000},
    {"250sxf(2013)", "250f", "250sxfv2013", nullptr, 4.2f, 0.703125f, 0.49375f, kFork24, kShock32, 0.0045f, &kBoxKtm250f, CURVE(kCurve250f), 0.97f, 8500, 13000, 14000},
    {"crf250(2009)", "250f", "crf250", nullptr, 4.35f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0048f, &kBoxCrf250, CURVE(kCurve250f), 0.94f, 8000, 12000, 13000},
    {"kx250f(2009)", "250f", "kx250f", nullptr, 4.34f, 0.703125f, 0.50875f, kFork25, kShock34, 0.0049f, &kBoxKx250f, CURVE(kCurve250f), 0.94f, 8000, 12000, 13000},
    {"rmz250(2009)", "250f", "rmz250", nullptr, 4.36f, 0.703125f, 0.51f, kFork25, kShock33, 0.005f, &kBoxRmz250, CURVE(kCurve250f), 0.93f, 8000, 12000, 13000},
    {"yz250f(2009)", "250f", "yz250f", nullptr, 4.34f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0049f, &kBoxYz250f, CURVE(kCurve250f), 0.93f, 8000, 12000, 13000},
    {"250sxf(2009)", "250f", "250sxf", nullptr, 4.24f, 0.703125f, 0.49375f, kFork24, kShock32, 0.0045f, &kBoxKtm250f, CURVE(kCurve250f), 0.95f, 8500, 13000, 14000},
    {"crf250(2008)", "250f", "crf250", nullptr, 4.36f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0048f, &kBoxCrf250, CURVE(kCurve250f), 0.93f, 8000, 12000, 13000},
    {"kx250f(2008)", "250f", "kx250f", nullptr, 4.35f, 0.703125f, 0.50875f, kFork25, kShock34, 0.0049f, &kBoxKx250f, CURVE(kCurve250f), 0.93f, 8000, 12000, 13000},
    {"rmz250(2008)", "250f", "rmz250", nullptr, 4.37f, 0.703125f, 0.51f, kFork25, kShock33, 0.005f, &kBoxRmz250, CURVE(kCurve250f), 0.92f, 8000, 12000, 13000},
    {"yz250f(2008)", "250f", "yz250f", nullptr, 4.35f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0049f, &kBoxYz250f, CURVE(kCurve250f), 0.92f, 8000, 12000, 13000},
    {"cr125", "125", "cr125", nullptr, 3.68f, 0.739688f, 0.541875f, kFork24, kShock28, 0.0048f, &kBoxCr125, CURVE(kCurve125), 0.98f, 9400, 12000, 12750},
    {"kx125", "125", "kx125", nullptr, 3.67f, 0.739688f, 0.541875f, kFork24, kShock27, 0.005f, &kBoxKx125, CURVE(kCurve125), 0.99f, 9400, 12000, 12750},
    {"rm125", "125", "rm125", nullptr, 3.66f, 0.739688f, 0.541875f, kFork23, kShock27, 0.0049f, &kBoxRm125, CURVE(kCurve125), 0.98f, 9400, 12000, 12750},
    {"yz125", "125", "yz125", nullptr, 3.654f, 0.739688f, 0.541875f, kFork24, kShock27, 0.00488f, &kBoxYz125, CURVE(kCurve125), 1.0f, 9400, 12000, 12750},
    {"125sx", "125", "125sx", nullptr, 3.6f, 0.739688f, 0.53125f, kFork23, kShock26, 0.0046f, &kBoxKtm125, CURVE(kCurve125), 1.02f, 9400, 12000, 12750},
    {"crf250(2007)", "250f", "crf250", nullptr, 4.38f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0048f, &kBoxCrf250, CURVE(kCurve250f), 0.92f, 8000, 12000, 13000},
    {"kx250f(2007)", "250f", "kx250f", nullptr, 4.37f, 0.703125f, 0.50875f, kFork25, kShock34, 0.0049f, &kBoxKx250f, CURVE(kCurve250f), 0.92f, 8000, 12000, 13000},
    {"rmz250(2007)", "250f", "rmz250", nullptr, 4.39f, 0.703125f, 0.51f, kFork25, kShock33, 0.005f, &kBoxRmz250, CURVE(kCurve250f), 0.91f, 8000, 12000, 13000},
    {"yz250f(2007)", "250f", "yz250f", nullptr, 4.37f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0049f, &kBoxYz250f, CURVE(kCurve250f), 0.91f, 8000, 12000, 13000},
    {"yz250f_se(2006)", "250f", "yz250f", "@yz250f_se.png", 4.37f, 0.703125f, 0.504375f, kFork25, kShock33, 0.0049f, &kBoxYz250f, CURVE(kCurve250f), 0.93f, 8000, 12000, 13000},
    {"rs50cr", "50", "cr125", nullptr, 3.36f, 0.739688f, 0.541875f, kFork23, kShock27, 0.001194f, &kBoxRs50cr, CURVE(kCurve50), 0.98f, 9400, 12000, 12750},
    {"rs50kx", "50", "kx125", nullptr, 3.35f, 0.739688f, 0.541875f, kFork23, kShock27, 0.001194f, &kBoxRs50kx, CURVE(kCurve50), 0.99f, 9400, 12000, 12750},
    {"rs50rm", "50", "rm125", nullptr, 3.35f, 0.739688f, 0.541875f, kFork23, kShock27, 0.001194f, &kBoxRs50rm, CURVE(kCurve50), 0.98f, 9400, 12000, 12750},
    {"rs50yz", "50", "yz125", nullptr, 3.341f, 0.739688f, 0.541875f, kFork23, kShock27, 0.001194f, &kBoxRs50yz, CURVE(kCurve50), 1.0f, 9400, 12000, 12750},
};
#undef CURVE

// Sizes the built table too (one slot more for the empty terminator); the assert below must change
// with every added or removed row.
constexpr int kModelCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
static_assert(kModelCount == 68, "the catalogue holds 68 bikes");

// The rider drawing's outline, shared by every bike (relative to the rider body).
constexpr float kRiderOutline[kRiderOutlinePoints][3] = {
    {0, 1.15f, -0.1f},   {0, 0.75f, -0.35f}, {0, 0.2f, -0.45f},
    {0, -0.9f, -0.35f},  {0, -1.3f, 0.35f},  {0, -0.9f, 0.6f},
    {0, 0.1f, 0.55f},    {0, 0.7f, 0.4f},    {0, 1.0f, 0.25f},
};

// Rider pose relative to the rider body in the reference pose: hands on the grips
// (within the arms' reach of 1.15 + 0.9), feet on the pegs under the hips.
constexpr float kRiderPose[kRiderPosePoints] = {
    -1.05f, -0.85f, -1.45f,  1.05f, -0.85f, -1.45f,  // hands
    -1.3f,  -0.5f,  -0.8f,   1.3f,  -0.5f,  -0.8f,   // elbows
    -0.6f,  -1.9f,  -0.9f,   0.6f,  -1.9f,  -0.9f,   // knees
    -0.55f, -3.0f,  0.1f,    0.55f, -3.0f,  0.1f,    // feet
    0.0f,   -1.3f,  0.35f,                           // hip centre
    1.15f,  0.9f,   1.328f,  1.701f,                 // upper arm, forearm, thigh, shin
};

// Only "250f" and "450f" count as four-strokes; "250", "125" and "50" all take the two-stroke
// branches, so the kids' bikes use the two-stroke curve shapes. The class must not be null.
bool four_stroke(const char* bike_class) {
    return std::strcmp(bike_class, "250f") == 0 || std::strcmp(bike_class, "450f") == 0;
}

void set3(float* p, float x, float y, float z) {
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

// Only position and rim radius vary per wheel; both wheels get the same tyre section and hub
// radius, and x stays 0 like every other reference point here.
void fill_wheel(WheelBlock& w, float y, float z, float rim, float tyre_mass, float hub_mass) {
    set3(w.position, 0, y, z);
    w.rim_radius = rim;
    w.tyre_radius = 0.333333f;
    w.tyre_mass = tyre_mass;
    w.hub_radius = 0.5f;
    w.hub_mass = hub_mass;
}

// Idle holds 1500 rpm; above it the engine brakes, harder with revs. Four-strokes lose
// one unit per 1000 rpm; two-strokes brake less at mid revs and then catch up; the
// 50s brake half as hard as the 125s.
void build_closed_curve(BikeModel& m) {
    // Points 0 to 3 (up to 1500 rpm) give the pull that holds idle, ending at exactly 0 on point
    // 3.
    const float start[4] = {2, 2, 1, 0};
    // The halving applies to every point, idle ones included, so a 50 holds idle with 1 where the
    // others have 2.
    bool fifty = std::strcmp(m.bike_class, "50") == 0;
    for (int i = 0; i < kTorquePoints; ++i) {
        float v;
        if (i < 4) {
            v = start[i];
        } else if (four_stroke(m.bike_class)) {
            // Integer division makes two-point steps: points 4 and 5 give -1, points 6 and 7 give
            // -2, so one unit per 1000 rpm.
            v = -static_cast<float>((i - 2) / 2);
        } else if (i <= 14) {
            // Two-stroke: -1.0 at point 4, falling 0.2 a point to -3.0 at point 14.
            v = -1.0f - 0.2f * static_cast<float>(i - 4);
        } else if (i <= 17) {
            // Points 15 to 17 bridge from the gentle slope to the unit-per-point section.
            const float step[3] = {-3.33f, -3.67f, -4.0f};
            v = step[i - 15];
        } else if (i <= 23) {
            // One unit per point: -5 at point 18 down to -10 at point 23.
            v = -5.0f - static_cast<float>(i - 18);
        } else {
            // Past point 23 it falls a unit every two points: 24 gives -10, 25 and 26 give -11.
            v = -10.0f - static_cast<float>((i - 23) / 2);
        }
        m.closed_throttle_torque[i] = fifty ? v * 0.5f : v;
    }
}

// 5 lbf ft up to 2000 rpm, the model's curve from 2500 rpm until it reaches 0, then
// a rev limiter: four-strokes drop to -10 and lose a unit per point, two-strokes fade
// a unit every two points.
void build_full_curve(BikeModel& m, const Curve& c, float scale) {
    // Points 0 to 4 (up to 2000 rpm) hold the starting torque of 5, which torque_scale does not
    // touch.
    for (int i = 0; i < 5; ++i) m.full_throttle_torque[i] = 5;
    // zero is the index of the curve's final 0: 5 + count - 1, for example 24 for the 20-point 450
    // curve. The curve must fit, so 5 + count may not exceed kTorquePoints.
    int zero = 5 + c.count - 1;
    for (int k = 0; k < c.count; ++k) m.full_throttle_torque[5 + k] = c.points[k] * scale;
    bool four = four_stroke(m.bike_class);
    for (int i = zero + 1; i < kTorquePoints; ++i) {
        int past = i - zero;
        // Four-stroke: -10 at the first point past zero, then one unit lower per point (-11, -12,
        // ...). Two-stroke: (past + 1) / 2 in integers gives -1, -1, -2, -2, ...
        m.full_throttle_torque[i] = four ? -10.0f - static_cast<float>(past - 1)
                                         : -static_cast<float>((past + 1) / 2);
    }
}

// Writes one asset name into the model's fixed slot, truncated to kBikeFileNameSize. fmt is the
// format, so names without %s ignore the stem; a texture override is passed through "%s" so its
// text is copied as it stands.
void set_file(BikeModel& m, BikeFile f, const char* fmt, const char* stem) {
    std::snprintf(m.files[f], kBikeFileNameSize, fmt, stem);
}

// Builds one model from scratch. The memset zeroes every field that neither the row nor the shared
// geometry sets, and leaves the name strings terminated. Reference points, wheel sizes and linkage
// are identical for every bike. The row supplies masses, springs, gearing, crank inertia, torque
// tables, shift points and asset names, and its class and name decide the rider mass and rebound
// damping.
void build_model(BikeModel& m, const Row& r) {
    std::memset(&m, 0, sizeof m);
    std::snprintf(m.name, sizeof m.name, "%s", r.name);
    std::snprintf(m.bike_class, sizeof m.bike_class, "%s", r.bike_class);
    // These points form the shared reference pose; changing one moves that part on every bike in
    // the catalogue.
    fill_wheel(m.front_wheel, 1.09f, 1.11f, 0.833333f, 0.40625f, 0.15625f);
    fill_wheel(m.rear_wheel, 1.04f, 6.0f, 0.75f, 0.46875f, 0.3125f);
    set3(m.frame_position, 0, 1.98f, 3.6f);
    m.frame_mass = r.frame_mass;
    set3(m.frame_size, 0.833333f, 1.666667f, 1.666667f);
    set3(m.steering_head, 0, 2.9f, 2.16f);
    set3(m.swingarm_position, 0, 1.34f, 4.99f);
    set3(m.swingarm_pivot, 0, 1.6f, 4.08f);
    set3(m.fork_lower_position, 0, 1.77f, 1.59f);
    m.fork_leg_spacing = 0.833333f;
    m.fork_length = 3;
    m.fork_mass = r.fork_mass;
    m.fork_spring_soft = r.fork.soft;
    m.fork_spring_stiff = r.fork.stiff;
    m.fork_preload_min = 0;
    m.fork_preload_max = 0.083333f;
    m.fork_air_min_oil = 0.416667f;
    m.fork_air_max_oil = 0.25f;
    // The 450s and the 350s carry heavier rebound damping.
    bool big = std::strcmp(r.bike_class, "450f") == 0 || std::strncmp(r.name, "350sxf", 6) == 0;
    m.fork_hs_compression = 60;
    m.fork_ls_compression = 60;
    m.fork_hs_rebound = big ? 32 : 30;
    m.fork_ls_rebound = 30;
    m.fork_travel = 1;
    m.swingarm_mass = r.swingarm_mass;
    m.shock_spring_soft = r.shock.soft;
    m.shock_spring_stiff = r.shock.stiff;
    m.shock_preload_min = 0;
    m.shock_preload_max = 0.333333f;
    m.shock_hs_compression = 800;
    m.shock_ls_compression = 200;
    m.shock_hs_rebound = big ? 650 : 600;
    m.shock_ls_rebound = 150;
    m.linkage_knot_value = 0.283652f;
    m.linkage_end_value = 0.413386f;
    m.swingarm_travel = 0.530304f;
    m.linkage_knot = 0.75f;
    m.linkage_slope_start = 0.315039f;
    m.linkage_slope_knot = 0.460479f;
    m.linkage_slope_end = 0.607049f;
    // Copied as they stand, including the -1 sixth ratio of five-speed boxes.
    m.primary_ratio = r.box->primary;
    m.front_sprocket = r.box->front;
    m.rear_sprocket = r.box->rear;
    for (int g = 0; g < 6; ++g) m.gear_ratios[g] = r.box->gears[g];
    m.engine_inertia = r.engine_inertia;
    bool fifty = std::strcmp(r.bike_class, "50") == 0;
    // The kids' bikes get a soft, well-damped driveline to match their light crank.
    m.driveline_stiffness = fifty ? 1200.0f : 7500.0f;
    m.driveline_damping = fifty ? 1.0f : 0.75f;
    // Both builders read m.bike_class, so it must already be set above; build_full_curve then
    // overwrites no closed-throttle value.
    build_closed_curve(m);
    build_full_curve(m, r.curve, r.torque_scale);
    m.shift_down_rpm = r.shift_down;
    m.shift_up_rpm = r.shift_up;
    m.top_rpm = r.top_rpm;
    set3(m.rider_pose_a, 0, 1.0f / 12, 1.0f / 12);
    set3(m.rider_position, 0, 4.5f, 4.12f);
    m.rider_pose_b[0] = -2.0f / 3;
    m.rider_pose_b[1] = 0.5f;
    // Big-bore bikes and the open two-strokes carry the heavier rider.
    bool heavy = std::strcmp(r.bike_class, "450f") == 0 || std::strcmp(r.bike_class, "250") == 0;
    m.rider_mass = heavy ? 5.46875f : 4.6875f;

    set_file(m, file_frame_model, "@%s_frame.km", r.stem);
    set_file(m, file_frame_shape, "@generic_frame.shp", r.stem);
    // Only rows with their own texture take this branch; the rest build "@<stem>.png".
    if (r.texture)
        set_file(m, file_bike_texture, "%s", r.texture);
    else
        set_file(m, file_bike_texture, "@%s.png", r.stem);
    set_file(m, file_fork_upper_model, "@%s_fork_upper.km", r.stem);
    set_file(m, file_fork_upper_shape, "@generic_fork_upper.shp", r.stem);
    set_file(m, file_fork_lower_model, "@%s_fork_lower.km", r.stem);
    set_file(m, file_fork_lower_shape, "@generic_fork_lower.shp", r.stem);
    set_file(m, file_swingarm_model, "@%s_swingarm.km", r.stem);
    set_file(m, file_swingarm_shape, "@generic_swingarm.shp", r.stem);
    set_file(m, file_front_wheel_model, "@front_wheel.km", r.stem);
    set_file(m, file_front_wheel_shape, "@front_wheel.shp", r.stem);
    set_file(m, file_rear_wheel_model, "@rear_wheel.km", r.stem);
    set_file(m, file_rear_wheel_shape, "@rear_wheel.shp", r.stem);
    set_file(m, file_wheel_texture, "@wheels.png", r.stem);
    set_file(m, file_rider_head_model, "@rider_head.km", r.stem);
    set_file(m, file_rider_head_texture, "@rider_head.png", r.stem);
    set_file(m, file_rider_body_model, "@rider_body.km", r.stem);
    set_file(m, file_rider_body_fp_model, "@rider_body_fp.km", r.stem);
    set_file(m, file_rider_shape, "@generic_rider.shp", r.stem);
    set_file(m, file_rider_body_texture, "@rider_body.png", r.stem);
    set_file(m, file_side_plates_model, "@%s_side_plates.km", r.stem);
    set_file(m, file_front_plate_model, "@%s_front_plate.km", r.stem);
    set_file(m, file_rider_plate_model, "@rider_plate.km", r.stem);

    // The pose values are copied into each model, but rider_outline points at the single shared
    // table, so every model holds the same outline address.
    for (int i = 0; i < kRiderPosePoints; ++i) m.rider_pose[i] = kRiderPose[i];
    m.rider_outline = kRiderOutline;
}

// The built records, plus the terminating empty entry. Filled once on first use and
// read-only afterwards.
struct Catalogue {
    // The slot after the last model stays all zero as a terminating entry; bike_model_index does
    // not count it as a model.
    BikeModel models[kModelCount + 1];
    // Runs once, on the first call to catalogue().
    Catalogue() {
        for (int i = 0; i < kModelCount; ++i) build_model(models[i], kRows[i]);
        std::memset(&models[kModelCount], 0, sizeof(BikeModel));
    }
};

// A function-local static: C++ builds it once on the first call, even when several threads call at
// the same time, and it is only read after that.
const Catalogue& catalogue() {
    static const Catalogue c;
    return c;
}

}  // namespace

int bike_model_count() { return kModelCount; }

// Reads the row table directly, so listing names never builds the catalogue; an index outside
// 0..count-1 gives null.
const char* bike_model_name(int index) {
    if (index < 0 || index >= kModelCount) return nullptr;
    return kRows[index].name;
}

// Returns a pointer into the static table that stays valid for the rest of the program; an index
// outside 0..count-1 gives null.
const BikeModel* bike_model_at(int index) {
    if (index < 0 || index >= kModelCount) return nullptr;
    return &catalogue().models[index];
}

// Reverses bike_model_at by pointer arithmetic: only a pointer into the built table gives an
// index, so a copied BikeModel or the terminating entry gives -1.
int bike_model_index(const BikeModel* model) {
    const Catalogue& c = catalogue();
    if (model < c.models || model >= c.models + kModelCount) return -1;
    return static_cast<int>(model - c.models);
}

// Tries an exact name first. Otherwise a name containing "125" falls back to the first row
// containing "125" (cr125), then a name containing "250f" to the first such row (kx250f(2017));
// anything else, a null name included, gets row 0, 450sxf(2017). For example "yz250f(2020)" has no
// exact match and lands on kx250f(2017). Every fallback sends a screen message, and the function
// never returns null.
const BikeModel* find_bike_model(const char* name, const PhysicsMessages* out) {
    const Catalogue& c = catalogue();
    if (!name) name = "";
    for (int i = 0; i < kModelCount; ++i)
        if (std::strcmp(c.models[i].name, name) == 0) return &c.models[i];
    const char* pattern = nullptr;
    if (std::strstr(name, "125"))
        pattern = "125";
    else if (std::strstr(name, "250f"))
        pattern = "250f";
    const BikeModel* chosen = &c.models[0];
    if (pattern) {
        for (int i = 0; i < kModelCount; ++i) {
            if (std::strstr(c.models[i].name, pattern)) {
                chosen = &c.models[i];
                break;
            }
        }
    }
    // %.20s caps each name at 20 characters in the message.
    physics_message(out, "bike info for '%.20s' not found using '%.20s' instead", name,
                    chosen->name);
    return chosen;
}

float bike_model_top_rpm(const BikeModel& model) { return model.top_rpm; }

// True for every class except 250f and 450f, so the 50s report as two-strokes.
bool bike_model_is_two_stroke(const BikeModel& model) { return !four_stroke(model.bike_class); }

// Maps slider position s to the menu value: clamp to 0..1, interpolate between the model's two
// ends, then apply a unit scale. Springs go to kg/mm; preloads and oil level go from feet to
// millimetres (304.8 per foot), so a fork preload of 0.083333 ft shows 25.4 mm. Sprockets stay in
// teeth, two either side of stock, so a 13-tooth front at s = 0.75 shows 14. A kind the switch
// does not handle gives 0.
double bike_display_value(const BikeModel& m, BikeDisplay which, double s) {
    if (!(s >= 0)) s = 0;  // also catches NaN
    if (s > 1) s = 1;
    double lo = 0, hi = 0, scale = 1;
    switch (which) {
    case display_fork_spring:
        lo = m.fork_spring_soft, hi = m.fork_spring_stiff, scale = 0.000744082;
        break;
    case display_shock_spring:
        lo = m.shock_spring_soft, hi = m.shock_spring_stiff, scale = 0.00148816;
        break;
    case display_fork_preload:
        lo = m.fork_preload_min, hi = m.fork_preload_max, scale = 304.8;
        break;
    // These ends run downward (0.416667 to 0.25 ft), so raising s lowers the shown level from
    // 127.0 to 76.2 mm.
    case display_fork_oil_level:
        lo = m.fork_air_min_oil, hi = m.fork_air_max_oil, scale = 304.8;
        break;
    case display_shock_preload:
        lo = m.shock_preload_min, hi = m.shock_preload_max, scale = 304.8;
        break;
    case display_front_sprocket:
        lo = m.front_sprocket - 2.0, hi = m.front_sprocket + 2.0;
        break;
    case display_rear_sprocket:
        lo = m.rear_sprocket - 2.0, hi = m.rear_sprocket + 2.0;
        break;
    }
    return (lo + s * (hi - lo)) * scale;
}

// Formats bike_display_value with the unit for its kind; preloads and oil level fall through to
// millimetres. Like snprintf it truncates to n bytes; kFork27 at s = 0 writes "0.270 kg/mm".
void bike_display_text(const BikeModel& m, BikeDisplay which, double s, char* out, size_t n) {
    const char* fmt = "%.2f mm";
    if (which == display_fork_spring) fmt = "%.3f kg/mm";
    if (which == display_shock_spring) fmt = "%.2f kg/mm";
    if (which == display_front_sprocket || which == display_rear_sprocket) fmt = "%.2f teeth";
    std::snprintf(out, n, fmt, bike_display_value(m, which, s));
}
