// The staged road in the window, on a private Xvfb display: the main window
// shows the splash picture with the staging and status lines, each disk
// prompt is a box that the test closes as a user would, and a screenshot
// taken with ImageMagick's import while the first prompt is up is checked.
#include <future>
#include <set>
#include <thread>

#include "e2e/e2e_harness.hpp"

// Xlib last: its macros (Status, None, Bool) would break the C++ headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

namespace zrk::e2e {
namespace {

bool have_program(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// An Xvfb server of our own, on the display number it picks itself.
class Xvfb {
public:
    Xvfb() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // Xvfb writes its display number once it accepts clients.
        pollfd p{ready[0], POLLIN, 0};
        std::string number;
        while (::poll(&p, 1, 15000) > 0) {
            char c;
            if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(ready[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct TopWindow {
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The mapped top-level windows titled "Zarnok Installer".
std::vector<TopWindow> product_windows(Display* d) {
    std::vector<TopWindow> found;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return found;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) == 0 || name == nullptr) continue;
        const bool ours = std::string(name) == "Zarnok Installer";
        XFree(name);
        if (!ours) continue;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
        found.push_back(TopWindow{children[i], x, y, a.width, a.height});
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Closes a box as the window manager's close button would.
void close_window(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return (std::uint32_t{rgb[i]} << 16) | (std::uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
    }
};

// The whole screen through ImageMagick's import, as a binary PPM.
std::optional<Screenshot> take_screenshot(const std::string& display, const fs::path& file) {
    const std::string command = "DISPLAY=" + display + " import -window root -depth 8 " +
                                file.string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    const std::string data = read_text(file);
    std::istringstream in(data);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (magic != "P6" || max != 255 || w <= 0 || h <= 0) return std::nullopt;
    Screenshot s;
    s.width = w;
    s.height = h;
    s.rgb.resize(static_cast<std::size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(s.rgb.data()), static_cast<std::streamsize>(s.rgb.size()));
    if (!in) return std::nullopt;
    return s;
}

// Whether a rectangle of the screenshot holds a black pixel (drawn text).
bool has_black(const Screenshot& s, int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (s.at(x, y) == 0x000000) return true;
    return false;
}

// Everything the screenshot test looks at in the main window is drawn: the
// splash picture (a gold stroke of the Z, the blue gradient, the white band
// at the bottom), the staging line in its band, the status line in its
// rectangle, and nothing black in the picture's plain middle (where the
// uncovered window is black until it has been repainted).
bool looks_painted(const Screenshot& s, const TopWindow& main_window) {
    const int x0 = main_window.x, y0 = main_window.y;
    if (x0 < 0 || y0 < 0 || x0 + 400 > s.width || y0 + 200 > s.height) return false;
    return s.at(x0 + 80, y0 + 52) == 0xF0C040u && s.at(x0 + 10, y0 + 100) == 0x7E9CB7u &&
           s.at(x0 + 300, y0 + 190) == 0xFFFFFFu && has_black(s, x0 + 135, y0, x0 + 395, y0 + 20) &&
           has_black(s, x0, y0 + 175, x0 + 240, y0 + 200) && !has_black(s, x0, y0 + 25, x0 + 60, y0 + 170);
}

// Whether two screenshots show the main window with the same pixels.
bool same_window(const Screenshot& a, const Screenshot& b, const TopWindow& main_window) {
    if (a.width != b.width || a.height != b.height) return false;
    const int x0 = main_window.x, y0 = main_window.y;
    for (int y = std::max(y0, 0); y < std::min(y0 + 200, a.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + 400, a.width); ++x)
            if (a.at(x, y) != b.at(x, y)) return false;
    return true;
}

TEST(WindowRoad, StagedRoadInTheWindowWithItsPromptsAndAScreenshot) {
    if (!have_program("Xvfb") || !have_program("import"))
        GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    // Windows come and go while we look at them: a vanished one is no error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    World w;
    const Product product = write_full_product(w);
    // The splash picture of the demo, beside the program on disk 1.
    w.media().put(1, "usrldus.bmp", demo::splash_picture());

    RunOptions o;
    o.program = boot_program();
    o.arguments = {"/W"};
    o.directory = w.root();
    o.environment = w.environment_for_run();
    o.environment["ZRK_UI"] = "window";
    o.environment["DISPLAY"] = server.display();
    o.timeout_ms = 90000;
    // Fontconfig (under FLTK's fonts) keeps its caches to the end: not ours
    // to free, so the leak checker of a sanitizer build is told to let it be.
    demo::write_host_file(w.root() / "lsan.supp", std::string("leak:libfontconfig\n"));
    std::string lsan = "suppressions=" + (w.root() / "lsan.supp").string() + ":print_suppressions=0";
    if (auto it = o.environment.find("LSAN_OPTIONS"); it != o.environment.end())
        lsan = it->second + ":" + lsan;
    o.environment["LSAN_OPTIONS"] = lsan;
    std::future<RunResult> running = std::async(std::launch::async, [o] { return run(o); });

    // Close every box as it comes; photograph the screen at the first one.
    std::optional<Screenshot> shot;
    TopWindow main_window;
    unsigned boxes = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        const std::vector<TopWindow> windows = product_windows(d);
        std::optional<TopWindow> box;
        for (const auto& t : windows) {
            if (t.width == 400 && t.height == 200)
                main_window = t;
            else
                box = t;
        }
        if (!box) continue;
        if (!shot && main_window.id != 0) {
            // Move the box off the main window, as a user would, and wait
            // for the window to repaint what it uncovered: until the screen
            // shows all of it drawn, the same in two screenshots in a row
            // (a repaint under way changes pixels between them).
            XMoveWindow(d, box->id, 0, 0);
            XSync(d, False);
            const auto settle_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            std::optional<Screenshot> previous;
            do {
                shot = take_screenshot(server.display(), w.root() / "screen.ppm");
                ASSERT_TRUE(shot.has_value()) << "import could not take the screenshot";
                if (looks_painted(*shot, main_window) && previous && same_window(*previous, *shot, main_window))
                    break;
                previous = shot;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } while (std::chrono::steady_clock::now() < settle_by);
        }
        close_window(d, box->id);
        ++boxes;
        // The box goes before the next one may come.
        const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < gone_by) {
            bool still = false;
            for (const auto& t : product_windows(d)) still = still || t.id == box->id;
            if (!still) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const RunResult r = running.get();
    XCloseDisplay(d);

    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(boxes, 5u) << "one box per change of disk\n" << describe(r);
    // The road itself, as in the console: the installer ran in the staging
    // directory, and everything was cleaned up afterwards.
    EXPECT_TRUE(contains(r.out, "TAVIK: arguments: '/W'\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: working directory: " + (w.drive_c() / "TEMP").string() + "\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "FOLLOWUP: the follow-up program ran")) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
    // The window lines went to the window, not to standard output.
    EXPECT_FALSE(contains(r.out, "Staging Directory")) << describe(r);

    ASSERT_TRUE(shot.has_value()) << "no box was seen\n" << describe(r);
    // ZRK_E2E_SCREENSHOT=file keeps the screenshot for a look.
    if (const char* keep = std::getenv("ZRK_E2E_SCREENSHOT"))
        fs::copy_file(w.root() / "screen.ppm", keep, fs::copy_options::overwrite_existing);
    ASSERT_GT(main_window.width, 0);
    const Screenshot& s = *shot;
    const int x0 = main_window.x, y0 = main_window.y;
    ASSERT_LE(x0 + 400, s.width);
    ASSERT_LE(y0 + 200, s.height);
    // Centred as the metrics say: the frame at half the screen less 200 and
    // 150, the client area inside it.
    EXPECT_NEAR(x0, 1024 / 2 - 200, 4);
    EXPECT_NEAR(y0, 768 / 2 - 150, 24);
    // The splash picture: a gold stroke of the Z, the blue gradient, the white
    // band at the bottom.
    EXPECT_EQ(s.at(x0 + 80, y0 + 52), 0xF0C040u);
    EXPECT_EQ(s.at(x0 + 10, y0 + 100), 0x7E9CB7u);
    EXPECT_EQ(s.at(x0 + 300, y0 + 190), 0xFFFFFFu);
    // The staging line in its band, the status line in its rectangle.
    EXPECT_TRUE(has_black(s, x0 + 135, y0 + 0, x0 + 395, y0 + 20));
    EXPECT_TRUE(has_black(s, x0 + 0, y0 + 175, x0 + 240, y0 + 200));
    // Nothing black outside the two lines in the picture's plain middle.
    EXPECT_FALSE(has_black(s, x0 + 0, y0 + 25, x0 + 60, y0 + 170));
    (void)product;
}

// A changer that holds no medium labelled for disk 2 (disks 2 and 3 carry
// another set's labels): the user closes every box, and the prompts end by
// themselves once each medium was offered, with a box and a line on standard
// error that say what was looked for and what the media carry.
TEST(WindowRoad, PromptsEndWhenNoMediumOfTheChangerCarriesTheDisk) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

    World w;
    write_full_product(w);
    for (int disk : {2, 3})
        demo::write_host_file(w.media().disk(disk) / ".windows-label", "OTHER " + std::to_string(disk) + "\n");

    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run();
    o.environment["ZRK_UI"] = "window";
    o.environment["DISPLAY"] = server.display();
    o.timeout_ms = 60000;
    demo::write_host_file(w.root() / "lsan.supp", std::string("leak:libfontconfig\n"));
    std::string lsan = "suppressions=" + (w.root() / "lsan.supp").string() + ":print_suppressions=0";
    if (auto it = o.environment.find("LSAN_OPTIONS"); it != o.environment.end()) lsan = it->second + ":" + lsan;
    o.environment["LSAN_OPTIONS"] = lsan;
    std::future<RunResult> running = std::async(std::launch::async, [o] { return run(o); });

    unsigned boxes = 0;
    std::set<std::string> classes_seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
        for (const auto& t : product_windows(d)) {
            XClassHint hint{};
            if (XGetClassHint(d, t.id, &hint) != 0) {
                classes_seen.insert(std::string(hint.res_name) + "/" + hint.res_class);
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            if (t.width == 400 && t.height == 200) continue;
            close_window(d, t.id);
            ++boxes;
            const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (bool still = true; still && std::chrono::steady_clock::now() < gone_by;) {
                still = false;
                for (const auto& u : product_windows(d)) still = still || u.id == t.id;
                if (still) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    const RunResult r = running.get();
    XCloseDisplay(d);

    ASSERT_FALSE(r.timed_out) << "the prompts went on\n" << describe(r);
    // Every window of the run carried our WM_CLASS (name, and the class
    // capitalised as X does), not the toolkit's.
    EXPECT_EQ(classes_seen, std::set<std::string>{"zarnok-boot/Zarnok-boot"}) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    // Three prompts for disk 2 (one per medium), then the box that ends the search.
    EXPECT_EQ(boxes, 4u) << describe(r);
    EXPECT_TRUE(contains(r.err, "by its label 'ZRKINST 2', and no medium there carries it")) << describe(r);
    for (int disk : {2, 3}) {
        const std::string medium = w.media().disk(disk).string();
        EXPECT_TRUE(contains(r.err, medium + ": label 'OTHER " + std::to_string(disk) + "' (read from " + medium +
                                        "/.windows-label)"))
            << describe(r);
    }
    EXPECT_TRUE(contains(r.err, "zarnok-boot: the staging stopped: disk 2 (label 'ZRKINST 2') is in none of the "
                                "media of drive A: (" + w.media().disk(1).string() + ": label 'ZRKINST 1'"))
        << describe(r);
    EXPECT_FALSE(contains(r.out, "TAVIK:")) << describe(r);
}

}  // namespace
}  // namespace zrk::e2e
