// The face of a message box, drawn as the main window draws its text: the
// bitmap font on a white ground, the exclamation icon, and a plain bevelled
// OK button of the kind the program's own era had. The box is one image, so
// every machine shows the same pixels and tests can read them.
#pragma once

#include <string>
#include <vector>

#include "platform/ui.hpp"

namespace zrk::platform {

constexpr int box_margin = 12;
constexpr int box_icon_size = 32;
constexpr int box_line_height = 15;
constexpr int box_max_columns = 60;
constexpr int box_button_width = 64;
constexpr int box_button_height = 22;

constexpr std::uint32_t box_background = 0xFFFFFF;
constexpr std::uint32_t box_text_colour = 0x000000;
constexpr std::uint32_t box_button_face = 0xC0C0C0;
constexpr std::uint32_t box_button_shadow = 0x808080;
constexpr std::uint32_t box_icon_colour = 0xFFFF00;

struct BoxFace {
    Image image;
    Rect button;  // where a click means OK
};

// The lines of a box's text: its own line breaks, then words wrapped at
// `columns` characters (a word longer than that is cut).
std::vector<std::string> wrap_box_text(const std::string& text, int columns);

BoxFace draw_box_face(const std::string& text, bool icon);

}  // namespace zrk::platform
