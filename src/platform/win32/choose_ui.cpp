// The choice of user interface at start-up on Windows: the Win32 window,
// unless ZRK_UI asks for the console.
#include <cstdlib>
#include <string>

#include "platform/ui.hpp"
#include "platform/win32/win32_ui.hpp"

namespace zrk::platform {

std::unique_ptr<Ui> make_ui(std::string& error) {
    const char* chosen = std::getenv("ZRK_UI");
    const std::string choice = chosen != nullptr ? chosen : "";
    if (choice == "console") return make_console_ui();
    if (choice.empty() || choice == "window") return std::make_unique<win32::Win32Ui>();
    error = "ZRK_UI must be console or window, not '" + choice + "'";
    return nullptr;
}

}  // namespace zrk::platform
