// Message box faces in the bitmap font.
#include "platform/window/box_face.hpp"

#include <algorithm>

#include "platform/window/font.hpp"

namespace zrk::platform {

namespace {

// Lays out a message box as one pixel image: the text is wrapped, the image is sized from the
// widest line and the line count, then icon, text and button are painted over the background.
// Rectangles exclude their right and bottom edges, and this fill clips them to the image.
void fill(Image& image, const Rect& r, std::uint32_t rgb) {
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, image.height); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, image.width); ++x)
            image.pixels[static_cast<std::size_t>(y) * image.width + x] = rgb;
}

// A black-rimmed yellow disc with an exclamation mark.
void draw_icon(Image& image, int left, int top) {
    const int r = box_icon_size / 2;
    for (int y = 0; y < box_icon_size; ++y) {
        for (int x = 0; x < box_icon_size; ++x) {
            // Doubled coordinates put the centre between pixels: dx runs over the odd numbers from
            // -31 to 31.
            const int dx = 2 * x + 1 - box_icon_size, dy = 2 * y + 1 - box_icon_size;
            const int d = dx * dx + dy * dy;  // four times the squared distance
            if (d > 4 * r * r) continue;
            const bool rim = d > 4 * (r - 2) * (r - 2);
            // Nothing is clipped here, so the image must already have room for the whole icon.
            image.pixels[static_cast<std::size_t>(top + y) * image.width + left + x] =
                rim ? box_text_colour : box_icon_colour;
        }
    }
    const int mid = left + r;
    fill(image, {mid - 2, top + 7, mid + 2, top + 20}, box_text_colour);
    fill(image, {mid - 2, top + 23, mid + 2, top + 27}, box_text_colour);
}

// Raised: a black frame, light above and to the left, shadow below and right.
void draw_button(Image& image, const Rect& b) {
    fill(image, b, box_text_colour);
    // Each fill covers all but a thin edge of the one before, so the order matters.
    fill(image, {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, box_button_shadow);
    fill(image, {b.left + 1, b.top + 1, b.right - 2, b.bottom - 2}, box_background);
    fill(image, {b.left + 2, b.top + 2, b.right - 2, b.bottom - 2}, box_button_face);
    draw_text_line(image, "OK", b, b, 0x0001 /* DT_CENTER */ | 0x0004 /* DT_VCENTER */, box_text_colour);
}

}  // namespace

std::vector<std::string> wrap_box_text(const std::string& text, int columns) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With <=, empty text still gives one empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string rest = text.substr(start, end - start);
        while (static_cast<int>(rest.size()) > columns) {
            // A space just past a full line counts: "hello world" at 5 columns cuts at 5. Columns
            // must be at least 1, or a cut could remove nothing and the loop would not end.
            std::size_t cut = rest.rfind(' ', static_cast<std::size_t>(columns));
            if (cut == std::string::npos || cut == 0) cut = static_cast<std::size_t>(columns);
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, rest[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(rest);
        start = end + 1;
    }
    while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    return lines;
}

BoxFace draw_box_face(const std::string& text, bool icon) {
    const std::vector<std::string> lines = wrap_box_text(text, box_max_columns);
    int text_w = 160;
    for (const std::string& line : lines) text_w = std::max(text_w, text_width(line));
    const int text_h = static_cast<int>(lines.size()) * box_line_height;
    // With the icon, text starts at 12 + 32 + 12 = 56.
    const int text_left = icon ? box_margin + box_icon_size + box_margin : box_margin;
    const int body_h = std::max(text_h, icon ? box_icon_size : 0);

    BoxFace face;
    Image& image = face.image;
    image.width = text_left + text_w + box_margin;
    image.height = box_margin + body_h + box_margin + box_button_height + box_margin;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, box_background);
    if (icon) draw_icon(image, box_margin, box_margin);
    // Centres the text beside a taller icon: one line starts at 12 + (32 - 15) / 2 = 20.
    int y = box_margin + (body_h - text_h) / 2;
    for (const std::string& line : lines) {
        const Rect row{text_left, y, text_left + text_w, y + box_line_height};
        draw_text_line(image, line, row, row, 0, box_text_colour);
        y += box_line_height;
    }
    const int button_top = box_margin + body_h + box_margin;
    const int button_left = (image.width - box_button_width) / 2;
    // The same rectangle is drawn and returned, so the click area matches the visible button.
    face.button = {button_left, button_top, button_left + box_button_width, button_top + box_button_height};
    draw_button(image, face.button);
    return face;
}

}  // namespace zrk::platform
