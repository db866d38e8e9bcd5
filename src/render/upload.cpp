// Textures into the GL: the texture cache's pyramids uploaded level by level. A texture
// larger than the GL allows loses its top levels until it fits (with a log line); one
// that cannot fit at all is refused, and whatever wanted it draws untextured.
#include <algorithm>

#include "platform/platform.h"
#include "render/gl_state.h"

namespace {

// Channel counts 1 to 4 map to formats; any other count is taken as RGBA.
GLenum format_of(int channels) {
    switch (channels) {
    case 1: return GL_LUMINANCE;
    case 2: return GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    default: return GL_RGBA;
    }
}

// The GL's limit, lowered by a positive option and never below 1: a GL limit of 2048 and an option
// of 512 give 512.
int max_size(const RenderState& rs) {
    int m = rs.caps.max_texture_size;
    if (rs.options.max_texture_size > 0) m = std::min(m, rs.options.max_texture_size);
    return std::max(m, 1);
}

// The cache's upload callback: returns the new texture name, or 0 with bytes left at 0 when the
// input is refused.
unsigned create(void* user, const uint8_t* pyramid, int w, int h, int channels, int levels, int flags,
                size_t* bytes) {
    RenderState& rs = *static_cast<RenderState*>(user);
    if (bytes) *bytes = 0;
    if (!pyramid || w <= 0 || h <= 0 || channels < 1 || channels > 4 || levels < 1) return 0;
    // Skip top levels until the texture fits.
    int skip = 0;
    const int limit = max_size(rs);
    while (skip < levels && ((w >> skip) > limit || (h >> skip) > limit)) ++skip;
    if (skip >= levels) {
        plat_log("Texture of %dx%d is too large for the GL (at most %d) and has no level that fits\n", w, h, limit);
        return 0;
    }
    if (skip) plat_log("Texture of %dx%d is too large for the GL (at most %d): drawn at %dx%d\n", w, h, limit,
                       std::max(w >> skip, 1), std::max(h >> skip, 1));
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    const GLenum f = format_of(channels);
    const bool mips = !(flags & kTexNoMips) && levels > 1;
    size_t total = 0;
    for (int l = 0; l < levels; ++l) {
        const int lw = std::max(w >> l, 1), lh = std::max(h >> l, 1);
        if (l >= skip) {
            // The GL level is shifted down by skip, but the offset into the pyramid uses the full
            // size and the original level.
            glTexImage2D(GL_TEXTURE_2D, l - skip, GLint(f), lw, lh, 0, f, GL_UNSIGNED_BYTE,
                         pyramid + image_level_offset(w, h, channels, l));
            // Counts only the levels actually uploaded.
            total += size_t(lw) * size_t(lh) * size_t(channels);
        }
        if (!mips) break;
    }
    // Caps sampling at the levels uploaded: 13 levels with skip 1 give a top level of 11.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mips ? levels - 1 - skip : 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & kTexRepeatH) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & kTexRepeatV) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    if (bytes) *bytes = total;
    return t;
}

// Overwrites level 0 only, from the pyramid's first image; the smaller levels keep their old
// texels, and w, h must fit within level 0.
void replace(void* user, unsigned texture, const uint8_t* pyramid, int w, int h, int channels) {
    (void)user;
    if (!texture || !pyramid) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format_of(channels), GL_UNSIGNED_BYTE, pyramid);
}

void destroy(void* user, unsigned texture) {
    (void)user;
    GLuint t = texture;
    // Name 0 is never a texture, so it is ignored.
    if (t) glDeleteTextures(1, &t);
}

}  // namespace

// The cache's callbacks reach this RenderState through user; render_free clears them while they
// still point here.
void texture_upload_install(RenderState& rs) {
    TextureUploader& u = rs.res->textures.uploader;
    u.user = &rs;
    u.create = create;
    u.replace = replace;
    u.destroy = destroy;
}

// Unlike create, nothing here checks the size against the GL's limit or the channel count.
unsigned texture_make(int w, int h, int channels, const uint8_t* pixels, bool mipmaps, bool repeat) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    const GLenum f = format_of(channels);
    // Generated on upload (GL 1.4), which needs no framebuffer extension.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, mipmaps ? GL_TRUE : GL_FALSE);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(f), w, h, 0, f, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    return t;
}
