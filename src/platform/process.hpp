// Starting programs in place of WinExec, and the end signal by which a
// started program (the installer) posts a registered message back into the
// bootstrap's message queue. posix/ implements them now, win32/ later.
#pragma once

#include <cstdint>
#include <functional>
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
    // Called once the started program has ended, and every program it
    // started in turn (a launcher that starts the real setup and ends at
    // once has not ended while the setup runs), with the program's own exit
    // status (128 + signal where it was killed), from the thread that
    // collects it; it must therefore be safe to call from another thread
    // (wake_queue() is). Without it the program alone is followed.
    std::function<void(int exit_code)> on_end;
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

// Told of each program the host starts and of its end (of its whole tree
// where the start asked for `on_end`), for what follows programs (the tests
// of the starter; the system itself never waits for one).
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

// --- stop requests ---

// A request from outside to end the run: SIGTERM, SIGINT or SIGHUP on POSIX;
// Ctrl+C, Ctrl+Break or the console closing on Windows. While a StopWatch
// lives, such a request no longer ends the program where it stands: it is
// noted (stop_request()) and the queue is woken (wake_queue()). The run looks
// at its own points (between the chunks of a copy, after a pause, in a box
// or the wait for the end signal, before it starts a program) and ends the
// normal way. A second request while the first is being honoured ends the
// program at once, as without the watch.
class StopWatch {
public:
    virtual ~StopWatch() = default;
};
// Watches for stop requests and wakes the queue of `ui` with the message
// wake_message_name posted to window 0. Null with `error` set when the host
// cannot.
std::unique_ptr<StopWatch> watch_for_stop_requests(Ui& ui, std::string& error);
constexpr const char* wake_message_name = "ZRK_WAKE";

// The name of the request that came ("SIGTERM"); null while none has.
const char* stop_request();
// Notes a request as the host's handler does, and wakes the queue. Safe in a
// signal handler and from any thread; `name` must live as long as the
// process (a literal).
void request_stop(const char* name);
// Forgets a request (a second run in one process: the tests).
void clear_stop_request();
// Makes the queue of the live StopWatch deliver the wake message, from any
// thread or a signal handler; nothing while none lives.
void wake_queue();

// How long the wait for the end signal goes on after the program it was
// started for has ended, in seconds ([program] grace of the machine file,
// 30 by default); 0: for ever.
constexpr std::uint32_t default_end_grace_seconds = 30;
std::uint32_t end_grace_seconds();

}  // namespace zrk::platform
