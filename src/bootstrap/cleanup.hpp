// Removes what the staging left once the installer has ended: the files the
// installer's list zrkinst.map names, the list and the product file, and the
// staging directory itself when the bootstrap made it.
#pragma once

#include <string>

#include "system/status.hpp"

namespace zrk::boot {

// 22 when zrkinst.map is not in the staging directory (nothing is deleted);
// the status of a failing existence test or deletion otherwise.
Status cleanup_staging(const std::string& staging_directory, bool pre_existing);

}  // namespace zrk::boot
