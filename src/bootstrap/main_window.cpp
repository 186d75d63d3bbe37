// The entry and the main window. The whole run happens inside the first
// paint; messages dispatched by the nested loops there come back to the
// window procedure, and a paint-once flag keeps them to painting.
#include "bootstrap/main_window.hpp"

#include <memory>

#include "bootstrap/shell.hpp"
#include "bootstrap/splash.hpp"
#include "platform/platform.hpp"

namespace zrk::boot {

using namespace zrk::platform;

namespace {

// Runs the whole program from one window procedure, with the progress kept in a single static
// state that run_boot_program resets first. Creating the window loads the picture, and
// update_window then paints at once, so the pause and the runner are finished before
// create_main_window returns and the outer message loop begins. That loop mostly winds things up:
// the WM_USER posted by the paint destroys the window, WM_DESTROY posts the quit message, and the
// quit message ends the loop.
struct MainWindowState {
    BootstrapRunner runner;
    std::unique_ptr<Image> splash;  // owned by the window until WM_DESTROY
    unsigned create_once = 0;
    unsigned paint_once = 0;
};

MainWindowState& state() {
    static MainWindowState s;
    return s;
}

void paint(WindowHandle window) {
    Ui& u = ui();
    u.begin_paint(window);
    MainWindowState& s = state();
    if (s.splash) u.draw_image(window, *s.splash, 0, 0);
    if (s.paint_once == 0) {
        // Set before the pause, because pump_messages_for and the runner can dispatch another
        // WM_PAINT; that one must only redraw the picture, not start a second run.
        s.paint_once = 1;
        pump_messages_for(splash_pause_ms);
        ProcessValues& values = process_values();
        if (s.runner) {
            const Status ignored = s.runner(static_cast<int>(values.arguments.size()),
                                            values.arguments);
            (void)ignored;  // every outcome ends the program the same way
        }
        // Posted rather than acted on here, so the window still exists for end_paint.
        u.post_message(window, WM_USER, 0, 0);
    }
    u.end_paint(window);
}

}  // namespace

// Centres a nominal 400 by 300 window, though the real height is less. On a 640 by 480 screen with
// border 1 and caption 20 this gives left 120, top 90, right 520, bottom 314.
Rect main_window_frame() {
    Ui& u = ui();
    const int left = u.system_metric(SM_CXSCREEN) / 2 - 200;
    const int top = u.system_metric(SM_CYSCREEN) / 2 - 150;
    const int width = u.system_metric(SM_CXBORDER) + 399;
    const int height = u.system_metric(SM_CYCAPTION) + 204;
    return Rect{left, top, left + width, top + height};
}

bool register_main_class() {
    process_values().exit_message = ui().register_window_message(exit_message_name);
    return ui().register_class(WindowClass{main_class_name, MAINWNDPROC});
}

bool create_main_window() {
    ProcessValues& values = process_values();
    const Rect frame = main_window_frame();
    values.main_window = ui().create_window(main_class_name, product_title, frame.left, frame.top,
                                            frame.right - frame.left, frame.bottom - frame.top);
    if (values.main_window == 0) return false;
    // Must be set before update_window, which returns only after the bootstrap has run.
    values.status_rectangle = default_status_rectangle;
    ui().show_window(values.main_window, SW_SHOWNORMAL);
    ui().update_window(values.main_window);  // the first WM_PAINT, at once
    return true;
}

std::intptr_t MAINWNDPROC(WindowHandle window, MessageId message, std::uintptr_t wparam,
                          std::intptr_t lparam) {
    MainWindowState& s = state();
    switch (message) {
        case WM_CREATE:
            if (s.create_once != 0) return 0;
            process_values().message_buffer[0] = '\0';
            s.create_once = 1;
            // Stored already here, while create_window has not yet returned the handle.
            process_values().main_window = window;
            s.splash = load_splash_bitmap(window);
            return 0;
        case WM_PAINT:
            paint(window);
            return 0;
        case WM_USER:
            ui().destroy_window(window);
            return 0;
        case WM_DESTROY:
            s.splash.reset();
            ui().post_quit_message(0);
            return 0;
        default:
            return ui().def_window_proc(window, message, wparam, lparam);
    }
}

int run_boot_program(const std::vector<std::string>& arguments, BootstrapRunner run) {
    // A fresh start, also for a second run in the same process (tests).
    state() = MainWindowState{};
    state().runner = std::move(run);
    ProcessValues& values = process_values();
    // Has to precede register_main_class, whose exit_message would otherwise be wiped.
    values = ProcessValues{};
    values.arguments = arguments;

    if (!register_main_class()) return 0;
    values.module_path = machine().module_file_name();
    if (values.module_path.size() >= module_path_size) values.module_path.resize(module_path_size - 1);
    if (!create_main_window()) return 0;

    Ui& u = ui();
    Message m;
    while (u.get_message(m)) {
        u.translate_message(m);
        u.dispatch_message(m);
    }
    // Does nothing after WM_DESTROY; it frees the picture if a quit message ended the loop without
    // one.
    state().splash.reset();
    return 0;
}

}  // namespace zrk::boot
