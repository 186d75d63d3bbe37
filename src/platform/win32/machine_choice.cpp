// The machine of a Windows process: the real drives (the native machine).
// Machine files (ZRK_MACHINE) need the DOS machine over directories, which
// builds on Windows once it reaches its host through the seam; until then
// this file stands in for its entry points.
#include <cstdlib>

#include "platform/dos/dos_machine.hpp"
#include "platform/win32/native_machine.hpp"

namespace zrk::platform::dos {

namespace {

const char* const no_machine_files =
    "machine files (ZRK_MACHINE) are not read by the Windows build yet; unset it to use "
    "this computer's drives";

// The first machine of the chain of forwards that is also a T.
template <typename T>
T* behind_forwards(Machine& m) {
    Machine* at = &m;
    for (;;) {
        if (auto* found = dynamic_cast<T*>(at)) return found;
        auto* forwarding = dynamic_cast<ForwardingMachine*>(at);
        if (forwarding == nullptr) return nullptr;
        at = &forwarding->inner();
    }
}

}  // namespace

MediaChanger* media_changer(Machine& m) { return behind_forwards<MediaChanger>(m); }
DosMachine* dos_machine(Machine& m) { return behind_forwards<DosMachine>(m); }

std::unique_ptr<DosMachine> load_machine(std::string& error) {
    const char* named = std::getenv("ZRK_MACHINE");
    if (named != nullptr && *named != '\0') {
        error = no_machine_files;
        return nullptr;
    }
    return win32::make_native_machine();
}

std::unique_ptr<DosMachine> machine_from_file(const std::string&, std::string& error) {
    error = no_machine_files;
    return nullptr;
}

std::unique_ptr<DosMachine> machine_from_text(const std::string&, const std::string&,
                                              const std::string&, std::string& error) {
    error = no_machine_files;
    return nullptr;
}

}  // namespace zrk::platform::dos
