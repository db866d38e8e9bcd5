// The whole load of the stock track: the terrain and every object file, in the
// loader's order, from the generated data folder.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "resources/resources.h"
#include "track/track.h"

namespace {
double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
}  // namespace

int main() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-track-load-home", 1);
    Resources res;
    TrackLoadOptions options;
    TrackObjects objects;
    Terrain terrain;
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        double t0 = now();
        if (!track_objects_load(objects, terrain, res, "rabbithill", options)) {
            std::fprintf(stderr, "no rabbithill track in %s\n", DRAVEK_DATA_DIR);
            return 1;
        }
        best = std::fmin(best, now() - t0);
    }
    std::printf("track_full_load_rabbithill: %.4f s\n", best);
    std::printf("track_objects_rabbithill: %zu billboards, %zu statues, %zu cameras\n", objects.billboards.size(),
                objects.statues.size(), objects.cameras.size());
    track_objects_free(objects);
    terrain_free(terrain);
    return 0;
}
