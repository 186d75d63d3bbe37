// Stages the installer: reads the space it needs from windows.prd, then copies
// the product file, the map and every file the map lists from the
// distribution disks into the staging directory, expanding and joining files.
#pragma once

#include <cstdint>
#include <string>

#include "system/status.hpp"

namespace zrk::boot {

// The size field of the third line of windows.prd in the program's
// directory. 22 when the file cannot be opened; an unreadable field leaves
// `requirement` as it was.
Status read_product_size(const std::string& source_rooted, const std::string& source_relative,
                         std::uint32_t& requirement);

// On entry `staging_path` holds the staging directory; on ok it holds the
// staged installer's path (the directory followed by tavik.exe). 22 also when a
// map entry is on the media under none of its names, or would reach outside
// the staging or program directory.
Status stage_installer(std::string& staging_path, const std::string& source_rooted,
                       const std::string& source_relative);

}  // namespace zrk::boot
