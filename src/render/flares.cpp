// Lens flares: the last thing drawn. A flare shows only where its source is bright and
// unhidden in the picture already drawn, fades towards the screen edges, and adds its
// elements along the line from the source through the screen centre.
#include <algorithm>
#include <cmath>

#include "render/gl_state.h"

// Returns 0 when the source is off screen, not bright in the drawn picture, or hidden by something
// nearer, else up to 1, less near the screen edges; sx and sy receive the source's position on the
// plane at eye depth -1 once it is in view.
float flare_visibility(const LensFlare& f, const Camera& cam, int width, int height, PixelProbe probe, void* user,
                       double* sx_out, double* sy_out) {
    double u[3];
    // Kind 0 is a point, taken relative to the camera; any other kind uses its position as a
    // direction, so the camera's position does not move it.
    for (int i = 0; i < 3; ++i) u[i] = f.kind == 0 ? f.position[i] - cam.position[i] : f.position[i];
    double e[3];
    for (int r = 0; r < 3; ++r) e[r] = cam.rows[r][0] * u[0] + cam.rows[r][1] * u[1] + cam.rows[r][2] * u[2];
    const double hx = cam.half_x, hy = cam.half_y;
    if (!(std::fabs(e[0]) <= -e[2] * hx && std::fabs(e[1]) <= -e[2] * hy) || !(e[2] < 0)) return 0;
    const double sx = -e[0] / e[2], sy = -e[1] / e[2];
    if (sx_out) *sx_out = sx;
    if (sy_out) *sy_out = sy;
    // Maps -hx..hx to 0..width from the bottom left, as glReadPixels counts; a source exactly on
    // the right or top edge lands on width or height and is rejected.
    const int px = int(std::clamp((sx + hx) / (2 * hx), 0.0, 1.0) * width);
    const int py = int(std::clamp((sy + hy) / (2 * hy), 0.0, 1.0) * height);
    if (px < 0 || py < 0 || px >= width || py >= height) return 0;
    uint8_t rgb[3];
    float zb = 1;
    if (!probe || !probe(user, px, py, rgb, &zb)) return 0;
    if (!(rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223)) return 0;
    const double n = cam.near_plane, fa = cam.far_plane;
    // Undoes the perspective depth: with near n and far f, window depth zb becomes eye distance
    // n*f / (f - (f - n)*zb), then a fraction from 0 at the near plane to 1 at the far plane.
    const double F = (n * (-fa) / ((fa - n) * zb - fa) - n) / (fa - n);
    // For kinds other than 1 the threshold grows with the source's eye distance, clamped to 0..1;
    // the drawn surface must lie at least that far, so anything nearer hides the flare.
    const double t = f.kind == 1 ? 0.4 : std::clamp((-e[2] - 0.25) * 0.00020001, 0.0, 1.0);
    if (!(F >= t)) return 0;
    const double m = std::min(hx, hy) / 32;
    // Within m of an edge the fade falls linearly to 0 at the edge: with h = 1 and m = 1/32, s =
    // -0.99 gives 0.01 / 0.03125 = 0.32.
    auto fade = [m](double s, double h) {
        double a = 1;
        if (s < m - h) a = (s + h) / m;
        else if (s > h - m) a = (h - s) / m;
        return std::clamp(a, 0.0, 1.0);
    };
    return float(std::min(fade(sx, hx), fade(sy, hy)));
}

namespace {
// Reads one pixel's colour and depth from the current read buffer, and always reports success.
bool read_pixel(void* user, int x, int y, uint8_t rgb[3], float* depth) {
    (void)user;
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
    return true;
}
}  // namespace

void flares_draw(RenderState& rs, const WorldView& view) {
    const std::vector<LensFlare>& flares = view.race->objects.flares;
    if (!rs.options.lens_flare || flares.empty()) return;
    struct Seen {
        const LensFlare* f;
        float v;
        double sx, sy;
    };
    std::vector<Seen> seen;
    // The scene is probed in the back buffer it was drawn to; a pack alignment of 1 keeps the
    // 3-byte colour read tightly packed.
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Every flare is probed before any is drawn, so no flare's light can brighten or hide
    // another's source.
    for (const LensFlare& f : flares) {
        double sx = 0, sy = 0;
        const float v = flare_visibility(f, view.camera, view.width, view.height, read_pixel, nullptr, &sx, &sy);
        if (v > 0) seen.push_back({&f, v, sx, sy});
    }
    if (seen.empty()) return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // With an identity model-view the quads are given in eye space at depth -1, where x and y are
    // in the same units as sx and sy.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Additive: each element only adds light.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const Seen& s : seen) {
        ++rs.stats.flares_visible;
        for (int k = 0; k < s.f->element_count && k < kFlareMaxElements; ++k) {
            const FlareElement& el = s.f->elements[k];
            const double a = el.pair[0], b = el.pair[1];
            // pair (a, b) turns and scales the source's offset from the screen centre: (0, 1) puts
            // the element on the source, (0, -1) mirrors it through the centre, and a nonzero a
            // turns it off that line.
            const double x = b * s.sx + a * s.sy, y = b * s.sy - a * s.sx, sz = el.size;
            const double k2 = 1;  // eye-space depth -1
            glBindTexture(GL_TEXTURE_2D, el.texture ? el.texture : rs.white_texture);
            // Dimmed by the visibility, so a flare fades towards the edges.
            glColor4f(s.v * el.colour[0], s.v * el.colour[1], s.v * el.colour[2], 1);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1), glVertex3d((x - sz) * k2, (y + sz) * k2, -k2);
            glTexCoord2f(0, 0), glVertex3d((x - sz) * k2, (y - sz) * k2, -k2);
            glTexCoord2f(1, 0), glVertex3d((x + sz) * k2, (y - sz) * k2, -k2);
            glTexCoord2f(1, 1), glVertex3d((x + sz) * k2, (y + sz) * k2, -k2);
            glEnd();
        }
    }
    glColor4f(1, 1, 1, 1);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glPopMatrix();
}
