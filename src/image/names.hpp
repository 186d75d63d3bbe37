// Paths inside an image and how names in them match, shared by the readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/volume.hpp"

namespace zrk::image {

// The names of a path, separated by backslashes or slashes; empty names
// (doubled or trailing separators) are dropped, so "" and "\" are the root.
std::vector<std::string> split_image_path(const std::string& path);

// A name that a path can reach and that is safe to write on a host: not
// empty, not "." or "..", without separators or control characters. Entries
// of other names (damage, or hostile images) are left out of every listing.
bool usable_name(const std::string& name);

// Why `name` is no usable name, for messages ("" for a usable one).
std::string why_unusable(const std::string& name);

// A name as a message may show it: control characters and DEL as \ooo,
// everything else (UTF-8, an 8-bit code page) kept.
std::string printable_name(const std::string& name);

bool same_name_ignoring_case(const std::string& a, const std::string& b);

// The names of one directory, for lookups that cost the same however many
// entries it holds: each name is added once, in the order the image holds
// them, with its index there.
class NameIndex {
public:
    void add(const std::string& name, std::size_t index);
    // The first index spelt exactly `name`.
    std::optional<std::size_t> exact(const std::string& name) const;
    // Of those equal to `name` without regard to ASCII case: the first in the
    // image's order, and the one whose name is least in byte order.
    std::optional<std::size_t> first_ignoring_case(const std::string& name) const;
    std::optional<std::size_t> least_ignoring_case(const std::string& name) const;
    // The exact spelling first, else the first equal without regard to case.
    std::optional<std::size_t> find(const std::string& name) const;
    // As the DOS machine matches a name: the exact spelling first (`exact`
    // true), else the least in byte order of those equal without regard to case.
    std::optional<std::size_t> match(const std::string& name, bool& exact) const;

private:
    struct Group {
        std::size_t first = 0;
        std::size_t least = 0;
        std::string least_name;
    };
    std::unordered_map<std::string, std::size_t> exact_;
    std::unordered_map<std::string, Group> folded_;  // by the name in upper case
};

// The first 11 bytes of a directory name or label field with trailing spaces
// (and NULs, which some tools pad with) dropped.
std::string trim_field(const char* field, std::size_t size);

}  // namespace zrk::image
