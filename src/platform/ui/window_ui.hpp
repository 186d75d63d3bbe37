// The window backend: a real X11 window through FLTK, drawn from an image of
// its client area that every paint and text goes into first, so tests can
// read the pixels with or without a display.
#pragma once

#include <memory>
#include <string>

#include "platform/ui.hpp"

namespace zrk::platform {

// Opens the display ($DISPLAY); null with `error` set when it cannot.
std::unique_ptr<Ui> make_window_ui(std::string& error);

}  // namespace zrk::platform
