// Shared between the ride's source files: part spheres and terrain queries.
#pragma once
struct Bike;
struct Terrain;
struct RideContext;

// A collision sphere of a part in body coordinates.
struct PartSphere {
    double centre[3];
    double radius;
    double friction;
};

// ERP and CFM of a one-step soft constraint with stiffness k and damping b.
void ride_soft_params(double k, double b, double& erp, double& cfm);

double ride_terrain_height(const Terrain& t, double x, double z);
bool ride_sphere_touches_terrain(const Terrain& t, const double c[3], double radius);

// Puts a bike whose bodies are not sound back on its wheels where it last was sound.
void ride_mend(Bike& bike, const RideContext& ctx);
