// Shared between the ride's source files: part spheres and terrain queries.
#pragma once
#include <ode/ode.h>

struct Bike;
struct Terrain;
struct RideContext;

// A collision sphere of a part in body coordinates.
struct PartSphere {
    double centre[3];
    double radius;
    double friction;
};

// A one-step soft contact joint between b1 and b2 (either may be null: the world), with
// friction mu (none when not above 0) by the friction-pyramid approximation.
void ride_soft_contact(const RideContext& ctx, dBodyID b1, dBodyID b2, const double pos[3], const double normal[3],
                       double depth, double mu, double erp, double cfm);

// ERP and CFM of a one-step soft constraint with stiffness k and damping b.
void ride_soft_params(double k, double b, double& erp, double& cfm);

double ride_terrain_height(const Terrain& t, double x, double z);
bool ride_sphere_touches_terrain(const Terrain& t, const double c[3], double radius);

// Puts a bike whose bodies are not sound back on its wheels where it last was sound.
void ride_mend(Bike& bike, const RideContext& ctx);

// Crashes the rider now: the rider joint let go, the feet set free, the crash counter
// started (with the crash penalty of the context).
void ride_start_crash(Bike& bike, const RideContext& ctx);

// A collision sphere placed in the world, with the contact values of its shape.
struct WorldSphere {
    double c[3];
    double r, mu, k, b;
};
// The spheres of one of the bike's shapes (BikeShape) in world coordinates: the loaded
// shape's, or for the parts the built-in outline when the bike has no shapes. Returns
// how many were written (at most `max`).
int ride_part_spheres(const Bike& bike, int shape, WorldSphere* out, int max);
