// The forked child's side of a start: exec, or keep the program's tree.
// Only async-signal-safe calls and raw system calls here.
#include "platform/posix/forked_child.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zrk::platform::posix {

namespace {

void report(int fd, int kind, int value) {
    const ChildReport record{kind, value};
    ssize_t ignored = write(fd, &record, sizeof record);
    (void)ignored;
}

// The bootstrap's own handlers (the stop requests' among them) must not run
// in the keeper: as an exec would, caught signals go back to their default.
void reset_caught_signals() {
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_DFL || old.sa_handler == SIG_IGN) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        (void)sigaction(s, &dfl, nullptr);
    }
    // Its children must stay to be collected, with their status.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    (void)sigaction(SIGCHLD, &dfl, nullptr);
}

int descriptor_number(const char* name) {
    if (name[0] < '0' || name[0] > '9') return -1;
    int fd = 0;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || fd > 100000000) return -1;
        fd = fd * 10 + (*c - '0');
    }
    return fd;
}

// Closes every descriptor of this process: the keeper may outlive the
// bootstrap, and must hold neither its listener, nor its display, nor the
// pipe its output goes into (a reader waits for the end of that).
void close_every_descriptor() {
    if (close_range(0, ~0U, 0) == 0) return;
    // Before Linux 5.9: the descriptors /proc lists.
    const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t n = getdents64(dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const int fd = descriptor_number(entry->d_name);
            if (fd >= 0 && fd != dir) (void)close(fd);
        }
    }
    (void)close(dir);
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

// fork without the handlers registered for it: this process is itself the
// child of a process with threads.
pid_t fork_plainly() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return _Fork();
#else
    return fork();
#endif
}

}  // namespace

void exec_program(const ExecPlan& plan) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    int error = 0;
    if (plan.directory != nullptr && chdir(plan.directory) != 0) error = errno;
    if (error == 0) {
        execve(plan.program, plan.argv, plan.envp);
        error = errno;
    }
    report(plan.report_fd, report_start_error, error);
    _exit(127);
}

void keep_program_tree(const ExecPlan& plan) {
    // Where the kernel cannot (before Linux 3.4) the programs started by the
    // program go to init when it ends, and the tree ends with the program.
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    (void)prctl(PR_SET_NAME, "zarnok-keeper", 0, 0, 0);  // what ps shows for it
    reset_caught_signals();

    const pid_t program = fork_plainly();
    if (program < 0) {
        report(plan.report_fd, report_start_error, errno);
        _exit(127);
    }
    if (program == 0) exec_program(plan);
    report(plan.report_fd, report_program_id, static_cast<int>(program));
    close_every_descriptor();

    int code = 127;
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(-1, &status, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;  // ECHILD: the last one has ended
        }
        if (got == program) code = exit_code_of(status);
    }
    _exit(code);
}

}  // namespace zrk::platform::posix
