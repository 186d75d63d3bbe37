// The Win32 user interface: real windows of registered classes, the thread's
// own message queue (GetMessage), window-less timers, painting with GDI and
// MessageBoxW. Registered messages are the system's own, so another program
// (the installer, zarnok-post.exe) reaches the bootstrap's window directly.
//
// Timers: with the real clock they are SetTimer timers; Windows gives a
// window-less timer an id of its own, which is mapped back to the id asked
// for. With a manual clock (tests, ZRK_TEST_FAST_CLOCK) they are kept in the
// message model's timer table and fire when the queue is empty, the clock
// jumping to the next one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.hpp"
#include "platform/dos/disk_changer.hpp"
#include "platform/dos/timer_table.hpp"

namespace zrk::platform::win32 {

class Win32Ui : public Ui {
public:
    Win32Ui();
    ~Win32Ui() override;
    Win32Ui(const Win32Ui&) = delete;
    Win32Ui& operator=(const Win32Ui&) = delete;

    MessageId register_window_message(const std::string& name) override;
    bool get_message(Message& out) override;
    void translate_message(const Message& m) override;
    std::intptr_t dispatch_message(const Message& m) override;
    bool post_message(WindowHandle w, MessageId m, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    void post_quit_message(int code) override;
    unsigned set_timer(unsigned id, unsigned ms) override;
    void kill_timer(unsigned id) override;
    // Windows has no descriptors to wait on: the end signal is a registered
    // message in the queue itself, so no input is ever watched here.
    void add_input(Input&, std::function<void()>) override {}
    void remove_input(Input&) override {}

    bool register_class(const WindowClass& c) override;
    int system_metric(int index) override;
    WindowHandle create_window(const std::string& class_name, const std::string& title, int x,
                               int y, int width, int height) override;
    void show_window(WindowHandle w, int command) override;
    void update_window(WindowHandle w) override;
    void destroy_window(WindowHandle w) override;
    void redraw_window(WindowHandle w, const Rect& area) override;
    std::intptr_t def_window_proc(WindowHandle w, MessageId m, std::uintptr_t wparam,
                                  std::intptr_t lparam) override;
    void begin_paint(WindowHandle w) override;
    void end_paint(WindowHandle w) override;
    void draw_image(WindowHandle w, const Image& image, int x, int y) override;
    void draw_text(WindowHandle w, const std::string& text, const Rect& area, unsigned flags,
                   Colour colour) override;
    int message_box(WindowHandle owner, const std::string& text, const std::string& title,
                    unsigned style) override;
    DiskPromptAnswer disk_prompt(WindowHandle owner, const std::string& text,
                                 const std::string& title, int drive,
                                 std::uint32_t disk_number) override;

    // The Windows handle (HWND) of one of our windows; null for none.
    void* native_window(WindowHandle w) const;

    struct Window;  // one of our windows, with its open paints

    // The window procedure of every class registered here passes the
    // messages of our windows on to theirs.
    std::intptr_t on_native_message(void* hwnd, unsigned message, std::uintptr_t wparam,
                                    std::intptr_t lparam);

private:
    // Turns a message of the thread's queue into ours; false when it was
    // not for us (dispatched here) or belongs to a timer since killed.
    bool take(const void* native_message, Message& out);
    Window* find(WindowHandle w) const;
    Window* find_native(void* hwnd) const;
    void* drawing_context(Window& w, bool& release);

    std::map<std::string, WindowProc> classes_;
    std::map<WindowHandle, std::unique_ptr<Window>> windows_;
    WindowHandle next_window_ = 0x100;
    WindowHandle creating_ = 0;  // the window CreateWindowEx is making
    WindowProc creating_procedure_ = nullptr;
    std::map<unsigned, std::uintptr_t> native_timers_;  // the SetTimer id Windows gave, by ours
    TimerTable manual_timers_;
    DiskChanger changer_;
};

}  // namespace zrk::platform::win32
