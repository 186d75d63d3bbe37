// zarnok-boot: the bootstrap of the Zarnok Installer. Loads the DOS machine,
// picks the user interface, opens the end-signal listener and runs the main
// window, whose first paint runs the bootstrap sequence. Every argument goes
// to the installer unchanged: the program has no options of its own.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bootstrap/disk_prompt.hpp"
#include "bootstrap/driver.hpp"
#include "bootstrap/error_line.hpp"
#include "bootstrap/main_window.hpp"
#include "bootstrap/staging_report.hpp"
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/ui.hpp"
#include "platform/dos/manual_clock.hpp"

namespace {

// Test hook: ZRK_TEST_FAST_CLOCK=1 replaces the real clock by one that jumps
// to the next timer, so the five-second pause and the half-second pause
// before each map line pass at once. Waits for input (the end signal, an
// answer on the terminal) are real waits all the same.
bool fast_clock_wanted() {
    const char* value = std::getenv("ZRK_TEST_FAST_CLOCK");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The listener, for the one way out that skips main's own cleanup: the
// memory check ends the program with exit() from inside the run. Closing it
// then still removes the socket from the runtime directory.
std::unique_ptr<zrk::platform::EndSignal>* open_end_signal = nullptr;

void close_end_signal_at_exit() {
    if (open_end_signal != nullptr) open_end_signal->reset();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zrk;
    // `zarnok-boot | head -1` must not end the run half way.
    platform::ignore_write_signals();

    std::string error;
    std::unique_ptr<platform::Machine> machine = platform::dos::load_machine(error);
    if (!machine) {
        // Nothing can run without a machine: the one failure that is not exit 0.
        boot::write_error_line(error);
        return 2;
    }
    platform::install<platform::Machine>(machine.get());

    static platform::ManualClock fast_clock;
    if (fast_clock_wanted()) platform::install<platform::Clock>(&fast_clock);

    std::unique_ptr<platform::Ui> ui = platform::make_ui(error);
    if (!ui) {
        // The window was asked for and cannot be had: say so, go on in the console.
        boot::write_error_line(error + "; using the console");
        ui = platform::make_console_ui();
    }
    platform::install<platform::Ui>(ui.get());

    // SIGTERM, SIGINT and SIGHUP end the run its own way from here on.
    std::unique_ptr<platform::StopWatch> stop_watch = platform::watch_for_stop_requests(*ui, error);
    if (!stop_watch) boot::write_error_line("a stop request will end the run at once: " + error);

    // The installer posts its end message here (ZRK_BOOT_SOCKET).
    std::unique_ptr<platform::EndSignal> end_signal = platform::listen_for_end_signal(*ui, error);
    if (!end_signal) boot::write_error_line("cannot listen for the installer's end signal: " + error);
    open_end_signal = &end_signal;
    std::atexit(close_end_signal_at_exit);

    // Argument 0 is the program's own DOS path; the rest are the installer's.
    std::vector<std::string> arguments{platform::machine().module_file_name()};
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

    const int code = boot::run_boot_program(
        arguments, [](int count, const std::vector<std::string>& vector) {
            return boot::run_bootstrap(count, vector);
        });
    // A staging that stopped says so last, with what was looked for and found.
    const std::string& why = !boot::disk_search_stop_reason().empty() ? boot::disk_search_stop_reason()
                                                                      : boot::staging_stop_reason();
    if (!why.empty()) boot::write_error_line("the staging stopped: " + why);
    if (const char* request = platform::stop_request())
        boot::write_error_line(std::string("stopped by ") + request);
    end_signal.reset();
    open_end_signal = nullptr;
    stop_watch.reset();
    platform::install<platform::Ui>(nullptr);
    platform::install<platform::Clock>(nullptr);
    platform::install<platform::Machine>(nullptr);
    return code;
}
