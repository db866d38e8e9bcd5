// What the application keeps for its interface: the fonts, the menu being shown with
// its list pages, the chat/console line, the HUD's switches and counters, and the
// key-frame camera the console manages.
#pragma once
#include <string>
#include <vector>

#include "ui/ui.h"

struct CameraKey {
    float pos[3] = {0, 0, 0};
    float rot[4] = {1, 0, 0, 0};  // quaternion w, x, y, z
    long long step = 0;
};

struct InterfaceState {
    BitmapFont font;
    UiCanvas canvas;          // the frame's interface drawing, kept to reuse its room
    bool font_tried = false;
    MenuPage page;            // the open menu's page (rebuilt when a menu opens)
    int page_menu = -1;       // the menu number it was built for
    int list_page = 0;        // page of 20 in the long lists
    int chooser = 0;          // which list the chooser menu shows
    int chooser_from = 0;     // the menu to go back to from the chooser
    int series = -1;          // the points series being looked at
    bool redraw = true;       // the open menu changed
    LineEdit console;
    double console_opened_at = -1;  // time of the key that opened it
    double last_chat = -1e9;  // race clock of the last chat line
    bool graph_on = false;
    SuspensionGraph graph;
    bool render_stats = false;
    RenderCounts counts, counts_max;
    bool force_reload = false;
    std::vector<CameraKey> camera_keys;
    bool keycam = false;
    double cam_yaw = 0, cam_pitch = 0;  // radians, from "camangle"
    bool cam_aimed = false;
    char password[64] = "";
    double last_frame_seconds = 0;
    double last_draw_time = -1;
    int cursor_seen[2] = {-1, -1};
    int pointer_menu = -1;  // the menu shown when the pointer was last read
    bool setup_dirty = false;   // the setup menus changed the setup: applied on leaving them
    bool calibrating = false;   // a rebind was started from the controls menu
    int replay_speed = 2;       // index of the replay menu's speeds (1x)
    double replay_seconds = 0;  // the replay menu's position
    long long replay_length = 0;  // steps of the demo being played (its last record)
    double graph_last[2] = {0, 0};  // the suspension travel at the last sample
};
