// What a child forked to start a program does between fork and exec. The
// bootstrap has threads, so only async-signal-safe calls may follow the
// fork: everything the child needs is prepared before it.
#pragma once

namespace zrk::platform::posix {

struct ExecPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* directory;  // the working directory; null: the bootstrap's own
    int report_fd;          // close-on-exec: it sees end of file once the program runs
};

// One record on the report descriptor.
struct ChildReport {
    int kind;
    int value;
};
constexpr int report_start_error = 1;  // value: the errno of the failed step
constexpr int report_program_id = 2;   // value: the program's process id (a keeper's child)

// Becomes the program: the working directory, the write signals back to
// their default, exec. A failure is reported and the child ends with 127.
[[noreturn]] void exec_program(const ExecPlan& plan);

// Becomes the keeper of the program's tree: a child subreaper, so that the
// programs the program starts come back to it when their parent ends, that
// forks the program, reports its id, collects it and everything that comes
// back, and ends once none is left, with the program's own exit status (128
// + signal where it was killed). Once the program is forked the keeper
// holds no descriptor at all.
[[noreturn]] void keep_program_tree(const ExecPlan& plan);

}  // namespace zrk::platform::posix
