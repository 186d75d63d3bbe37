// The console backend: the main window as lines of text. What it writes is
// read by scripts and tests, so it is exact:
//   standard output: a window's title once, when the window is created; then
//     every text drawn into a window (the staging line, each status line) on
//     a line of its own, in the order drawn. Empty texts are not written; a
//     CR or LF inside a text is written as a space, any other control
//     character as a backslash and three octal digits (ESC as \033).
//   standard error: every message box and disk prompt as one line,
//     "<title>: <text>" (the text alone when the title is empty). When
//     standard input is a terminal, the line "Press Enter to continue." follows
//     and the box waits for a line from it (end of input counts as Enter);
//     without a terminal the box is taken as OK at once.
// Pictures are not shown.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/dos/disk_changer.hpp"
#include "platform/dos/queue_ui.hpp"

namespace zrk::platform {

class ConsoleUi : public QueueUi {
public:
    // `input` (standard input when null) is read for the answers when `interactive`.
    ConsoleUi(std::FILE* out, std::FILE* err, bool interactive, Input* input = nullptr);

    void draw_image(WindowHandle, const Image&, int, int) override {}
    void draw_text(WindowHandle w, const std::string& text, const Rect& area, unsigned flags,
                   Colour colour) override;
    int message_box(WindowHandle owner, const std::string& text, const std::string& title,
                    unsigned style) override;
    DiskPromptAnswer disk_prompt(WindowHandle owner, const std::string& text,
                                 const std::string& title, int drive,
                                 std::uint32_t disk_number) override;

protected:
    void on_window_created(WindowState& w) override;

private:
    // Shows the box; true when someone answered it from the terminal.
    bool show_box(const std::string& text, const std::string& title);

    std::FILE* out_;
    std::FILE* err_;
    bool interactive_;
    Input& input_;
    bool box_open_ = false;
    DiskChanger changer_;
};

}  // namespace zrk::platform
