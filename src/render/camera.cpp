// The cameras: the frustum from the field of view, the riding camera (third and first
// person), the orbit camera, looking at a point, and the view matrix.
#include <cmath>

#include "render/gl_state.h"

namespace {
double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
bool normalise(double* v) {
    const double l = std::sqrt(dot3(v, v));
    if (!(l > 1e-12)) return false;
    for (int i = 0; i < 3; ++i) v[i] /= l;
    return true;
}
}  // namespace

void camera_frustum(double fov_degrees, int width, int height, double* half_x, double* half_y) {
    if (width <= 0 || height <= 0) width = 4, height = 3;
    const double a = fov_degrees * M_PI / 360;
    const double aspect = double(width) / double(height);
    if (aspect > 4.0 / 3.0) {
        *half_y = std::tan(a) * 0.75;
        *half_x = *half_y * aspect;
    } else {
        *half_x = std::tan(a);
        *half_y = *half_x / aspect;
    }
}

void camera_look_at(Camera& cam, const double target[3]) {
    double z[3] = {cam.position[0] - target[0], cam.position[1] - target[1], cam.position[2] - target[2]};
    if (!normalise(z)) return;
    const double up[3] = {0, 1, 0};
    double x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
    if (!normalise(x)) {
        for (int i = 0; i < 3; ++i) x[i] = cam.rows[0][i];
        // Keep the old right direction, made square to the new view direction.
        const double d = dot3(x, z);
        for (int i = 0; i < 3; ++i) x[i] -= d * z[i];
        if (!normalise(x)) x[0] = 1, x[1] = x[2] = 0;
    }
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    for (int i = 0; i < 3; ++i) {
        cam.rows[0][i] = x[i];
        cam.rows[1][i] = y[i];
        cam.rows[2][i] = z[i];
    }
}

// The frame's heading as a horizontal unit vector pointing forwards (the bike faces -z
// in its own coordinates, so forwards is minus the rotation's third column).
static void heading(const double rot[12], double out[3]) {
    out[0] = -rot[2];
    out[1] = 0;
    out[2] = -rot[10];
    if (!normalise(out)) out[0] = 0, out[2] = -1;
}

void camera_chase_centre(const double p[3], const double rot[12], const float chase[3], double out[3]) {
    double f[3];
    heading(rot, f);
    // Right in the ground plane is forwards turned a quarter to the right.
    const double r[3] = {-f[2], 0, f[0]};
    // The chase point's z runs backwards in the bike's coordinates.
    for (int i = 0; i < 3; ++i) out[i] = p[i] + r[i] * chase[0] - f[i] * chase[2];
    out[1] = p[1] + chase[1];
}

void camera_riding(Camera& cam, const double p[3], const double rot[12], const double head[3], const ChaseSettings& s,
                   float (*ground)(const void* user, float x, float z), const void* user) {
    double f[3];
    heading(rot, f);
    if (s.first_person) {
        for (int i = 0; i < 3; ++i) cam.position[i] = head[i];
        cam.position[1] += s.first_height;
        const double down = s.first_angle * M_PI / 180;
        const double t[3] = {cam.position[0] + f[0] * std::cos(down), cam.position[1] - std::sin(down),
                             cam.position[2] + f[2] * std::cos(down)};
        camera_look_at(cam, t);
        return;
    }
    double c[3];
    camera_chase_centre(p, rot, s.chase, c);
    double want[3];
    if (s.rigid) {
        for (int i = 0; i < 3; ++i) want[i] = c[i] - f[i] * s.distance;
    } else {
        // Swing behind: keep the direction from the centre to where the camera was,
        // at the configured distance; a camera far off (a new view) starts behind.
        double d[3] = {cam.position[0] - c[0], 0, cam.position[2] - c[2]};
        const double l = std::sqrt(d[0] * d[0] + d[2] * d[2]);
        if (!(l > 0.5) || l > s.distance * 3) {
            d[0] = -f[0], d[2] = -f[2];
        } else {
            d[0] /= l, d[2] /= l;
            // Ease towards straight behind so the bike's heading wins over time.
            d[0] = d[0] * 0.9 - f[0] * 0.1;
            d[2] = d[2] * 0.9 - f[2] * 0.1;
            normalise(d);
        }
        for (int i = 0; i < 3; ++i) want[i] = c[i] + d[i] * s.distance;
    }
    want[1] = c[1] + s.height;
    if (ground) {
        const float g = ground(user, float(want[0]), float(want[2])) + 1.0f;
        if (want[1] < g) want[1] = g;
    }
    for (int i = 0; i < 3; ++i) cam.position[i] = want[i];
    camera_look_at(cam, c);
}

void camera_orbit(Camera& cam, const double target[3], double angle, double distance, double height,
                  float ground_height) {
    cam.position[0] = target[0] + std::sin(angle) * distance;
    cam.position[2] = target[2] + std::cos(angle) * distance;
    cam.position[1] = target[1] + height;
    if (cam.position[1] < ground_height + 5) cam.position[1] = ground_height + 5;
    camera_look_at(cam, target);
}

void camera_view_matrix(const Camera& cam, double m[16]) {
    // Rows of the rotation become the matrix's rows; OpenGL takes columns.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[c * 4 + r] = cam.rows[r][c];
        m[12 + r] = -dot3(cam.rows[r], cam.position);
    }
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
}

bool camera_sees(const Camera& cam, const double c[3], double radius) {
    const double u[3] = {c[0] - cam.position[0], c[1] - cam.position[1], c[2] - cam.position[2]};
    const double ex = dot3(cam.rows[0], u), ey = dot3(cam.rows[1], u), ez = -dot3(cam.rows[2], u);
    if (ez < -radius || ez > cam.far_plane + radius) return false;
    // Distance outside each side plane, the plane normals scaled by their length.
    const double nx = std::sqrt(1 + cam.half_x * cam.half_x), ny = std::sqrt(1 + cam.half_y * cam.half_y);
    if (std::fabs(ex) - ez * cam.half_x > radius * nx) return false;
    if (std::fabs(ey) - ez * cam.half_y > radius * ny) return false;
    return true;
}
