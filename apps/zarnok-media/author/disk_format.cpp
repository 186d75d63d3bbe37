// The capacity of each medium. Floppy figures: sectors of 512 bytes minus
// the boot sector, two FATs and the root directory, in clusters of the
// format's size; mformat -f gives the same layout (minfo shows it).
#include "author/disk_format.hpp"

#include <cctype>

namespace zrk::media::author {

namespace {

struct Floppy {
    const char* name;
    unsigned kilobytes;
    std::uint32_t sectors;
    std::uint32_t sectors_per_cluster;
    std::uint32_t fat_sectors;  // of one FAT
    std::uint32_t root_entries;
    std::uint32_t sectors_per_track;
    std::uint8_t media;
};

constexpr Floppy floppies[] = {
    {"360K", 360, 720, 2, 2, 112, 9, 0xFD},   {"720K", 720, 1440, 2, 3, 112, 9, 0xF9},
    {"1.2M", 1200, 2400, 1, 7, 224, 15, 0xF9}, {"1.44M", 1440, 2880, 1, 9, 224, 18, 0xF0},
    {"2.88M", 2880, 5760, 2, 9, 240, 36, 0xF0},
};

constexpr std::uint32_t sector_bytes = 512;
constexpr std::uint32_t directory_entry_bytes = 32;
// 650 MB of 2048-byte sectors, the common CD.
constexpr std::uint32_t cd_sector_bytes = 2048;
constexpr std::uint32_t cd_sectors = 333000;
constexpr std::uint64_t smallest_byte_count = 64 * 1024;
constexpr std::uint64_t largest_byte_count = 0xFFFFFFFFull;

// Both texts must end at the same place, so "1.44" does not match "1.44M".
bool same_nocase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// For 1.44M the root directory takes 224 * 32 / 512 = 14 sectors, which leaves 2880 - 1 - 18 - 14
// = 2847 clusters of one sector, or 1457664 bytes. For 360K it is 720 - 1 - 4 - 7 = 708 sectors,
// or 354 clusters of two.
DiskFormat floppy_format(const Floppy& f) {
    const std::uint32_t root_sectors = f.root_entries * directory_entry_bytes / sector_bytes;
    const std::uint32_t data_sectors = f.sectors - 1 - 2 * f.fat_sectors - root_sectors;
    DiskFormat d;
    d.name = f.name;
    d.cluster_bytes = sector_bytes * f.sectors_per_cluster;
    d.clusters = data_sectors / f.sectors_per_cluster;
    d.root_entries = f.root_entries;
    d.mformat_kilobytes = f.kilobytes;
    d.layout = {f.sectors, f.sectors_per_cluster, f.fat_sectors, f.sectors_per_track, f.media};
    return d;
}

}  // namespace

// Names are tried first; what is left must consist of digits only.
std::optional<DiskFormat> disk_format(const std::string& text) {
    for (const Floppy& f : floppies) {
        if (same_nocase(text, f.name)) return floppy_format(f);
    }
    if (same_nocase(text, "cd")) {
        DiskFormat d;
        d.name = "cd";
        d.cluster_bytes = cd_sector_bytes;
        d.clusters = cd_sectors;
        d.cd = true;
        return d;
    }
    // Ten digits are enough for the largest count, 4294967295, and keep the 64-bit sum below from
    // overflowing.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t bytes = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        bytes = bytes * 10 + static_cast<unsigned>(c - '0');
    }
    if (bytes < smallest_byte_count || bytes > largest_byte_count) return std::nullopt;
    DiskFormat d;
    d.name = text;
    d.cluster_bytes = sector_bytes;
    // A last partial sector is dropped: 300000 bytes become 585 clusters, or 299520 bytes. The
    // fields not set here stay 0, which means no entry limit and, through floppy(), no floppy
    // layout.
    d.clusters = static_cast<std::uint32_t>(bytes / sector_bytes);
    return d;
}

}  // namespace zrk::media::author
