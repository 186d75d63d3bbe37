// The machine of a Windows process: the real drives (the native machine).
#include <cstdlib>

#include "platform/platform.hpp"
#include "platform/win32/native_machine.hpp"

namespace zrk::platform {

namespace {

const char* const no_machine_files =
    "machine files (ZRK_MACHINE) are not read by the Windows build yet; unset it to use "
    "this computer's drives";

}  // namespace

std::unique_ptr<Machine> load_machine(std::string& error) {
    const char* named = std::getenv("ZRK_MACHINE");
    if (named != nullptr && *named != '\0') {
        error = no_machine_files;
        return nullptr;
    }
    return win32::make_native_machine();
}

std::unique_ptr<Machine> machine_from_file(const std::string&, std::string& error) {
    error = no_machine_files;
    return nullptr;
}

std::unique_ptr<Machine> machine_from_text(const std::string&, const std::string&,
                                           const std::string&, std::string& error) {
    error = no_machine_files;
    return nullptr;
}

}  // namespace zrk::platform
