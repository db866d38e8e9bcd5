/*
 * Sets the GL's starting state and clear colour for title screens, logs the driver's identity
 * strings, and reads the back buffer back as tightly packed RGB bytes.
 */
#include <GL/gl.h>

#include "platform/platform.h"
#include "render/render.h"

namespace {
constexpr float kTitleColour[4] = {0.196078f, 0.6f, 0.8f, 0.0f};
}

void render_init_state(bool fugly) {
    // Clears with whatever clear colour is current; the title colour applies from the next clear.
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(kTitleColour[0], kTitleColour[1], kTitleColour[2], kTitleColour[3]);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Byte alignment keeps rows unpadded: a 5-pixel RGB row is 15 bytes, not 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (fugly) glShadeModel(GL_FLAT);
}

void render_clear(int width, int height) {
    glViewport(0, 0, width, height);
    glClearColor(kTitleColour[0], kTitleColour[1], kTitleColour[2], kTitleColour[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void render_log_gl_info() {
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        return s ? reinterpret_cast<const char*>(s) : "(none)";
    };
    plat_log("GL_VENDOR: %s\n", text(GL_VENDOR));
    plat_log("GL_RENDERER: %s\n", text(GL_RENDERER));
    plat_log("GL_VERSION: %s\n", text(GL_VERSION));
    plat_log("GL_EXTENSIONS: %s\n", text(GL_EXTENSIONS));
}

void render_read_rgb(int width, int height, unsigned char* out) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    // out must hold width * height * 3 bytes.
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, out);
}

void render_finish() { glFinish(); }
