// The window backend: a real X11 window through FLTK, drawn from an image of
// its client area that every paint and text goes into first, so that what
// the screen shows and what tests read are the same pixels. Without a
// display (offscreen) it keeps the images only, and its boxes behave as the
// console's do without a terminal.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/dos/disk_changer.hpp"
#include "platform/dos/queue_ui.hpp"

namespace zrk::platform {

// The client area's colour where nothing has been painted.
constexpr std::uint32_t window_background = 0xFFFFFF;

class WindowUi : public QueueUi {
public:
    ~WindowUi() override;

    void draw_image(WindowHandle w, const Image& image, int x, int y) override;
    void draw_text(WindowHandle w, const std::string& text, const Rect& area, unsigned flags,
                   Colour colour) override;
    int message_box(WindowHandle owner, const std::string& text, const std::string& title,
                    unsigned style) override;
    DiskPromptAnswer disk_prompt(WindowHandle owner, const std::string& text,
                                 const std::string& title, int drive,
                                 std::uint32_t disk_number) override;

    // The client area as drawn (rows top-down, 0x00RRGGBB); null for no window.
    const Image* client_image(WindowHandle w) const;
    bool has_display() const { return display_; }
    // Sends everything drawn to the display and waits until it got there.
    void flush_display();

    class Impl;

protected:
    void on_window_created(WindowState& w) override;
    void on_visibility_changed(WindowState& w) override;
    void on_window_destroyed(WindowState& w) override;
    void erase_area(WindowState& w, const Rect& area) override;
    void wait_for_events(std::optional<std::uint64_t> deadline_ms) override;
    void check_events() override;
    bool can_wait_without_inputs() const override { return display_; }
    void on_input_added(Input& input) override;
    void on_input_removed(Input& input) override;

private:
    friend std::unique_ptr<WindowUi> open_window_ui(std::string& error);
    friend std::unique_ptr<WindowUi> make_offscreen_window_ui(int, int);
    explicit WindowUi(bool display);
    // Shows a modal box; true when a person closed it.
    bool run_box(const std::string& text, const std::string& title, bool icon);
    void changed(WindowHandle w);
    static void fd_ready(int fd, void* data);

    bool display_;
    std::unique_ptr<Impl> impl_;
    DiskChanger changer_;
    int open_boxes_ = 0;
    // The inputs the display's loop watches, by descriptor.
    std::map<int, const Input*> display_inputs_;
};

// Opens the display ($DISPLAY); null with `error` set when it cannot.
std::unique_ptr<Ui> make_window_ui(std::string& error);
std::unique_ptr<WindowUi> open_window_ui(std::string& error);
// The same backend without a display, on a screen of the given size (tests).
std::unique_ptr<WindowUi> make_offscreen_window_ui(int screen_width = 640, int screen_height = 480);

}  // namespace zrk::platform
