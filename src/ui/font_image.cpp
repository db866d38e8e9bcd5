// The stock font's pictures: one hand-drawn 5-by-7 glyph per printable character, with
// descenders, blown up into a marked font image. The data generator ships its output
// as "font.png" and the numbers fonts; the game makes the same image in memory when the
// installed one cannot be read, so text never disappears. Depends on nothing but the
// standard library, so the generator can build this file on its own.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ui/ui.h"

namespace {

// Rows 0..6 stand on the baseline (row 6), rows 7 and 8 hang below it.
struct GlyphArt {
    // Rows left out of an entry are null pointers, and art_on reads them as blank.
    char c;
    const char* rows[9];
};

// Rows shorter than a glyph's widest row are blank past their end, because art_on stops at each
// row's own length.
constexpr GlyphArt kArt[] = {
    {'!', {"#", "#", "#", "#", "#", " ", "#"}},
    {'"', {"# #", "# #"}},
    {'#', {" # # ", " # # ", "#####", " # # ", "#####", " # # ", " # # "}},
    {'$', {"  #  ", " ####", "# #  ", " ### ", "  # #", "#### ", "  #  "}},
    {'%', {"##   ", "##  #", "   # ", "  #  ", " #   ", "#  ##", "   ##"}},
    {'&', {" #   ", "# #  ", "# #  ", " #   ", "# # #", "#  # ", " ## #"}},
    {'\'', {"#", "#"}},
    {'(', {"  #", " # ", "#  ", "#  ", "#  ", " # ", "  #"}},
    {')', {"#  ", " # ", "  #", "  #", "  #", " # ", "#  "}},
    {'*', {"     ", "  #  ", "# # #", " ### ", "# # #", "  #  "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  "}},
    {',', {"  ", "  ", "  ", "  ", "  ", " #", " #", "# "}},
    {'-', {"    ", "    ", "    ", "####"}},
    {'.', {"  ", "  ", "  ", "  ", "  ", "##", "##"}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {':', {"  ", "##", "##", "  ", "  ", "##", "##"}},
    {';', {"  ", "##", "##", "  ", "  ", "##", " #", "# "}},
    {'<', {"   #", "  # ", " #  ", "#   ", " #  ", "  # ", "   #"}},
    {'=', {"     ", "     ", "#####", "     ", "#####"}},
    {'>', {"#   ", " #  ", "  # ", "   #", "  # ", " #  ", "#   "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'@', {" ### ", "#   #", "# ###", "# # #", "# ###", "#    ", " ####"}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {"###", " # ", " # ", " # ", " # ", " # ", "###"}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "# # #", " # # "}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'[', {"###", "#  ", "#  ", "#  ", "#  ", "#  ", "###"}},
    {'\\', {"#    ", "#    ", " #   ", "  #  ", "   # ", "    #", "    #"}},
    {']', {"###", "  #", "  #", "  #", "  #", "  #", "###"}},
    {'^', {"  #  ", " # # ", "#   #"}},
    {'_', {"     ", "     ", "     ", "     ", "     ", "     ", "     ", "#####"}},
    {'`', {"# ", " #"}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
    {'b', {"#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#### "}},
    {'c', {"     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "}},
    {'d', {"    #", "    #", " ## #", "#  ##", "#   #", "#   #", " ####"}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
    {'f', {"  ##", " #  ", " #  ", "### ", " #  ", " #  ", " #  "}},
    {'g', {"     ", "     ", " ####", "#   #", "#   #", "#   #", " ####", "    #", " ### "}},
    {'h', {"#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'i', {"#", " ", "#", "#", "#", "#", "#"}},
    {'j', {"  #", "   ", "  #", "  #", "  #", "  #", "  #", "# #", " # "}},
    {'k', {"#   ", "#   ", "#  #", "# # ", "##  ", "# # ", "#  #"}},
    {'l', {"# ", "# ", "# ", "# ", "# ", "# ", " #"}},
    {'m', {"     ", "     ", "## # ", "# # #", "# # #", "#   #", "#   #"}},
    {'n', {"     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "}},
    {'p', {"     ", "     ", "#### ", "#   #", "#   #", "#   #", "#### ", "#    ", "#    "}},
    {'q', {"     ", "     ", " ####", "#   #", "#   #", "#   #", " ####", "    #", "    #"}},
    {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "}},
    {'s', {"     ", "     ", " ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {" #  ", " #  ", "####", " #  ", " #  ", " #  ", "  ##"}},
    {'u', {"     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"}},
    {'v', {"     ", "     ", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'w', {"     ", "     ", "#   #", "#   #", "# # #", "# # #", " # # "}},
    {'x', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'y', {"     ", "     ", "#   #", "#   #", "#   #", "#   #", " ####", "    #", " ### "}},
    {'z', {"     ", "     ", "#####", "   # ", "  #  ", " #   ", "#####"}},
    {'{', {"  #", " # ", " # ", "#  ", " # ", " # ", "  #"}},
    {'|', {"#", "#", "#", "#", "#", "#", "#", "#"}},
    {'}', {"#  ", " # ", " # ", "  #", " # ", " # ", "#  "}},
    {'~', {"     ", "     ", " #   ", "# # #", "   # "}},
};

// A linear search that returns null for characters without art, such as space. font_image_make
// gives those an empty box three art columns wide.
const GlyphArt* art_of(char c) {
    for (const GlyphArt& a : kArt)
        if (a.c == c) return &a;
    return nullptr;
}

// The width is the longest row's length, at least 1.
int art_width(const GlyphArt* a) {
    int w = 1;
    for (const char* row : a->rows)
        if (row) w = std::max(w, int(std::strlen(row)));
    return w;
}

// Rows that are out of range or missing, and columns past a row's end, all read as unlit. This
// lets the rim search probe around a glyph without bounds checks.
bool art_on(const GlyphArt* a, int col, int row) {
    if (!a || row < 0 || row >= 9 || !a->rows[row]) return false;
    return col >= 0 && col < int(std::strlen(a->rows[row])) && a->rows[row][col] == '#';
}

constexpr int kCellRows = 11;  // one blank row above, the nine art rows, one below
// The marker colour. It is placed at the left end of each band's marker row and just right of each
// box in that row.
constexpr uint8_t kMarker[4] = {255, 0, 255, 255};

}  // namespace

// Every character from '!' to '~' in ASCII order, with no space.
const char* font_ascii_charset() {
    static constexpr char kChars[] = 
        "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    return kChars;
}

// Boxes are laid out left to right in bands of a fixed 512-pixel width, and a new band starts when
// a box would reach the right edge. The image height is the next power of two that holds all
// bands.
FontImage font_image_make(const char* charset, int scale_x, int scale_y) {
    FontImage img;
    scale_x = std::max(1, scale_x);
    scale_y = std::max(1, scale_y);
    // A scale of 1 or 2 gives a pad of 1, and a scale of 4 gives a pad of 2.
    const int pad_x = std::max(1, scale_x / 2);  // half an art column each side
    const int cell_h = kCellRows * scale_y;
    const int band = cell_h + 1;  // the marker row, then the cell
    const int n = int(std::strlen(charset));
    // Lay the boxes out first: each takes its width and one marker column.
    std::vector<int> box_w(static_cast<size_t>(n)), box_x(static_cast<size_t>(n)), box_band(static_cast<size_t>(n));
    int width = 512, x = 0, bands = 1;
    for (int i = 0; i < n; ++i) {
        const GlyphArt* a = art_of(charset[i]);
        // For example, art 5 columns wide at scale_x 2 with a pad of 1 makes a box of 5*2+2 = 12
        // pixels.
        box_w[size_t(i)] = (a ? art_width(a) : 3) * scale_x + 2 * pad_x;
        // The marker column plus the box must end before x = 512; otherwise the box moves to a new
        // band at x = 0.
        if (x + 1 + box_w[size_t(i)] >= width) {
            x = 0;
            ++bands;
        }
        // The box starts one past x, leaving column x for the marker that comes before it.
        box_x[size_t(i)] = x + 1;
        box_band[size_t(i)] = bands - 1;
        x += 1 + box_w[size_t(i)];
    }
    int height = 1;
    while (height < bands * band + 1) height *= 2;
    img.width = width;
    img.height = height;
    img.rgba.assign(size_t(width) * size_t(height) * 4, 0);
    auto put = [&](int px, int py, const uint8_t c[4]) {
        std::memcpy(&img.rgba[(size_t(py) * size_t(width) + size_t(px)) * 4], c, 4);
    };
    // One marker at the left of each band's marker row, plus one more below the last band.
    for (int b = 0; b <= bands; ++b) put(0, b * band, kMarker);
    // The outline is drawn first, the glyph over it: a dark rim keeps text legible on
    // any ground, sky or menu colour.
    const double rim = std::max(1.0, 0.5 * std::min(scale_x, scale_y));
    for (int i = 0; i < n; ++i) {
        const GlyphArt* a = art_of(charset[i]);
        const int bx = box_x[size_t(i)], by = box_band[size_t(i)] * band + 1, bw = box_w[size_t(i)];
        // This marker lands in the band's marker row just right of the box, in the column that
        // comes before the next box.
        put(bx + bw, by - 1, kMarker);
        if (!a) continue;
        for (int py = 0; py < cell_h; ++py)
            for (int px = 0; px < bw; ++px) {
                // Pixels in the left pad map to column -1. Pixels in the right pad map past the
                // art's width. Both read as unlit.
                const int col = (px - pad_x) >= 0 ? (px - pad_x) / scale_x : -1;
                // The -1 skips the blank top row of the cell, so art row 0 starts scale_y pixels
                // down.
                const int row = py / scale_y - 1;
                if (art_on(a, col, row)) {
                    const uint8_t white[4] = {255, 255, 255, 255};
                    put(bx + px, by + py, white);
                    continue;
                }
                // Distance to the nearest lit art pixel, in image pixels.
                double best = 1e9;
                // Only lit art pixels within two art cells are tested. That covers the whole rim,
                // because the rim is never wider than two art cells.
                for (int r = row - 2; r <= row + 2; ++r)
                    for (int c = col - 2; c <= col + 2; ++c) {
                        if (!art_on(a, c, r)) continue;
                        // (x0, y0) is the art pixel's top-left corner in box pixels. dx and dy are
                        // zero when the pixel centre falls inside that pixel's span, so best is
                        // the distance from the centre to the nearest lit rectangle.
                        const double x0 = pad_x + c * scale_x, y0 = (r + 1) * scale_y;
                        const double dx = std::max({x0 - (px + 0.5), 0.0, (px + 0.5) - (x0 + scale_x)});
                        const double dy = std::max({y0 - (py + 0.5), 0.0, (py + 0.5) - (y0 + scale_y)});
                        best = std::min(best, std::sqrt(dx * dx + dy * dy));
                    }
                // At scale 4, with a rim of 2, a centre 0.5 away from lit art gets alpha 200 and
                // one 1.5 away gets 120. One 2.5 away stays transparent.
                if (best <= rim) {
                    const uint8_t dark[4] = {0, 0, 0, uint8_t(best <= rim - 1 ? 200 : 120)};
                    put(bx + px, by + py, dark);
                }
            }
    }
    return img;
}
