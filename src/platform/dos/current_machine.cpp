// The machine the process talks to: installed once by a program, replaced by
// tests for the length of a scope.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.hpp"

namespace zrk::platform {

Machine& machine() {
    Machine* current_machine = installed_service<Machine>;
    if (current_machine == nullptr) {
        // A program that forgot to install its machine is a programming error.
        std::fputs("zarnok: no DOS machine installed\n", stderr);
        std::abort();
    }
    return *current_machine;
}

}  // namespace zrk::platform
