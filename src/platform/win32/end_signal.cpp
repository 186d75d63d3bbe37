// The registered end message, both sides.
#include "platform/win32/end_signal.hpp"

// The platform's names first: windows.h defines some of them as macros.
#include "platform/process.hpp"
#include "platform/win32/wide_text.hpp"

#include <windows.h>

#include <vector>

namespace zrk::platform {

namespace {

// The bootstrap's window takes the message straight from the thread's queue.
class WindowEndSignal : public EndSignal {
public:
    const std::string& address() const override { return address_; }
    void set_target_window(WindowHandle) override {}

private:
    std::string address_ = win32::bootstrap_window_class;
};

BOOL CALLBACK collect_window(HWND hwnd, LPARAM list) {
    wchar_t name[64] = {};
    if (GetClassNameW(hwnd, name, 64) > 0 &&
        win32::narrow(name) == win32::bootstrap_window_class) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

std::unique_ptr<EndSignal> listen_for_end_signal(Ui&, std::string&) {
    return std::make_unique<WindowEndSignal>();
}

namespace win32 {

int post_to_bootstrap_windows(const std::string& name, std::uintptr_t wparam,
                              std::intptr_t lparam) {
    const UINT message = RegisterWindowMessageW(widen(name).c_str());
    if (message == 0) return 0;
    std::vector<HWND> windows;
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
    int taken = 0;
    for (HWND hwnd : windows) {
        if (PostMessageW(hwnd, message, wparam, lparam)) ++taken;
    }
    return taken;
}

}  // namespace win32

}  // namespace zrk::platform
