// What the GL offers: the strings, the version and the extensions that switch features on.
#include <cstdio>
#include <cstring>

#include "render/gl_state.h"

// Whether name is a whole space-separated token in extensions: in a list holding only
// GL_ARB_multitexture_foo, GL_ARB_multitexture is found as text but fails the ends check, and the
// search moves on one character. A null list or a null or empty name gives false.
bool gl_extension_present(const char* extensions, const char* name) {
    if (!extensions || !name || !name[0]) return false;
    const size_t n = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[n] == '\0' || at[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

void gl_parse_version(const char* version, int* major, int* minor) {
    *major = *minor = 0;
    // Both numbers must read: "2.1 Mesa" gives 2 and 1, while "2", garbage, a null string or a
    // negative part give 0 and 0.
    if (!version || std::sscanf(version, "%d.%d", major, minor) != 2 || *major < 0 || *minor < 0) *major = *minor = 0;
}

void gl_caps_from_strings(GlCaps& caps, const char* vendor, const char* renderer, const char* version,
                          const char* extensions) {
    // Starting from defaults, a null extension list leaves every feature flag false; null strings
    // are stored as "NULL" and long ones are cut to fit the buffer.
    caps = GlCaps{};
    std::snprintf(caps.vendor, sizeof caps.vendor, "%s", vendor ? vendor : "NULL");
    std::snprintf(caps.renderer, sizeof caps.renderer, "%s", renderer ? renderer : "NULL");
    std::snprintf(caps.version, sizeof caps.version, "%s", version ? version : "NULL");
    gl_parse_version(version, &caps.gl_major, &caps.gl_minor);
    caps.has_generate_mipmap = gl_extension_present(extensions, "GL_SGIS_generate_mipmap");
    caps.has_fbo = gl_extension_present(extensions, "GL_EXT_framebuffer_object");
    caps.has_multitexture = gl_extension_present(extensions, "GL_ARB_multitexture");
    caps.has_fragment_shader = gl_extension_present(extensions, "GL_ARB_fragment_shader");
    caps.has_vertex_shader = gl_extension_present(extensions, "GL_ARB_vertex_shader");
}
