// The message model and the user interface, small and portable: a message
// queue with posted and registered messages, window-less timers on an
// injectable clock, one kind of window with a paint callback, text and
// bitmaps drawn into it, modal message boxes and the disk prompt.
// Backends: console and window (ui/), Win32 later.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.hpp"
#include "platform/services.hpp"

namespace zrk::platform {

using WindowHandle = std::uint32_t;  // 0: no window
using MessageId = std::uint32_t;

// Message numbers as Windows has them.
constexpr MessageId WM_CREATE = 0x0001;
constexpr MessageId WM_DESTROY = 0x0002;
constexpr MessageId WM_PAINT = 0x000F;
constexpr MessageId WM_QUIT = 0x0012;
constexpr MessageId WM_TIMER = 0x0113;
constexpr MessageId WM_USER = 0x0400;
constexpr MessageId first_registered_message = 0xC000;

struct Message {
    WindowHandle window = 0;
    MessageId message = 0;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

// Milliseconds of a monotonic clock. Tests install a manual clock so that
// the pauses pass without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t now_ms() = 0;
    // Called when the queue has nothing to deliver before `deadline_ms`: a
    // real clock lets the backend wait (for input, the display, the end-signal
    // socket) at most until then; a manual clock jumps to the deadline.
    virtual bool is_manual() { return false; }
    virtual void advance_to(std::uint64_t deadline_ms) { (void)deadline_ms; }
};

// The installed clock (services.hpp), else the real one.
Clock& clock();
using ScopedClock = Scoped<Clock>;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// DrawText flags and colours as Windows has them.
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_VCENTER = 0x0004;
constexpr unsigned DT_SINGLELINE = 0x0020;
using Colour = std::uint32_t;  // 0x00BBGGRR

// MessageBox styles.
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr int IDOK = 1;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// GetSystemMetrics indices.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;

// A device-dependent picture: rows top-down, 0x00RRGGBB per pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

using WindowProc = std::intptr_t (*)(WindowHandle, MessageId, std::uintptr_t, std::intptr_t);

struct WindowClass {
    std::string name;
    WindowProc procedure = nullptr;
};

// What became of a disk prompt.
enum class DiskPromptAnswer {
    answered,        // closed by the user, or the changer put in another medium
    nobody_answers,  // no one can answer, or no changer medium is left to offer
};

// Something the message queue waits on besides its timers (the end-signal
// listener's socket, a terminal). The backend that made it owns the host
// object behind it; a queue only refers to it while it is added.
class Input {
public:
    virtual ~Input() = default;
    // The host's handle (a descriptor, a Windows handle), for a backend that
    // waits in an event loop of its own (a display's).
    virtual std::intptr_t native() const = 0;
    // Reads what is there; got 0 with result 0 is the end.
    virtual Errno read(void* buffer, std::size_t n, std::size_t& got) = 0;
};

class Ui {
public:
    virtual ~Ui() = default;

    // --- messages ---
    virtual MessageId register_window_message(const std::string& name) = 0;
    // Blocks until a message is there; false for WM_QUIT.
    virtual bool get_message(Message& out) = 0;
    virtual void translate_message(const Message& m) = 0;
    virtual std::intptr_t dispatch_message(const Message& m) = 0;
    virtual bool post_message(WindowHandle w, MessageId m, std::uintptr_t wparam,
                              std::intptr_t lparam) = 0;
    virtual void post_quit_message(int code) = 0;
    // Window-less timers: WM_TIMER with window 0 and wparam = id, every ms.
    virtual unsigned set_timer(unsigned id, unsigned ms) = 0;
    virtual void kill_timer(unsigned id) = 0;
    // Adds an input of the queue (the end-signal socket): `ready` runs
    // inside get_message when it can be read, and may post messages. The
    // input must outlive its place in the queue.
    virtual void add_input(Input& input, std::function<void()> ready) = 0;
    virtual void remove_input(Input& input) = 0;

    // --- the window ---
    virtual bool register_class(const WindowClass& c) = 0;
    virtual int system_metric(int index) = 0;
    virtual WindowHandle create_window(const std::string& class_name, const std::string& title,
                                       int x, int y, int width, int height) = 0;
    virtual void show_window(WindowHandle w, int command) = 0;
    virtual void update_window(WindowHandle w) = 0;
    virtual void destroy_window(WindowHandle w) = 0;
    // RedrawWindow with invalidate, erase and update-now over a rectangle.
    virtual void redraw_window(WindowHandle w, const Rect& area) = 0;
    virtual std::intptr_t def_window_proc(WindowHandle w, MessageId m, std::uintptr_t wparam,
                                          std::intptr_t lparam) = 0;
    // Painting; valid between begin_paint and end_paint, or at any time for
    // text drawn straight onto the window (GetDC).
    virtual void begin_paint(WindowHandle w) = 0;
    virtual void end_paint(WindowHandle w) = 0;
    virtual void draw_image(WindowHandle w, const Image& image, int x, int y) = 0;
    // Text in a rectangle, transparent background.
    virtual void draw_text(WindowHandle w, const std::string& text, const Rect& area,
                           unsigned flags, Colour colour) = 0;

    // --- modal boxes ---
    virtual int message_box(WindowHandle owner, const std::string& text, const std::string& title,
                            unsigned style) = 0;
    // The disk prompt: shown like a message box; `drive` is the drive the
    // disk goes into (0 for A), `disk_number` the disk wanted. On a changer
    // drive, closing it inserts the next medium.
    virtual DiskPromptAnswer disk_prompt(WindowHandle owner, const std::string& text,
                                         const std::string& title, int drive,
                                         std::uint32_t disk_number) = 0;
};

// The installed user interface (services.hpp), else the console.
Ui& ui();
using ScopedUi = Scoped<Ui>;

// The backend ZRK_UI chooses (console | window); by default the window when a
// display is there, the console otherwise. ui/console_ui.hpp spells out the
// console's output; ui/manual_clock.hpp has the clock and scopes for tests. Null with `error` set when the
// window was asked for and cannot be had.
std::unique_ptr<Ui> make_ui(std::string& error);
std::unique_ptr<Ui> make_console_ui();

}  // namespace zrk::platform
