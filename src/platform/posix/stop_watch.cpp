// Stop requests on POSIX: SIGTERM, SIGINT and SIGHUP are caught; the handler
// only notes the request and writes one byte into a pipe (the self-pipe)
// that the message queue waits on, whose reading end posts the wake message.
// The pipe is made once and never closed, so a byte written from another
// thread can never land in a descriptor that was closed and reused.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/posix/descriptor_input.hpp"
#include "platform/process.hpp"

namespace zrk::platform {

namespace {

constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

const char* signal_name(int signal_number) {
    switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// The writing end while a watch lives, else -1.
std::atomic<int> wake_descriptor{-1};

struct SelfPipe {
    int read_end = -1;
    int write_end = -1;
};

// The process's one self-pipe; false when none can be made.
bool self_pipe(SelfPipe& out, std::string& error) {
    static std::mutex mutex;
    static SelfPipe pipe_ends;
    std::lock_guard<std::mutex> lock(mutex);
    if (pipe_ends.read_end < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            error = std::string("cannot make the pipe for stop requests: ") + std::strerror(errno);
            return false;
        }
        pipe_ends = SelfPipe{ends[0], ends[1]};
    }
    out = pipe_ends;
    return true;
}

void on_stop_signal(int signal_number) {
    const int saved = errno;
    if (stop_request() != nullptr) {
        // Asked again while the first is honoured: end now, as asked.
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
    }
    request_stop(signal_name(signal_number));
    errno = saved;
}

class PosixStopWatch final : public StopWatch {
public:
    PosixStopWatch(Ui& ui, const SelfPipe& ends) : ui_(ui), input_(ends.read_end, false) {
        const MessageId wake = ui.register_window_message(wake_message_name);
        ui.add_input(input_, [this, wake] {
            char drained[64];
            std::size_t got = 0;
            while (input_.read(drained, sizeof drained, got) == 0 && got == sizeof drained) {
            }
            ui_.post_message(0, wake, 0, 0);
        });
        wake_descriptor.store(ends.write_end);
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(stop_signals); ++i)
            (void)::sigaction(stop_signals[i], &action, &previous_[i]);
    }
    ~PosixStopWatch() override {
        for (std::size_t i = 0; i < std::size(stop_signals); ++i)
            (void)::sigaction(stop_signals[i], &previous_[i], nullptr);
        wake_descriptor.store(-1);
        ui_.remove_input(input_);
    }
    PosixStopWatch(const PosixStopWatch&) = delete;
    PosixStopWatch& operator=(const PosixStopWatch&) = delete;

private:
    Ui& ui_;
    posix::DescriptorInput input_;
    struct sigaction previous_[std::size(stop_signals)] {};
};

}  // namespace

std::unique_ptr<StopWatch> watch_for_stop_requests(Ui& ui, std::string& error) {
    SelfPipe ends;
    if (!self_pipe(ends, error)) return nullptr;
    return std::make_unique<PosixStopWatch>(ui, ends);
}

void wake_queue() {
    const int fd = wake_descriptor.load();
    if (fd < 0) return;
    // A full pipe already wakes the queue: the byte is not needed then.
    const char byte = 1;
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
}

}  // namespace zrk::platform
