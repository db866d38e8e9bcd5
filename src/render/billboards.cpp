// Billboards and roost particles: camera-facing quads drawn after everything solid,
// blended and without depth writes, so from back to front. A radix sort on a depth key
// orders them; then a bounded look-ahead pulls the next quad of the same texture forward
// when nothing between overlaps it as seen from the camera, since a texture change costs
// more than a quad.
#include <cmath>
#include <cstring>

#include "render/gl_state.h"

namespace {

constexpr double kKeyScale = 1024;          // depth steps of 1/1024 foot
constexpr double kKeyOffset = 16777216;     // 2^24 keeps keys positive

uint32_t depth_key(double d) { return uint32_t(int64_t(std::floor(d * kKeyScale + kKeyOffset))); }

}  // namespace

// Fills order with the indices of textured, not fully transparent boards in front of the camera,
// farthest first, and returns their count; order, scratch and keys each need count entries, and
// keys is indexed by board, not by place in order.
int billboard_draw_order(const DrawBoard* b, int count, const Camera& cam, int lookahead, int* order, int* scratch,
                         uint32_t* keys) {
    // Z is the camera's third row, pointing backwards from the view, so a point's dot with it
    // grows towards the viewer.
    const double* Z = cam.rows[2];
    const double hz = std::sqrt(Z[0] * Z[0] + Z[2] * Z[2]);
    // Looking straight up or down, a board has no side to face the camera with.
    if (!(hz > 1e-9)) return 0;
    // K is the camera's own key; a board in front has a smaller dot with Z, hence a smaller key.
    const uint32_t K = depth_key(Z[0] * cam.position[0] + Z[1] * cam.position[1] + Z[2] * cam.position[2]);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        if (!b[i].texture || b[i].colour[3] == 0) continue;
        double d = Z[0] * b[i].x + Z[1] * b[i].y + Z[2] * b[i].z;
        // A particle sorts as if aspect times size nearer the camera, which can also drop one just
        // in front from the selection.
        if (b[i].particle) d += double(b[i].aspect) * double(b[i].size);
        keys[i] = depth_key(d);
        if (keys[i] < K) order[n++] = i;
    }
    // Four stable counting passes, lowest byte first.
    int* from = order;
    int* to = scratch;
    for (int pass = 0; pass < 4; ++pass) {
        // bucket[k + 1] counts byte k, so after the running sum bucket[k] is where byte k's
        // entries start.
        int bucket[257] = {};
        const int shift = pass * 8;
        for (int i = 0; i < n; ++i) ++bucket[((keys[from[i]] >> shift) & 255) + 1];
        for (int k = 0; k < 256; ++k) bucket[k + 1] += bucket[k];
        // Scattering in input order keeps equal bytes in their earlier order, so each pass keeps
        // the order the lower bytes gave.
        for (int i = 0; i < n; ++i) to[bucket[(keys[from[i]] >> shift) & 255]++] = from[i];
        int* t = from;
        from = to;
        to = t;
    }
    // After an even number of passes the result is back in `order`.
    if (lookahead <= 1) return n;
    const double R[2] = {Z[2] / hz, -Z[0] / hz};  // the camera's right in the ground plane (x, z)
    // The ends of a board's horizontal extent, size * aspect wide and centred on x, z, relative to
    // the camera along R.
    auto footprint = [&](int i, double s[2], double e[2]) {
        const double h = double(b[i].size) * double(b[i].aspect) / 2;
        const double px = b[i].x - cam.position[0], pz = b[i].z - cam.position[2];
        s[0] = px - R[0] * h, s[1] = pz - R[1] * h;
        e[0] = px + R[0] * h, e[1] = pz + R[1] * h;
    };
    for (int q = 0; q + 1 < n; ++q) {
        int found = -1;
        // Searches at most lookahead - 1 places past q for the next board with q's texture.
        for (int j = q + 1; j < n && j < q + lookahead; ++j)
            if (b[order[j]].texture == b[order[q]].texture) {
                found = j;
                break;
            }
        // Nothing found (-1) or already right after q: nothing to move.
        if (found <= q + 1) continue;
        double S0[2], S1[2];
        footprint(order[found], S0, S1);
        bool overlap = false;
        for (int f = q + 1; f < found && !overlap; ++f) {
            double F0[2], F1[2];
            footprint(order[f], F0, F1);
            // The cross products order the end directions as seen from the camera; both negative
            // means the two spans meet, so drawing the later board before f could change which
            // shows in front. Only ground-plane extents are compared.
            overlap = F1[0] * S0[1] - S0[0] * F1[1] < 0 && S1[0] * F0[1] - S1[1] * F0[0] < 0;
        }
        if (overlap) continue;
        const int moved = order[found];
        // Shifts the boards in between one place later and puts the found one right after q: A B C
        // A' with found 3 becomes A A' B C. The moved board is q in the next step, so a run of one
        // texture can keep growing.
        std::memmove(&order[q + 2], &order[q + 1], size_t(found - q - 1) * sizeof(int));
        order[q + 1] = moved;
    }
    return n;
}

void billboards_draw(RenderState& rs, const WorldView& view) {
    const Race& race = *view.race;
    std::vector<DrawBoard>& boards = rs.boards.list;
    boards.clear();
    for (int i = 0; i < kRoostParticles; ++i) {
        const RoostParticle& p = race.roost.particles[i];
        if (!p.alive) continue;
        DrawBoard d;
        // The quad rises from y to y + size, so lowering by half the size centres a particle's
        // quad on its position.
        d.x = p.position.x, d.y = p.position.y - p.size / 2, d.z = p.position.z;
        d.size = p.size, d.aspect = 1;
        d.texture = p.texture;
        std::memcpy(d.colour, p.rgba, 4);
        d.particle = true;
        boards.push_back(d);
    }
    const std::vector<Billboard>& track = race.objects.billboards;
    // Track billboards before index kParticleBillboards are not drawn here.
    for (size_t i = size_t(kParticleBillboards); i < track.size(); ++i) {
        const Billboard& b = track[i];
        DrawBoard d;
        d.x = b.x, d.y = b.y, d.z = b.z, d.size = b.size, d.aspect = b.aspect, d.texture = b.texture;
        std::memcpy(d.colour, b.colour, 4);
        boards.push_back(d);
    }
    const int count = int(boards.size());
    // billboard_draw_order writes these three buffers by board index, so each needs one entry per
    // board.
    rs.boards.order.resize(size_t(count));
    rs.boards.scratch.resize(size_t(count));
    rs.boards.keys.resize(size_t(count));
    const int n = billboard_draw_order(boards.data(), count, view.camera, rs.options.billboard_lookahead,
                                       rs.boards.order.data(), rs.boards.scratch.data(), rs.boards.keys.data());
    // Nothing to draw, or a camera facing straight up or down: the GL state is left untouched.
    if (!n) return;
    const double* Z = view.camera.rows[2];
    // hz is nonzero here, since billboard_draw_order returns 0 otherwise.
    const double hz = std::sqrt(Z[0] * Z[0] + Z[2] * Z[2]);
    const float R[3] = {float(Z[2] / hz), 0, float(-Z[0] / hz)};
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    // Cut-out edges of trees and flaggers would otherwise hide what lies behind them.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.02f);
    std::vector<float>& v = rs.boards.vertices;
    std::vector<uint8_t>& c = rs.boards.colours;
    // Draws the collected quads in one call: 5 floats (20 bytes) per vertex with texture
    // coordinates after the position, and 4 tightly packed colour bytes per vertex.
    auto flush = [&]() {
        if (v.empty()) return;
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, 20, v.data());
        glTexCoordPointer(2, GL_FLOAT, 20, v.data() + 3);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, c.data());
        glDrawArrays(GL_QUADS, 0, GLsizei(v.size() / 5));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        v.clear();
        c.clear();
    };
    // Every board in order has a nonzero texture, so the first always binds and counts as a
    // change.
    unsigned bound = 0;
    for (int k = 0; k < n; ++k) {
        const DrawBoard& b = boards[size_t(rs.boards.order[size_t(k)])];
        if (b.texture != bound) {
            // Quads already collected use the old texture and must be drawn before it is replaced.
            flush();
            glBindTexture(GL_TEXTURE_2D, b.texture);
            bound = b.texture;
            ++rs.stats.texture_changes;
        }
        const float h = b.size * b.aspect / 2;
        const float o[3] = {R[0] * h, 0, R[2] * h};
        // Bottom corners take t = 1 and top corners t = 0; the quad spans size * aspect along the
        // camera's right.
        const float corners[4][5] = {{b.x - o[0], b.y, b.z - o[2], 0, 1},
                                     {b.x + o[0], b.y, b.z + o[2], 1, 1},
                                     {b.x + o[0], b.y + b.size, b.z + o[2], 1, 0},
                                     {b.x - o[0], b.y + b.size, b.z - o[2], 0, 0}};
        for (const auto& corner : corners) {
            v.insert(v.end(), corner, corner + 5);
            c.insert(c.end(), b.colour, b.colour + 4);
        }
        ++rs.stats.billboards_drawn;
    }
    // The last texture's quads are still waiting.
    flush();
    glDisable(GL_ALPHA_TEST);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}
