// File-system and volume services over DOS paths: existence, free space,
// allocation units, deletion, directories, the current directory and the set
// of drives. Each turns the machine's errno values into statuses by its own table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/status.hpp"

namespace zrk {

Status path_exists(const std::string& path, bool& exists);
Status volume_free_space(const std::string& path, std::uint32_t& bytes);
Status volume_cluster_size(const std::string& path, std::uint32_t& bytes);
Status delete_file(const std::string& path);
Status remove_directory(const std::string& path);
Status ensure_directory(const std::string& path);
// `size` counts the NUL, as a buffer of that size would: 29 when it does not fit.
Status current_directory(std::string& out, std::size_t size);
Status change_directory(const std::string& path);
// The directory in `directory` becomes its full form; the current drive and
// its directory are restored.
Status absolute_directory(std::string& directory);
Status available_drives(std::uint32_t& mask);

}  // namespace zrk
