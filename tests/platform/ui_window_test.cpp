// The window backend without a display: text and pictures in the client
// image (alignment, clipping, colours, the paint's clip), and the choice of
// backend by ZRK_UI and DISPLAY.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/dos/console_ui.hpp"
#include "platform/window/font.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/window/window_ui.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform {
namespace {

// The edges around the pixels of one colour, right and bottom exclusive. The start values lie
// beyond any real edge, so the first pixel found sets all four. With none found they stay as they
// are and count is 0, which is why some tests check count before the edges.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int count = 0;
};

// Scans the whole image row by row. A single match at x 5, y 7 gives left 5, top 7, right 6,
// bottom 8.
Box pixels_of(const Image& image, std::uint32_t colour) {
    Box b;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixels[y * image.width + x] == colour) {
                ++b.count;
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b;
}

// Set by the fixture for the window procedure, which has no other way to reach the test's objects.
Ui* painting_ui = nullptr;
Image* painting_picture = nullptr;

// Each paint lays the whole picture down again, so text drawn earlier disappears wherever the
// paint's clip lets the picture through. Other messages, WM_CREATE among them, are just answered
// with 0.
std::intptr_t picture_procedure(WindowHandle w, MessageId m, std::uintptr_t, std::intptr_t) {
    if (m == WM_PAINT) {
        painting_ui->begin_paint(w);
        painting_ui->draw_image(w, *painting_picture, 0, 0);
        painting_ui->end_paint(w);
    }
    return 0;
}

struct Offscreen : ::testing::Test {
    ManualClock clock;
    ScopedClock scoped{clock};
    std::unique_ptr<WindowUi> u = make_offscreen_window_ui(800, 600);
    // As large as the client area of a 400 by 224 window, so it covers all of it. No test draws in
    // its colour, so a pixel with this value is untouched or repainted background.
    Image picture{400, 200, std::vector<std::uint32_t>(400 * 200, 0x336699)};
    WindowHandle w = 0;
    // The globals come first because creating and updating the window call the procedure. The
    // update at the end paints at once, so each test starts with the picture already in the client
    // image.
    void SetUp() override {
        painting_ui = u.get();
        painting_picture = &picture;
        ASSERT_TRUE(u->register_class(WindowClass{"Pictured", picture_procedure}));
        w = u->create_window("Pictured", "T", 0, 0, 400, 224);
        ASSERT_NE(w, 0u);
        u->show_window(w, SW_SHOWNORMAL);
        u->update_window(w);
    }
    // Only for a living window: client_image gives null for a destroyed one.
    const Image& image() { return *u->client_image(w); }
};

TEST_F(Offscreen, TheMetricsAreThoseOfTheScreenGiven) {
    EXPECT_EQ(u->system_metric(SM_CXSCREEN), 800);
    EXPECT_EQ(u->system_metric(SM_CYSCREEN), 600);
    EXPECT_EQ(u->system_metric(SM_CXBORDER) + 399, 400);
    EXPECT_FALSE(u->has_display());
}

TEST_F(Offscreen, TextIsAlignedByTheFlagsInItsColour) {
    // Colours come as 0x00BBGGRR: 0x0000FF is red.
    u->draw_text(w, "AB", Rect{100, 50, 200, 100}, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0x0000FF);
    // The image keeps its pixels as 0x00RRGGBB, so the red passed as 0x0000FF is looked for as
    // 0xFF0000.
    const Box red = pixels_of(image(), 0xFF0000);
    ASSERT_GT(red.count, 10);
    // Half of the spare room lies on each side of the text: two glyph cells in a width of 100, one
    // in a height of 50. The 1 added at the bottom allows for rounding.
    EXPECT_GE(red.left, 100 + (100 - 2 * glyph_width) / 2);
    EXPECT_LE(red.right, 100 + (100 + 2 * glyph_width) / 2);
    EXPECT_GE(red.top, 50 + (50 - glyph_height) / 2);
    EXPECT_LE(red.bottom, 50 + (50 + glyph_height) / 2 + 1);

    // Without flags the text starts at the rectangle's top left corner. Green is the same number
    // in both colour orders.
    u->draw_text(w, "AB", Rect{10, 10, 200, 100}, 0, 0x00FF00);
    const Box green = pixels_of(image(), 0x00FF00);
    EXPECT_GE(green.left, 10);
    EXPECT_LT(green.left, 10 + glyph_width);
    EXPECT_GE(green.top, 10);
    EXPECT_LT(green.top, 10 + glyph_height);
    // Transparent: the picture stays between the strokes.
    EXPECT_EQ(image().pixels[10 * 400 + 10], 0x336699u);
}

TEST_F(Offscreen, TextIsCutAtItsRectangle) {
    // Far wider than the 240 pixels it gets, so the centred text begins left of the rectangle and
    // has to be cut on both sides.
    const std::string wide(100, 'W');
    u->draw_text(w, wide, Rect{0, 175, 240, 200}, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 0);
    const Box black = pixels_of(image(), 0);
    EXPECT_GE(black.left, 0);
    EXPECT_LE(black.right, 240);
    EXPECT_GE(black.top, 175);
    EXPECT_LE(black.bottom, 200);
    EXPECT_GT(black.right - black.left, 200) << "the middle of the text fills the width";
}

TEST_F(Offscreen, ARepaintOfPartOfTheWindowTouchesOnlyThatPart) {
    u->draw_text(w, "top", Rect{0, 0, 400, 20}, DT_CENTER, 0);
    u->draw_text(w, "bottom", Rect{0, 175, 240, 200}, DT_CENTER, 0);
    // Runs the procedure with the clip set to this rectangle. The bottom text is painted over,
    // while the top text survives only because the clip keeps the full-size picture away from it.
    u->redraw_window(w, Rect{0, 175, 240, 200});
    const Box black = pixels_of(image(), 0);
    ASSERT_GT(black.count, 0);
    EXPECT_LE(black.bottom, 20) << "only the top text is left";
    EXPECT_EQ(image().pixels[190 * 400 + 120], 0x336699u);
}

TEST_F(Offscreen, PicturesAreCutAtTheClientArea) {
    Image small{3, 2, {1, 2, 3, 4, 5, 6}};
    // Only two columns and one row fit here, so pixels 1 and 2 arrive and the rest is cut. At -2,
    // -1 below it is the other way round: only the last pixel, column 2 of row 1, lands inside, at
    // 0, 0.
    u->draw_image(w, small, 398, 199);
    EXPECT_EQ(image().pixels[199 * 400 + 398], 1u);
    EXPECT_EQ(image().pixels[199 * 400 + 399], 2u);
    u->draw_image(w, small, -2, -1);
    EXPECT_EQ(image().pixels[0], 6u);
    Image broken{10, 10, {1, 2}};  // fewer pixels than it claims: ignored
    u->draw_image(w, broken, 0, 0);
    EXPECT_EQ(image().pixels[0], 6u);
}

TEST_F(Offscreen, BoxesWithoutADisplayAreTakenAsOk) {
    zrk::test::DriveTree tree;
    tree.drive('A', "removable").drive('C');
    tree.build();
    EXPECT_EQ(u->message_box(w, "text", "Zarnok Installer", MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(u->disk_prompt(w, "insert", "Zarnok Installer", 0, 2),
              DiskPromptAnswer::nobody_answers)
        << "a drive that is no changer, and nobody to answer";
}

TEST_F(Offscreen, ADestroyedWindowHasNoImage) {
    u->destroy_window(w);
    // Asked directly, since image() would dereference the null.
    EXPECT_EQ(u->client_image(w), nullptr);
    u->draw_text(w, "x", Rect{0, 0, 10, 10}, 0, 0);  // harmless
}

// --- choosing the backend ---

class Environment {
public:
    // Sets a variable for the length of a scope, or removes it when value is null. The old value
    // is copied first because setenv may invalidate the pointer getenv returned.
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Kept as a pointer and used again in the destructor, so the name must outlive the object; the
    // tests pass literals.
    const char* name_;
    // Empty when the variable was not set, which is different from set to an empty string: the
    // destructor then removes it again.
    std::optional<std::string> old_;
};

TEST(MakeUi, ZrkUiChoosesTheBackend) {
    {
        Environment ui("ZRK_UI", "console");
        Environment display("DISPLAY", ":59999");
        std::string error;
        auto made = make_ui(error);
        ASSERT_TRUE(made);
        EXPECT_NE(dynamic_cast<ConsoleUi*>(made.get()), nullptr);
    }
    {
        // A window asked for by name does not fall back to the console: a display that cannot be
        // opened is an error.
        Environment ui("ZRK_UI", "window");
        Environment display("DISPLAY", ":59999");
        std::string error;
        EXPECT_FALSE(make_ui(error));
        EXPECT_EQ(error, "cannot open the display ':59999'");
    }
    {
        Environment ui("ZRK_UI", "fancy");
        std::string error;
        EXPECT_FALSE(make_ui(error));
        EXPECT_EQ(error, "ZRK_UI must be console or window, not 'fancy'");
    }
}

TEST(MakeUi, WithoutADisplayTheDefaultIsTheConsole) {
    Environment ui("ZRK_UI", nullptr);
    // DISPLAY not set, empty, and naming a display that does not open all lead to the console when
    // ZRK_UI is not set. The cast gives the list one element type.
    for (const char* value : {static_cast<const char*>(nullptr), "", ":59999"}) {
        Environment display("DISPLAY", value);
        std::string error;
        auto made = make_ui(error);
        ASSERT_TRUE(made);
        EXPECT_NE(dynamic_cast<ConsoleUi*>(made.get()), nullptr);
    }
}

}  // namespace
}  // namespace zrk::platform
