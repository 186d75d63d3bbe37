// author: a product's source directory into a labelled disk set.
#pragma once

#include <string>

#include "author/disk_format.hpp"

namespace zrk::media::author {

struct AuthorOptions {
    std::string source;
    std::string output;
    std::string manifest;  // "" for SOURCE/zarnok-media.manifest when there is one
    DiskFormat format;
    bool images = false;
    bool quiet = false;
};

// Writes the set; the exit code of the verb (0 done, 1 failed), with one
// line on standard error when it fails. On failure nothing it wrote stays.
int author_set(const AuthorOptions& options);

// The texts of disk 1 that the bootstrap reads.
std::string setup_file_text();
std::string product_file_text(const std::string& product, const std::string& size_field);
// The size field that asks for `bytes`, rounded up to whole kilobytes as
// the staging reads it (1500K is 1536000 bytes).
std::string size_field_for(std::uint64_t bytes);

}  // namespace zrk::media::author
