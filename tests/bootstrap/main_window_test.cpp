// The entry and the main window, run whole on the offscreen window backend
// with the manual clock: where the window goes, when the bootstrap starts,
// what the two text lines leave in the client image, and the exit code
// (main_window_console_test.cpp: the same run on the console).
#include <gtest/gtest.h>

#include "bootstrap/main_window.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/splash_bmp.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/window/window_ui.hpp"
#include "support/drive_tree.hpp"

namespace zrk::boot {
namespace {

using namespace zrk::platform;

constexpr unsigned flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;

// A 400 x 200 picture whose every pixel tells its place: red = x / 2,
// green = y, blue = 0x80.
test::Bmp place_picture() {
    test::Bmp bmp;
    bmp.width = 400;
    bmp.height = 200;
    bmp.bits = 24;
    // A row takes 400 * 3 = 1200 bytes, a multiple of four, so the rows need no padding.
    bmp.pixels.resize(400 * 3 * 200);
    for (int row = 0; row < 200; ++row) {
        const int y = 199 - row;  // bottom-up
        for (int x = 0; x < 400; ++x) {
            std::uint8_t* p = &bmp.pixels[(row * 400 + x) * 3];
            // The bytes of a pixel are stored blue, green, red. Halving x keeps the red within a
            // byte, as 399 becomes 199, so two neighbours such as x = 0 and x = 1 share one
            // colour.
            p[0] = 0x80;
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x / 2);
        }
    }
    return bmp;
}

// The colour place_picture gives a pixel, in the image's form with red in the high byte: (10, 20)
// gives 0x051480. Blue is 0x80 everywhere, so the picture holds no black pixel and black_in finds
// only what was drawn over it.
std::uint32_t place_colour(int x, int y) {
    return (static_cast<std::uint32_t>(x / 2) << 16) | (static_cast<std::uint32_t>(y) << 8) | 0x80;
}

// A half-open box: right and bottom lie one past the last pixel. The start values are inverted, so
// the first pixel found replaces all four sides.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    // A found pixel sets right to x + 1, which is at least 1 inside an image, so a negative right
    // means that nothing was found.
    bool empty() const { return right < 0; }
};

// Where the image holds black pixels inside `area`.
Box black_in(const Image& image, const Rect& area) {
    // The area is not clipped, so it must lie within the image. Only an exact 0 counts as black,
    // which is why the tests look for text drawn in colour 0.
    Box b;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (image.pixels[y * image.width + x] == 0) {
                // A single black pixel at (5, 7) gives left 5, top 7, right 6 and bottom 8.
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x + 1);
                b.bottom = std::max(b.bottom, y + 1);
            }
    return b;
}

// The order of the members matters: each scope is declared after the object it refers to, so it is
// built later and destroyed earlier.
struct MainWindow : ::testing::Test {
    zrk::test::DriveTree tree;
    ManualClock clock{100000};
    ScopedClock scoped_clock{clock};
    std::unique_ptr<WindowUi> window_ui = make_offscreen_window_ui(640, 480);
    std::unique_ptr<ScopedUi> scoped_ui = std::make_unique<ScopedUi>(*window_ui);

    void SetUp() override {
        tree.drive('A', "cdrom").drive('C');
        tree.build();
    }
    // Tests call this before run_boot_program, so the picture is already on the drive when the run
    // starts.
    void with_picture() { tree.write_file("A:\\usrldus.bmp", place_picture().bytes()); }
    void use_screen(int width, int height) {
        // The old scope has to end while its backend still exists. Assigning window_ui first would
        // destroy the backend under a live scope.
        scoped_ui.reset();
        window_ui = make_offscreen_window_ui(width, height);
        scoped_ui = std::make_unique<ScopedUi>(*window_ui);
    }
    // The pointer is not checked, so call this only while the main window exists: from the
    // bootstrap body or from a clock callback during the run.
    const Image& image() { return *window_ui->client_image(process_values().main_window); }
};

TEST_F(MainWindow, TheWindowIsCentredFromTheSystemMetrics) {
    struct Case {
        int screen_width, screen_height, left, top;
    };
    // The left edge is (640 - 400) / 2 = 120 and (1024 - 400) / 2 = 312. The top edge fits a
    // height of 300, not the frame's 224: (480 - 300) / 2 = 90 and (768 - 300) / 2 = 234.
    for (const Case c : {Case{640, 480, 120, 90}, Case{1024, 768, 312, 234}}) {
        SCOPED_TRACE(c.screen_width);
        use_screen(c.screen_width, c.screen_height);
        // These are filled inside the body and checked after it, because the window is destroyed
        // by the time the run returns.
        Rect frame, client;
        std::string title;
        bool visible = false;
        run_boot_program({"A:\\BOOT.EXE"}, [&](int, const std::vector<std::string>&) {
            const WindowHandle w = process_values().main_window;
            frame = window_ui->window_rect(w);
            client = window_ui->client_rect(w);
            title = window_ui->window_title(w);
            visible = window_ui->is_visible(w);
            return Status::ok;
        });
        EXPECT_EQ(frame.left, c.left);
        EXPECT_EQ(frame.top, c.top);
        EXPECT_EQ(frame.right - frame.left, 400);
        // The frame is 24 pixels taller than the client area of 200 and no wider than it.
        EXPECT_EQ(frame.bottom - frame.top, 224);
        EXPECT_EQ(client.right, 400);
        EXPECT_EQ(client.bottom, 200);
        EXPECT_EQ(title, "Zarnok Installer");
        EXPECT_TRUE(visible);
    }
}

TEST_F(MainWindow, TheBootstrapStartsFiveSecondsAfterTheFirstPaintAndOnlyOnce) {
    with_picture();
    // Times are taken relative to the start. The callbacks are set before the run, which fires
    // them as it moves the clock on.
    const std::uint64_t start = clock.now_ms();
    // While the splash is on show, something is drawn over it and the window
    // is then uncovered: it repaints, and the bootstrap does not start.
    clock.at(start + 1000, [&] {
        ui().draw_text(process_values().main_window, "scribble", Rect{0, 0, 400, 200}, flags, 0);
    });
    bool scribbled = false, repainted = false;
    clock.at(start + 1500, [&] {
        // The scribble has to be seen before the window is hidden; otherwise finding no black
        // later would prove nothing about a repaint.
        scribbled = !black_in(image(), Rect{0, 0, 400, 200}).empty();
        ui().show_window(process_values().main_window, SW_HIDE);
        ui().show_window(process_values().main_window, SW_SHOWNORMAL);
    });
    // Looked at 500 ms after the window is shown again, which leaves the queue time to deliver the
    // paint.
    clock.at(start + 2000, [&] { repainted = black_in(image(), Rect{0, 0, 400, 200}).empty(); });

    int runs = 0;
    std::uint64_t started_at = 0;
    std::vector<std::string> seen_arguments;
    const std::vector<std::string> arguments = {"A:\\BOOT.EXE", "/S", "two words"};
    const int code = run_boot_program(arguments, [&](int count, const std::vector<std::string>& v) {
        ++runs;
        started_at = clock.now_ms();
        seen_arguments = v;
        // The count includes the program's own path, so two arguments make three.
        EXPECT_EQ(count, 3);
        EXPECT_EQ(image().pixels[0], place_colour(0, 0)) << "the picture is on show";
        // Paints during the bootstrap (a redraw, a pause that lets the
        // queue deliver one) only paint.
        ui().redraw_window(process_values().main_window, Rect{0, 0, 400, 200});
        ui().show_window(process_values().main_window, SW_HIDE);
        ui().show_window(process_values().main_window, SW_SHOWNORMAL);
        // The pause moves the clock from start + 5000 to start + 5500, the end time checked below.
        // A second start of the bootstrap would show in runs.
        pump_messages_for(500);
        return Status::ok;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(started_at, start + 5000);
    EXPECT_EQ(seen_arguments, arguments);
    EXPECT_TRUE(scribbled);
    EXPECT_TRUE(repainted);
    // The handle stays in the process values after the run, so it can still be asked about.
    EXPECT_FALSE(window_ui->is_window(process_values().main_window)) << "destroyed at the end";
    EXPECT_EQ(clock.now_ms(), start + 5500);
}

TEST_F(MainWindow, TheExitCodeIsZeroWhateverTheBootstrapReturns) {
    for (const Status s : {Status::ok, Status::failed, Status::stopped, Status::not_found}) {
        // Each pass gets a new backend, so the quit code read below belongs to this run alone.
        use_screen(640, 480);
        bool ran = false;
        EXPECT_EQ(run_boot_program({"A:\\BOOT.EXE"},
                                   [&](int, const std::vector<std::string>&) {
                                       ran = true;
                                       return s;
                                   }),
                  0);
        EXPECT_TRUE(ran);
        EXPECT_EQ(window_ui->quit_code(), 0);
    }
    use_screen(640, 480);
    // An empty bootstrap function is accepted too, and the run still ends with 0.
    EXPECT_EQ(run_boot_program({"A:\\BOOT.EXE"}, nullptr), 0);
}

TEST_F(MainWindow, WithoutTheClassNothingRunsAndTheCodeIsStillZero) {
    // Taking the class name first makes the run's own registration fail, which ends it before a
    // window or a wait.
    ASSERT_TRUE(window_ui->register_class(WindowClass{"BootClass", MAINWNDPROC}));
    bool ran = false;
    EXPECT_EQ(run_boot_program({"A:\\BOOT.EXE"},
                               [&](int, const std::vector<std::string>&) {
                                   ran = true;
                                   return Status::ok;
                               }),
              0);
    EXPECT_FALSE(ran);
    // No advance of the clock means that the five-second wait was not entered either.
    EXPECT_EQ(clock.advances(), 0u);
}

TEST_F(MainWindow, TheExitMessageIsRegisteredAndTheModulePathKept) {
    MessageId exit = 0;
    std::string module;
    run_boot_program({"A:\\BOOT.EXE"}, [&](int, const std::vector<std::string>&) {
        exit = process_values().exit_message;
        module = process_values().module_path;
        return Status::ok;
    });
    // Registering the same name again gives the same number, so the test can ask for it after the
    // run.
    EXPECT_EQ(exit, window_ui->register_window_message("WM_ZARNOK_EXIT_INSTALL"));
    EXPECT_GE(exit, first_registered_message);
    EXPECT_EQ(module, tree.machine().module_file_name());
}

TEST_F(MainWindow, AShorterStatusTextLeavesNoTraceOfALongerOne) {
    with_picture();
    Box long_text, short_text;
    std::vector<std::uint32_t> after;
    run_boot_program({"A:\\BOOT.EXE"}, [&](int, const std::vector<std::string>&) {
        const Rect status = process_values().status_rectangle;
        format_message("Decompress SOME_LONG_NAME.EXE");
        draw_status_line(flags, process_values().text_colour);
        // Measured at once, since the next draw_status_line wipes this text.
        long_text = black_in(image(), status);
        format_message("Copy A.EXE");
        draw_status_line(flags, process_values().text_colour);
        short_text = black_in(image(), status);
        // A copy of the pixels, because the client image goes with the window when the run ends.
        after = image().pixels;
        return Status::ok;
    });
    ASSERT_FALSE(long_text.empty());
    ASSERT_FALSE(short_text.empty());
    // Centred text reaches further left the longer it is: 29 glyphs of 7 pixels start near (240 -
    // 203) / 2 = 18, and 10 glyphs near 85.
    EXPECT_LT(long_text.left, short_text.left);
    // Centred, one line: 10 glyphs of 7 pixels in (0,175)-(240,200).
    EXPECT_GE(short_text.left, (240 - 70) / 2);
    EXPECT_LE(short_text.right, (240 + 70) / 2 + 1);
    EXPECT_GE(short_text.top, 175 + (25 - 13) / 2);
    EXPECT_LE(short_text.bottom, 175 + (25 - 13) / 2 + 13);
    // Every pixel outside the short text's box is the picture's again.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            // Inside the box a pixel may be text or picture, as the letters are drawn without a
            // filled background.
            const bool in_text = x >= short_text.left && x < short_text.right &&
                                 y >= short_text.top && y < short_text.bottom;
            const std::uint32_t p = after[y * 400 + x];
            if (in_text)
                ASSERT_TRUE(p == 0 || p == place_colour(x, y)) << x << "," << y;
            else
                ASSERT_EQ(p, place_colour(x, y)) << x << "," << y;
        }
}

TEST_F(MainWindow, TheStagingLineSurvivesStatusLinesButNotAFullRepaint) {
    with_picture();
    Box staged, after_status, after_repaint;
    run_boot_program({"A:\\BOOT.EXE"}, [&](int, const std::vector<std::string>&) {
        format_staging_text("Staging Directory: %s", "C:\\TEMP");
        draw_staging_line(flags, 0);
        staged = black_in(image(), staging_rectangle);
        format_message("Copy TAVIK.EXE");
        draw_status_line(flags, 0);
        after_status = black_in(image(), staging_rectangle);
        ui().redraw_window(process_values().main_window, Rect{0, 0, 400, 200});
        // This looks at the whole client area, so it shows that the status line is gone as well as
        // the staging line.
        after_repaint = black_in(image(), Rect{0, 0, 400, 200});
        return Status::ok;
    });
    ASSERT_FALSE(staged.empty());
    // The 26 glyphs need 182 of the 260 pixels between 135 and 395, so the text fits uncut.
    EXPECT_GE(staged.left, 135);
    EXPECT_LE(staged.right, 395);
    EXPECT_LE(staged.bottom, 20);
    EXPECT_EQ(after_status.left, staged.left);
    EXPECT_EQ(after_status.right, staged.right);
    EXPECT_TRUE(after_repaint.empty()) << "a repaint shows the picture alone";
}

TEST_F(MainWindow, WithoutAPictureTheTextLinesStillShow) {
    Box status;
    std::uint32_t corner = 1;
    run_boot_program({"A:\\BOOT.EXE"}, [&](int, const std::vector<std::string>&) {
        corner = image().pixels[0];
        format_message("Copy TAVIK.EXE");
        draw_status_line(flags, 0);
        status = black_in(image(), process_values().status_rectangle);
        return Status::ok;
    });
    EXPECT_EQ(corner, window_background);
    // Black pixels stand for text only as long as window_background is not black itself.
    EXPECT_FALSE(status.empty());
}

}  // namespace
}  // namespace zrk::boot
