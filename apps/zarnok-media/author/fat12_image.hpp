// Our own writer of FAT12 floppy images, for machines without mtools: the
// layout DOS formats (the boot sector with its parameter block, two FATs,
// the root directory with the volume label first), each file in consecutive
// clusters.
#pragma once

#include <string>

#include "author/disk_format.hpp"

namespace zrk::media::author {

// Writes `image` from the regular files of `directory` (but .windows-label),
// labelled `label`. The files must have upper-case 8.3 names and fit the
// format. False with one line in `error`.
bool write_fat12_image(const DiskFormat& format, const std::string& directory,
                       const std::string& label, const std::string& image, std::string& error);

}  // namespace zrk::media::author
