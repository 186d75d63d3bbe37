// The native machine: the Windows drives as they are. DOS paths are Windows
// paths here, so the system's calls go to the real drives, labels, current
// directories, environment and WIN.INI.
//
// Choices where DOS and Windows differ, kept as the POSIX backend has them:
// - A path that is written, deleted, renamed or has its attributes or times
//   set never passes a reparse point (a symbolic link or junction) below the
//   drive's root: ELOOP. The directories on the way are held open while the
//   call runs, so that none can be swapped for a link meanwhile. Reading
//   through one is fine.
// - Only plain disk files open as files: a directory or a device (CON, NUL,
//   COM1, a pipe) gives EACCES.
// - Removing a root or a drive's current directory gives EACCES.
// - Each drive's current directory is kept where cmd.exe keeps it, in the
//   hidden "=X:" environment variables, so GetFullPathName and started
//   programs see the same ones.
// - Free space is capped so that clusters times cluster size never pass
//   2^32 - 1; free memory is capped to 32 bits the same way.
#pragma once

#include <memory>

#include "platform/dos/dos_machine.hpp"

namespace zrk::platform::win32 {

// A DOS machine of its own kind: no changer (the user swaps the disks), no
// runner (Windows starts Windows programs itself).
std::unique_ptr<dos::DosMachine> make_native_machine();

}  // namespace zrk::platform::win32
