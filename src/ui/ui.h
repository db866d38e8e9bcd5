// The user interface: bitmap fonts and text, the heads-up display over the race, the
// menus as tables of items, and the chat/console line. Drawing is plain GL 1.x in
// window pixels (y up) and leaves the GL state as it found it. The menu and line
// models are plain data with input functions, so they run headless in tests; the
// application fills them and decides what their actions mean.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Race;
struct Resources;

// ---- Font images ------------------------------------------------------------------------

// A font picture with its marker pixels: the top-left pixel's colour marks, along the
// top row of each band, where every glyph box ends, and down the left column where
// every band starts (and where the last one ends).
struct FontImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom
};
// The stock glyphs of `charset` laid out in a marked image, each art pixel blown up to
// scale_x by scale_y image pixels. A character without art gets an empty box.
FontImage font_image_make(const char* charset, int scale_x, int scale_y);
// "!" to "~" in code order, and the digits of the numbers fonts.
const char* font_ascii_charset();
inline constexpr char kDigitCharset[] = "0123456789";

// ---- Fonts ------------------------------------------------------------------------------

struct GlyphBox {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};
inline constexpr float kUndefinedAdvance = 0.6666667f;

// A size of a font made ready to draw: every glyph filtered once, as GL filters the
// font's mipmapped texture at that line height, into a picture drawn texel for pixel
// at whole-pixel pen positions. The software rasteriser then copies texels instead of
// filtering them, its dearest work per pixel.
struct SizedGlyph {
    int16_t x = 0, y = 0, w = 0, h = 0;  // in the picture, rows top down; w 0: no ink
    int16_t left = 0, down = 0;          // from the pen's pixel, and down from the line's top
};
struct GlyphSize {
    float size = 0;  // line height in pixels
    unsigned texture = 0;
    int width = 0, height = 0;
    SizedGlyph glyph[256];
    uint64_t used = 0;  // the frame it was last drawn in
};
// Text outside these heights is filtered as it is drawn: a larger size would take a
// large picture for a few glyphs, and on a smaller one the half pixel a pen may move
// to a whole one is a visible part of a stroke.
inline constexpr float kSizedGlyphsMin = 14, kSizedGlyphsMax = 128;
inline constexpr int kGlyphSizesKept = 16;     // the least recently drawn size goes first

struct BitmapFont {
    unsigned texture = 0;  // GL texture; 0: text drawn with the font is skipped
    bool usable = false;   // glyph boxes were read (also without GL, for measuring)
    GlyphBox box[256];
    float advance[256];    // glyph width when the line is 1 unit high
    // The part of each box that is not fully transparent, as fractions of the box
    // (x0, y0 from the box's left and top, x1, y1): drawing only that spares the
    // rasteriser the empty margins.
    GlyphBox ink[256];
    // With a texture: the picture as built (RGBA rows top down), the sizes made from it
    // and the frame count that ages them.
    std::vector<uint8_t> pixels;
    int pixels_width = 0, pixels_height = 0;
    std::vector<GlyphSize> sizes;
    uint64_t frame = 0;
};

// Reads the glyph boxes of `charset` from the marker pixels and makes the markers
// transparent. False, with the reason, when the markers do not give every character a
// box inside the image (a missing marker, or one too many that starts a box outside).
bool font_build_pixels(BitmapFont& f, uint8_t* rgba, int width, int height, const char* charset,
                       std::string* why);
// Loads "@font.png" (or another name), builds it and, with `gl`, makes its texture.
// A picture that cannot be read or whose markers are wrong is reported in `why` and
// replaced by the built-in one, so the interface stays readable. False only when
// even that failed.
bool font_load(BitmapFont& f, Resources& res, const char* name, const char* charset, bool gl, std::string* why);
void font_free(BitmapFont& f);
// The glyphs of a built font at line height `size` pixels, filtered from its picture
// (`width` x `height`, RGBA rows top down) as GL filters the mipmapped texture, packed
// into a picture of out.width x out.height that is returned (RGBA rows top down).
std::vector<uint8_t> font_size_pixels(const BitmapFont& f, const uint8_t* rgba, int width, int height, float size,
                                      GlyphSize& out);

// ---- Text -------------------------------------------------------------------------------

enum TextFlags : int {
    text_palette_mask = 7,
    text_bold = 8,
    text_caller_colour = 0x10,
    text_background_codes = 0x20,  // only the 40..47 codes choose colours
    text_skip_escapes = 0x40,
};

struct TextQuad {
    float x0, y0, x1, y1;  // the line is 1 unit high, y grows upwards, lines go down
    GlyphBox box;
    float rgba[4];
    uint8_t code;  // the character
};
using QuadSink = void (*)(void* user, const TextQuad& q);
// The walk of the text: escapes, tabs, new lines, glyphs. Each glyph quad goes to
// `sink` (null: measure only). Returns the x reached on the last line.
float text_walk(const BitmapFont& f, const float rgba[4], const char* text, int flags, QuadSink sink, void* user);
float text_width(const BitmapFont& f, const char* text);

// Drawing in the current model-view space, one unit per line: glyph quads batched
// 256 to a draw call.
void text_draw(const BitmapFont& f, float r, float g, float b, float a, const char* text, int flags);
void text_draw_left(const BitmapFont& f, float r, float g, float b, float a, const char* text);
void text_draw_centered(const BitmapFont& f, float left, float right, float r, float g, float b, float a,
                        const char* text);
void text_draw_centered_shadow(const BitmapFont& f, float left, float right, float r, float g, float b, float a,
                               const char* text);
void text_draw_right_shadow(const BitmapFont& f, float r, float g, float b, float a, const char* text);

// ---- 2D drawing in window pixels ----------------------------------------------------------

// A frame's interface drawing, collected into vertex lists and drawn a layer at a time:
// opaque shapes, translucent shapes, then text over them with a call per texture (so within a
// layer a translucent shape lies over every opaque one, whatever the order of calls). Shapes take
// no texture, so the software rasteriser fills them at its fastest.
struct UiBatch {
    std::vector<float> xy, uv;
    std::vector<uint8_t> rgba;
    std::vector<uint32_t> index;
};
// What a frame's interface asked of GL, for the benchmark: the software rasteriser's
// time goes with the pixels covered, a textured one dearest.
struct UiCounts {
    int draws = 0, triangles = 0;
    double opaque_pixels = 0, blended_pixels = 0, textured_pixels = 0;
};
// A picture drawn at one size, filtered once at that size as GL filters the texture
// and then drawn texel for pixel.
struct UiImageCopy {
    unsigned source = 0, texture = 0;
    uint64_t version = 0;
    int width = 0, height = 0;
};
inline constexpr int kImageCopiesKept = 4;

struct UiTextBatch {
    unsigned texture = 0;
    UiBatch batch;
};
struct UiCanvas {
    BitmapFont* font = nullptr;
    int width = 0, height = 0;
    UiBatch solid, shade;
    std::vector<UiTextBatch> text;  // one per texture, drawn in the order first used
    bool open = false;  // between ui_begin and ui_end: the GL state is saved
    UiCounts counts;    // since ui_begin
    // Until the layer is drawn: a rectangle the next layer fills opaquely, so what lies
    // wholly inside it is left out (x0, y0, x1, y1; x1 <= x0 none).
    float hidden[4] = {0, 0, 0, 0};
    std::vector<UiImageCopy> images;  // kept from frame to frame, the oldest replaced
};
// Starts a frame of width x height pixels (0,0 bottom left) with the font.
void ui_begin(UiCanvas& c, BitmapFont& font, int width, int height);
// Draws what was collected so far: what comes after is drawn over it.
void ui_layer(UiCanvas& c);
// The next layer will fill this rectangle opaquely: shapes and glyphs of this layer
// wholly inside it are not drawn, and rectangles lose their part inside it.
void ui_hide(UiCanvas& c, float x0, float y0, float x1, float y1);
// Draws the rest and restores the GL state ui_begin saved.
void ui_end(UiCanvas& c);
void ui_rect(UiCanvas& c, float x0, float y0, float x1, float y1, float r, float g, float b, float a);
void ui_frame(UiCanvas& c, float x0, float y0, float x1, float y1, float thickness, float r, float g, float b,
              float a);
void ui_triangle(UiCanvas& c, const float xy[6], float r, float g, float b, float a);
// A polyline of n points, `thickness` pixels wide, one colour per point (RGBA bytes).
void ui_polyline(UiCanvas& c, const float* xy, const uint8_t* rgba, int n, float thickness);
// A text of line height `size` pixels with its top-left corner at (x, top). The stock
// glyphs carry their own dark rim; `shadow` adds the offset shadow copy too.
// A picture (a GL texture) over what was drawn so far. With a `version` (not 0) that
// changes whenever the texture's content may have, the picture is filtered once at
// its drawn size and copied texel for pixel from then on, at a whole-pixel corner.
void ui_image(UiCanvas& c, unsigned texture, float x0, float y0, float x1, float y1, float alpha,
              uint64_t version = 0);
void ui_text(UiCanvas& c, float x, float top, float size, const char* text, float r, float g, float b, float a,
             bool shadow = false);
float ui_text_width(const BitmapFont& f, float size, const char* text);

// ---- The chat/console line ------------------------------------------------------------------

inline constexpr int kLineEditMax = 1023;  // characters kept on the line
inline constexpr int kLineHistory = 32;    // lines remembered
struct LineEdit {
    std::string text;
    int cursor = 0;
    std::vector<std::string> history;  // oldest first
    int browsing = -1;                 // index into history while going through it, else -1
    std::string draft;                 // the line being typed before browsing began
};
enum class LineKey { none, left, right, home, end, backspace, del, up, down, enter, character };
// Edits the line. On enter the line is returned in `done` (true), remembered and cleared.
bool line_edit_key(LineEdit& e, LineKey key, char ch, std::string* done);

// ---- Menus ------------------------------------------------------------------------------

enum class ItemKind {
    action,   // runs the application's action (action, arg)
    number,   // a double with range and step
    choice,   // an index into names
    text,     // characters up to a capacity, typed in
    binding,  // shows value_text; activating runs the action (rebind)
    info,     // a line of text that cannot be chosen
};

struct MenuItem {
    std::string label;
    ItemKind kind = ItemKind::action;
    int action = 0, arg = 0;  // what activating (and, for settings, changing) reports
    double* number = nullptr;
    double min = 0, max = 0, step = 1, def = 0;
    int* choice = nullptr;
    std::vector<std::string> names;
    char* text = nullptr;
    int capacity = 0;
    std::string value_text;  // binding: the bound name; info: right-hand column
    bool enabled = true;
};

struct MenuPage {
    int id = 0;
    std::string title;
    std::string footer;  // a hint line under the items
    std::vector<MenuItem> items;
    int selected = 0;
    int top = 0;              // first item shown when the list is longer than the screen
    bool editing = false;     // a text item takes the typed characters
    int edit_cursor = 0;
};

enum class MenuKey { up, down, left, right, activate, back, page_up, page_down, home, end, backspace, character };
struct MenuResult {
    int action = 0;  // 0: nothing for the application
    int arg = 0;
    int item = -1;       // the item it concerns
    bool changed = false;  // a setting's value changed
    bool close = false;    // "back" with nothing to undo: leave the menu
};

// A value shown as the menu shows it ("%g", the choice name, the text).
std::string menu_value_text(const MenuItem& it);
// Keeps every number in its range and on its step and every choice in its list; true
// when something was out of range and was put back.
bool menu_clamp_values(MenuPage& page);
MenuResult menu_key(MenuPage& page, MenuKey key, char ch = 0);
// Where items lie on a window of width x height: the item under the pointer, -1 none.
int menu_item_at(const MenuPage& page, int width, int height, int x, int y);
// A pointer move highlights; a click activates (a number or choice steps up on its
// right half and down on its left).
MenuResult menu_pointer(MenuPage& page, int width, int height, int x, int y, bool click);
// How many items fit on a window of this height.
int menu_visible_items(int height);
void menu_draw(UiCanvas& c, const MenuPage& page, int width, int height);
// The opaque panel menu_draw fills (x0, y0, x1, y1 in window pixels, y up).
void menu_panel(const MenuPage& page, int width, int height, float out[4]);

// Pages of a long list: page p shows entries p*20 .. p*20+19.
inline constexpr int kListPage = 20;
int list_page_count(int entries);

// ---- Heads-up display ---------------------------------------------------------------------

inline constexpr int kSuspensionSamples = 1024;
struct SuspensionGraph {
    float fork_pos[kSuspensionSamples] = {}, fork_speed[kSuspensionSamples] = {};
    float shock_pos[kSuspensionSamples] = {}, shock_speed[kSuspensionSamples] = {};
    uint8_t fork_low[kSuspensionSamples] = {}, shock_low[kSuspensionSamples] = {};
    int write = 0;
};
// One sample; the ring is cleared when it is full.
void suspension_graph_add(SuspensionGraph& g, float fork_pos, float fork_speed, bool fork_low, float shock_pos,
                          float shock_speed, bool shock_low);

struct RenderCounts {
    int ground_polygons = 0, model_polygons = 0, billboards = 0, decals = 0, texture_changes = 0,
        shader_changes = 0;
};

// What the HUD reads each frame besides the race.
struct HudInput {
    const Race* race = nullptr;
    int viewed = -1;                // rider slot, -1 none
    bool time_trial = false;
    int64_t trial_last = 0, trial_best = 0;  // time trial: the last and best attempts, steps
    bool draw_fps = false, draw_time = false, draw_ping = false, draw_speed = false;
    bool draw_render_stats = false, draw_graph = false, lean_indicator = false;
    double map_scale = 1;
    double frame_seconds = 0;  // the last frame's duration
    bool connected = false;
    int ping_ms = 0, offset_ms = 0;
    bool dabbing = false;
    RenderCounts counts, counts_max;
    const SuspensionGraph* graph = nullptr;
    std::vector<std::string> messages;  // oldest first
    bool paused = false;
    bool title_screen = false;          // no track: the build line
    const char* build = "";
    std::string status;                 // a line over the title screen (loading)
    std::string hint;                   // and one under it (how to go on)
};

// The timing panel's texts, as the HUD shows them (without drawing).
struct HudPanel {
    std::string number;
    std::string lap_place;   // "L%d P%d"
    std::string gap;         // "%+.1f "
    std::string last, best;  // empty when none
    std::string close_ahead;
};
HudPanel hud_panel(const Race& race, int slot);
// The race time "%d:%02d.%d" of a number of steps, and the speed "%.2f" in mph.
std::string hud_time_text(int64_t steps);
std::string hud_speed_text(double feet_per_second);
// The lean indicator's angle (radians): the ground's normal under the bike, seen from
// the bike, against the bike's up.
double hud_lean_angle(const Race& race, int slot);
// The tachometer needle's clockwise turn in degrees for an engine speed.
double hud_needle_degrees(double rpm);
// "%d minutes", "%d minutes + %d laps" or the lap count.
std::string race_length_text(int64_t duration_steps, int laps);
// The results board's lines as shown (title first), empty before anyone finished.
std::vector<std::string> hud_results_lines(const Race& race);

void hud_draw(UiCanvas& c, const HudInput& in, int width, int height);
