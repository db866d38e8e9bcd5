// The world of the current view mode: what the camera sees of the track and its riders.
#include "core/app.h"
#include "render/render.h"

void draw_world(App& app, int width, int height) {
    (void)app;
    render_clear(width, height);
}
