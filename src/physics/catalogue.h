// The bike catalogue: one fixed record per ridable bike, compiled into the program,
// the lookup by name with its fallback, the menu's display values, and the names of
// each bike's model, shape and texture files.
#pragma once
#include <cstddef>

// One wheel of a model: the axle in the reference pose and what the wheel is made of.
struct WheelBlock {
    float position[3];  // axle
    float rim_radius;
    float tyre_radius;  // radius of the tyre's cross-section; rolling radius = rim + tyre
    float tyre_mass;
    float hub_radius;
    float hub_mass;
};

// Indices of BikeModel::files, in record order.
enum BikeFile {
    file_frame_model,
    file_frame_shape,
    file_bike_texture,
    file_fork_upper_model,
    file_fork_upper_shape,
    file_fork_lower_model,
    file_fork_lower_shape,
    file_swingarm_model,
    file_swingarm_shape,
    file_front_wheel_model,
    file_front_wheel_shape,
    file_rear_wheel_model,
    file_rear_wheel_shape,
    file_wheel_texture,
    file_rider_head_model,
    file_rider_head_texture,
    file_rider_body_model,
    file_rider_body_fp_model,
    file_rider_shape,
    file_rider_body_texture,
    file_side_plates_model,
    file_front_plate_model,
    file_rider_plate_model,
    bike_file_count
};

constexpr int kTorquePoints = 50;      // one every 500 rpm, 0 to 24500
constexpr int kRiderPosePoints = 31;   // see BikeModel::rider_pose
constexpr int kRiderOutlinePoints = 9;
constexpr size_t kBikeFileNameSize = 40;

// Offsets into BikeModel::rider_pose (points relative to the rider body, reference pose).
enum RiderPoseIndex {
    pose_left_hand = 0,    // the hands, which rest on the grips in the reference pose
    pose_right_hand = 3,
    pose_left_elbow = 6,
    pose_right_elbow = 9,
    pose_left_knee = 12,
    pose_right_knee = 15,
    pose_left_foot = 18,
    pose_right_foot = 21,
    pose_hip = 24,
    pose_upper_arm = 27,   // limb lengths
    pose_forearm = 28,
    pose_thigh = 29,
    pose_shin = 30,
};

// Units: feet, slugs, seconds, pounds-force, radians. "Point" fields are x, y, z in the
// reference pose, where the bike lies in the plane x = 0 and faces -z.
struct BikeModel {
    char name[24];
    char bike_class[8];  // "50", "125", "250", "250f" or "450f"
    WheelBlock front_wheel;
    WheelBlock rear_wheel;
    float frame_position[3];
    float frame_mass;  // without the rider's share
    float frame_size[3];
    float steering_head[3];
    float swingarm_position[3];
    float swingarm_pivot[3];
    float fork_lower_position[3];
    float fork_leg_spacing;
    float fork_length;
    float fork_mass;  // both legs
    float fork_spring_soft, fork_spring_stiff;    // lbf per foot at setting 0 and 1
    float fork_preload_min, fork_preload_max;     // feet
    float fork_air_min_oil, fork_air_max_oil;     // air column at oil setting 0 and 1
    float fork_hs_compression, fork_ls_compression, fork_hs_rebound, fork_ls_rebound;
    float fork_travel;
    float swingarm_mass;
    float shock_spring_soft, shock_spring_stiff;
    float shock_preload_min, shock_preload_max;
    float shock_hs_compression, shock_ls_compression, shock_hs_rebound, shock_ls_rebound;
    float linkage_knot_value;
    float linkage_end_value;
    float swingarm_travel;
    float linkage_knot;
    float linkage_slope_start, linkage_slope_knot, linkage_slope_end;
    float primary_ratio;
    float front_sprocket, rear_sprocket;
    float gear_ratios[6];  // a value <= 0: the gear does not exist
    float engine_inertia;
    float driveline_stiffness, driveline_damping;
    float closed_throttle_torque[kTorquePoints];
    float full_throttle_torque[kTorquePoints];
    float shift_down_rpm, shift_up_rpm;
    float top_rpm;  // read through bike_model_top_rpm only
    float rider_pose_a[3];  // rider drawing constants
    float rider_position[3];  // also the rider rest point
    float rider_pose_b[2];
    float rider_mass;
    char files[bike_file_count][kBikeFileNameSize];
    float rider_pose[kRiderPosePoints];
    const float (*rider_outline)[3];  // kRiderOutlinePoints shared points
};

// Where physics puts its lines: the on-screen message line and the log. Either
// function may be null (the line is dropped).
using PhysicsTextFn = void (*)(void* user, const char* text);
struct PhysicsMessages {
    PhysicsTextFn message = nullptr;  // short line over the race, for the player
    PhysicsTextFn log = nullptr;      // technical line for the log file
    void* user = nullptr;
};
void physics_message(const PhysicsMessages* out, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));
void physics_log(const PhysicsMessages* out, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

// The catalogue in its fixed order; index 0 .. bike_model_count() - 1.
const BikeModel* bike_model_at(int index);
// Exact, case-sensitive lookup; without a match, the first entry containing "125"
// when the name does, else the first containing "250f", else the first entry, with
// the fallback announced on the message line. Never null.
const BikeModel* find_bike_model(const char* name, const PhysicsMessages* out = nullptr);
int bike_model_index(const BikeModel* model);  // -1 when not a catalogue entry
float bike_model_top_rpm(const BikeModel& model);
bool bike_model_is_two_stroke(const BikeModel& model);

// Menu display of the adjustable ranges: a setting s (clamped to [0, 1]) shown as
// min + s * (max - min) in display units.
enum BikeDisplay {
    display_fork_spring,      // "%.3f kg/mm"
    display_shock_spring,     // "%.2f kg/mm"
    display_fork_preload,     // "%.2f mm"
    display_fork_oil_level,   // "%.2f mm" (the air column)
    display_shock_preload,    // "%.2f mm"
    display_front_sprocket,   // "%.2f teeth", stock - 2 to stock + 2
    display_rear_sprocket,    // "%.2f teeth"
};
double bike_display_value(const BikeModel& model, BikeDisplay which, double s);
void bike_display_text(const BikeModel& model, BikeDisplay which, double s, char* out,
                       size_t n);
