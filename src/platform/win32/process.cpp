// Starting programs on Windows: CreateProcessW with a command line quoted so
// that the started program's runtime splits it back into the same words.
// Windows' start errors become the WinExec codes of process.hpp. A program
// whose end the starter wants to hear of runs in a job object of its own,
// with everything it starts: its end is the end of the job's last process.
#include "platform/process.hpp"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/platform.hpp"
#include "platform/win32/command_line.hpp"
#include "platform/win32/started_programs.hpp"
#include "platform/win32/wide_text.hpp"

namespace zrk::platform {

namespace {

struct StartErrorRow {
    DWORD windows;
    unsigned code;
};

// What CreateProcess says, as WinExec would have said it. A 16-bit program
// gives ERROR_BAD_EXE_FORMAT on 64-bit Windows (and "not found" under Wine).
constexpr StartErrorRow start_error_table[] = {
    {ERROR_FILE_NOT_FOUND, exec_file_not_found},
    {ERROR_PATH_NOT_FOUND, exec_path_not_found},
    {ERROR_INVALID_NAME, exec_path_not_found},
    {ERROR_BAD_PATHNAME, exec_path_not_found},
    {ERROR_DIRECTORY, exec_path_not_found},
    {ERROR_NOT_ENOUGH_MEMORY, exec_no_memory},
    {ERROR_OUTOFMEMORY, exec_no_memory},
    {ERROR_BAD_EXE_FORMAT, exec_not_windows_program},
    {ERROR_BAD_FORMAT, exec_not_windows_program},
    {ERROR_INVALID_EXE_SIGNATURE, exec_not_windows_program},
    {ERROR_EXE_MARKED_INVALID, exec_not_windows_program},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, exec_other_system},
    {ERROR_ACCESS_DENIED, 5},  // WinExec's own number for a protection error
    {ERROR_SHARING_VIOLATION, 5},
};

// Below 32, so never taken for a start; shown with its number.
constexpr unsigned exec_other_failure = 31;

unsigned start_code_for(DWORD error) {
    for (const StartErrorRow& row : start_error_table) {
        if (row.windows == error) return row.code;
    }
    return exec_other_failure;
}

unsigned start_on_host(const std::string& dos_path, const std::vector<std::string>& words,
                       const StartOptions& options);

class HostStarter : public ProgramStarter {
public:
    unsigned start(const std::string& dos_path, const std::vector<std::string>& words,
                   const StartOptions& options) override {
        return start_on_host(dos_path, words, options);
    }
};

HostStarter host_starter;

std::mutex started_mutex;

// Every program started here, followed or not, until a wait has seen it
// end; kept so that a removal of a program's file (or of its working
// directory) can wait for it (wait_for_programs_to_end). For a program in a
// job of its own, an event set once the job's last program has ended: a
// setup that a launcher started runs from the staged files too.
std::vector<HANDLE>& started_programs() {
    static std::vector<HANDLE> programs;
    return programs;
}

// Forgets the programs that have ended.
void drop_ended(std::vector<HANDLE>& programs) {
    for (auto it = programs.begin(); it != programs.end();) {
        if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
            CloseHandle(*it);
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

std::map<std::string, std::string>& extra_environment() {
    static std::map<std::string, std::string> variables;
    return variables;
}

std::wstring working_directory() {
    Machine& m = machine();
    std::string dos;
    if (m.get_current_directory(m.current_drive(), dos) != 0) return {};
    std::string host;
    if (m.host_path(dos, host) != 0) return {};
    return win32::widen(host);
}

// The job of a followed program. The programs it starts stay in it (it
// allows no breakaway); closing it kills nothing, so the bootstrap may end
// while they run. Its completion port hears of their starts and ends.
class ProgramJob {
public:
    ProgramJob() {
        job_ = CreateJobObjectW(nullptr, nullptr);
        port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
        if (job_ == nullptr || port_ == nullptr) return;
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
        association.CompletionKey = job_;
        association.CompletionPort = port_;
        ended_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        associated_ = SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation,
                                              &association, sizeof association) != FALSE;
    }
    ~ProgramJob() {
        if (ended_ != nullptr) CloseHandle(ended_);
        if (port_ != nullptr) CloseHandle(port_);
        if (job_ != nullptr) CloseHandle(job_);
    }
    ProgramJob(const ProgramJob&) = delete;
    ProgramJob& operator=(const ProgramJob&) = delete;

    bool usable() const { return associated_ && ended_ != nullptr; }
    // Set once the job's last program has ended.
    HANDLE ended_event() const { return ended_; }
    void tell_ended() const { SetEvent(ended_); }
    // Fails where the bootstrap itself runs in a job that allows no other
    // (Windows 7 has no nested jobs).
    bool take(HANDLE process) { return AssignProcessToJobObject(job_, process) != FALSE; }

    // Until the last program of the job has ended. The port's messages are
    // not promised to come, so the count is looked at again now and then.
    void wait_until_empty() const {
        while (active_processes() != 0) {
            DWORD message = 0;
            ULONG_PTR key = 0;
            LPOVERLAPPED overlapped = nullptr;
            (void)GetQueuedCompletionStatus(port_, &message, &key, &overlapped, 1000);
        }
    }

private:
    DWORD active_processes() const {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr))
            return 0;  // nothing to wait on that can be seen
        return accounting.ActiveProcesses;
    }

    HANDLE job_ = nullptr;
    HANDLE port_ = nullptr;
    HANDLE ended_ = nullptr;
    bool associated_ = false;
};

// Tells the watch and the starter of the program's end (with a job, of the
// end of its last program), from a thread that waits for it.
void follow(ProgramWatch* watch, const std::function<void(int)>& on_end, int process_id,
            HANDLE process, std::shared_ptr<ProgramJob> job) {
    if (watch != nullptr) watch->started(process_id);
    std::thread([watch, on_end, process_id, process, job] {
        WaitForSingleObject(process, INFINITE);
        DWORD code = 0;
        const int exit_code = GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
        CloseHandle(process);
        if (job) job->wait_until_empty();
        if (job) job->tell_ended();
        if (watch != nullptr) watch->ended(process_id, exit_code);
        if (on_end) on_end(exit_code);
    }).detach();
}

}  // namespace

ProgramStarter& program_starter() {
    ProgramStarter* installed = installed_service<ProgramStarter>;
    return installed != nullptr ? *installed : host_starter;
}

ProgramStarter& host_program_starter() { return host_starter; }

void set_program_environment(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(started_mutex);
    if (value.empty()) {
        extra_environment().erase(name);
    } else {
        extra_environment()[name] = value;
    }
}

namespace {

unsigned start_on_host(const std::string& dos_path, const std::vector<std::string>& words,
                       const StartOptions& options) {
    if (dos_path.empty()) return exec_file_not_found;
    std::string host;
    if (machine().host_path(dos_path, host) != 0 || host.empty()) return exec_path_not_found;

    const std::wstring program = win32::widen(host);
    const DWORD attributes = GetFileAttributesW(program.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return exec_file_not_found;

    std::vector<std::wstring> wide_words{program};
    for (const std::string& w : words) wide_words.push_back(win32::widen(w));
    std::wstring command = win32::quote_command_line(wide_words);
    const std::wstring directory = working_directory();

    std::wstring environment;
    {
        std::lock_guard<std::mutex> lock(started_mutex);
        environment = win32::environment_block(extra_environment());
    }

    // The job must hold the program before it runs: it starts suspended.
    std::shared_ptr<ProgramJob> job;
    if (options.on_end) {
        job = std::make_shared<ProgramJob>();
        if (!job->usable()) job.reset();
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (job ? CREATE_SUSPENDED : 0);
    const BOOL started = CreateProcessW(
        program.c_str(), command.data(), nullptr, nullptr, FALSE, flags, environment.data(),
        directory.empty() ? nullptr : directory.c_str(), &startup, &info);
    if (!started) return start_code_for(GetLastError());
    if (job) {
        // No job of its own (nested in ours on Windows 7): the program alone
        // is followed, and a setup it starts may outlive it unheard of.
        if (!job->take(info.hProcess)) job.reset();
        if (ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
            const DWORD error = GetLastError();
            TerminateProcess(info.hProcess, 1);  // never ran a line of its own
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
            return start_code_for(error);
        }
    }
    CloseHandle(info.hThread);

    HANDLE kept = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), job ? job->ended_event() : info.hProcess,
                        GetCurrentProcess(), &kept, SYNCHRONIZE, FALSE, 0)) {
        std::lock_guard<std::mutex> lock(started_mutex);
        drop_ended(started_programs());
        started_programs().push_back(kept);
    }
    ProgramWatch* watch = installed_service<ProgramWatch>;
    if (watch != nullptr || options.on_end) {
        follow(watch, options.on_end, static_cast<int>(info.dwProcessId), info.hProcess, job);
    } else {
        CloseHandle(info.hProcess);
    }
    return exec_started;
}

}  // namespace

namespace win32 {

bool wait_for_programs_to_end(unsigned timeout_ms) {
    // A program that ended a moment ago counts too: the removal that was
    // refused while it ran is to be tried again. It is forgotten only here.
    std::lock_guard<std::mutex> lock(started_mutex);
    std::vector<HANDLE>& waiting = started_programs();
    if (waiting.empty()) return false;
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(waiting.size(), MAXIMUM_WAIT_OBJECTS));
    const bool ended = WaitForMultipleObjects(count, waiting.data(), TRUE, timeout_ms) != WAIT_TIMEOUT;
    drop_ended(waiting);
    return ended;
}

}  // namespace win32

// Windows has no SIGPIPE or SIGXFSZ: a failed write already comes back as
// its error.
void ignore_write_signals() {}

}  // namespace zrk::platform
