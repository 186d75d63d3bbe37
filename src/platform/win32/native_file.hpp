// A Windows file handle behind platform::File, buffered, with DOS text mode
// (reading turns CR LF into LF and stops at Ctrl-Z; writing turns LF into
// CR LF), as the POSIX backend's files behave.
#pragma once

#include <memory>

#include "platform/machine.hpp"

namespace zrk::platform::win32 {

// `handle` (a HANDLE) is owned from here on.
std::unique_ptr<File> make_native_file(void* handle, bool readable, bool writable, bool text);

}  // namespace zrk::platform::win32
