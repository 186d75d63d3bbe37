// Distribution disks: the drive that holds them, checking a disk by its
// volume label and asking for it until it is in, writing labels, and the
// space a file takes on a volume. The names of a file's pieces are the
// media's (media/media_names.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "copy/callbacks.hpp"
#include "system/status.hpp"
#include "version_text.hpp"

namespace zrk {

// The process-wide drive root of the media, "A:\" at start.
std::string& media_root();

Status check_disk_label(const std::string& label_text, std::uint32_t disk_number);
// Asks through `prompt` until the right disk is in; stopped (8) when the
// prompt sets its stop flag, or at once when there is no prompt to ask with.
Status verify_source_disk(const std::string& path, const std::string& label_text,
                          const std::string& product_name, std::uint32_t disk_number,
                          std::uint16_t write, DiskPromptCallback prompt, void* context,
                          std::uint16_t first_retry);
Status write_disk_label(const std::string& label_text, std::uint32_t disk_number);
// invalid_drive (26) when the label cannot be written, also for a drive that
// cannot be selected (nothing is then written on the current drive).
Status set_volume_label(int drive, const std::string& label);

std::uint32_t allocated_size(const std::string& path, std::uint32_t bytes);

}  // namespace zrk
