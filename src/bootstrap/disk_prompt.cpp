// The bootstrap's disk prompt over the platform's disk prompt box, and the
// word that ends a search no answer can finish.
#include "bootstrap/disk_prompt.hpp"

#include "bootstrap/shell.hpp"
#include "copy/disk.hpp"
#include "media/media_names.hpp"
#include "platform/ascii.hpp"
#include "platform/machine.hpp"
#include "platform/process.hpp"
#include "platform/ui.hpp"

namespace zrk::boot {

namespace {

std::string& stop_reason() {
    static std::string reason;
    return reason;
}

// Lines as one: "a; b".
std::string one_line_list(const std::string& lines) {
    std::string out;
    std::size_t start = 0;
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        if (end > start) out += (out.empty() ? "" : "; ") + lines.substr(start, end - start);
        start = end + 1;
    }
    return out;
}

// Says which label was looked for, what the drive's media carry and where
// the labels are read from, in a box (and so on standard error too).
void tell_search_ended(int drive, std::uint32_t disk_number) {
    const std::string letter(1, static_cast<char>('A' + drive));
    const std::string wanted = disk_label(label_text, disk_number);
    const std::string media = platform::describe_drive_media(drive);
    stop_reason() = "disk " + std::to_string(disk_number) + " (label '" + wanted + "') is in none of the media of drive " +
                    letter + ": (" + one_line_list(media) + ")";
    const std::string text = "Disk " + std::to_string(disk_number) + " was looked for in drive " + letter +
                             ": by its label '" + wanted + "', and no medium there carries it.\n" +
                             "The media of drive " + letter + ":\n" + media + "The staging stops.";
    (void)platform::ui().message_box(process_values().main_window, text, product_title, platform::MB_ICONEXCLAMATION);
}

}  // namespace

const std::string& disk_search_stop_reason() { return stop_reason(); }

void disk_prompt_callback(void*, std::string& drive_root, const char* product_name,
                          std::uint32_t disk_number, const char*, std::uint16_t& stop,
                          std::uint16_t) {
    // A stop request ends the search: nobody is asked, nothing is reported.
    if (platform::stop_request() != nullptr) {
        stop = 1;
        return;
    }
    format_message(disk_prompt_format, product_name != nullptr ? product_name : "", version_text,
                   static_cast<long>(disk_number), drive_root.c_str());

    const int drive = drive_root.empty() ? -1 : platform::drive_index(drive_root[0]);
    // Closing the box (or the changer putting in its next disk) means: look
    // again. A prompt that no answer can satisfy would otherwise come back for ever.
    const platform::DiskPromptAnswer answer =
        platform::ui().disk_prompt(process_values().main_window, process_values().message_buffer,
                                   product_title, drive, disk_number);
    if (platform::stop_request() != nullptr) {
        stop = 1;  // the box was closed by the stop request
        return;
    }
    stop = answer == platform::DiskPromptAnswer::nobody_answers ? 1 : 0;
    if (stop != 0 && drive >= 0) tell_search_ended(drive, disk_number);
}

}  // namespace zrk::boot
