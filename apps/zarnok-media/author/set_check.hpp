// Reading a whole disk set as the staging reads it, to find what is wrong:
// the disks' labels, the product file and the map on disk 1, every map entry
// under one of its names on its disk, compressed files that expand cleanly,
// pieces that join, and the sizes and CRC-32 that an authored map records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrk::media::author {

struct SetReport {
    std::vector<std::string> problems;  // one line each, saying what is wrong where
    std::size_t entries = 0;            // map entries read back
    std::uint64_t staged_bytes = 0;     // what the staging would copy, map and product file included
};

// `disks` are host directories (one disk each, or one directory holding a
// whole CD copy); `scratch` an empty host directory to expand into, emptied
// again afterwards. Installs its own machine while it runs. `progress`
// prints a line per entry when set.
SetReport check_set(const std::vector<std::string>& disks, const std::string& scratch,
                    bool progress);

// The words an authored map line carries after the target, in order: the
// staged size, its CRC-32 (8 hex digits), plain or lzw, the number of pieces;
// then the disk and the name it lies under on that disk.
std::string authored_map_line(const std::string& source, const std::string& target,
                              std::uint64_t size, std::uint32_t crc, bool compressed,
                              std::size_t pieces, std::uint32_t disk,
                              const std::string& stored_name);

// The CRC-32 (zlib's) of a host file; false when it cannot be read.
bool host_file_crc(const std::string& path, std::uint32_t& crc, std::uint64_t& size);

}  // namespace zrk::media::author
