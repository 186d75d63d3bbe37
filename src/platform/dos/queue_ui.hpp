// The message model both backends share: the queue of posted messages,
// registered message names, window-less timers on the clock, the inputs the
// queue waits on, the class registry and the windows with their paint state.
// A backend adds the drawing, the boxes and the way it waits for events.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <deque>

#include "platform/dos/timer_table.hpp"
#include "platform/ui.hpp"

namespace zrk::platform {

class QueueUi : public Ui {
public:
    QueueUi();
    ~QueueUi() override;

    MessageId register_window_message(const std::string& name) override;
    bool get_message(Message& out) override;
    void translate_message(const Message&) override {}
    std::intptr_t dispatch_message(const Message& m) override;
    bool post_message(WindowHandle w, MessageId m, std::uintptr_t wparam,
                      std::intptr_t lparam) override;
    void post_quit_message(int code) override;
    unsigned set_timer(unsigned id, unsigned ms) override;
    void kill_timer(unsigned id) override;
    void add_input(Input& input, std::function<void()> ready) override;
    void remove_input(Input& input) override;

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

    // --- what tests and the program may ask of the model ---
    bool is_window(WindowHandle w) const;
    bool is_visible(WindowHandle w) const;
    // The window's frame on the screen and its client size.
    Rect window_rect(WindowHandle w) const;
    Rect client_rect(WindowHandle w) const;
    std::string window_title(WindowHandle w) const;
    // The code given to the last post_quit_message.
    int quit_code() const { return quit_code_; }
    // The screen the metrics describe (a display's size, or a fixed one).
    void set_screen_size(int width, int height);

    // The client area of a window made `width` by `height`: the frame takes a
    // border on one side and the caption with a bottom edge of four pixels,
    // so the main window, made border + 399 by caption + 204, gets a client
    // area of 400 by 200.
    static constexpr int border_width = 1;
    static constexpr int caption_height = 20;
    static int client_width_for(int width) { return width - border_width + 1; }
    static int client_height_for(int height) { return height - caption_height - 4; }

protected:
    struct WindowState {
        WindowHandle handle = 0;
        WindowProc procedure = nullptr;
        std::string title;
        int x = 0, y = 0, width = 0, height = 0;
        int client_width = 0, client_height = 0;
        bool visible = false;
        bool destroying = false;
        std::optional<Rect> invalid;  // what the next WM_PAINT repaints
        bool erase = false;           // the invalid part is wiped first
        std::vector<Rect> paints;     // open begin_paint calls, innermost last
    };

    enum class Next { message, quit, stopped };
    // The heart of get_message: `stop` (if given) is asked between waits so
    // that a modal box can end its own loop without a message of its own.
    Next next_message(Message& out, const std::function<bool()>& stop);
    // A modal box's own loop: the queue goes on (paints, timers, the end
    // signal) until `done`; a quit ends the box and is kept for the loop outside.
    void run_modal_loop(const std::function<bool()>& done);

    WindowState* find(WindowHandle w);
    const WindowState* find(WindowHandle w) const;
    // Where drawing may reach now: inside a paint its invalid part,
    // otherwise the whole client area.
    Rect drawing_clip(const WindowState& w) const;

    // --- backend hooks ---
    // Waits until input or display events may have something, or until the
    // deadline (real clock; none: no timer pending).
    virtual void wait_for_events(std::optional<std::uint64_t> deadline_ms);
    // Handles whatever is ready now, without waiting.
    virtual void check_events();
    virtual void on_window_created(WindowState&) {}
    virtual void on_visibility_changed(WindowState&) {}
    virtual void on_window_destroyed(WindowState&) {}
    // Wipes part of the client area before a repaint.
    virtual void erase_area(WindowState&, const Rect&) {}
    // Inputs handled by the backend's own event loop instead of the host's wait.
    virtual void on_input_added(Input&) {}
    virtual void on_input_removed(Input&) {}
    // Runs the ready callback of one input (the backend's loop calls it).
    void input_ready(const Input& input);
    // The host's wait over the inputs; runs the ready ones. -1: wait without limit.
    bool poll_inputs(int timeout_ms);
    bool has_inputs() const { return !inputs_.empty(); }
    // True when the backend's wait can end without an input or a timer (a
    // display, where the user may click).
    virtual bool can_wait_without_inputs() const;

private:
    struct Watched {
        Input* input = nullptr;
        std::function<void()> ready;
    };

    void invalidate(WindowState& w, const Rect& area, bool erase);
    void send_paint(WindowState& w);

    std::map<std::string, MessageId> registered_;
    MessageId next_registered_ = first_registered_message;
    std::deque<Message> posted_;
    bool quit_pending_ = false;
    int quit_code_ = 0;
    TimerTable timers_;
    std::vector<std::shared_ptr<Watched>> inputs_;
    std::map<std::string, WindowClass> classes_;
    std::map<WindowHandle, std::unique_ptr<WindowState>> windows_;
    WindowHandle next_window_ = 0x100;
    std::uint64_t activity_ = 0;   // counts what may give get_message work
    unsigned paints_begun_ = 0;
    int screen_width_ = 640;
    int screen_height_ = 480;
};

}  // namespace zrk::platform
