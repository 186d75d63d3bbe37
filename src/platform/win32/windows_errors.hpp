// Windows error codes (GetLastError) turned into the errno values that the
// machine interface reports, so that the system's tables read them as they
// read the POSIX backend's.
#pragma once

#include "platform/machine.hpp"

namespace zrk::platform::win32 {

// The errno for a Windows error; EIO for one the table does not name.
Errno errno_from_windows(unsigned long error);
// The same for GetLastError() now.
Errno last_errno();

}  // namespace zrk::platform::win32
