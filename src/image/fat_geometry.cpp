// Boot sector parsing and the checks that make the layout safe to follow.
#include "image/fat_geometry.hpp"

#include <array>
#include <cerrno>
#include <string_view>

#include "image/names.hpp"

namespace zrk::image {
namespace {

using Sector = std::array<std::uint8_t, 512>;

std::uint32_t u16(const Sector& s, std::size_t at) {
    return static_cast<std::uint32_t>(s[at] | (s[at + 1] << 8));
}
std::uint32_t u32(const Sector& s, std::size_t at) { return u16(s, at) | (u16(s, at + 2) << 16); }

bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The fixed layouts of the disks formatted before the parameter block.
struct EarlyFormat {
    std::uint8_t media;
    std::uint32_t total_sectors;
    std::uint32_t sectors_per_cluster;
    std::uint32_t root_entries;
    std::uint32_t fat_sectors;
};
constexpr std::array<EarlyFormat, 4> early_formats{{
    {0xFE, 320, 1, 64, 1},   // 160K: 40 tracks, one side, 8 sectors
    {0xFC, 360, 1, 64, 2},   // 180K: 40 tracks, one side, 9 sectors
    {0xFF, 640, 2, 112, 1},  // 320K: 40 tracks, two sides, 8 sectors
    {0xFD, 720, 2, 112, 2},  // 360K: 40 tracks, two sides, 9 sectors
}};

// The layout of a disk without parameter block, or false.
bool early_format(ByteSource& source, FatGeometry& out) {
    std::array<std::uint8_t, 3> fat{};
    if (source.read_at(512, fat.data(), fat.size()) != 0) return false;
    for (const EarlyFormat& f : early_formats) {
        if (source.size() != f.total_sectors * 512ull || fat[0] != f.media || fat[1] != 0xFF ||
            fat[2] != 0xFF)
            continue;
        out.bytes_per_sector = 512;
        out.sectors_per_cluster = f.sectors_per_cluster;
        out.reserved_sectors = 1;
        out.fat_count = 2;
        out.fat_sectors = f.fat_sectors;
        out.root_entries = f.root_entries;
        out.total_sectors = f.total_sectors;
        return true;
    }
    return false;
}

// What is impossible about the parameter block, or "".
std::string parameter_problem(const Sector& s, FatGeometry& g) {
    g.bytes_per_sector = u16(s, 11);
    g.sectors_per_cluster = s[13];
    g.reserved_sectors = u16(s, 14);
    g.fat_count = s[16];
    g.root_entries = u16(s, 17);
    g.total_sectors = u16(s, 19) != 0 ? u16(s, 19) : u32(s, 32);
    g.fat_sectors = u16(s, 22);
    const std::uint32_t b = g.bytes_per_sector;
    if (b != 512 && b != 1024 && b != 2048 && b != 4096)
        return std::to_string(b) + " bytes per sector";
    if (!power_of_two(g.sectors_per_cluster) || g.sectors_per_cluster > 128)
        return std::to_string(g.sectors_per_cluster) + " sectors per cluster";
    if (g.reserved_sectors == 0) return "no reserved sector for the boot sector";
    if (g.fat_count == 0) return "no FAT";
    return {};
}

// FAT32's 32-bit FAT size, at 36, where FAT12 and FAT16 keep their extended
// parameter block (signature 0x29 at 38; a FAT32 FAT never has that many
// sectors); 0 where there is none.
std::uint32_t fat32_fat_sectors(const Sector& s) { return s[38] == 0x29 ? 0 : u32(s, 36); }

// The sizes of whole floppy images: 160K to 360K, 720K, 1.2M, 1.44M, the
// 1.68M and 1.72M DMF formats, 2.88M.
constexpr std::array<std::uint64_t, 10> whole_disk_sizes{
    163840, 184320, 327680, 368640, 737280, 1228800, 1474560, 1720320, 1763328, 2949120};

bool whole_disk(std::uint64_t image_size) {
    for (std::uint64_t size : whole_disk_sizes)
        if (size == image_size) return true;
    return false;
}

// Derives the regions and checks them against each other and the image; ""
// when sound. `fat32` tells that the fields describe a FAT32 volume (no
// 16-bit FAT size, a 32-bit one), which this reader leaves alone.
std::string layout_problem(FatGeometry& g, std::uint64_t image_size, std::uint32_t fat32_sectors,
                           bool& fat32) {
    fat32 = false;
    if (g.fat_sectors == 0) {
        if (fat32_sectors == 0) return "FATs of 0 sectors";
        fat32 = true;
        return "a FAT32 volume; only FAT12 and FAT16 images are read";
    }
    if (g.root_entries == 0) return "no root directory entries";
    if (g.total_sectors == 0) return "a volume of 0 sectors";
    const std::uint64_t bytes = g.bytes_per_sector;
    const std::uint64_t root_start =
        g.reserved_sectors + static_cast<std::uint64_t>(g.fat_count) * g.fat_sectors;
    const std::uint64_t root_sectors = (g.root_entries * 32ull + bytes - 1) / bytes;
    const std::uint64_t data_start = root_start + root_sectors;
    if (data_start >= g.total_sectors)
        return "the FATs and root directory (" + std::to_string(data_start) +
               " sectors) fill the whole volume of " + std::to_string(g.total_sectors) +
               " sectors";
    // An image of a whole floppy holds the whole volume; one cut short (as
    // some tools save them, up to the last cluster used) fails only the reads
    // past its end.
    const std::uint64_t volume_bytes = g.total_sectors * bytes;
    if (volume_bytes > image_size && whole_disk(image_size))
        return "it describes " + std::to_string(volume_bytes) + " bytes (" +
               std::to_string(g.total_sectors) + " sectors of " + std::to_string(bytes) +
               " bytes); the image holds " + std::to_string(image_size) + " bytes";
    const std::uint64_t clusters = (g.total_sectors - data_start) / g.sectors_per_cluster;
    if (clusters == 0) return "no room for a single cluster";
    if (clusters >= 65525)
        return std::to_string(clusters) +
               " clusters, more than a FAT12 or FAT16 volume has (65524), with a FAT of " +
               std::to_string(g.fat_sectors) + " sectors";
    g.root_start = static_cast<std::uint32_t>(root_start);
    g.root_sectors = static_cast<std::uint32_t>(root_sectors);
    g.data_start = static_cast<std::uint32_t>(data_start);
    g.cluster_count = static_cast<std::uint32_t>(clusters);
    g.fat_bits = clusters < 4085 ? 12 : 16;
    const std::uint64_t fat_entries = g.fat_sectors * bytes * 8 / g.fat_bits;
    if (fat_entries < clusters + 2)
        return "a FAT of " + std::to_string(fat_entries) + " entries for " +
               std::to_string(clusters) + " clusters";
    // The FAT the reader loads and the root directory must be in the image;
    // data beyond its end only fails the reads that need it.
    if (data_start * bytes > image_size)
        return "the image ends (" + std::to_string(image_size) +
               " bytes) before the root directory does (" + std::to_string(data_start * bytes) +
               " bytes)";
    return {};
}

}  // namespace

Errno read_fat_geometry(ByteSource& source, FatGeometry& out, std::string& why) {
    Sector sector{};
    if (source.size() < sector.size() || source.read_at(0, sector.data(), sector.size()) != 0) {
        why = "the image is shorter than a boot sector (" + std::to_string(source.size()) +
              " bytes)";
        return EIO;
    }
    FatGeometry g;
    std::string problem = parameter_problem(sector, g);
    const bool early = !problem.empty() && early_format(source, g);
    if (!problem.empty() && !early) {
        why = "the boot sector describes no FAT volume: " + problem;
        return EIO;
    }
    bool fat32 = false;
    problem = layout_problem(g, source.size(), early ? 0 : fat32_fat_sectors(sector), fat32);
    if (!problem.empty()) {
        why = fat32 ? problem : "impossible geometry in the boot sector: " + problem;
        return fat32 ? ENOTSUP : EIO;
    }
    // The extended parameter block (signature 0x29) carries the label field.
    if (!early && sector[38] == 0x29) {
        g.boot_label = trim_field(reinterpret_cast<const char*>(&sector[43]), 11);
        if (g.boot_label == "NO NAME") g.boot_label.clear();
    }
    out = g;
    return 0;
}

}  // namespace zrk::image
