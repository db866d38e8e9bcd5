// One motorcycle with its rider: seven rigid bodies joined by six joints in the
// physics world, the bike's own copy of its catalogue record, the applied setup and
// the running state that the physics step reads and writes.
#pragma once
#include <ode/ode.h>

#include "physics/catalogue.h"
#include "physics/control.h"
#include "physics/drivetrain.h"
#include "physics/ride.h"
#include "physics/world.h"

struct Model;
struct Shape;

enum BikeBody {
    body_frame,
    body_front_wheel,
    body_rear_wheel,
    body_fork_upper,
    body_fork_lower,
    body_swingarm,
    body_rider,
    bike_body_count
};

// Joints name their bodies first body first: front axle (lower fork, front wheel), rear
// axle (swingarm, rear wheel), steering (upper fork, frame), fork slider (upper fork,
// lower fork), swingarm pivot (swingarm, frame), rider (rider, frame; hinge-2).
enum BikeJoint {
    joint_front_axle,
    joint_rear_axle,
    joint_steering,
    joint_fork_slider,
    joint_swingarm_pivot,
    joint_rider,
    bike_joint_count
};

enum BikeShape {
    shape_frame,
    shape_fork_upper,
    shape_fork_lower,
    shape_swingarm,
    shape_front_wheel,
    shape_rear_wheel,
    shape_rider,
    bike_shape_count
};

// Drawable models of a bike, in the order of the model's file names.
enum BikeModelSlot {
    drawn_frame,
    drawn_fork_upper,
    drawn_fork_lower,
    drawn_swingarm,
    drawn_front_wheel,
    drawn_rear_wheel,
    drawn_rider_head,
    drawn_rider_body,
    drawn_rider_body_fp,
    drawn_side_plates,
    drawn_front_plate,
    drawn_rider_plate,
    bike_drawn_count
};

// The bike's textures: which groups of models each dresses.
enum BikeTextureSlot {
    texture_bike,   // frame, forks, swingarm, side plates, front plate
    texture_wheel,  // both wheels
    texture_rider,  // rider body, first-person body, rider plate
    texture_head,   // rider head
    bike_texture_count
};

enum { wheel_front = 0, wheel_rear = 1 };

// What a wheel touched in the last contact pass. It touches exactly when depth > 0.
struct BikeWheel {
    dBodyID body = nullptr;
    double axle[3] = {1, 0, 0};  // body coordinates
    double rim_radius = 0;
    double tyre_radius = 0;
    double point[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};  // of the wheel at the contact point
    double normal[3] = {0, 1, 0};
    double depth = 0;
    dJointFeedback feedback = {};  // of this wheel's contact joint
};

// The physical values the setup produced, within the model's ranges.
struct BikeTuning {
    // Damping values: the model's bases scaled by the setup's factors.
    double fork_hs_compression = 0, fork_ls_compression = 0;
    double fork_hs_rebound = 0, fork_ls_rebound = 0;
    double fork_spring_rate = 0;  // lbf per foot
    double fork_preload = 0;      // feet
    double fork_air_length = 0;   // air column, feet
    double shock_hs_compression = 0, shock_ls_compression = 0;
    double shock_hs_rebound = 0, shock_ls_rebound = 0;
    double shock_spring_rate = 0;
    double shock_preload = 0;
    double front_sprocket = 0, rear_sprocket = 0;  // teeth, adjustments included
    double final_ratio = 1;
    double front_brake_torque = 250, rear_brake_torque = 250;
    double auto_clutch_rpm = 5000;
    // Rider constraint settings, 0..1.
    double rider_yspring = 0.5, rider_ydamping = 0.75;
    double rider_zspring = 0.5, rider_zdamping = 0.75;
    double rider_mass_distribution = 1.0 / 3;
    bool front_antilock = true, rear_antilock = false;
    bool stop_wheelies_cut = false;            // engine cut on wheelies
    bool stop_wheelies_front_release = true;   // front brake let go on wheelies
    bool auto_shift = false;
};

// Chosen graphics: the textures asked for; one that is missing or does not load is
// replaced by the model's own.
struct BikeLooks {
    const char* rider_texture = nullptr;
    const char* head_texture = nullptr;
    const char* bike_texture = nullptr;
    const char* wheel_texture = nullptr;
};

constexpr int kNumberTextMax = 7;

struct Bike {
    BikeModel model;  // the bike's own copy of its catalogue record
    PhysicsWorld* world = nullptr;

    dBodyID body[bike_body_count] = {};
    dJointID joint[bike_joint_count] = {};
    dJointFeedback feedback[bike_joint_count] = {};
    const Shape* shapes[bike_shape_count] = {};  // null when the world has no shape cache
    Model* models[bike_drawn_count] = {};          // null when the world has no model cache
    unsigned textures[bike_texture_count] = {};   // 0 when the world has no texture cache
    char rider_texture[128] = "";
    char head_texture[128] = "";
    char bike_texture[128] = "";
    char wheel_texture[128] = "";
    float plate_background[3] = {255, 255, 255};  // 0..255
    float plate_foreground[3] = {0, 0, 0};

    BikeWheel wheel[2];

    BikeControls controls;  // as last applied
    RiderInputs inputs;
    BikeTuning tuning;
    AssistSettings assists;
    Drivetrain drivetrain;

    // Rider and crash state.
    int crash_counter = 0;  // 0 on the bike, > 0 crashed: steps left
    int crash_count = 0;
    double collision_timer = 0;  // steps
    double landing_damping = 1;
    double dab_extension = 0;
    long airborne_tick = 0, landing_tick = 0;
    double foot_point[2][3] = {};
    double foot_velocity[2][3] = {};
    double rider_velocity_ring[4][3] = {};
    bool lap_spoiled = false;
    double lean_indicator = 0;
    bool rider_attached = true;
    RideState ride;  // the physics step's own running state

    int number = 0;
    char number_text[kNumberTextMax + 1] = "";
    double total_mass = 0;  // of the seven bodies at creation
    float active = 1;       // 1 racing, 0 parked
};

// Builds a bike of the named model (looked up with its fallback) in the reference pose
// with the creation setup. Null only when the world is null.
[[nodiscard]] Bike* create_bike(PhysicsWorld* world, const char* model_name, int number,
                  const char* number_text, const BikeLooks* looks = nullptr);
// Destroys the bodies, then the joints, then the bike; leaves nothing in the world.
void destroy_bike(Bike* bike);
// Back to the reference pose at rest with the rider on, and the running state cleared.
void reset_bike(Bike* bike);
// Moves all seven bodies by the offset (a non-finite offset is refused and logged).
void place_bike(Bike* bike, const double offset[3]);
// Turns the whole bike about the vertical through its frame's centre by `heading`
// radians (a yaw about +y: from heading 0, facing -z, heading pi/2 faces -x): every
// body's position, rotation and velocities. A non-finite heading is refused and logged.
void turn_bike(Bike* bike, double heading);
void enable_bike(Bike* bike);
void disable_bike(Bike* bike);

// The rider joint, released on a crash and attached again on remount or reset.
void bike_detach_rider(Bike* bike);
void bike_attach_rider(Bike* bike);
// Frame and rider masses for rider mass distribution d (share carried by the rider).
void bike_set_rider_mass_distribution(Bike* bike, double d);

// Reads the number plate colours out of a bike texture's registered name
// ("[numberbackground:r,g,b]" and "[numberforeground:r,g,b]", each 0..1), 0..255 out.
void bike_plate_colours(const char* texture_name, float background[3], float foreground[3]);

// Accessors for the other parts of the game.
const double* bike_frame_position(const Bike* bike);
const double* bike_frame_velocity(const Bike* bike);
const double* bike_frame_rotation(const Bike* bike);  // 3x4 row-major
double bike_frame_speed(const Bike* bike);
double bike_engine_rpm(const Bike* bike);
int bike_gear(const Bike* bike);  // 0 is first gear (telemetry and the HUD show it plus one)
// The drivetrain's view of the model and the applied setup.
DrivetrainSpec bike_drivetrain_spec(const Bike* bike);
