// The serial number of the volume an open file is on, the device half of a
// file's identity. Asking a volume for it is slow (under Wine a round trip to
// the mount manager, a millisecond or more), so each fixed volume is asked
// once and found again by the name its files' paths start with.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zrk::platform::win32 {

// 0 when the volume cannot tell.
std::uint32_t volume_serial(HANDLE file);

}  // namespace zrk::platform::win32
