// The inputs of the host seam on Windows. Windows programs wait on their
// message queue, not on descriptors: the only input the portable queue ever
// watches here is the console's input for a box's answer, which counts as
// readable at once (reading it then blocks, as reading a console does); a wait
// without inputs sleeps until its timeout.
#include <io.h>

#include <chrono>
#include <thread>

#include "platform/host/host.hpp"

namespace zrk::platform::host {

namespace {

class ConsoleInput final : public Input {
public:
    std::intptr_t native() const override { return 0; }
    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        const int r = ::_read(0, buffer, static_cast<unsigned>(n));
        if (r < 0) return errno;
        got = static_cast<std::size_t>(r);
        return 0;
    }
};

}  // namespace

Input& standard_input() {
    static ConsoleInput input;
    return input;
}

bool standard_input_is_terminal() { return ::_isatty(0) != 0; }

bool wait_for_inputs(const std::vector<Input*>& inputs, int timeout_ms,
                     std::vector<InputState>& states) {
    states.assign(inputs.size(), InputState::ready);
    if (!inputs.empty()) return true;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms < 0 ? 60000 : timeout_ms));
    } while (timeout_ms < 0);
    return false;
}

}  // namespace zrk::platform::host
