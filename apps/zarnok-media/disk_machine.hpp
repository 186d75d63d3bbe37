// The DISKs of list, extract, test and verify as media of an in-process DOS
// machine: what each one is (a directory or a sound disk image), and the
// machine whose drive A holds them, built from their host paths (no machine
// file text, so that a message names the disk the user gave and no line of a
// file that does not exist).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_machine.hpp"

namespace zrk::media {

enum class DiskKind { directory, fat_image, cd_image };

// What the DISK at `path` is. False with one line in `error` that starts with
// the path as given: missing, neither a directory nor a disk image, or an
// image that is damaged (an image is checked whole here, every file of it).
bool examine_disk(const std::string& path, DiskKind& kind, std::string& error);

// A machine whose drive A holds `media` (absolute host paths of examined
// disks): removable when `labels_checked` (a changer when there are several),
// else a CD-ROM drive, whose disk is never asked for by its label; drive C is
// a fixed drive over `output` when it is not empty.
std::unique_ptr<platform::dos::DosMachine> disk_machine(const std::vector<std::string>& media,
                                                        bool labels_checked,
                                                        const std::string& output);

}  // namespace zrk::media
