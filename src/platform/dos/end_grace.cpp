// The grace of the wait for the end signal, from the DOS machine's file.
#include "platform/dos/dos_machine.hpp"
#include "platform/process.hpp"

namespace zrk::platform {

std::uint32_t end_grace_seconds() {
    dos::DosMachine* dos = dos::dos_machine(machine());
    return dos != nullptr ? dos->end_grace_seconds() : default_end_grace_seconds;
}

}  // namespace zrk::platform
