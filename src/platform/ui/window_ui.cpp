// The window backend.
#include "platform/ui/window_ui.hpp"

namespace zrk::platform {

std::unique_ptr<Ui> make_window_ui(std::string& error) {
    error = "the window backend is not available";
    return nullptr;
}

}  // namespace zrk::platform
