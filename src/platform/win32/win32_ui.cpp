// The Win32 user interface over USER and GDI.
#include "platform/win32/win32_ui.hpp"

#include <windows.h>

#include "platform/win32/wide_text.hpp"

namespace zrk::platform::win32 {

// Maps small window handles and timer ids onto native ones and carries messages between the
// Windows queue and the window procedures. Posted messages come out of get_message, which has take
// swap the native window or timer for ours, and dispatch_message then calls the procedure
// directly. Messages that Windows sends straight to a window arrive through class_procedure and
// on_native_message instead. A window's record is made by its first message, while create_window
// is still waiting, and erased at WM_NCDESTROY. Drawing uses the innermost open paint's device
// context, or borrows one from the window.
struct Win32Ui::Window {
    WindowHandle handle = 0;
    HWND hwnd = nullptr;
    WindowProc procedure = nullptr;
    std::vector<PAINTSTRUCT> paints;  // open begin_paint calls, innermost last
};

namespace {

// The one interface whose windows are alive; the class procedure finds it here.
Win32Ui* active_ui = nullptr;

// Windows calls a plain function with no object attached, hence the global. With no interface
// alive, a window still gets the default handling.
LRESULT CALLBACK class_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (active_ui == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    return active_ui->on_native_message(hwnd, message, wparam, lparam);
}

// The running program's own module, so the class and its icon resource are looked up in the
// executable.
HINSTANCE module_instance() { return GetModuleHandleW(nullptr); }

}  // namespace

// The interface made last receives the native messages.
Win32Ui::Win32Ui() { active_ui = this; }

Win32Ui::~Win32Ui() {
    for (const auto& [id, native] : native_timers_) KillTimer(nullptr, native);
    for (auto& [handle, window] : windows_) {
        if (window->hwnd != nullptr) DestroyWindow(window->hwnd);
    }
    windows_.clear();
    // An interface made later may have taken the place already; it must keep receiving its
    // messages.
    if (active_ui == this) active_ui = nullptr;
}

// --- messages ---

MessageId Win32Ui::register_window_message(const std::string& name) {
    return RegisterWindowMessageW(widen(name).c_str());
}

// Queued messages go before timers. With a manual clock and an empty queue, a due timer is handed
// out; if none is due, the clock jumps to the next deadline and the loop starts over. With the
// clock at 1000 and the next deadline at 1050, it advances to 1050, looks at the queue once more
// and then takes the timer, without any real waiting.
bool Win32Ui::get_message(Message& out) {
    for (;;) {
        MSG msg{};
        if (clock().is_manual()) {
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (const std::optional<unsigned> due = manual_timers_.take_due(clock().now_ms())) {
                    // The same shape as take gives a native timer's message, so the caller sees no
                    // difference between the clocks.
                    out = Message{0, WM_TIMER, *due, 0};
                    return true;
                }
                if (std::optional<std::uint64_t> deadline = manual_timers_.next_deadline()) {
                    clock().advance_to(*deadline);
                    continue;
                }
                // No timer to jump to: wait for the next message itself.
                if (GetMessageW(&msg, nullptr, 0, 0) == -1) return false;
            }
        } else if (GetMessageW(&msg, nullptr, 0, 0) == -1) {
            return false;
        }
        // Tested on the message itself because PeekMessageW reports WM_QUIT like any other
        // message. The result is false, but out still carries the exit code; after a failed
        // GetMessageW, out is left as it was.
        if (msg.message == WM_QUIT) {
            out = Message{0, WM_QUIT, msg.wParam, 0};
            return false;
        }
        if (take(&msg, out)) return true;
    }
}

// True when out holds a message for the caller, false when the message was dropped or dealt with
// here and get_message must fetch another.
bool Win32Ui::take(const void* native_message, Message& out) {
    const MSG& msg = *static_cast<const MSG*>(native_message);
    if (msg.hwnd == nullptr) {
        if (msg.message == WM_TIMER) {
            // Windows reports its own timer id, so the map is searched by value: if our timer 1 is
            // native 27, a WM_TIMER with 27 goes out with 1.
            for (const auto& [id, native] : native_timers_) {
                if (native == msg.wParam) {
                    out = Message{0, WM_TIMER, id, 0};
                    return true;
                }
            }
            return false;  // a timer killed after its message was queued
        }
        out = Message{0, msg.message, msg.wParam, msg.lParam};
        return true;
    }
    if (Window* w = find_native(msg.hwnd)) {
        out = Message{w->handle, msg.message, msg.wParam, msg.lParam};
        return true;
    }
    // A window of the system's own (a box's, an input method's): its business.
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return false;
}

// The character messages made from a key press are posted to the queue, so they come out of a
// later get_message. Time and cursor position are not kept in Message and go in as zero.
void Win32Ui::translate_message(const Message& m) {
    Window* w = find(m.window);
    if (w == nullptr) return;
    MSG msg{w->hwnd, m.message, m.wparam, m.lparam, 0, {}};
    TranslateMessage(&msg);
}

std::intptr_t Win32Ui::dispatch_message(const Message& m) {
    // Window-less messages (the timers) have no procedure to go to.
    Window* w = find(m.window);
    // Also the case of a window destroyed between fetching its message and dispatching it.
    if (w == nullptr) return 0;
    return w->procedure(w->handle, m.message, m.wparam, m.lparam);
}

bool Win32Ui::post_message(WindowHandle w, MessageId m, std::uintptr_t wparam,
                           std::intptr_t lparam) {
    // Without a window the message goes to the calling thread's own queue, and take hands it out
    // with window 0.
    if (w == 0) return PostThreadMessageW(GetCurrentThreadId(), m, wparam, lparam) != 0;
    Window* window = find(w);
    if (window == nullptr) return false;
    return PostMessageW(window->hwnd, m, wparam, lparam) != 0;
}

void Win32Ui::post_quit_message(int code) { PostQuitMessage(code); }

unsigned Win32Ui::set_timer(unsigned id, unsigned ms) {
    // SetTimer without a window makes a new timer at each call. Were the old one not killed first,
    // its native id would be overwritten in the map and it could no longer be stopped.
    kill_timer(id);
    if (clock().is_manual()) {
        manual_timers_.set(id, ms, clock().now_ms());
        return id;
    }
    // Windows picks a window-less timer's id itself; ours maps to it.
    const std::uintptr_t native = SetTimer(nullptr, 0, ms, nullptr);
    if (native == 0) return 0;
    native_timers_[id] = native;
    return id;
}

void Win32Ui::kill_timer(unsigned id) {
    // Both kinds are cleared, whichever clock is in use. Once the map entry is gone, a WM_TIMER of
    // this timer still in the queue finds no match in take and is dropped.
    manual_timers_.kill(id);
    auto it = native_timers_.find(id);
    if (it == native_timers_.end()) return;
    KillTimer(nullptr, it->second);
    native_timers_.erase(it);
}

// --- the window ---

bool Win32Ui::register_class(const WindowClass& c) {
    const std::wstring name = widen(c.name);
    WNDCLASSW existing{};
    // Registering a name this module already has would fail, so Windows is asked first.
    const bool known = GetClassInfoW(module_instance(), name.c_str(), &existing) != 0;
    if (!known) {
        WNDCLASSW wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = class_procedure;
        wc.hInstance = module_instance();
        wc.hIcon = LoadIconW(module_instance(), L"ZRKINSTIcon");
        wc.hCursor = LoadCursorW(nullptr, IDC_WAIT);
        wc.hbrBackground = nullptr;  // the splash picture is the background
        wc.lpszClassName = name.c_str();
        if (RegisterClassW(&wc) == 0) return false;
    }
    // A second run in one process (tests) keeps the class, with its new procedure.
    classes_[c.name] = c.procedure;
    return true;
}

int Win32Ui::system_metric(int index) { return GetSystemMetrics(index); }

WindowHandle Win32Ui::create_window(const std::string& class_name, const std::string& title,
                                    int x, int y, int width, int height) {
    auto known = classes_.find(class_name);
    if (known == classes_.end() || known->second == nullptr) return 0;
    const WindowHandle handle = next_window_++;
    // CreateWindowExW sends messages before it returns the HWND. These two fields tell
    // on_native_message which handle and procedure belong to the still unknown window.
    creating_ = handle;
    creating_procedure_ = known->second;
    // An overlapped window with caption and border: no system menu, no
    // minimize or maximize box, no sizing frame.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    HWND hwnd = CreateWindowExW(0, widen(class_name).c_str(), widen(title).c_str(), style, x, y,
                                width, height, nullptr, nullptr, module_instance(), nullptr);
    // If creation failed before any message came, the handle is still pending here; left set, it
    // would be given to the next unknown window that gets a message.
    creating_ = 0;
    creating_procedure_ = nullptr;
    if (hwnd == nullptr) {
        // Creation can fail after the first message has made the record. If WM_NCDESTROY has
        // erased it already, this does nothing.
        windows_.erase(handle);
        return 0;
    }
    return handle;
}

std::intptr_t Win32Ui::on_native_message(void* native, unsigned message, std::uintptr_t wparam,
                                         std::intptr_t lparam) {
    HWND hwnd = static_cast<HWND>(native);
    Window* w = find_native(hwnd);
    if (w == nullptr && creating_ != 0) {
        // The first message of the window CreateWindowEx is making.
        auto window = std::make_unique<Window>();
        window->handle = creating_;
        window->hwnd = hwnd;
        window->procedure = creating_procedure_;
        w = window.get();
        windows_[creating_] = std::move(window);
        // Cleared before the procedure runs, so that another window created from inside it is not
        // taken for this one.
        creating_ = 0;
    }
    if (w == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    // Copied because the procedure may destroy its own window: the nested WM_NCDESTROY then frees
    // the record, and w must not be touched after the call.
    const WindowHandle handle = w->handle;
    const std::intptr_t result = w->procedure(handle, message, wparam, lparam);
    // The last message a window gets. From here on the handle is unknown, and calls that are given
    // it do nothing or return 0, false or null.
    if (message == WM_NCDESTROY) windows_.erase(handle);
    return result;
}

void Win32Ui::show_window(WindowHandle w, int command) {
    if (Window* window = find(w)) ShowWindow(window->hwnd, command);
}

void Win32Ui::update_window(WindowHandle w) {
    if (Window* window = find(w)) UpdateWindow(window->hwnd);
}

void Win32Ui::destroy_window(WindowHandle w) {
    if (Window* window = find(w)) DestroyWindow(window->hwnd);
}

void Win32Ui::redraw_window(WindowHandle w, const Rect& area) {
    Window* window = find(w);
    if (window == nullptr) return;
    RECT r{area.left, area.top, area.right, area.bottom};
    // RDW_UPDATENOW has the procedure paint before this call returns, and RDW_INTERNALPAINT brings
    // a WM_PAINT even if nothing in the area needed one.
    RedrawWindow(window->hwnd, &r, nullptr,
                 RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_UPDATENOW);
}

std::intptr_t Win32Ui::def_window_proc(WindowHandle w, MessageId m, std::uintptr_t wparam,
                                       std::intptr_t lparam) {
    Window* window = find(w);
    if (window == nullptr) return 0;
    return DefWindowProcW(window->hwnd, m, wparam, lparam);
}

void Win32Ui::begin_paint(WindowHandle w) {
    Window* window = find(w);
    if (window == nullptr) return;
    PAINTSTRUCT ps{};
    // Kept open until end_paint, so that drawing calls in between find its device context.
    if (BeginPaint(window->hwnd, &ps) != nullptr) window->paints.push_back(ps);
}

void Win32Ui::end_paint(WindowHandle w) {
    Window* window = find(w);
    if (window == nullptr || window->paints.empty()) return;
    PAINTSTRUCT ps = window->paints.back();
    window->paints.pop_back();
    EndPaint(window->hwnd, &ps);
}

// The caller must give the context back with ReleaseDC exactly when release comes back true; a
// paint's context belongs to EndPaint. The result may be null.
void* Win32Ui::drawing_context(Window& w, bool& release) {
    // Inside a paint its device context; otherwise the window's own (GetDC).
    release = w.paints.empty();
    return release ? GetDC(w.hwnd) : w.paints.back().hdc;
}

void Win32Ui::draw_image(WindowHandle w, const Image& image, int x, int y) {
    Window* window = find(w);
    // Too few pixels would make GDI read past the buffer: 640 by 480 needs 307200. Widening before
    // the multiplication keeps the product from overflowing an int.
    if (window == nullptr || image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * image.height)
        return;
    bool release = false;
    HDC dc = static_cast<HDC>(drawing_context(*window, release));
    if (dc == nullptr) return;
    // 0x00RRGGBB pixels are the bytes B, G, R, 0 of a 32-bit DIB; a
    // negative height makes it top-down, as the image's rows are.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    // At four bytes a pixel each row already ends on the 32-bit boundary a DIB requires, so the
    // rows need no padding.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height),
                      0, 0, 0, static_cast<UINT>(image.height), image.pixels.data(), &info,
                      DIB_RGB_COLORS);
    if (release) ReleaseDC(window->hwnd, dc);
}

void Win32Ui::draw_text(WindowHandle w, const std::string& text, const Rect& area, unsigned flags,
                        Colour colour) {
    Window* window = find(w);
    if (window == nullptr) return;
    bool release = false;
    HDC dc = static_cast<HDC>(drawing_context(*window, release));
    if (dc == nullptr) return;
    // Transparent, so that the picture behind the letters stays. Mode and colour are put back
    // below because inside a paint later drawing calls share this context.
    const int old_mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF old_colour = SetTextColor(dc, colour);  // both 0x00BBGGRR
    std::wstring wide = widen(text);
    // A copy, since DrawTextW may change the rectangle under some flags.
    RECT r{area.left, area.top, area.right, area.bottom};
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &r, flags);
    SetTextColor(dc, old_colour);
    SetBkMode(dc, old_mode);
    if (release) ReleaseDC(window->hwnd, dc);
}

// --- modal boxes ---

int Win32Ui::message_box(WindowHandle owner, const std::string& text, const std::string& title,
                         unsigned style) {
    // An unknown owner gives a box without one. While the box is open Windows runs its own message
    // loop, so our window procedures are still called, through class_procedure rather than
    // get_message.
    Window* window = find(owner);
    return MessageBoxW(window != nullptr ? window->hwnd : nullptr, widen(text).c_str(),
                       widen(title).c_str(), style);
}

DiskPromptAnswer Win32Ui::disk_prompt(WindowHandle owner, const std::string& text,
                                      const std::string& title, int drive,
                                      std::uint32_t disk_number) {
    // The OK button alone: the user puts the disk in and closes the box.
    const int answer = message_box(owner, text, title, MB_OK);
    // MessageBoxW returns 0 when the box could not be shown, so the changer is told whether the
    // user saw the prompt.
    return changer_.after_prompt(drive, disk_number, answer != 0);
}

void* Win32Ui::native_window(WindowHandle w) const {
    Window* window = find(w);
    return window != nullptr ? window->hwnd : nullptr;
}

// The record stays owned by windows_ and is freed at WM_NCDESTROY, so the pointer must not be held
// across a call that can destroy the window.
Win32Ui::Window* Win32Ui::find(WindowHandle w) const {
    auto it = windows_.find(w);
    return it != windows_.end() ? it->second.get() : nullptr;
}

// Searches by value, as the map is keyed by our handles; null means a window this interface did
// not make or has already forgotten.
Win32Ui::Window* Win32Ui::find_native(void* hwnd) const {
    for (const auto& [handle, window] : windows_) {
        if (window->hwnd == hwnd) return window.get();
    }
    return nullptr;
}

}  // namespace zrk::platform::win32
