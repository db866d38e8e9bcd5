// Rendering: GL state and the frame's drawing. Called only when a GL context exists.
#pragma once

// The initial GL state of the run: clear colour, back-face culling, byte-aligned rows,
// flat shading with the lowest quality.
void render_init_state(bool fugly);
// Clears the frame to the title colour over the whole window.
void render_clear(int width, int height);
// Logs the GL implementation's vendor, renderer, version and extensions.
void render_log_gl_info();
