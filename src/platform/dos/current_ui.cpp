// The clock and the user interface the process talks to, and the console
// backend that code gets before a program chose one.
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/host/host.hpp"
#include "platform/ui.hpp"
#include "platform/dos/console_ui.hpp"
#include "platform/dos/manual_clock.hpp"

namespace zrk::platform {

namespace {

class SteadyClock : public Clock {
public:
    std::uint64_t now_ms() override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};

Clock* installed_clock = nullptr;
Ui* installed_ui = nullptr;

}  // namespace

Clock& clock() {
    static SteadyClock steady;
    return installed_clock != nullptr ? *installed_clock : steady;
}

void set_clock(Clock* c) { installed_clock = c; }

ScopedClock::ScopedClock(Clock& c) : previous_(installed_clock) { installed_clock = &c; }
ScopedClock::~ScopedClock() { installed_clock = previous_; }

Ui& ui() {
    if (installed_ui == nullptr) {
        // Code that talks to the user before a program chose its backend
        // (tests of single operations) gets the console.
        static std::unique_ptr<Ui> fallback = make_console_ui();
        return *fallback;
    }
    return *installed_ui;
}

void set_ui(Ui* u) { installed_ui = u; }

ScopedUi::ScopedUi(Ui& u) : previous_(installed_ui) { installed_ui = &u; }
ScopedUi::~ScopedUi() { installed_ui = previous_; }

std::unique_ptr<Ui> make_console_ui() {
    return std::make_unique<ConsoleUi>(stdout, stderr, host::standard_input_is_terminal());
}

}  // namespace zrk::platform
