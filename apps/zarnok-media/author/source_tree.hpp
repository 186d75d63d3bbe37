// The product's source directory as author takes it: its files with the
// names they get on the disks and in the staging directory, and what the
// manifest says about each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "author/manifest.hpp"

namespace zrk::media::author {

struct ProductFile {
    std::string host_path;
    std::string name;    // upper case: the map's source, the name on the disks
    std::string target;  // the staged name as the map writes it, % for the source's
    std::uint64_t size = 0;
    bool may_compress = true;
    bool may_split = true;
    std::uint32_t start_disk = 0;
    bool installer = false;
};

struct SourceTree {
    Manifest manifest;
    std::vector<ProductFile> files;  // the map's entries, by name
    std::vector<ProductFile> loose;  // onto disk 1 as they are, outside the map
};

// Reads SOURCE (a flat directory of regular files) and its manifest, or the
// manifest at `manifest_path` when that is not empty. False with one line
// in `error`.
bool read_source_tree(const std::string& source, const std::string& manifest_path,
                      SourceTree& tree, std::string& error);

}  // namespace zrk::media::author
