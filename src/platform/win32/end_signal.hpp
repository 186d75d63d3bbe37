// The end signal on Windows is the system's own: the installer registers the
// message by name and posts it to the bootstrap's window, which it finds by
// the window's class. Nothing is listened on and nothing is exported; an
// end-signal address here is the name of a window class.
#pragma once

#include <cstdint>
#include <string>

namespace zrk::platform::win32 {

// The class of the bootstrap's main window.
constexpr const char* bootstrap_window_class = "BootClass";

// Posts the registered message `name` to every top-level window of the
// class (hidden ones too); how many took it.
int post_to_windows_of_class(const std::string& window_class, const std::string& name,
                             std::uintptr_t wparam, std::intptr_t lparam);

}  // namespace zrk::platform::win32
