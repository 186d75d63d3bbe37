// The names of ISO 9660 directory records as libarchive spells them in its
// paths, so that a record found by our own walk of the directories can be
// matched with the entry libarchive reports for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zrk::image {

// A file identifier of `length` bytes: Joliet identifiers are UCS-2 (UTF-16)
// big-endian and come out as UTF-8, primary ones as stored; a version suffix
// (";1") is dropped, and then a trailing dot (the primary "README.;1" is
// "README").
std::string iso_file_name(const std::uint8_t* identifier, std::size_t length, bool joliet);

}  // namespace zrk::image
