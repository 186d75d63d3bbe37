// A bitmap font and the drawing of one line of text into an image: the
// window backend draws its text itself, so that what the screen shows and
// what tests read from the image are the same pixels on every machine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.hpp"

namespace zrk::platform {

constexpr int glyph_width = 7;
constexpr int glyph_height = 13;

int text_width(const std::string& text);

// DrawText of one line: aligned in `area` by the DT_ flags (left and top
// unless DT_CENTER, DT_RIGHT, DT_VCENTER, DT_BOTTOM), clipped to `area` and
// `clip`, only the glyphs' pixels set (a transparent background).
void draw_text_line(Image& image, const std::string& text, const Rect& area, const Rect& clip,
                    unsigned flags, std::uint32_t rgb);

}  // namespace zrk::platform
