// The process-wide services: the DOS machine, the clock, the user interface
// and the program starter, each installed the same way. A program installs
// its own at start-up; a test installs doubles for the length of a scope.
// Each service's getter (machine(), clock(), ui(), program_starter()) says
// what it gives while none is installed.
//
//     platform::install<platform::Machine>(machine.get());   // the program
//     platform::ScopedMachine use(faulty);                    // a test
#pragma once

#include <type_traits>

namespace zrk::platform {

// The installed service of each kind; null while none is.
template <class Service>
inline Service* installed_service = nullptr;

// Installs `service` for the whole process; nullptr: none again. The kind is
// always named (install<Machine>(...)), never taken from the argument, so a
// derived machine cannot land in a slot of its own.
template <class Service>
void install(std::type_identity_t<Service>* service) {
    installed_service<Service> = service;
}

// Installs a service for the length of a scope, then puts back the one before.
template <class Service>
class Scoped {
public:
    explicit Scoped(std::type_identity_t<Service>& service) : previous_(installed_service<Service>) {
        installed_service<Service> = &service;
    }
    ~Scoped() { installed_service<Service> = previous_; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    Service* previous_;
};

}  // namespace zrk::platform
