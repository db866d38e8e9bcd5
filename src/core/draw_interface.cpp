// What is drawn over the world: the heads-up display, the open menu and the console.
#include "core/app.h"

void draw_interface(App& app, int width, int height) {
    (void)app;
    (void)width;
    (void)height;
}
