// The layout of a FAT12/FAT16 volume, read from its boot sector: where the
// FATs, the root directory and the data lie, and how many clusters there are.
// Every value is checked against the others and against the image's length,
// so the reader can trust them.
#pragma once

#include <cstdint>
#include <string>

#include "image/byte_source.hpp"

namespace zrk::image {

struct FatGeometry {
    std::uint32_t bytes_per_sector = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t reserved_sectors = 0;
    std::uint32_t fat_count = 0;
    std::uint32_t fat_sectors = 0;  // of one FAT
    std::uint32_t root_entries = 0;
    std::uint32_t total_sectors = 0;
    std::uint32_t root_start = 0;  // sectors from the volume's start
    std::uint32_t root_sectors = 0;
    std::uint32_t data_start = 0;
    std::uint32_t cluster_count = 0;  // clusters 2 .. cluster_count + 1 hold data
    unsigned fat_bits = 12;           // 12 or 16
    // The boot sector's label field, trailing spaces dropped; empty when the
    // sector has none or says NO NAME (what formatters write for no label).
    std::string boot_label;

    std::uint32_t cluster_bytes() const { return bytes_per_sector * sectors_per_cluster; }
    std::uint64_t cluster_offset(std::uint32_t cluster) const {
        return (static_cast<std::uint64_t>(data_start) +
                static_cast<std::uint64_t>(cluster - 2) * sectors_per_cluster) *
               bytes_per_sector;
    }
};

// EIO with `why` for a boot sector that describes no possible volume, a
// volume whose FAT and root directory the image does not hold, or one larger
// than the whole floppy image that holds it; ENOTSUP for FAT32 (only where
// the fields say FAT32, not for a FAT16 layout with too many clusters). A disk of the first DOS versions has no parameter block: a 160K,
// 180K, 320K or 360K image whose FAT starts with that format's media byte is
// read with that format's fixed layout.
Errno read_fat_geometry(ByteSource& source, FatGeometry& out, std::string& why);

}  // namespace zrk::image
