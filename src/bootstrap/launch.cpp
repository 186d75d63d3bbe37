// The installer launch. The command line is kept as the text it has always
// been (1024 bytes at most); the program itself is started with the argument
// words, so nothing is split again on the way.
#include "bootstrap/launch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "bootstrap/ctl3dv2.hpp"
#include "bootstrap/error_line.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/staged_files.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

namespace zrk::boot {

using namespace zrk::platform;

namespace {

struct StartError {
    unsigned code;
    const char* text;
};

// WinExec's errors and what the user is told.
constexpr StartError start_errors[] = {
    {0, no_memory_message},
    {8, no_memory_message},
    {2, "Installer executable file path is incorrect."},
    {3, "Installer executable file path is incorrect."},
    {10, "Windows version was incorrect."},
    {11, "Not a Windows Application."},
    {12, "Application was designed for a different operating system."},
    {14, "Type of executable file was unknown."},
    {15, "Attempt to load a real-mode application."},
    {16, "The Zarnok Installer is already in use."},
    {19, "Attempt to load a compressed executable file."},
    {21, "Application requires Microsoft Windows 32-bit extensions."},
};

void show_box(const char* text) {
    format_message("%s", text);
    (void)show_message(process_values().message_buffer, MB_ICONEXCLAMATION);
}

// The window-less timer of the grace period (the pauses use 1).
constexpr unsigned grace_timer_id = 2;
// The longest grace a timer can count in milliseconds.
constexpr std::uint32_t longest_grace_seconds = 4294967;

enum class WaitEnd { exit_message, stop_request, program_gone };

// Takes messages until the installer's exit message; everything else, a quit
// message too, is dispatched as usual. A stop request ends the wait as well,
// and so does the installer's own end when no exit message follows it
// within `grace_seconds` (0: it is waited for for ever).
WaitEnd wait_for_exit_message(const std::string& program_path,
                              const std::atomic<bool>& program_ended, std::uint32_t grace_seconds) {
    Ui& u = ui();
    const MessageId exit_message = process_values().exit_message;
    grace_seconds = std::min(grace_seconds, longest_grace_seconds);
    bool grace_running = false;
    WaitEnd end = WaitEnd::exit_message;
    Message m;
    for (;;) {
        if (stop_request() != nullptr) {
            end = WaitEnd::stop_request;
            break;
        }
        // The program's end wakes the queue; from then on the grace counts.
        if (!grace_running && grace_seconds != 0 && program_ended.load()) {
            (void)u.set_timer(grace_timer_id, grace_seconds * 1000);
            grace_running = true;
        }
        (void)u.get_message(m);
        if (m.message == exit_message) break;
        if (grace_running && m.window == 0 && m.message == WM_TIMER && m.wparam == grace_timer_id) {
            end = WaitEnd::program_gone;
            break;
        }
        u.translate_message(m);
        u.dispatch_message(m);
    }
    if (grace_running) u.kill_timer(grace_timer_id);
    if (end == WaitEnd::program_gone) {
        write_error_line(program_path + " ended and sent no end signal in " +
                         std::to_string(grace_seconds) + " second" + (grace_seconds == 1 ? "" : "s") +
                         "; going on as if it had");
    }
    return end;
}

}  // namespace

const char* start_error_message(unsigned code) {
    for (const StartError& e : start_errors) {
        if (e.code == code) return e.text;
    }
    return nullptr;
}

std::string build_command_line(const std::string& program_path, int argument_count,
                               const std::vector<std::string>& argument_vector,
                               std::vector<std::string>* words) {
    const std::size_t room = command_line_size - 1;
    std::string line = program_path.substr(0, room);
    if (line.size() < room) line += ' ';
    if (words != nullptr) words->clear();
    // A count past the vector stops at its end.
    const int count = std::min<long long>(argument_count, static_cast<long long>(argument_vector.size()));
    for (int i = 1; i < count; ++i) {
        if (line.size() >= room) break;
        std::string word = argument_vector[i].substr(0, room - line.size());
        line += word;
        if (words != nullptr) words->push_back(word);
        if (i + 1 < count && line.size() < room) line += ' ';
    }
    return line;
}

LaunchServices real_launch_services() {
    LaunchServices services;
    services.start_program = [](const std::string& command_line, const std::string& program_path,
                                const std::vector<std::string>& words,
                                const StartOptions& options) {
        (void)command_line;  // the host starts programs with their words
        return start_program(program_path, words, options);
    };
    services.end_program = [](int exit_code) { std::exit(exit_code); };
    return services;
}

Status launch_program(const LaunchServices& services, const std::string& program_path,
                      int argument_count, const std::vector<std::string>& argument_vector,
                      LaunchMode mode) {
    ProcessValues& values = process_values();
    // Nothing starts once a stop was asked.
    if (stop_request() != nullptr) return Status::stopped;

    if (machine().free_memory() < memory_threshold) {
        show_box(no_memory_message);
        // Nothing is cleaned up: the staged files stay where they are.
        services.end_program(0);
        return Status::ok;
    }

    // A staged run starts only the installer it staged itself, never a
    // tavik.exe that an earlier run or anyone else left in the directory.
    if (mode == LaunchMode::staged && staged_files().active() &&
        !staged_files().holds(program_path)) {
        show_box(start_error_message(2));
        return Status::ok;
    }

    std::vector<std::string> words;
    const std::string command_line =
        build_command_line(program_path, argument_count, argument_vector, &words);

    ui().show_window(values.main_window, SW_HIDE);
    update_ctl3dv2(program_path);

    StartOptions options;
    // The staged installer is our own copy and has no execute bit yet.
    options.make_executable = mode == LaunchMode::staged;
    // The installer's end, heard on the thread that collects it, wakes the wait.
    const auto ended = std::make_shared<std::atomic<bool>>(false);
    if (mode == LaunchMode::staged) {
        options.on_end = [ended](int) {
            ended->store(true);
            wake_queue();
        };
    }
    if (stop_request() != nullptr) return Status::stopped;  // asked during the update
    const unsigned result = services.start_program(command_line, program_path, words, options);

    if (result >= exec_success_floor) {
        if (mode == LaunchMode::staged)
            (void)wait_for_exit_message(program_path, *ended, end_grace_seconds());
        return Status::ok;
    }

    if (const char* text = start_error_message(result)) {
        show_box(text);
    } else {
        format_message(unknown_start_error_format, result);
        (void)show_message(values.message_buffer, MB_ICONEXCLAMATION);
    }
    return Status::ok;
}

}  // namespace zrk::boot
