// A POSIX host has no drive letters of its own: the DOS machine comes from a
// machine file or the built-in default (dos/machine_file.cpp).
#include "platform/dos/dos_machine.hpp"

namespace zrk::platform::dos {

std::unique_ptr<DosMachine> native_machine() { return nullptr; }

}  // namespace zrk::platform::dos
