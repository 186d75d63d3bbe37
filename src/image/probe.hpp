// What libblkid makes of an image file: its file-system type and label. It
// knows far more kinds than the readers here, so a file they refuse can be
// named for what it is ("an ext4 image"). Where the build has no libblkid
// (Windows), probe_image answers false.
#pragma once

#include <string>

namespace zrk::image {

struct ProbeAnswer {
    std::string type;     // "vfat", "iso9660", "ext4", ...
    std::string version;  // "FAT12", "FAT16", ... where libblkid tells
    std::string label;    // empty: none (FAT: the root directory's label entry)
    std::string boot_label;  // FAT: the boot sector's label field
};

// Probes a regular host file; false when nothing is recognised.
bool probe_image(const std::string& host_path, ProbeAnswer& out);

}  // namespace zrk::image
