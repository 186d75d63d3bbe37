// Keeping a reserve of free space on a copy's target drive. A copy with a
// reserve stops writing, with the error of a full disk, before the drive's
// free space would fall below it: a compressed file that expands to far more
// than announced can fill the staging directory's share, never the disk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "system/status.hpp"

namespace zrk {

// The free bytes of the drive a DOS path lies on; false when it cannot be told.
bool drive_free_bytes(const std::string& path, std::uint64_t& free_bytes,
                      std::uint64_t& total_bytes);

// Whether `bytes` more fit on the path's drive with `reserve` left free. A
// drive that cannot tell its free space is given the benefit of the doubt.
bool room_for(const std::string& path, std::uint64_t bytes, std::uint64_t reserve);

// Wraps a target so that each write first makes sure the reserve stays
// free, counting its own writes too (a drive whose free space is a fixed
// figure still fills up): a write that would break into it fails with ENOSPC.
void keep_reserve(std::unique_ptr<platform::File>& target, const std::string& path,
                  std::uint64_t reserve);

}  // namespace zrk
