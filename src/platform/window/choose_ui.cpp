// The choice of user interface at start-up: ZRK_UI, else the window when a
// display can be opened, else the console.
#include <cstdlib>
#include <string>

#include "platform/ui.hpp"
#include "platform/window/window_ui.hpp"

namespace zrk::platform {

std::unique_ptr<Ui> make_ui(std::string& error) {
    const char* chosen = std::getenv("ZRK_UI");
    const std::string choice = chosen != nullptr ? chosen : "";
    if (choice == "console") return make_console_ui();
    if (choice == "window") return make_window_ui(error);
    if (!choice.empty()) {
        error = "ZRK_UI must be console or window, not '" + choice + "'";
        return nullptr;
    }
    // By default the window, when there is a display that can be opened.
    std::string ignored;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        if (auto window = make_window_ui(ignored)) return window;
    }
    return make_console_ui();
}

}  // namespace zrk::platform
