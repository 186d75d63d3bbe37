// The bootstrap's disk prompt: asks the user, in a box owned by the main
// window, to put the wanted distribution disk into the media drive.
#pragma once

#include <cstdint>
#include <string>

namespace zrk::boot {

// The prompt text, formatted into the shared message buffer.
constexpr const char* disk_prompt_format = "Please insert the disk labeled '%s %s Disk %ld' into '%s': ";

// A DiskPromptCallback (copy/copy_file.hpp). Sets `stop` only when nobody can
// answer and no changer has another disk to offer; otherwise 0, so the disk
// is examined again.
void disk_prompt_callback(void* context, std::string& drive_root, const char* product_name,
                          std::uint32_t disk_number, const char* platform_name,
                          std::uint16_t& stop, std::uint16_t retry);

}  // namespace zrk::boot
