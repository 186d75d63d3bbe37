// The media a set can be written for: the five floppy formats as DOS formats
// them (allocation unit, clusters for files, root directory entries), a CD,
// and a plain byte count. The numbers are what mformat lays out, so a set
// that fits here fits on the real disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zrk::media::author {

struct DiskFormat {
    std::string name;                // as given on the command line: 1.44M, cd, 300000
    std::uint32_t cluster_bytes = 0; // allocation unit
    std::uint32_t clusters = 0;      // clusters for files on an empty disk
    // Root directory entries, the volume label's included; 0: no limit.
    std::uint32_t root_entries = 0;
    // mformat -f of a floppy; 0 for the CD and for a byte count.
    unsigned mformat_kilobytes = 0;
    // A floppy's layout, for writing its image: 512-byte sectors, one boot
    // sector, two FATs.
    struct Layout {
        std::uint32_t sectors = 0;
        std::uint32_t sectors_per_cluster = 0;
        std::uint32_t fat_sectors = 0;  // of one FAT
        std::uint32_t sectors_per_track = 0;
        std::uint8_t media = 0;         // the media descriptor byte
    } layout;
    bool cd = false;

    std::uint64_t capacity() const { return std::uint64_t{cluster_bytes} * clusters; }
    // The clusters a file of `bytes` takes.
    std::uint64_t clusters_for(std::uint64_t bytes) const {
        return (bytes + cluster_bytes - 1) / cluster_bytes;
    }
    bool floppy() const { return mformat_kilobytes != 0; }
};

// 1.44M, 1.2M, 720K, 360K, 2.88M, cd, or a byte count of at least 64K (as a
// disk of 512-byte units without an entry limit). Nothing for other texts.
std::optional<DiskFormat> disk_format(const std::string& text);

// The names the help and errors list.
constexpr const char* disk_format_names = "1.44M, 1.2M, 720K, 360K, 2.88M, cd or a byte count";

}  // namespace zrk::media::author
