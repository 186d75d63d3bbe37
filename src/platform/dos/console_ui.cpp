// The console backend (see console_ui.hpp for the exact output).
#include "platform/dos/console_ui.hpp"

#include "platform/host/host.hpp"
#include "platform/printable.hpp"

namespace zrk::platform {

namespace {

// A box or status text as one line of the terminal. The texts carry names
// from outside (a map's target, a label), whose control characters are
// escaped: they would move the cursor or retitle the terminal, and a NUL
// would cut the line.
std::string one_line(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return printable(line);
}

}  // namespace

ConsoleUi::ConsoleUi(std::FILE* out, std::FILE* err, bool interactive, Input* input)
    : out_(out),
      err_(err),
      interactive_(interactive),
      input_(input != nullptr ? *input : host::standard_input()) {}

void ConsoleUi::on_window_created(WindowState& w) {
    if (w.title.empty()) return;
    std::fprintf(out_, "%s\n", one_line(w.title).c_str());
    std::fflush(out_);
}

void ConsoleUi::draw_text(WindowHandle, const std::string& text, const Rect&, unsigned, Colour) {
    if (text.empty()) return;
    std::fprintf(out_, "%s\n", one_line(text).c_str());
    std::fflush(out_);
}

bool ConsoleUi::show_box(const std::string& text, const std::string& title) {
    std::fflush(out_);
    if (title.empty())
        std::fprintf(err_, "%s\n", one_line(text).c_str());
    else
        std::fprintf(err_, "%s: %s\n", one_line(title).c_str(), one_line(text).c_str());
    // A box opened while another waits for the terminal is taken as OK: the
    // one answer typed belongs to the outer box.
    if (!interactive_ || box_open_) {
        std::fflush(err_);
        return false;
    }
    std::fputs("Press Enter to continue.\n", err_);
    std::fflush(err_);
    box_open_ = true;
    bool done = false;
    add_input(input_, [this, &done] {
        // One byte at a time: what follows the line is the next box's answer.
        char c = 0;
        std::size_t got = 0;
        const Errno error = input_.read(&c, 1, got);
        if (error != 0 || got == 0 || c == '\n') done = true;  // end of input or an error: OK
    });
    // Modal: the queue goes on while the box waits.
    run_modal_loop([&done] { return done; });
    remove_input(input_);
    box_open_ = false;
    return true;
}

int ConsoleUi::message_box(WindowHandle, const std::string& text, const std::string& title,
                           unsigned) {
    (void)show_box(text, title);
    return IDOK;
}

DiskPromptAnswer ConsoleUi::disk_prompt(WindowHandle, const std::string& text,
                                        const std::string& title, int drive,
                                        std::uint32_t disk_number) {
    const bool answered = show_box(text, title);
    return changer_.after_prompt(drive, disk_number, answered);
}

}  // namespace zrk::platform
