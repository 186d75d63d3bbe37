// Starting programs in place of WinExec, and the end signal by which a
// started program (the installer) posts a registered message back into the
// bootstrap's message queue. posix/ implements them now, win32/ later.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.hpp"
#include "platform/ui.hpp"

namespace zrk::platform {

// WinExec results: 32 and above mean the program was started; below 32 the
// cause of the failure, numbered as Windows numbers them.
constexpr unsigned exec_started = 33;
constexpr unsigned exec_success_floor = 32;
constexpr unsigned exec_file_not_found = 2;
constexpr unsigned exec_path_not_found = 3;
constexpr unsigned exec_no_memory = 8;
constexpr unsigned exec_not_windows_program = 11;  // nothing this machine can run
constexpr unsigned exec_other_system = 12;         // a Windows program and no runner
constexpr unsigned exec_unknown_type = 14;

struct StartOptions {
    // The file was staged by the bootstrap: give its owner execute permission
    // before starting it (media and copies carry no execute bits).
    bool make_executable = false;
};

// Starts the program at a DOS path with the given argument words (no shell
// ever splits or interprets them). Its working directory is the host
// directory of the current DOS directory. The program is not waited for;
// its end is collected so that it leaves no zombie.
class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    virtual unsigned start(const std::string& dos_path, const std::vector<std::string>& words,
                           const StartOptions& options) = 0;
};

// The starter the system uses: the installed one (services.hpp), else the host's.
ProgramStarter& program_starter();
using ScopedProgramStarter = Scoped<ProgramStarter>;

inline unsigned start_program(const std::string& dos_path, const std::vector<std::string>& words,
                              const StartOptions& options = {}) {
    return program_starter().start(dos_path, words, options);
}

// The host's own starter, whatever is installed.
ProgramStarter& host_program_starter();

// Told of each program the host starts and of its end, for what follows
// programs (the tests of the starter; the system itself never waits for one).
// The one installed when a program starts hears of that program's end, on
// another thread, so it must outlive the program.
class ProgramWatch {
public:
    virtual ~ProgramWatch() = default;
    virtual void started(int process_id) = 0;
    // Collected: its exit status, or 128 + signal.
    virtual void ended(int process_id, int exit_code) = 0;
};
using ScopedProgramWatch = Scoped<ProgramWatch>;

// From here on a write to a closed pipe or past the file-size limit fails
// with its error (EPIPE, EFBIG), which the writer handles, instead of ending
// the program before it has tidied up. Started programs get the default back.
void ignore_write_signals();

// A variable given to every started program on top of the process's own
// environment (the end signal's address); an empty value removes it again.
void set_program_environment(const std::string& name, const std::string& value);

// The variable that tells a started program where to post its end signal.
constexpr const char* boot_socket_variable = "ZRK_BOOT_SOCKET";

// The bootstrap's end-signal listener. While it lives, a program of the same
// user can post a registered message by name, with two parameters, into the
// queue of `ui`; it arrives at the target window (0 until one is set).
class EndSignal {
public:
    virtual ~EndSignal() = default;
    // Where started programs post; exported to them as ZRK_BOOT_SOCKET.
    virtual const std::string& address() const = 0;
    virtual void set_target_window(WindowHandle window) = 0;
};

// A registered message as a started program posts it.
struct PostRequest {
    std::string name;
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

enum class PostOutcome {
    heard,         // the bootstrap took it (or has it queued and will take it)
    refused,       // a bootstrap is there and refused it
    not_listening, // nobody listens at that address
};

// Posts one message to the bootstrap listening at `address`; `detail` says
// why when it was not heard.
PostOutcome post_end_signal(const std::string& address, const PostRequest& request,
                            int reply_timeout_ms, std::string& detail);
// Posts it to every bootstrap of this user, as a broadcast to all top-level
// windows would. `heard`: how many took it; `last_refusal`: why the last one
// that refused it did.
void broadcast_end_signal(const PostRequest& request, int reply_timeout_ms, int& heard,
                          std::string& last_refusal);

// Opens the listener and exports its address to started programs. Null with
// one line in `error` when it cannot be opened.
std::unique_ptr<EndSignal> listen_for_end_signal(Ui& ui, std::string& error);

}  // namespace zrk::platform
