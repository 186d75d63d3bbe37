// The bootstrap's disk prompt over the platform's disk prompt box.
#include "bootstrap/disk_prompt.hpp"

#include "bootstrap/shell.hpp"
#include "copy/disk.hpp"
#include "platform/ascii.hpp"
#include "platform/ui.hpp"

namespace zrk::boot {

void disk_prompt_callback(void*, std::string& drive_root, const char* product_name,
                          std::uint32_t disk_number, const char*, std::uint16_t& stop,
                          std::uint16_t) {
    format_message(disk_prompt_format, product_name != nullptr ? product_name : "", version_text,
                   static_cast<long>(disk_number), drive_root.c_str());

    const int drive = drive_root.empty() ? -1 : platform::drive_index(drive_root[0]);
    // Closing the box (or the changer putting in its next disk) means: look
    // again. A prompt that nobody can answer would otherwise come back for ever.
    const platform::DiskPromptAnswer answer =
        platform::ui().disk_prompt(process_values().main_window, process_values().message_buffer,
                                   product_title, drive, disk_number);
    stop = answer == platform::DiskPromptAnswer::nobody_answers ? 1 : 0;
}

}  // namespace zrk::boot
