// Paths inside an image and how names in them match, shared by the readers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// The index of the item named `name`: the exact spelling first, else the
// first equal to it without regard to ASCII case. `name_of` gives an item's name.
template <class Item, class NameOf>
std::optional<std::size_t> find_name(const std::vector<Item>& items, const std::string& name,
                                     NameOf name_of) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (name_of(items[i]) == name) return i;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (same_name_ignoring_case(name_of(items[i]), name)) return i;
    return std::nullopt;
}

// The first 11 bytes of a directory name or label field with trailing spaces
// (and NULs, which some tools pad with) dropped.
std::string trim_field(const char* field, std::size_t size);

}  // namespace zrk::image
