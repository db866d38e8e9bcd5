// The display's modes through SDL2: the desktop mode and every mode of the first
// display, for the video mode list the player chooses from.
#include <SDL2/SDL.h>

#include <vector>

#include "platform/backend.h"

namespace {

DisplayMode from_sdl(const SDL_DisplayMode& m) {
    return DisplayMode{m.w, m.h, int(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
}

}  // namespace

int sdl_display_modes(Platform*, DisplayMode* out, int max) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        plat_log("SDL video init failed: %s\n", SDL_GetError());
        return 0;
    }
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
        plat_log("Can't read the display mode: %s\n", SDL_GetError());
        return 0;
    }
    std::vector<DisplayMode> found;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count && int(found.size()) < kMaxDisplayModes; ++i) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0) found.push_back(from_sdl(m));
    }
    return plat_build_mode_list(from_sdl(desktop), found.data(), int(found.size()), out, max);
}
