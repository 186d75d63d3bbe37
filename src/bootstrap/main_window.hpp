// The program's entry and its main window: class BootClass, the window
// procedure MAINWNDPROC that shows the splash picture and, on the first
// paint, waits five seconds and runs the bootstrap; then the window goes and
// the program ends, always with exit code 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.hpp"
#include "system/status.hpp"

namespace zrk::boot {

constexpr const char* main_class_name = "BootClass";
constexpr unsigned splash_pause_ms = 5000;

// The bootstrap the first paint runs (run_bootstrap in the program).
using BootstrapRunner = std::function<Status(int argument_count,
                                             const std::vector<std::string>& argument_vector)>;

// The entry: registers the class, takes the program's own path, creates the
// window and runs the message loop. `arguments[0]` is the program's path.
// Returns the exit code, 0.
int run_boot_program(const std::vector<std::string>& arguments, BootstrapRunner run);

// Registers "WM_ZARNOK_EXIT_INSTALL" and the class; false when the class
// cannot be registered.
bool register_main_class();
// Creates and shows the main window; false when there is no window.
bool create_main_window();

std::intptr_t MAINWNDPROC(platform::WindowHandle window, platform::MessageId message,
                          std::uintptr_t wparam, std::intptr_t lparam);

// The main window's position and size on a screen, from the system metrics.
platform::Rect main_window_frame();

}  // namespace zrk::boot
