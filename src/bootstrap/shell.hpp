// The application shell's process-wide values and the services the
// bootstrap sequence uses to talk to the user: the two text lines of the
// main window, message boxes owned by it, and pauses that keep messages flowing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/media_names.hpp"
#include "platform/ui.hpp"

namespace zrk::boot {

constexpr std::size_t message_buffer_size = 256;
constexpr std::size_t staging_text_size = 262;
constexpr const char* product_title = product_name;  // "Zarnok Installer"
constexpr const char* exit_message_name = "WM_ZARNOK_EXIT_INSTALL";
constexpr std::size_t module_path_size = 532;

// The two text lines of the main window, in client coordinates.
constexpr platform::Rect staging_rectangle{135, 0, 395, 20};
constexpr platform::Rect default_status_rectangle{0, 175, 240, 200};

struct ProcessValues {
    platform::WindowHandle main_window = 0;
    char message_buffer[message_buffer_size] = {};
    char staging_text[staging_text_size] = {};
    platform::MessageId exit_message = 0;
    std::string module_path;          // the program's own DOS path
    std::vector<std::string> arguments;  // argument 0 is the program's path
    platform::Colour text_colour = 0;    // black
    platform::Rect status_rectangle = default_status_rectangle;  // set by create_main_window
};

ProcessValues& process_values();

// printf into the shared message buffer (or the staging text buffer), cut to
// fit: never written past the buffer.
void format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void format_staging_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

void draw_status_line(unsigned flags, platform::Colour colour);
void draw_staging_line(unsigned flags, platform::Colour colour);

// MessageBox owned by the main window, with the product title.
int show_message(const char* text, unsigned style);

// SetTimer(no window, 1, ms), then get/translate/dispatch until WM_TIMER has
// been dispatched or the queue says quit; KillTimer.
void pump_messages_for(unsigned ms);

}  // namespace zrk::boot
