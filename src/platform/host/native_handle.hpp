// What each host backend supplies for the handles of host.hpp: closing one
// native handle (a descriptor on POSIX, a HANDLE on Windows). Ownership and
// moves are portable (handles.cpp); only the closing is the host's.
#pragma once

#include <cstdint>

#include "platform/errors.hpp"

namespace zrk::platform::host {

// Closes an open native handle; the errno when the host reports a failure
// (for a file, that its last bytes may not have reached the disk).
Errno close_native(std::intptr_t native);

}  // namespace zrk::platform::host
