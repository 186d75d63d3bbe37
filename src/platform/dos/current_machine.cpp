// The machine the process talks to: installed once by a program, replaced by
// tests for the length of a scope.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.hpp"

namespace zrk::platform {

namespace {
Machine* current_machine = nullptr;
}

Machine& machine() {
    if (current_machine == nullptr) {
        // A program that forgot to install its machine is a programming error.
        std::fputs("zarnok: no DOS machine installed\n", stderr);
        std::abort();
    }
    return *current_machine;
}

void set_machine(Machine* m) { current_machine = m; }

ScopedMachine::ScopedMachine(Machine& m) : previous_(current_machine) { current_machine = &m; }
ScopedMachine::~ScopedMachine() { current_machine = previous_; }

}  // namespace zrk::platform
