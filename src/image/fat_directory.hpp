// The 32-byte entries of a FAT directory as DOS reads them: 8.3 names with
// long-name entries skipped, attributes, times, sizes and first clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/names.hpp"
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
    NameIndex names;                // of `entries`, made once the block is whole
    std::vector<std::string> labels;  // volume-label entries, in order
    // A deleted volume-label entry: how DOS and Windows remove a label,
    // leaving the boot sector's copy as it was.
    bool deleted_label = false;
    bool ended = false;  // an entry starting with 0 ended the directory
    // Entries no path can name (a separator or control character in the
    // name): damage, in no listing.
    std::vector<std::string> unusable_names;
};

// A DOS date and time word pair as seconds since 1970, taken as local time.
std::int64_t dos_time_to_seconds(std::uint16_t date, std::uint16_t time);

// dos_time_to_seconds, the same seconds without its cost: mktime looks the
// host's time zone up again on every call (glibc stats /etc/localtime each
// time), which thousands of entries would pay for thousands of times. Away
// from a change of the zone's offset the time is the date's seconds less the
// offset there (localtime_r reads the zone once); near one, and on Windows,
// mktime decides. Each date and time met is converted once.
class LocalTimes {
public:
    std::int64_t seconds(std::uint16_t date, std::uint16_t time);

private:
    std::unordered_map<std::uint32_t, std::int64_t> known_;
};

// Parses `size` bytes (a whole number of entries), appending to `block`;
// stops at the end marker.
void parse_directory_block(const std::uint8_t* bytes, std::size_t size, LocalTimes& times,
                           DirectoryBlock& block);

}  // namespace zrk::image
