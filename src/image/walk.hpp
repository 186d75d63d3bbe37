// Every file and directory of a volume, depth first in the image's order:
// what listing and extracting a whole disk need. Each directory is read once,
// through the entry that led to it (no path is looked up from the root again);
// a directory reached a second time (damage a FAT image can hold) ends the
// walk with EIO, so a damaged image cannot make it run beyond its size.
#pragma once

#include <functional>
#include <string>

#include "image/volume.hpp"

namespace zrk::image {

// Deeper than any DOS path (64 characters) or ISO 9660 tree can go: the
// walk does not go below it (and does not count that as damage).
constexpr int max_walk_depth = 64;

// `visit` gets each entry's path (names joined by backslashes, no leading
// one) before a directory's own entries; a non-zero result stops the walk
// and is returned. EIO from the volume, or with `problem` for a directory
// reached twice.
Errno walk_volume(Volume& volume, const std::function<Errno(const std::string&, const Entry&)>& visit,
                  std::string& problem);

// Walks the whole volume once and checks every file it meets
// (Volume::check_file): 0 when each byte of it can be read and no entry was
// left out of the listings (Volume::left_out), else EIO with `problem`
// naming the first damage.
Errno check_image(Volume& volume, std::string& problem);

}  // namespace zrk::image
