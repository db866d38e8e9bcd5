// The heads-up display: the viewed rider's timing panel and instruments, the overlays,
// the message lines, the suspension graph, the results board, "Paused" and the title
// screen's build line. The texts are built apart from the drawing so tests read them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "race/race.h"
#include "ui/ui.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string format(const char* fmt, auto... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string clock_text(Step steps, bool millis) {
    if (steps < 0) steps = 0;
    if (millis) {
        const int64_t ms = int64_t(double(steps) * kDt * 1000.0 + 0.5);
        return format("%d:%02d.%03d", int(ms / 60000), int(ms / 1000 % 60), int(ms % 1000));
    }
    const int64_t tenths = int64_t(double(steps) * kDt * 10.0);
    return format("%d:%02d.%d", int(tenths / 600), int(tenths / 10 % 60), int(tenths % 10));
}

int standing_index(const RaceTiming& t, int slot) {
    for (int i = 0; i < t.standings_count; ++i)
        if (t.standings[i].slot == slot) return i;
    return -1;
}

Step gate_time(const RiderTiming& r, int position) {
    return position >= 0 && position < int(r.gate_times.size()) ? r.gate_times[size_t(position)] : -1;
}

// The gap from rider a to rider b in seconds at the last gate both have passed.
double gap_seconds(const RiderTiming& a, const RiderTiming& b) {
    const int g = std::min(a.gate_count, b.gate_count);
    const Step ta = gate_time(a, g - 1), tb = gate_time(b, g - 1);
    if (g <= 0 || ta < 0 || tb < 0) return 0;
    return step_seconds(ta - tb);
}

constexpr int kDiscSides = 48;

// The corners of a disc's polygon.
void disc_corners(float cx, float cy, float radius, float xy[kDiscSides * 2]) {
    for (int i = 0; i < kDiscSides; ++i) {
        const double t = 2 * kPi * i / kDiscSides;
        xy[i * 2] = cx + radius * float(std::cos(t));
        xy[i * 2 + 1] = cy + radius * float(std::sin(t));
    }
}

// The corners i..j of a convex polygon (j taken round) cut off by the chord i-j, halved
// down to single sides: broad triangles in the middle and small ones at the rim, where
// a fan from the centre would be slivers whose every edge the rasteriser walks.
void fill_arc(UiCanvas& c, const float* xy, int n, int i, int j, const float rgba[4]) {
    if (j - i < 2) return;
    const int m = (i + j) / 2;
    const float t[6] = {xy[i * 2], xy[i * 2 + 1], xy[m * 2], xy[m * 2 + 1], xy[(j % n) * 2], xy[(j % n) * 2 + 1]};
    ui_triangle(c, t, rgba[0], rgba[1], rgba[2], rgba[3]);
    fill_arc(c, xy, n, i, m, rgba);
    fill_arc(c, xy, n, m, j, rgba);
}

void fill_convex(UiCanvas& c, const float* xy, int n, float r, float g, float b, float a) {
    const float rgba[4] = {r, g, b, a};
    const int p = n / 3, q = 2 * n / 3;
    const float t[6] = {xy[0], xy[1], xy[p * 2], xy[p * 2 + 1], xy[q * 2], xy[q * 2 + 1]};
    ui_triangle(c, t, r, g, b, a);
    fill_arc(c, xy, n, 0, p, rgba);
    fill_arc(c, xy, n, p, q, rgba);
    fill_arc(c, xy, n, q, n, rgba);
}

// The dial drawn from shapes: ticks every 1000 rpm, numbers every 2000, the red band
// from 12000 marked by longer ticks as well as colour.
void tachometer(UiCanvas& c, float cx, float cy, float radius, double rpm, int gear, const double* lean) {
    const BitmapFont& font = *c.font;
    // The rim a ring round the face rather than a disc under it: the same pixels,
    // filled once.
    float rim[kDiscSides * 2], face[kDiscSides * 2];
    disc_corners(cx, cy, radius * 1.04f, rim);
    disc_corners(cx, cy, radius, face);
    for (int i = 0; i < kDiscSides; ++i) {
        const int k = (i + 1) % kDiscSides;
        const float t1[6] = {face[i * 2], face[i * 2 + 1], rim[i * 2], rim[i * 2 + 1], rim[k * 2], rim[k * 2 + 1]};
        const float t2[6] = {face[i * 2], face[i * 2 + 1], rim[k * 2], rim[k * 2 + 1], face[k * 2], face[k * 2 + 1]};
        ui_triangle(c, t1, 0.9f, 0.9f, 0.9f, 1);
        ui_triangle(c, t2, 0.9f, 0.9f, 0.9f, 1);
    }
    fill_convex(c, face, kDiscSides, 0.08f, 0.08f, 0.1f, 1);
    for (int k = 0; k <= 16; ++k) {
        const double deg = hud_needle_degrees(k * 1000.0) * kPi / 180;
        const float sx = float(std::sin(deg)), sy = float(std::cos(deg));
        const bool red = k >= 12;
        const float inner = radius * (k % 2 == 0 ? 0.78f : 0.86f) - (red ? radius * 0.06f : 0);
        const float tr = red ? 1.0f : 0.95f, tg = red ? 0.2f : 0.95f;
        const float w = radius * 0.025f;
        const float px = sy * w, py = -sx * w;  // across the tick
        const float ax = cx + sx * inner, ay = cy + sy * inner;
        const float bx = cx + sx * radius * 0.95f, by = cy + sy * radius * 0.95f;
        const float t1[6] = {ax - px, ay - py, bx - px, by - py, bx + px, by + py};
        const float t2[6] = {ax - px, ay - py, bx + px, by + py, ax + px, ay + py};
        ui_triangle(c, t1, tr, tg, tg, 1);
        ui_triangle(c, t2, tr, tg, tg, 1);
        if (k % 2 == 0) {
            const std::string n = format("%d", k);
            const float size = radius * 0.17f;
            const float tx = cx + sx * radius * 0.62f, ty = cy + sy * radius * 0.62f;
            ui_text(c, tx - ui_text_width(font, size, n.c_str()) / 2, ty + size / 2, size, n.c_str(), 0.9f, 0.9f,
                    0.9f, 1, false);
        }
    }
    // The lean indicator: a sector of half the dial's radius from straight up to the
    // ground's angle, in a warning colour past a fifth of a half turn (its size says it
    // as well).
    if (lean) {
        const double a = std::clamp(*lean, -kPi, kPi);
        const bool far = std::fabs(a) > 0.62831853;
        const int steps = std::max(1, int(std::fabs(a) / 0.1));
        for (int i = 0; i < steps; ++i) {
            const double t0 = a * i / steps, t1 = a * (i + 1) / steps;
            const float xy[6] = {cx, cy, cx + radius * 0.5f * float(std::sin(t0)), cy + radius * 0.5f * float(std::cos(t0)),
                                 cx + radius * 0.5f * float(std::sin(t1)), cy + radius * 0.5f * float(std::cos(t1))};
            ui_triangle(c, xy, far ? 1.0f : 0.2f, far ? 0.45f : 0.6f, far ? 0.1f : 1.0f, 0.7f);
        }
    }
    // The needle: the triangle (0, 0.75), (-0.1, 0.25), (0.1, 0.25) of the dial, turned
    // clockwise.
    const double deg = hud_needle_degrees(rpm) * kPi / 180;
    const float co = float(std::cos(deg)), si = float(std::sin(deg));
    auto at = [&](float x, float y, float* ox, float* oy) {
        *ox = cx + radius * (x * co + y * si);
        *oy = cy + radius * (-x * si + y * co);
    };
    float x0, y0, x1, y1, x2, y2;
    at(0, 0.75f, &x0, &y0);
    at(-0.1f, 0.25f, &x1, &y1);
    at(0.1f, 0.25f, &x2, &y2);
    const float needle[6] = {x0, y0, x1, y1, x2, y2};
    ui_triangle(c, needle, 0.75f, 0, 0, 1);
    const std::string g = gear > 0 ? format("%d", gear) : std::string("N");
    const float gs = radius * 0.5f;
    ui_text(c, cx - ui_text_width(font, gs, g.c_str()) / 2, cy + gs * 0.5f, gs, g.c_str(), 1, 1, 1, 1);
    const float ls = radius * 0.13f;
    ui_text(c, cx - ui_text_width(font, ls, "x1000 rpm") / 2, cy - radius * 0.45f, ls, "x1000 rpm", 0.8f, 0.8f,
            0.8f, 1, false);
}

// One graph of the suspension ring: positions white, speeds green (high-speed
// damping) to red (low-speed), each labelled in its colour with its words.
void graph(UiCanvas& c, const SuspensionGraph& gr, bool fork, float x0, float y0, float w, float h, float size) {
    ui_rect(c, x0, y0, x0 + w, y0 + h, 0, 0, 0, 0.55f);
    ui_frame(c, x0, y0, x0 + w, y0 + h, 1, 1, 1, 1, 0.8f);
    const float* pos = fork ? gr.fork_pos : gr.shock_pos;
    const float* speed = fork ? gr.fork_speed : gr.shock_speed;
    const uint8_t* low = fork ? gr.fork_low : gr.shock_low;
    const float speed_scale = fork ? -1.0f : -0.25f;
    float xy[kSuspensionSamples * 2];
    uint8_t rgba[kSuspensionSamples * 4];
    const float cy = y0 + h / 2;
    // One vertex every two pixels at most: finer than that draws nothing more, and
    // every thin segment costs the software rasteriser as much as a big one.
    const int stride = std::clamp(int(float(kSuspensionSamples) * 2 / std::max(w, 1.0f)), 1, 16);
    int n = 0;
    auto fill = [&](const float* v, float scale) {
        n = 0;
        for (int i = 0; i < kSuspensionSamples; i += stride, ++n) {
            const int k = (gr.write + i) % kSuspensionSamples;
            xy[n * 2] = x0 + w * float(i) / float(kSuspensionSamples - 1);
            xy[n * 2 + 1] = cy + std::clamp(v[k] * scale, -1.0f, 1.0f) * h / 2;
        }
    };
    fill(pos, 1);
    for (int i = 0; i < n * 4; ++i) rgba[i] = 255;
    ui_polyline(c, xy, rgba, n, 1.5f);
    fill(speed, speed_scale);
    for (int i = 0, j = 0; i < kSuspensionSamples; i += stride, ++j) {
        // Low-speed damping in red, high-speed in green, and the graph's labels say so.
        const bool l = low[(gr.write + i) % kSuspensionSamples] != 0;
        rgba[j * 4] = l ? 255 : 0;
        rgba[j * 4 + 1] = l ? 0 : 255;
        rgba[j * 4 + 2] = 0;
        rgba[j * 4 + 3] = 255;
    }
    ui_polyline(c, xy, rgba, n, 1.5f);
    const char* labels[3] = {fork ? " Fork Position" : " Swingarm Position",
                             fork ? " Fork Speed (High)" : " Shock Speed (High)",
                             fork ? " Fork Speed (Low)" : " Shock Speed (Low)"};
    const float colours[3][3] = {{1, 1, 1}, {0, 1, 0}, {1, 0.3f, 0.3f}};
    for (int i = 0; i < 3; ++i)
        ui_text(c, x0, y0 + h + size * float(3 - i), size, labels[i], colours[i][0], colours[i][1], colours[i][2], 1);
}

// The track map: the picture, every rider a black square, the viewed one a triangle
// pointing where the bike heads (told apart by shape, not only colour).
void track_map(UiCanvas& c, const Race& race, int viewed, float x1, float top, float size) {
    const float x0 = x1 - size, y0 = top - size;
    // The map is the track's for the race: its digest tells one track's from another's.
    uint64_t version = 1;
    for (uint8_t b : race.objects.digest) version = version * 1099511628211ull ^ b;
    ui_image(c, race.objects.map_texture, x0, y0, x1, top, 0.85f, version | 1);
    const float field = race.terrain.size > 0 ? race.terrain.size : 1;
    const float dot = std::max(2.0f, size / 64);
    for (int i = 0; i < kRiderSlots; ++i) {
        const Bike* bike = race.slots[i].bike;
        if (!bike) continue;
        const double* p = bike_frame_position(bike);
        const float mx = x0 + float(p[0]) / field * size, my = top - float(p[2]) / field * size;
        if (mx < x0 || mx > x1 || my < y0 || my > top) continue;
        if (i != viewed) {
            ui_rect(c, mx - dot, my - dot, mx + dot, my + dot, 0, 0, 0, 1);
            continue;
        }
        const double* r = bike_frame_rotation(bike);
        // The bike faces its own -z: on the map x goes right and z down.
        float fx = float(-r[2]), fz = float(-r[10]);
        const float len = std::sqrt(fx * fx + fz * fz);
        if (len > 0) fx /= len, fz /= len;
        const float sx = fx, sy = -fz;  // forward on screen
        // A dark rim round a bright arrow shows on any map colour.
        for (int pass = 0; pass < 2; ++pass) {
            const float k = dot * (pass == 0 ? 3.6f : 2.5f);
            const float tri_xy[6] = {mx + sx * k, my + sy * k, mx - sx * k * 0.6f - sy * k * 0.6f,
                                     my - sy * k * 0.6f + sx * k * 0.6f, mx - sx * k * 0.6f + sy * k * 0.6f,
                                     my - sy * k * 0.6f - sx * k * 0.6f};
            if (pass == 0)
                ui_triangle(c, tri_xy, 0, 0, 0, 1);
            else
                ui_triangle(c, tri_xy, 1, 0.85f, 0.1f, 1);
        }
    }
}

}  // namespace

double hud_lean_angle(const Race& race, int slot) {
    const Bike* bike = slot >= 0 && slot < kRiderSlots ? race.slots[slot].bike : nullptr;
    if (!bike || race.terrain.side <= 0) return 0;
    const double* p = bike_frame_position(bike);
    const double* r = bike_frame_rotation(bike);  // 3x4 row-major: world = R local
    const Vec3f n = terrain_face_normal(race.terrain, float(p[0]), float(p[2]));
    const double lx = r[0] * n.x + r[4] * n.y + r[8] * n.z;
    const double ly = r[1] * n.x + r[5] * n.y + r[9] * n.z;
    return std::atan2(lx, ly);
}

std::string hud_time_text(int64_t steps) { return clock_text(steps, false); }

std::string hud_speed_text(double feet_per_second) { return format("%.2f", feet_per_second * 0.6818182); }

double hud_needle_degrees(double rpm) { return (rpm * 0.000046875 - 0.375) * 360.0; }

std::string race_length_text(int64_t duration_steps, int laps) {
    if (duration_steps > 0) {
        const int minutes = int(std::lround(double(duration_steps) * kDt / 60.0));
        return laps > 0 ? format("%d minutes + %d laps", minutes, laps) : format("%d minutes", minutes);
    }
    return format("%d", laps);
}

HudPanel hud_panel(const Race& race, int slot) {
    HudPanel p;
    if (slot < 0 || slot >= kRiderSlots) return p;
    const RaceTiming& t = race.timing;
    const RiderTiming& me = t.riders[slot];
    p.number = race.slots[slot].number;
    const int at = standing_index(t, slot);
    const LapProgress progress = laps_completed(race.gates, me);
    p.lap_place = format("L%d P%d", progress.laps + 1, at + 1);
    double gap = 0;
    if (at >= 0 && t.standings_count > 1) {
        const int other = t.standings[at == 0 ? 1 : at - 1].slot;
        gap = gap_seconds(me, t.riders[other]);
    }
    p.gap = format("%+.1f ", gap);
    if (progress.laps > 0) {
        const Step last = lap_time_steps(t, race.gates, slot, progress.laps);
        if (last > 0) p.last = "Last - " + clock_text(last, false) + " ";
    }
    const int best = best_lap(t, race.gates, slot);
    if (best > 0) {
        const Step bt = lap_time_steps(t, race.gates, slot, best);
        if (bt > 0) p.best = "Best - " + clock_text(bt, false);
    }
    // Riders close ahead: at most 3 s in front at my latest gate, passed it within 15 s.
    const Step mine = gate_time(me, me.gate_count - 1);
    if (mine >= 0)
        for (int i = 0; i < at; ++i) {
            const int s = t.standings[i].slot;
            const Step theirs = gate_time(t.riders[s], me.gate_count - 1);
            if (theirs < 0) continue;
            const double ahead = step_seconds(mine - theirs);
            if (ahead > 0 && ahead <= 3 && step_seconds(race.step - theirs) <= 15)
                p.close_ahead += format(" %.5s (%.1f) ", race.slots[s].name.c_str(), ahead);
        }
    return p;
}

std::vector<std::string> hud_results_lines(const Race& race) {
    std::vector<std::string> lines;
    const FinalResults res = race_results(race);
    if (res.rows.empty() || !res.rows[0].finished) return lines;
    const bool final = race.timing.results_built;
    lines.push_back(final ? "Final Results" : "Unofficial Results");
    lines.push_back("Pos.\tNo.\tLap\tGap\tBest Time\tBLap");
    Step prev = -1;
    int place = 0;
    for (const ResultRow& r : res.rows) {
        if (!r.finished) continue;
        ++place;
        const double gap = prev < 0 ? 0 : step_seconds(r.final_step - prev);
        prev = r.final_step;
        lines.push_back(format("%d\t%3s\tL%d\t%7.3f\t", place, r.number.c_str(), r.laps, gap) +
                        clock_text(r.best_time, true) + format("\t(%d)", r.best_lap));
    }
    if (final) {
        Step total = 0;
        for (const ResultRow& r : res.rows)
            if (r.finished) total = std::max(total, r.final_step - res.drop_step);
        lines.push_back("Total Race Time: " + clock_text(total, true));
        for (const ResultRow& r : res.rows) {
            if (r.penalty <= 0) continue;
            lines.push_back(format("\033[31m%3s penalized %.2f seconds for cutting track", r.number.c_str(),
                                   step_seconds(r.penalty)));
        }
    }
    return lines;
}

void suspension_graph_add(SuspensionGraph& g, float fork_pos, float fork_speed, bool fork_low, float shock_pos,
                          float shock_speed, bool shock_low) {
    if (g.write >= kSuspensionSamples) g = SuspensionGraph{};
    const int i = g.write++;
    g.fork_pos[i] = fork_pos;
    g.fork_speed[i] = fork_speed;
    g.fork_low[i] = fork_low;
    g.shock_pos[i] = shock_pos;
    g.shock_speed[i] = shock_speed;
    g.shock_low[i] = shock_low;
}

void hud_draw(UiCanvas& c, const HudInput& in, int width, int height) {
    const BitmapFont& font = *c.font;
    const float W = float(width), H = float(height);
    const float s = std::max(11.0f, H / 32.0f);  // text line height
    const float margin = s * 0.6f;
    float y = H - margin;  // the left column's next line top
    const Race* race = in.race;
    const bool viewing = race && in.viewed >= 0 && in.viewed < kRiderSlots && race->slots[in.viewed].bike;
    if (viewing) {
        HudPanel p = hud_panel(*race, in.viewed);
        std::string trial;
        if (in.time_trial) {
            // In time trial the laps are attempts, and the ghost rides the best one.
            p.last = in.trial_last > 0 ? "Last - " + clock_text(in.trial_last, false) + " " : "";
            p.best = in.trial_best > 0 ? "Best - " + clock_text(in.trial_best, false) : "";
            trial = in.trial_best > 0 ? "Ghost: your best lap" : "Time trial: no ghost yet";
        }
        const std::string lines[4] = {p.lap_place + "  " + p.gap, trial, p.last, p.best};
        float panel_w = ui_text_width(font, s * 1.6f, p.number.c_str()) + margin;
        for (const std::string& l : lines) panel_w = std::max(panel_w, ui_text_width(font, s, l.c_str()));
        int rows = 1;
        for (const std::string& l : lines) rows += !l.empty();
        ui_rect(c, margin * 0.5f, y - s * 1.6f - float(rows - 1) * s * 1.1f - margin * 0.5f, margin * 1.5f + panel_w,
                y + margin * 0.4f, 0, 0, 0, 0.45f);
        ui_text(c, margin, y, s * 1.6f, ("#" + p.number).c_str(), 1, 0.85f, 0.3f, 1);
        y -= s * 1.7f;
        for (const std::string& l : lines) {
            if (l.empty()) continue;
            ui_text(c, margin, y, s, l.c_str(), 1, 1, 1, 1);
            y -= s * 1.1f;
        }
        if (!p.close_ahead.empty()) {
            ui_rect(c, 0, y - s * 1.1f, margin * 2 + ui_text_width(font, s, p.close_ahead.c_str()), y + s * 0.05f, 0, 0,
                    0, 0.4f);
            ui_text(c, margin, y, s, p.close_ahead.c_str(), 1, 1, 0.6f, 1);
            y -= s * 1.1f;
        }
        y -= s * 0.4f;
    }
    // The overlays, one line each in their order, then the message lines.
    std::vector<std::string> lines;
    // Two frames a hair apart must not overflow the figure.
    if (in.draw_fps && in.frame_seconds > 0)
        lines.push_back(format("FPS - %d", int(std::min(1e6, 1.0 / in.frame_seconds))));
    if (in.draw_time && race) lines.push_back("Time - " + hud_time_text(std::max<Step>(0, race->step - race->start_step)) + " ");
    if (in.draw_ping && in.connected) lines.push_back(format("Ping - %dms (%dms offset)", in.ping_ms, in.offset_ms));
    if (in.draw_speed && viewing) lines.push_back("Speed - " + hud_speed_text(bike_frame_speed(race->slots[in.viewed].bike)));
    if (in.draw_render_stats) {
        const RenderCounts& n = in.counts;
        const RenderCounts& m = in.counts_max;
        lines.push_back(format("Ground polygons - %d max=%d", n.ground_polygons, m.ground_polygons));
        lines.push_back(format("Model polygons - %d max=%d", n.model_polygons, m.model_polygons));
        lines.push_back(format("Billboards - %d max=%d", n.billboards, m.billboards));
        lines.push_back(format("Decals - %d max=%d", n.decals, m.decals));
        lines.push_back(format("Texture Changes - %d max=%d", n.texture_changes, m.texture_changes));
        lines.push_back(format("Shader Changes - %d max=%d", n.shader_changes, m.shader_changes));
    }
    if (in.dabbing) lines.push_back("Dabbing!");
    for (const std::string& l : lines) {
        ui_text(c, margin, y, s, l.c_str(), 1, 1, 1, 1);
        y -= s * 1.1f;
    }
    for (const std::string& m : in.messages) {
        ui_text(c, margin, y, s, m.c_str(), 1, 1, 0.75f, 1);
        y -= s * 1.1f;
        if (y < s * 4) break;  // never over the bottom instruments
    }
    if (viewing) {
        const Bike* bike = race->slots[in.viewed].bike;
        const float radius = 0.117f * H;
        const float cx = W - radius - margin, cy = radius + margin;
        const double lean = hud_lean_angle(*race, in.viewed);
        tachometer(c, cx, cy, radius, bike_engine_rpm(bike), bike_gear(bike) + 1, in.lean_indicator ? &lean : nullptr);
        if (race->objects.map_texture) {
            // Top right: the timing panel holds the top left.
            const float size = float(std::clamp(in.map_scale, 0.125, 8.0)) * 0.46680503f * H / 2;
            track_map(c, *race, in.viewed, W - margin, H - margin, std::min(size, std::min(W, H) * 0.9f));
        }
        if (in.draw_graph && in.graph) {
            const float gw = std::min(W * 0.22f, H * 0.35f), gh = gw * 0.5f;
            const float gy = margin, gx = cx - radius - margin - gw;
            graph(c, *in.graph, false, gx, gy, gw, gh, s * 0.7f);
            graph(c, *in.graph, true, gx - margin - gw, gy, gw, gh, s * 0.7f);
        }
        const std::vector<std::string> board = hud_results_lines(*race);
        if (!board.empty()) {
            const float bs = s;
            const float bw = std::min(W * 0.9f, bs * 26), bx = (W - bw) / 2;
            float by = H * 0.8f;
            const float tab_stops[6] = {0, 3, 6, 9, 14, 20};
            ui_rect(c, bx - bs * 0.5f, by - bs * 1.2f * float(board.size()) - bs * 0.3f, bx + bw + bs * 0.5f, by + bs * 0.3f,
                    0, 0, 0, 0.55f);
            for (size_t i = 0; i < board.size(); ++i) {
                const std::string& line = board[i];
                const bool is_row = i >= 2 && line.find('\t') != std::string::npos;
                if (is_row && i % 2 == 0) ui_rect(c, bx, by - bs * 1.15f, bx + bw, by, 1, 1, 1, 0.1f);
                const float grey = i == 0 ? 1.0f : 0.9f;
                // Columns at fixed stops rather than the font's tabs.
                size_t start = 0;
                for (int col = 0; col < 6; ++col) {
                    const size_t end = line.find('\t', start);
                    const std::string cell = line.substr(start, end == std::string::npos ? end : end - start);
                    ui_text(c, bx + tab_stops[col] * bs, by, bs, cell.c_str(), grey, grey, grey, 1);
                    if (end == std::string::npos) break;
                    start = end + 1;
                }
                by -= bs * 1.2f;
            }
        }
    }
    if (in.paused) {
        const float ps = s * 2.2f;
        ui_text(c, (W - ui_text_width(font, ps, "Paused")) / 2, H * 0.62f, ps, "Paused", 1, 1, 1, 1);
    }
    if (in.title_screen) {
        const float bs = H / 32.0f;
        ui_rect(c, 0, 0, W, bs * 1.6f, 0, 0, 0, 0.5f);
        ui_text(c, (W - ui_text_width(font, bs, in.build)) / 2, bs * 1.3f, bs, in.build, 0.75f, 0.75f, 0.75f, 1);
        const float ts = H / 10.0f;
        ui_text(c, (W - ui_text_width(font, ts, "Dravek")) / 2, H * 0.72f, ts, "Dravek", 1, 0.8f, 0.3f, 1);
        if (!in.status.empty())
            ui_text(c, (W - ui_text_width(font, s, in.status.c_str())) / 2, H * 0.45f, s, in.status.c_str(), 1, 1, 1, 1);
        if (!in.hint.empty())
            ui_text(c, (W - ui_text_width(font, s, in.hint.c_str())) / 2, H * 0.36f, s, in.hint.c_str(), 1, 0.9f, 0.6f,
                    1);
    }
}
