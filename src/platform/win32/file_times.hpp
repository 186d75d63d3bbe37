// Windows' file times (100 ns ticks since 1601) and the seam's (seconds and
// nanoseconds since 1970), one way and the other.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zrk::platform::win32 {

FILETIME to_filetime(std::int64_t seconds, std::int64_t nanoseconds);
void from_filetime(const FILETIME& t, std::int64_t& seconds, std::int64_t& nanoseconds);
// The same ticks as the native calls' LARGE_INTEGER gives them.
void from_filetime(const LARGE_INTEGER& t, std::int64_t& seconds, std::int64_t& nanoseconds);

}  // namespace zrk::platform::win32
