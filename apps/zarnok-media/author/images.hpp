// Disk directories turned into images: FAT12 floppy images by mtools
// (mformat, mcopy) or, without them, by our own writer; an ISO 9660 image by
// xorriso or genisoimage for a CD.
#pragma once

#include <string>
#include <vector>

#include "author/disk_format.hpp"

namespace zrk::media::author {

// Whether the programs the format's images need are on PATH; false with a
// line naming the Debian package in `error`.
bool image_tools_present(const DiskFormat& format, std::string& error);

// Writes `image` from the files of `directory` (its .windows-label becomes
// the volume label). False with one line in `error`.
bool make_image(const DiskFormat& format, const std::string& directory, const std::string& label,
                const std::string& image, std::string& error);

// The image file name of disk n: disk1.img, or disk1.iso for a CD.
std::string image_name(const DiskFormat& format, unsigned disk);

// Runs a program found on PATH with these words, without a shell; its exit
// code, or -1 when it cannot be started.
int run_program(const std::vector<std::string>& words);

// Whether mformat and mcopy are on PATH.
bool mtools_present();

// The full path of a program on PATH, "" when there is none.
std::string find_on_path(const std::string& program);

}  // namespace zrk::media::author
