// The DOS machine of a Windows process when no machine file is named: the
// computer's own drives.
#include "platform/dos/dos_machine.hpp"
#include "platform/win32/native_machine.hpp"

namespace zrk::platform::dos {

std::unique_ptr<DosMachine> native_machine() { return win32::make_native_machine(); }

}  // namespace zrk::platform::dos
