// The shell's process-wide values and its services to the bootstrap: the
// two text lines, message boxes owned by the main window, pauses that keep
// the messages flowing.
#include "bootstrap/shell.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/process.hpp"

namespace zrk::boot {

using namespace zrk::platform;

ProcessValues& process_values() {
    static ProcessValues values;
    return values;
}

namespace {

// Formats into a scratch buffer first: the arguments may well be the very
// buffer being written (a message built from the previous message).
void format_into(char* destination, std::size_t size, const char* format, va_list arguments) {
    char scratch[message_buffer_size > staging_text_size ? message_buffer_size : staging_text_size];
    const int n = std::vsnprintf(scratch, size, format, arguments);
    if (n < 0) scratch[0] = '\0';
    std::memcpy(destination, scratch, std::strlen(scratch) + 1);
}

}  // namespace

void format_message(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    format_into(process_values().message_buffer, message_buffer_size, format, arguments);
    va_end(arguments);
}

void format_staging_text(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    format_into(process_values().staging_text, staging_text_size, format, arguments);
    va_end(arguments);
}

void draw_status_line(unsigned flags, Colour colour) {
    ProcessValues& values = process_values();
    // Repainting the picture under the rectangle wipes the previous text.
    ui().redraw_window(values.main_window, values.status_rectangle);
    ui().draw_text(values.main_window, values.message_buffer, values.status_rectangle, flags,
                   colour);
}

void draw_staging_line(unsigned flags, Colour colour) {
    ProcessValues& values = process_values();
    ui().draw_text(values.main_window, values.staging_text, staging_rectangle, flags, colour);
}

int show_message(const char* text, unsigned style) {
    return ui().message_box(process_values().main_window, text != nullptr ? text : "",
                            product_title, style);
}

void pump_messages_for(unsigned ms) {
    Ui& u = ui();
    u.set_timer(1, ms);
    Message m;
    while (u.get_message(m)) {
        u.translate_message(m);
        u.dispatch_message(m);
        if (m.message == WM_TIMER || platform::stop_request() != nullptr) break;
    }
    u.kill_timer(1);
}

}  // namespace zrk::boot
