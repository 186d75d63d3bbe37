// The 32-byte entries of a FAT directory as DOS reads them: 8.3 names with
// long-name entries skipped, attributes, times, sizes and first clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/volume.hpp"

namespace zrk::image {

constexpr std::size_t directory_entry_size = 32;

struct FatEntry {
    Entry entry;
    std::uint32_t first_cluster = 0;
};

// What one block of directory bytes held.
struct DirectoryBlock {
    std::vector<FatEntry> entries;  // files and subdirectories
    std::vector<std::string> labels;  // volume-label entries, in order
    // A deleted volume-label entry: how DOS and Windows remove a label,
    // leaving the boot sector's copy as it was.
    bool deleted_label = false;
    bool ended = false;  // an entry starting with 0 ended the directory
};

// Parses `size` bytes (a whole number of entries), appending to `block`;
// stops at the end marker.
void parse_directory_block(const std::uint8_t* bytes, std::size_t size, DirectoryBlock& block);

// A DOS date and time word pair as seconds since 1970, taken as local time.
std::int64_t dos_time_to_seconds(std::uint16_t date, std::uint16_t time);

}  // namespace zrk::image
