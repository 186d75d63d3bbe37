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
    // Nothing to keep: the posting side finds its windows by class, so no target handle takes
    // part.
    void set_target_window(WindowHandle) override {}

private:
    std::string address_ = win32::bootstrap_window_class;
};

struct ClassSearch {
    std::wstring window_class;
    std::vector<HWND> found;
};

// Called by EnumWindows for each top-level window; `data` carries the ClassSearch to fill.
// Returning TRUE keeps the enumeration going, so every match is collected, not just the first.
BOOL CALLBACK collect_window(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<ClassSearch*>(data);
    // Room for the longest class name Windows allows, 256 characters, and its NUL.
    wchar_t name[257] = {};
    if (GetClassNameW(hwnd, name, 257) > 0 &&
        CompareStringOrdinal(name, -1, search->window_class.c_str(), -1, TRUE) == CSTR_EQUAL) {
        search->found.push_back(hwnd);
    }
    return TRUE;
}

}  // namespace

// Opens nothing, so it never returns null and leaves the error text untouched.
std::unique_ptr<EndSignal> listen_for_end_signal(Ui&, std::string&) {
    return std::make_unique<WindowEndSignal>();
}

// One window whose queue accepts the message is enough for `heard`. Posting does not wait for a
// reply, so the timeout goes unused and `refused` is never returned.
PostOutcome post_end_signal(const std::string& address, const PostRequest& request, int,
                            std::string& detail) {
    if (win32::post_to_windows_of_class(address, request.name, request.wparam, request.lparam) > 0)
        return PostOutcome::heard;
    detail = "no window of class " + address + " is open";
    return PostOutcome::not_listening;
}

void broadcast_end_signal(const PostRequest& request, int, int& heard, std::string& last_refusal) {
    last_refusal.clear();
    heard = win32::post_to_windows_of_class(win32::bootstrap_window_class, request.name,
                                            request.wparam, request.lparam);
}

namespace win32 {

int post_to_windows_of_class(const std::string& window_class, const std::string& name,
                             std::uintptr_t wparam, std::intptr_t lparam) {
    const UINT message = RegisterWindowMessageW(widen(name).c_str());
    // A failed registration counts as nobody reached, the same result as when no window matches.
    if (message == 0) return 0;
    ClassSearch search{widen(window_class), {}};
    // EnumWindows returns only after its last callback, so a pointer to the local `search` stays
    // valid throughout.
    EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search));
    int taken = 0;
    for (HWND hwnd : search.found) {
        if (PostMessageW(hwnd, message, wparam, lparam)) ++taken;
    }
    return taken;
}

}  // namespace win32

}  // namespace zrk::platform
