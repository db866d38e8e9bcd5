// Bike physics: the bike catalogue, the rigid-body bike and rider, the physics step,
// wheel contact and suspension, engine and drivetrain, rider control, bike setup.
// Other subsystems include only this header; the rigid-body library stays behind it
// (a bike and a world are opaque here, and a bike's state is plain values).
#pragma once
#include "base/base.h"
#include "physics/bike_state.h"
#include "physics/catalogue.h"
#include "physics/control.h"
#include "physics/drivetrain.h"
#include "physics/script.h"
#include "physics/setup.h"
#include "physics/snapshot.h"

struct Bike;
struct PhysicsWorld;
struct Shape;
struct ShapeCache;
struct Terrain;
struct WheelContact;

// ---- The world every bike lives in ------------------------------------------------------
// Gravity (0, -32, 0). `shapes` is the cache new bikes load their collision shapes
// through (null: each part collides through its built-in outline). Null when the
// rigid-body library cannot be set up.
[[nodiscard]] PhysicsWorld* physics_world_create(const PhysicsMessages* out = nullptr,
                                                 ShapeCache* shapes = nullptr);
// Destroys the world; every bike must be destroyed first (else it logs and keeps it).
[[nodiscard]] bool physics_world_destroy(PhysicsWorld* w);
// Worlds alive in the process (the library is closed when it drops to 0).
int physics_world_live_count();

// ---- Bikes ------------------------------------------------------------------------------
// A bike of the named model (looked up with its fallback) in the reference pose with
// the creation setup. Null only when the world is null.
[[nodiscard]] Bike* create_bike(PhysicsWorld* world, const char* model_name, int number,
                                const char* number_text);
void destroy_bike(Bike* bike);
// Back to the reference pose at rest with the rider on, and the running state cleared.
void reset_bike(Bike* bike);
// Moves all seven bodies by the offset (a non-finite offset is refused and logged).
void place_bike(Bike* bike, const double offset[3]);
// Turns the whole bike about the vertical through its frame's centre by `heading`
// radians (0 faces -z, pi/2 faces -x).
void turn_bike(Bike* bike, double heading);
void enable_bike(Bike* bike);
void disable_bike(Bike* bike);
// Sets a bike that stands level (as created or reset) down on the terrain with its
// frame centre over (x, z), wheels touching, facing `heading` (as turn_bike takes it).
void ride_place_on_terrain(Bike* bike, const Terrain& terrain, double x, double z, double heading = 0);

// Everything that decides the bike's future; set_state then stepping gives, bit for
// bit, what stepping on from where get_state was called gives.
void bike_get_state(const Bike* bike, BikeState& out);
void bike_set_state(Bike* bike, const BikeState& in);

// ---- Recorded states ---------------------------------------------------------------------
// The bike's state packed into a snapshot, marked recorded; `fingerprint_bit` rides in
// bit 0 of the front suspension byte.
StateSnapshot snapshot_make(const Bike* bike, const SnapshotSpan& span, int fingerprint_bit = 0);
// Poses all seven bodies from `s` as the joints hold them, and sets the gear, engine
// speed, throttle and crash state (a crash detaches the rider; back on the bike the
// rider joint is attached again). With a neighbour (`prev` before `s`, `next` after;
// either may be null) the bodies move at the speed the states show between the two
// outermost of prev, s and next, `span_steps` steps apart; with none they stand still.
// The bike can be ridden on from the pose (taking over a replay).
void snapshot_apply(Bike* bike, const StateSnapshot& s, const StateSnapshot* prev, const StateSnapshot* next,
                    int span_steps, const SnapshotSpan& span);
// A played bike is posed from recorded states: its bodies are disabled, so the world
// step leaves them where they are posed and costs nothing for them; it makes no terrain
// contacts, takes no controls, and other bikes touch it without moving it. Un-playing
// enables it with the velocities of its last pose, ready to ride on; it is driven
// (physics_drive_bike) before its next world step so that step has its suspension and
// rider springs. Reset makes a bike unplayed.
void bike_set_played(Bike* bike, bool played);
bool bike_played(const Bike* bike);

// What the rest of the game reads of a bike.
const BikeModel& bike_model(const Bike* bike);
const double* bike_frame_position(const Bike* bike);
const double* bike_frame_velocity(const Bike* bike);
const double* bike_frame_rotation(const Bike* bike);  // 3x4 row-major
double bike_frame_speed(const Bike* bike);
// Where one of the seven bodies stands, for drawing: its position and its 3x4 row-major
// rotation. Bodies in the order frame, front wheel, rear wheel, upper fork, lower fork,
// swingarm, rider; each is unrotated in the reference pose, where it stands at
// bike_body_reference.
void bike_body_pose(const Bike* bike, int body, double position[3], double rotation[12]);
const float* bike_body_reference(const BikeModel& model, int body);
double bike_engine_rpm(const Bike* bike);
double bike_throttle(const Bike* bike);  // 0..1, as the engine last took it
// The engine's torque from its map at the present speed and throttle (lbf ft), before
// the clutch: what the engine sound hears as load.
double bike_engine_torque(const Bike* bike);
int bike_gear(const Bike* bike);  // 0 is first gear (telemetry and the HUD show it plus one)
int bike_crash_counter(const Bike* bike);  // 0 on the bike, > 0 crashed: steps left
// The lean angle as the balance controller measures it (radians, negative leaning
// right), and the frame's roll rate: its angular velocity about its own z axis; its
// pitch rate is that about its own x axis (positive nose up).
double bike_lean_angle(const Bike* bike);
double bike_roll_rate(const Bike* bike);
double bike_pitch_rate(const Bike* bike);
// A wheel's last contact as roost and ruts read it.
void bike_wheel_contact(const Bike* bike, int wheel, WheelContact& out);
// The telemetry row of a bike after its step.
TelemetryRow ride_telemetry_row(const Bike* bike, Step step);

// ---- The stages of a race step that belong to the physics --------------------------------
// Contacts: first the one-step constraints every bike's last step asked for, then every
// bike's contacts with the terrain. Returns the terrain contacts made.
int physics_build_contacts(PhysicsWorld* world, Bike* const* bikes, int count, const Terrain& terrain,
                           Step step);
// One accurate world step of kDt; the one-step joints are emptied after it.
void physics_world_advance(PhysicsWorld* world);
// Applies the controls (null: none) and runs the bike's own step, which prepares the
// forces, motors and soft constraints of the next world step. A fallen-over bike that
// stands still is turned towards `realign_target` (the rider's next gate; null: none).
void physics_drive_bike(PhysicsWorld* world, Bike* bike, const BikeControls* controls, const Terrain& terrain,
                        Step step, Step start_step, const double* realign_target = nullptr);

// ---- Collisions between bikes and with solid objects ------------------------------------
// The bits of a bike's parts in collision results.
enum PartBit {
    part_frame = 1,
    part_front_wheel = 2,
    part_rear_wheel = 4,
    part_fork_upper = 8,
    part_fork_lower = 16,
    part_swingarm = 32,
    part_rider = 64,
};
// Every unordered pair of the bikes once, in list order: contacts between their parts
// (a soft joint for a bike's first pair of the step, clamped pushes after), and the
// collision timers of who hit whom. Returns the pairs that touched.
int physics_collide_bikes(PhysicsWorld* world, Bike* const* bikes, int count, Step step);
// The bike against a solid object's shape standing at `pos` with rotation `rotation`
// (3x4 row-major): soft contacts, and a rider who hits it faster than 20 ft/s comes
// off (with the crash penalty table, or none). Returns the bits of the parts that touched.
int physics_collide_object(PhysicsWorld* world, Bike* bike, const Shape& shape, const double pos[3],
                           const double rotation[12], Step step, const int* crash_penalty = nullptr);
