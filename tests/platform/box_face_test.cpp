// Message box faces: the text wrapped as the box shows it, and a face drawn
// only in the bitmap font's pure colours (no smoothed edges), with the icon
// and the OK button where a click finds them.
#include <gtest/gtest.h>

#include <set>

#include "platform/window/box_face.hpp"

namespace zrk::platform {
namespace {

struct WrapCase {
    const char* name;
    const char* text;
    int columns;
    std::vector<std::string> lines;
};

class Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Wrap, BreaksAtNewlinesThenBetweenWords) {
    EXPECT_EQ(wrap_box_text(GetParam().text, GetParam().columns), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Wrap,
    ::testing::Values(WrapCase{"Short", "Please insert the disk.", 60, {"Please insert the disk."}},
                      WrapCase{"Words", "one two three four", 9, {"one two", "three", "four"}},
                      WrapCase{"Newlines", "a\nb\n\nc\n", 60, {"a", "b", "", "c"}},
                      WrapCase{"LongWordIsCut", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
                      WrapCase{"Empty", "", 60, {""}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(BoxFace, UsesOnlyThePaletteOfTheEra) {
    for (bool icon : {false, true}) {
        const BoxFace face = draw_box_face("Installer executable file path is incorrect.", icon);
        ASSERT_EQ(face.image.pixels.size(), static_cast<std::size_t>(face.image.width) * face.image.height);
        std::set<std::uint32_t> colours(face.image.pixels.begin(), face.image.pixels.end());
        std::set<std::uint32_t> allowed{box_background, box_text_colour, box_button_face, box_button_shadow};
        if (icon) allowed.insert(box_icon_colour);
        for (std::uint32_t c : colours) EXPECT_TRUE(allowed.count(c)) << std::hex << c;
        EXPECT_EQ(colours.count(box_icon_colour), icon ? 1u : 0u);
        // The button lies inside the face, at the bottom, centred, with its
        // black frame and its face colour.
        const Rect& b = face.button;
        EXPECT_EQ(b.bottom, face.image.height - box_margin);
        EXPECT_EQ(b.left + b.right, face.image.width);
        auto at = [&](int x, int y) { return face.image.pixels[static_cast<std::size_t>(y) * face.image.width + x]; };
        EXPECT_EQ(at(b.left, b.top), box_text_colour);
        EXPECT_EQ(at(b.left + 4, b.top + 4), box_button_face);
        // "OK" in black somewhere on the button's face.
        bool label = false;
        for (int y = b.top + 2; y < b.bottom - 2; ++y)
            for (int x = b.left + 2; x < b.right - 2; ++x) label = label || at(x, y) == box_text_colour;
        EXPECT_TRUE(label);
    }
}

TEST(BoxFace, GrowsWithItsLines) {
    const BoxFace one = draw_box_face("one line", false);
    const BoxFace three = draw_box_face("one\ntwo\nthree", false);
    EXPECT_EQ(three.image.height - one.image.height, 2 * box_line_height);
}

}  // namespace
}  // namespace zrk::platform
