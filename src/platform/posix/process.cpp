// Starting programs on a POSIX host in place of WinExec: fork and exec with
// the argument words, never through a shell; Windows programs (MZ) through
// the machine's runner. Every started program is collected by a thread of
// its own that waits for that one process id, so other waits are undisturbed.
// A program whose end the starter wants to hear of is started through a
// keeper (forked_child.hpp), which collects the programs it starts in turn:
// its end is the end of the whole tree.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos_machine.hpp"
#include "platform/posix/forked_child.hpp"
#include "platform/posix/held_entry.hpp"
#include "platform/posix/unique_fd.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace zrk::platform {

namespace {

// --- collecting ended programs ---

// A started program, the watch that was installed when it started and the
// starter's own word for its end. `pid` is the child to collect: the program
// itself, or the keeper of its tree.
struct Followed {
    int pid;
    int program_id;
    ProgramWatch* watch;
    std::function<void(int)> on_end;
};

// Programs no thread could be made for; collected without waiting later.
// Never destroyed: collecting threads may still run while the process exits.
struct Unattended {
    std::mutex mutex;
    std::vector<Followed> programs;
};

Unattended& unattended() {
    static Unattended* u = new Unattended;
    return *u;
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

void record_end(const Followed& program, int code) {
    if (program.watch != nullptr) program.watch->ended(program.program_id, code);
    if (program.on_end) program.on_end(code);
}

void collect_unattended() {
    Unattended& u = unattended();
    std::vector<Followed> still;
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        still.swap(u.programs);
    }
    std::vector<Followed> keep;
    for (const Followed& program : still) {
        int status = 0;
        const pid_t got = waitpid(program.pid, &status, WNOHANG);
        if (got == 0) {
            keep.push_back(program);
        } else {
            record_end(program, got < 0 ? -1 : exit_code_of(status));
        }
    }
    std::lock_guard<std::mutex> lock(u.mutex);
    u.programs.insert(u.programs.end(), keep.begin(), keep.end());
}

// Collects the program when it ends, on a thread that waits for that one
// process id, so that other waits of the process are undisturbed.
void follow(const Followed& program) {
    if (program.watch != nullptr) program.watch->started(program.program_id);
    try {
        std::thread([program] {
            int status = 0;
            pid_t got;
            do {
                got = waitpid(program.pid, &status, 0);
            } while (got < 0 && errno == EINTR);
            record_end(program, got < 0 ? -1 : exit_code_of(status));
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(unattended().mutex);
        unattended().programs.push_back(program);
    }
}

// --- the environment of started programs ---

std::mutex environment_mutex;
std::map<std::string, std::string>& extra_environment() {
    static std::map<std::string, std::string>* e = new std::map<std::string, std::string>;
    return *e;
}

std::vector<std::string> child_environment() {
    std::lock_guard<std::mutex> lock(environment_mutex);
    const auto& extra = extra_environment();
    std::vector<std::string> out;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (extra.count(name) == 0) out.push_back(std::move(entry));
    }
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
}

// --- what the file is ---

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The runner's program: a path as given, or looked for along PATH as a
// shell would, without running one.
std::optional<std::string> find_command(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry of PATH is the working directory.
        const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Result for a path that is not there: 3 when its directory is missing too.
unsigned missing_file_code(const std::string& host) {
    std::size_t slash = host.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return exec_path_not_found;
    return exec_file_not_found;
}

unsigned code_for_stat_errno(int error, const std::string& host) {
    switch (error) {
        case ENOENT: return missing_file_code(host);
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return exec_path_not_found;
        case EACCES: return 5;  // DOS: access denied
        case ENOMEM: return exec_no_memory;
        default: return exec_unknown_type;
    }
}

unsigned code_for_exec_errno(int error, bool through_runner) {
    switch (error) {
        case ENOMEM:
        case E2BIG:
        case EAGAIN: return exec_no_memory;
        case EACCES:
        case EPERM: return through_runner ? exec_other_system : exec_not_windows_program;
        case ENOEXEC: return exec_unknown_type;
        // The file was there a moment ago: a missing interpreter, or runner.
        case ENOENT: return through_runner ? exec_other_system : exec_unknown_type;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG: return exec_path_not_found;
        default: return exec_unknown_type;
    }
}

bool starts_with_mz(const std::string& host) {
    const posix::UniqueFd fd(open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return false;
    unsigned char magic[2] = {};
    ssize_t got;
    do {
        got = read(fd.get(), magic, 2);
    } while (got < 0 && errno == EINTR);
    return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

// The host directory of the current DOS directory; empty when it has none.
std::string working_directory() {
    Machine& m = machine();
    std::string dos;
    if (m.get_current_directory(m.current_drive(), dos) != 0) return {};
    std::string host;
    if (m.host_path(dos, host) != 0) return {};
    return host;
}

// Gives the staged file its owner's execute bit. The file is reached as a
// write reaches it, through the drive's directories without a link on the
// way, and changed on the descriptor that looked at it: a name swapped for
// a link meanwhile leaves the file behind the link as it was.
void make_owner_executable(const std::string& dos_path) {
    dos::DosMachine* dos = dos::dos_machine(machine());
    host::Directory directory;
    std::string name;
    if (dos == nullptr || dos->open_host_parent(dos_path, directory, name) != 0) return;
    posix::HeldEntry entry;
    if (entry.hold(static_cast<int>(directory.native()), name, false) != 0 ||
        !S_ISREG(entry.status().st_mode))
        return;
    (void)entry.change_mode((entry.status().st_mode & 07777) | S_IXUSR);
}

// What the child reported before its end of file: a start error (errno),
// and the program's id when a keeper started it.
struct StartReport {
    int error = 0;
    pid_t program_id = 0;
};

StartReport read_start_report(int fd) {
    StartReport report;
    for (;;) {
        posix::ChildReport record{};
        const ssize_t got = read(fd, &record, sizeof record);
        if (got < 0 && errno == EINTR) continue;
        if (got != static_cast<ssize_t>(sizeof record)) return report;
        if (record.kind == posix::report_start_error) report.error = record.value;
        if (record.kind == posix::report_program_id) report.program_id = record.value;
    }
}

// fork and exec; the child reports a failed exec through a close-on-exec
// pipe. With `on_end` the child keeps the program's tree and is collected
// in its place.
unsigned spawn(const std::string& program, const std::vector<std::string>& argv_words,
               const std::string& directory, bool through_runner,
               const std::function<void(int)>& on_end) {
    std::vector<std::string> env_words = child_environment();
    std::vector<char*> argv;
    for (const auto& w : argv_words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env_words) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return exec_no_memory;
    posix::UniqueFd report_read(report[0]);
    posix::UniqueFd report_write(report[1]);
    const posix::ExecPlan plan{program.c_str(), argv.data(), envp.data(),
                               directory.empty() ? nullptr : directory.c_str(),
                               report_write.get()};
    const bool keep_tree = static_cast<bool>(on_end);

    pid_t pid = fork();
    if (pid < 0) return exec_no_memory;
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (keep_tree) posix::keep_program_tree(plan);
        posix::exec_program(plan);
    }
    report_write.reset();
    const StartReport started = read_start_report(report_read.get());
    report_read.reset();
    if (started.error != 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return code_for_exec_errno(started.error, through_runner);
    }
    const int program_id = started.program_id != 0 ? started.program_id : pid;
    follow({pid, program_id, installed_service<ProgramWatch>, on_end});
    return exec_started;
}

unsigned start_on_host(const std::string& dos_path, const std::vector<std::string>& words,
                       const StartOptions& options) {
    collect_unattended();

    std::string host;
    if (dos_path.empty()) return exec_file_not_found;
    if (machine().host_path(dos_path, host) != 0 || host.empty()) return exec_path_not_found;

    struct stat st {};
    if (stat(host.c_str(), &st) != 0) return code_for_stat_errno(errno, host);
    if (S_ISDIR(st.st_mode)) return exec_file_not_found;
    if (!S_ISREG(st.st_mode)) return exec_unknown_type;

    std::string directory = working_directory();

    if (starts_with_mz(host)) {
        dos::DosMachine* dos = dos::dos_machine(machine());
        std::vector<std::string> runner = split_words(dos != nullptr ? dos->windows_runner() : "");
        if (runner.empty()) return exec_other_system;
        std::optional<std::string> command = find_command(runner[0]);
        if (!command) return exec_other_system;
        std::vector<std::string> argv = runner;
        argv.push_back(host);
        argv.insert(argv.end(), words.begin(), words.end());
        return spawn(*command, argv, directory, true, options.on_end);
    }

    if (options.make_executable && (st.st_mode & S_IXUSR) == 0) {
        // Not fatal: exec says what it thinks of the file.
        make_owner_executable(dos_path);
    }
    std::vector<std::string> argv;
    argv.push_back(host);
    argv.insert(argv.end(), words.begin(), words.end());
    return spawn(host, argv, directory, false, options.on_end);
}

class HostStarter : public ProgramStarter {
public:
    unsigned start(const std::string& dos_path, const std::vector<std::string>& words,
                   const StartOptions& options) override {
        return start_on_host(dos_path, words, options);
    }
};

HostStarter host_starter;

}  // namespace

ProgramStarter& host_program_starter() { return host_starter; }

ProgramStarter& program_starter() {
    ProgramStarter* installed = installed_service<ProgramStarter>;
    return installed != nullptr ? *installed : host_starter;
}

void set_program_environment(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(environment_mutex);
    if (value.empty()) {
        extra_environment().erase(name);
    } else {
        extra_environment()[name] = value;
    }
}

void ignore_write_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)sigaction(SIGPIPE, &ignore, nullptr);
    (void)sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace zrk::platform
