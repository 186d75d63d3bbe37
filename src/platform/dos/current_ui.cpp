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

}  // namespace

Clock& clock() {
    static SteadyClock steady;
    Clock* installed = installed_service<Clock>;
    return installed != nullptr ? *installed : steady;
}

Ui& ui() {
    Ui* installed = installed_service<Ui>;
    if (installed == nullptr) {
        // Code that talks to the user before a program chose its backend
        // (tests of single operations) gets the console.
        static std::unique_ptr<Ui> fallback = make_console_ui();
        return *fallback;
    }
    return *installed;
}

std::unique_ptr<Ui> make_console_ui() {
    return std::make_unique<ConsoleUi>(stdout, stderr, host::standard_input_is_terminal());
}

}  // namespace zrk::platform
