// Version resources of program files, after VER's GetFileVersionInfoSize,
// GetFileVersionInfo and VerQueryValue. Here they are read from the file
// itself: the VS_VERSIONINFO resource of a 16-bit NE or a 32/64-bit PE file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrk::platform {

// A file's version block as GetFileVersionInfo fills it: the resource as
// stored (8-bit keys in an NE file, UTF-16 keys in a PE file).
using VersionBlock = std::vector<std::uint8_t>;

// Size of the file's version block; 0 when the file cannot be read or has
// none (or a broken one).
std::uint32_t get_file_version_info_size(const std::string& dos_path);

// The first `size` bytes of the file's version block; false when the file
// has none.
bool get_file_version_info(const std::string& dos_path, std::uint32_t size, VersionBlock& block);

// The value at a path of keys, such as "\VarFileInfo\Translation" or
// "\StringFileInfo\040904e4\FileVersion" (keys compare without regard to
// ASCII case). `value` receives the value's bytes; a text value ends at its
// first NUL, and the UTF-16 texts of a PE block come converted to 8-bit.
// False when there is no such value or the block is broken there.
bool ver_query_value(const VersionBlock& block, const std::string& sub_block, std::string& value);

// The version block inside a file image in memory; false when there is none.
bool find_version_resource(const std::uint8_t* image, std::size_t size, VersionBlock& block);

}  // namespace zrk::platform
