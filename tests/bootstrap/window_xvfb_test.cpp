// The real window on a real X server: Xvfb is started, the program runs with
// the window backend, and screenshots of the screen show the splash picture
// at the window's place, the status text in its rectangle, a message box
// with its icon (answered by Return), and the window gone once it is hidden
// for the launch.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bootstrap/main_window.hpp"
#include "bootstrap/shell.hpp"
#include "platform/dos/manual_clock.hpp"
#include "platform/window/window_ui.hpp"
#include "support/drive_tree.hpp"

// Xlib last: it defines Status (and more) as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef Status

// Fontconfig keeps its caches until the process ends, by design; the leak
// checker of the sanitizer build is told so (the text of the boxes loads fonts).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zrk::boot {
namespace {

using namespace zrk::platform;

constexpr int screen_width = 640, screen_height = 480;

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// An X server of our own for the length of the test.
class Xvfb {
public:
    explicit Xvfb(const std::string& program) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(screen_width) + "x" +
                                       std::to_string(screen_height) + "x24";
            ::execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
                    screen.c_str(), "-wr", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // It writes its display number once it takes connections.
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        while (::poll(&p, 1, 20000) == 1) {
            char c;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The whole screen as 0x00RRGGBB pixels.
struct Screenshot {
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels.at(y * screen_width + x); }
};

// With xwd and ImageMagick, as a person would take it; else straight from
// the server.
bool take_screenshot(const std::string& display, const std::string& directory, Screenshot& out) {
    static const bool tools = !find_program("xwd").empty() && !find_program("convert").empty();
    if (tools) {
        const std::string raw = directory + "/screen.rgb";
        const std::string command = "xwd -root -silent -display " + display + " | convert xwd:- -depth 8 rgb:" + raw;
        if (std::system(command.c_str()) != 0) return false;
        std::ifstream in(raw, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() != static_cast<std::size_t>(screen_width) * screen_height * 3) return false;
        out.pixels.resize(static_cast<std::size_t>(screen_width) * screen_height);
        for (std::size_t i = 0; i < out.pixels.size(); ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 3 * i;
            out.pixels[i] = (p[0] << 16) | (p[1] << 8) | p[2];
        }
        return true;
    }
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, screen_width, screen_height, AllPlanes,
                              ZPixmap);
    if (image == nullptr) {
        XCloseDisplay(d);
        return false;
    }
    out.pixels.resize(static_cast<std::size_t>(screen_width) * screen_height);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            out.pixels[y * screen_width + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    XCloseDisplay(d);
    return true;
}

// Presses Return in the top-most window, as a person answering a box would.
void press_return(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window top = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {  // bottom to top
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable)
                top = children[i];
        }
        if (children != nullptr) XFree(children);
    }
    if (top != 0) {
        for (int type : {KeyPress, KeyRelease}) {
            XEvent e{};
            e.xkey.type = type;
            e.xkey.display = d;
            e.xkey.window = top;
            e.xkey.root = root;
            e.xkey.same_screen = True;
            e.xkey.keycode = XKeysymToKeycode(d, XK_Return);
            XSendEvent(d, top, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
        }
    }
    XFlush(d);
    XCloseDisplay(d);
}

bool dark(std::uint32_t p) {
    return ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
}

// Takes screenshots until `good` holds of one (the server draws a moment
// after the program asked it to), at most a few seconds.
template <typename Check>
bool screenshot_until(WindowUi& window_ui, const std::string& display, const std::string& dir,
                      Screenshot& shot, Check good) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        window_ui.flush_display();
        if (take_screenshot(display, dir, shot) && good(shot)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(WindowOnXvfb, PictureStatusTextAndBoxShowUntilTheLaunchHidesTheWindow) {
    const std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    if (find_program("convert").empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";

    Xvfb server(xvfb);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("ZRK_UI", "window", 1);

    zrk::test::DriveTree tree;
    tree.drive('A', "cdrom").drive('C');
    tree.build();
    // The picture: a yellow top-left quarter over blue.
    const std::string picture = tree.host("A:\\") + "/usrldus.bmp";
    const std::string make = "convert -size 400x200 xc:'#2050A0' -fill '#E0C020' -draw 'rectangle 0,0 199,99' "
                             "-type TrueColor BMP3:" + picture;
    ASSERT_EQ(std::system(make.c_str()), 0);

    std::string error;
    std::unique_ptr<Ui> made = make_ui(error);
    ASSERT_TRUE(made) << error;
    auto* window_ui = dynamic_cast<WindowUi*>(made.get());
    ASSERT_NE(window_ui, nullptr) << "ZRK_UI=window gives the window backend";
    ASSERT_TRUE(window_ui->has_display());
    ScopedUi scoped(*window_ui);
    ManualClock clock;
    ScopedClock scoped_clock(clock);

    const int left = screen_width / 2 - 200, top = screen_height / 2 - 150;  // (120, 90)
    const std::string dir = tree.root();
    bool shown = false, text_seen = false, hidden = false;
    std::uint32_t yellow = 0, blue = 0;
    int dark_in_status = 0, dark_outside = 0;
    bool box_seen = false;
    int button_face = 0, answer = 0;
    std::uint64_t box_time = 0;

    const int code = run_boot_program({"A:\\BOOT.EXE"}, [&](int, const std::vector<std::string>&) {
        Screenshot shot;
        shown = screenshot_until(*window_ui, server.display(), dir, shot, [&](const Screenshot& s) {
            return s.at(left + 50, top + 50) == 0xE0C020 && s.at(left + 300, top + 150) == 0x2050A0;
        });
        yellow = shot.at(left + 50, top + 50);
        blue = shot.at(left + 300, top + 150);

        format_message("Copy TAVIK.EXE");
        draw_status_line(DT_CENTER | DT_VCENTER | DT_SINGLELINE, process_values().text_colour);
        text_seen = screenshot_until(*window_ui, server.display(), dir, shot, [&](const Screenshot& s) {
            dark_in_status = dark_outside = 0;
            for (int y = top; y < top + 200; ++y)
                for (int x = left; x < left + 400; ++x) {
                    const bool in_status = x < left + 240 && y >= top + 175;
                    if (dark(s.at(x, y))) ++(in_status ? dark_in_status : dark_outside);
                }
            return dark_in_status > 20;
        });

        // A message box: modal, with the exclamation icon, answered by Return
        // while the timers go on.
        ui().set_timer(9, 250);
        const std::uint64_t opened = clock.now_ms();
        clock.at(opened + 1000, [&] {
            Screenshot s;
            box_seen = screenshot_until(*window_ui, server.display(), dir, s, [&](const Screenshot& b) {
                // The face of the box's OK button.
                button_face = 0;
                for (int y = 0; y < screen_height; ++y)
                    for (int x = 0; x < screen_width; ++x)
                        if (b.at(x, y) == 0xC0C0C0) ++button_face;
                return button_face > 500;
            });
            press_return(server.display());
        });
        clock.at(opened + 60000, [&] { ui().post_quit_message(0); });  // should Return fail
        answer = show_message("Please insert the disk.", MB_ICONEXCLAMATION);
        box_time = clock.now_ms() - opened;
        ui().kill_timer(9);

        ui().show_window(process_values().main_window, SW_HIDE);  // as the launch does
        hidden = screenshot_until(*window_ui, server.display(), dir, shot, [&](const Screenshot& s) {
            return s.at(left + 50, top + 50) == 0xFFFFFF && s.at(left + 300, top + 150) == 0xFFFFFF;
        });
        return Status::ok;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shown) << std::hex << "yellow " << yellow << ", blue " << blue;
    EXPECT_TRUE(text_seen) << dark_in_status << " dark pixels in the status rectangle";
    EXPECT_EQ(dark_outside, 0) << "the text stays inside its rectangle";
    EXPECT_TRUE(box_seen) << button_face << " pixels of the OK button's face";
    EXPECT_EQ(answer, IDOK);
    EXPECT_GE(box_time, 1000u);
    EXPECT_LT(box_time, 60000u) << "Return closed the box";
    EXPECT_TRUE(hidden);
    ::unsetenv("ZRK_UI");
}

}  // namespace
}  // namespace zrk::boot
