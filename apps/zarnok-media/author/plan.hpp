// Laying out a set: which disk each file starts on, whether it lies there
// compressed or plain, whole or in pieces of which sizes, so that every disk
// holds what it is given (clusters and root entries of its format) and the
// staging finds every file under the name it lies under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "author/disk_format.hpp"

namespace zrk::media::author {

struct SourceFile {
    std::string name;            // upper-case 8.3: the map's source, the name on the disks
    std::uint64_t size = 0;      // as staged
    std::uint64_t packed = 0;    // compressed; 0 when it may not or does not pay
    bool may_split = true;
    std::uint32_t start_disk = 0;  // 0: any disk
};

// A file of disk 1 outside the map entries (setup file, product file, the
// map itself, loose files), with the most bytes it may take.
struct FixedFile {
    std::string name;
    std::uint64_t size = 0;
};

struct Placement {
    std::size_t file = 0;  // index into the source files
    bool compressed = false;
    std::uint32_t first_disk = 1;
    std::vector<std::uint64_t> piece_sizes;  // one per disk; a single one: whole
    std::vector<std::string> stored_names;   // likewise
    bool split() const { return piece_sizes.size() > 1; }
};

struct DiskUse {
    std::uint64_t used_clusters = 0;
    std::uint32_t used_entries = 0;  // files, without the label
};

struct Plan {
    std::vector<Placement> entries;  // in map order: by first disk, a disk's split file last
    std::vector<DiskUse> disks;      // disk n at index n - 1
};

// False with one line in `error` when the files cannot be laid out.
bool plan_set(const DiskFormat& format, const std::vector<SourceFile>& files,
              const std::vector<FixedFile>& disk1_files, Plan& plan, std::string& error);

}  // namespace zrk::media::author
