// The host seam's view of the process on POSIX: paths, the home directory,
// free memory, standard input and the wait for inputs (poll).
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>

#include "platform/host/host.hpp"
#include "platform/posix/descriptor_input.hpp"

namespace zrk::platform {

namespace posix {

// Answers questions about the process with direct POSIX calls, giving errno values with 0 for
// success, or a plain fallback value. Standard input is one shared DescriptorInput over descriptor
// 0. wait_for_inputs polls the native descriptors of its inputs and fills one state per input. A
// read then retries when a signal interrupts it, and reports end of file as success with got at 0.
Errno DescriptorInput::read(void* buffer, std::size_t n, std::size_t& got) {
    got = 0;
    for (;;) {
        const ssize_t r = ::read(fd_.get(), buffer, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        got = static_cast<std::size_t>(r);
        return 0;
    }
}

}  // namespace posix

namespace host {

bool is_path_separator(char c) { return c == '/'; }

bool is_absolute_path(const std::string& host_path) {
    return !host_path.empty() && host_path[0] == '/';
}

Errno canonical_path(const std::string& path, std::string& out) {
    // Given a null buffer, realpath allocates the result itself, so it must go back through free.
    // On failure, such as a missing component, out keeps its old value.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return errno;
    out = real;
    std::free(real);
    return 0;
}

std::string home_directory() {
    // An empty or relative HOME is passed over in favour of the user database, and "/" is the last
    // resort.
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/";
}

std::uint64_t available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    // A line "MemAvailable: 8000 kB" splits into key, number and unit, and yields 8192000 bytes.
    // Without such a line, free pages times page size is used, and 0 means that neither source
    // answered.
    while (meminfo >> key >> kb >> unit) {
        if (key == "MemAvailable:") return kb * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
}

Errno standard_output(FileHandle& out) {
    // The duplicate gets number 3 or higher, so it never takes the place of a standard stream, and
    // closing it leaves descriptor 1 open. Started programs do not inherit it across exec.
    const int fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return errno;
    out = FileHandle(fd);
    return 0;
}

Input& standard_input() {
    static posix::DescriptorInput input(0, false);
    return input;
}

bool standard_input_is_terminal() { return ::isatty(0) == 1; }

bool wait_for_inputs(const std::vector<Input*>& inputs, int timeout_ms,
                     std::vector<InputState>& states) {
    std::vector<pollfd> fds;
    fds.reserve(inputs.size());
    for (const Input* input : inputs)
        fds.push_back(pollfd{static_cast<int>(input->native()), POLLIN, 0});
    states.assign(inputs.size(), InputState::idle);
    const int n = ::poll(fds.empty() ? nullptr : fds.data(), fds.size(), timeout_ms);
    // A timeout and a failed poll, including one interrupted by a signal, look the same here:
    // false, with every state idle.
    if (n <= 0) return false;
    bool any = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        // A closed descriptor would make every poll return at once.
        if (fds[i].revents & POLLNVAL) {
            states[i] = InputState::gone;
            continue;
        }
        // Hang-up and error events arrive without being asked for and count as ready too, so the
        // next read can meet the end or the error. A gone input does not make the result true, so
        // states matter even after false.
        states[i] = InputState::ready;
        any = true;
    }
    return any;
}

}  // namespace host

}  // namespace zrk::platform
