// The bootstrap's disk prompt: asks the user, in a box owned by the main
// window, to put the wanted distribution disk into the media drive.
#pragma once

#include <cstdint>
#include <string>

namespace zrk::boot {

// The prompt text, formatted into the shared message buffer.
constexpr const char* disk_prompt_format = "Please insert the disk labeled '%s %s Disk %ld' into '%s': ";

// A DiskPromptCallback (copy/copy_file.hpp). Sets `stop` when nobody can
// answer, or when every medium of a changer drive was turned down for the disk;
// otherwise 0, so the disk is examined again. On a stop a box says which label
// was looked for and what the drive's media carry.
void disk_prompt_callback(void* context, std::string& drive_root, const char* product_name,
                          std::uint32_t disk_number, const char* platform_name,
                          std::uint16_t& stop, std::uint16_t retry);

// Why the last disk search ended without the disk, for the run's last word;
// empty when none did.
const std::string& disk_search_stop_reason();

}  // namespace zrk::boot
