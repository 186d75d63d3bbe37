// Starting real programs: scripts get their words untouched (no shell), run
// in the host directory of the current DOS directory and are collected when
// they end; Windows programs go through the runner; every failure has its code.
// A start that wants to hear of the end hears of it once the program and
// every program it started have ended.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "support/drive_tree.hpp"
#include "support/started_programs.hpp"

namespace zrk::platform {
namespace {

using test::start_host_program;
using test::wait_for_started_program;

// Writes each argument on a line of its own, then the working directory and
// the variable ZRK_TEST_VALUE, into the file named by its location.
const char* echo_script =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/out.txt\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n"
    "printf 'cwd=%s\\n' \"$(pwd -P)\" >> \"$out\"\n"
    "printf 'value=%s\\n' \"${ZRK_TEST_VALUE-unset}\" >> \"$out\"\n";

// The starter's word for the end, kept beyond the start's scope (the
// collecting thread calls it after the watch has heard of the end).
struct EndHeard {
    std::shared_ptr<std::promise<int>> promise = std::make_shared<std::promise<int>>();
    std::shared_future<int> code = promise->get_future().share();
    StartOptions options() const {
        StartOptions o;
        auto p = promise;
        o.on_end = [p](int exit_code) { p->set_value(exit_code); };
        return o;
    }
    bool heard() const { return code.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
};

// Until the process `pid` has ended, whoever its parent is now; false when
// the host cannot tell (no pidfd).
bool wait_for_end_of(pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;  // already gone and collected
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    close(fd);
    return true;
}

// A launcher that starts the real program in the background and ends at
// once with 3, as a small setup.exe does, noting its parent and its child.
// The child waits until a line comes through the FIFO `go`, then notes its
// own parent of that moment and ends.
const char* launcher_script =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "echo $PPID > \"$here/launcher_parent.txt\"\n"
    "\"$here/CHILD.SH\" </dev/null >/dev/null 2>&1 &\n"
    "echo $! > \"$here/child.txt\"\n"
    "exit 3\n";
const char* child_script =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "read go < \"$here/go\"\n"
    "read -r _ _ _ parent _ < /proc/$$/stat\n"
    "echo $parent > \"$here/child_parent.txt\"\n";

struct Process : ::testing::Test {
    test::DriveTree tree;
    void SetUp() override {
        tree.drive('C');
        tree.mkdir("C:\\T_E_M_P");
        tree.mkdir("C:\\WORK");
    }
    void script(const std::string& path, const std::string& text, bool executable) {
        tree.write_file(path, text);
        ASSERT_EQ(chmod(tree.host(path).c_str(), executable ? 0755 : 0644), 0);
    }
    // Starts and waits; the exit code, or -1000 - code when it did not start.
    int run(const std::string& path, const std::vector<std::string>& words,
            StartOptions options = {}) {
        int pid = 0;
        unsigned code = start_host_program(path, words, options, &pid);
        if (code < exec_success_floor) return -1000 - static_cast<int>(code);
        EXPECT_GT(pid, 0);
        int exit_code = -1;
        EXPECT_TRUE(wait_for_started_program(pid, exit_code));
        // Collected: no zombie is left behind.
        EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0);
        return exit_code;
    }
    void launcher() {
        script("C:\\T_E_M_P\\LAUNCH.SH", launcher_script, true);
        script("C:\\T_E_M_P\\CHILD.SH", child_script, true);
        ASSERT_EQ(mkfifo(tree.host("C:\\T_E_M_P\\go").c_str(), 0600), 0);
    }
    // Lets the launcher's child go on (it waits at the FIFO).
    void release_child() {
        const int fd = open(tree.host("C:\\T_E_M_P\\go").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, "go\n", 3), 3);
        close(fd);
    }
    pid_t child_of_launcher() { return std::stoi(tree.read_file("C:\\T_E_M_P\\child.txt")); }
    std::string real(const std::string& dos) {
        char buffer[4096];
        const std::string host = tree.host(dos);
        return realpath(host.c_str(), buffer) != nullptr ? buffer : host;
    }
};

TEST_F(Process, WordsReachTheProgramUntouched) {
    tree.build();
    script("C:\\T_E_M_P\\RUN.SH", echo_script, true);
    ASSERT_EQ(tree.machine().change_directory("C:\\WORK"), 0);
    const std::vector<std::string> words = {"/Q", "two words", "$HOME;rm -rf x", "*", "", "'\"`"};
    ASSERT_EQ(run("C:\\T_E_M_P\\RUN.SH", words), 0);
    std::string expected;
    for (const auto& w : words) expected += w + "\n";
    expected += "cwd=" + real("C:\\WORK") + "\n";
    expected += "value=unset\n";
    EXPECT_EQ(tree.read_file("C:\\T_E_M_P\\out.txt"), expected);
}

TEST_F(Process, RelativePathFromTheCurrentDirectory) {
    tree.build();
    script("C:\\T_E_M_P\\tavik.exe", echo_script, true);
    ASSERT_EQ(tree.machine().change_directory("C:\\T_E_M_P"), 0);
    ASSERT_EQ(run("tavik.exe", {"X"}), 0);
    EXPECT_EQ(tree.read_file("C:\\T_E_M_P\\out.txt"),
              "X\ncwd=" + real("C:\\T_E_M_P") + "\nvalue=unset\n");
}

TEST_F(Process, ExitCodesAndTheExtraEnvironment) {
    tree.build();
    script("C:\\T_E_M_P\\SEVEN.SH", "#!/bin/sh\nexit 7\n", true);
    EXPECT_EQ(run("C:\\T_E_M_P\\SEVEN.SH", {}), 7);
    script("C:\\T_E_M_P\\KILL.SH", "#!/bin/sh\nkill -TERM $$\n", true);
    EXPECT_EQ(run("C:\\T_E_M_P\\KILL.SH", {}), 128 + SIGTERM);

    script("C:\\T_E_M_P\\RUN.SH", echo_script, true);
    set_program_environment("ZRK_TEST_VALUE", "from the bootstrap");
    ASSERT_EQ(run("C:\\T_E_M_P\\RUN.SH", {}), 0);
    set_program_environment("ZRK_TEST_VALUE", "");
    EXPECT_NE(tree.read_file("C:\\T_E_M_P\\out.txt").find("value=from the bootstrap\n"),
              std::string::npos);
    ASSERT_EQ(run("C:\\T_E_M_P\\RUN.SH", {}), 0);
    EXPECT_NE(tree.read_file("C:\\T_E_M_P\\out.txt").find("value=unset\n"), std::string::npos);
}

TEST_F(Process, StagedProgramIsMadeExecutable) {
    tree.build();
    script("C:\\T_E_M_P\\tavik.exe", "#!/bin/sh\nexit 3\n", false);
    // Without the flag a file without execute permission cannot run (root too).
    EXPECT_EQ(run("C:\\T_E_M_P\\tavik.exe", {}), -1000 - static_cast<int>(exec_not_windows_program));
    StartOptions staged;
    staged.make_executable = true;
    EXPECT_EQ(run("C:\\T_E_M_P\\tavik.exe", {}, staged), 3);
    struct stat st {};
    ASSERT_EQ(stat(tree.host("C:\\T_E_M_P\\tavik.exe").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    EXPECT_EQ(st.st_mode & (S_IXGRP | S_IXOTH), 0u);  // for its owner only
}

// A staged name that is a link, or lies behind a linked directory, is not
// given the execute bit: the file the link names stays as it was.
TEST_F(Process, StagedProgramBehindALinkLeavesTheLinkedFileAlone) {
    const std::string outside = tree.root() + "/outside";
    tree.write_file(outside + "/tavik.exe", "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(chmod((outside + "/tavik.exe").c_str(), 0644), 0);
    const std::string staged_name = tree.medium('C') + "/T_E_M_P/tavik.exe";
    ASSERT_EQ(symlink((outside + "/tavik.exe").c_str(), staged_name.c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (tree.medium('C') + "/LINKED").c_str()), 0);
    tree.build();
    StartOptions staged;
    staged.make_executable = true;
    for (const char* path : {"C:\\T_E_M_P\\tavik.exe", "C:\\LINKED\\tavik.exe"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run(path, {}, staged), -1000 - static_cast<int>(exec_not_windows_program));
        struct stat st {};
        ASSERT_EQ(stat((outside + "/tavik.exe").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
}

TEST_F(Process, FailureCodes) {
    tree.build();
    tree.mkdir("C:\\T_E_M_P\\DIR.EXE");
    script("C:\\T_E_M_P\\TEXT.EXE", "just words, no interpreter line\n", true);
    script("C:\\T_E_M_P\\NOINTERP.EXE", "#!/no/such/interpreter\n", true);
    script("C:\\T_E_M_P\\WIN.EXE", std::string("MZ\x90\0\3\0\0\0", 8), true);
    struct Case {
        const char* path;
        unsigned code;
    };
    const Case cases[] = {
        {"C:\\T_E_M_P\\MISSING.EXE", exec_file_not_found},
        {"C:\\NO\\SUCH\\DIR\\TAVIK.EXE", exec_path_not_found},
        {"Q:\\TAVIK.EXE", exec_path_not_found},  // a drive the machine lacks
        {"", exec_file_not_found},
        {"C:\\T_E_M_P\\DIR.EXE", exec_file_not_found},
        {"C:\\T_E_M_P\\TEXT.EXE", exec_unknown_type},
        {"C:\\T_E_M_P\\NOINTERP.EXE", exec_unknown_type},
        {"C:\\T_E_M_P\\WIN.EXE", exec_other_system},  // no runner on this machine
    };
    const EndHeard never;
    for (const StartOptions& options : {StartOptions{}, never.options()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (options.on_end ? ", its tree followed" : ""));
            int pid = -1;
            EXPECT_EQ(start_host_program(c.path, {}, options, &pid), c.code);
            EXPECT_EQ(pid, 0);
        }
    }
    EXPECT_FALSE(never.heard()) << "nothing started, nothing ended";
}

TEST_F(Process, WindowsProgramsGoThroughTheRunner) {
    const std::string runner = tree.root() + "/runner.sh";
    tree.runner(runner + " --first-word");
    tree.build();
    script(runner,
           "#!/bin/sh\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/runner.out\"\n",
           true);
    script("C:\\T_E_M_P\\tavik.exe", std::string("MZ\x90\0", 4), false);
    ASSERT_EQ(run("C:\\T_E_M_P\\tavik.exe", {"/Q", "a b"}), 0);
    EXPECT_EQ(tree.read_file(tree.root() + "/runner.out"),
              "--first-word\n" + tree.host("C:\\T_E_M_P\\tavik.exe") + "\n/Q\na b\n");
}

TEST_F(Process, MissingRunner) {
    tree.runner("no-such-runner-command-here");
    tree.build();
    script("C:\\T_E_M_P\\tavik.exe", std::string("MZ\x90\0", 4), true);
    EXPECT_EQ(start_host_program("C:\\T_E_M_P\\tavik.exe", {}, {}, nullptr), exec_other_system);
}

TEST_F(Process, OtherWaitsAreUndisturbed) {
    tree.build();
    script("C:\\T_E_M_P\\SEVEN.SH", "#!/bin/sh\nexit 7\n", true);
    // A child of the test's own, collected by the test alone.
    int to_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    pid_t own = fork();
    ASSERT_GE(own, 0);
    if (own == 0) {
        char c;
        ssize_t got = read(to_child[0], &c, 1);
        _exit(got == 1 ? 42 : 1);
    }
    close(to_child[0]);
    EXPECT_EQ(run("C:\\T_E_M_P\\SEVEN.SH", {}), 7);
    const EndHeard tree_end;
    EXPECT_EQ(run("C:\\T_E_M_P\\SEVEN.SH", {}, tree_end.options()), 7);
    EXPECT_EQ(tree_end.code.get(), 7);
    ASSERT_EQ(write(to_child[1], "x", 1), 1);
    close(to_child[1]);
    int status = 0;
    ASSERT_EQ(waitpid(own, &status, 0), own);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    int code = 0;
    EXPECT_FALSE(wait_for_started_program(own, code));  // not one of ours
}

// The launcher ends at once; its child runs on, re-parented to the keeper of
// the tree, and only its end is the end the starter hears of, with the
// launcher's own exit code.
TEST_F(Process, TheEndIsHeardWhenTheLastProgramOfTheTreeHasEnded) {
    tree.build();
    launcher();
    const EndHeard end;
    int pid = 0;
    ASSERT_EQ(start_host_program("C:\\T_E_M_P\\LAUNCH.SH", {}, end.options(), &pid), exec_started);
    ASSERT_TRUE(wait_for_end_of(pid)) << "no pidfd on this host";
    EXPECT_FALSE(end.heard()) << "the launcher has ended, its child runs on";
    release_child();
    EXPECT_EQ(end.code.get(), 3);
    int code = -1;
    EXPECT_TRUE(wait_for_started_program(pid, code));
    EXPECT_EQ(code, 3);
    // The child had come back to the launcher's parent, the keeper, which
    // collected it before the end was told.
    EXPECT_EQ(tree.read_file("C:\\T_E_M_P\\child_parent.txt"),
              tree.read_file("C:\\T_E_M_P\\launcher_parent.txt"));
    EXPECT_NE(access(("/proc/" + std::to_string(child_of_launcher())).c_str(), F_OK), 0);
}

// Without `on_end` the program alone is followed, as the follow-up program
// and the direct start have it: its end is heard while its child runs.
TEST_F(Process, WithoutAWordForTheEndTheProgramAloneIsFollowed) {
    tree.build();
    launcher();
    int pid = 0;
    ASSERT_EQ(start_host_program("C:\\T_E_M_P\\LAUNCH.SH", {}, {}, &pid), exec_started);
    int code = -1;
    EXPECT_TRUE(wait_for_started_program(pid, code));
    EXPECT_EQ(code, 3);
    const pid_t child = child_of_launcher();
    EXPECT_EQ(access(("/proc/" + std::to_string(child)).c_str(), F_OK), 0) << "still waiting";
    release_child();
    EXPECT_TRUE(wait_for_end_of(child));
}

// Through the keeper the program's own exit status comes back, a signal's
// too.
TEST_F(Process, AFollowedTreeEndsWithTheProgramsOwnStatus) {
    tree.build();
    script("C:\\T_E_M_P\\SEVEN.SH", "#!/bin/sh\nexit 7\n", true);
    script("C:\\T_E_M_P\\KILL.SH", "#!/bin/sh\nkill -TERM $$\n", true);
    struct Case {
        const char* path;
        int code;
    };
    for (const Case& c : {Case{"C:\\T_E_M_P\\SEVEN.SH", 7}, Case{"C:\\T_E_M_P\\KILL.SH", 128 + SIGTERM}}) {
        SCOPED_TRACE(c.path);
        const EndHeard end;
        EXPECT_EQ(run(c.path, {}, end.options()), c.code);
        EXPECT_EQ(end.code.get(), c.code);
    }
}

// The keeper may outlive the bootstrap: it keeps none of the bootstrap's
// descriptors (its listener, its display, its files) open. (Its standard
// output is the e2e tests' matter: they read it to its end.)
TEST_F(Process, TheKeeperHoldsNoneOfTheBootstrapsDescriptors) {
    tree.build();
    launcher();
    int own[2];
    ASSERT_EQ(pipe2(own, O_CLOEXEC), 0);
    const EndHeard end;
    int pid = 0;
    ASSERT_EQ(start_host_program("C:\\T_E_M_P\\CHILD.SH", {}, end.options(), &pid), exec_started);
    close(own[1]);
    pollfd p{own[0], POLLIN, 0};
    // End of file at once: nobody else holds the writing end. (A bound, so
    // that a keeper that holds it fails the test instead of hanging it.)
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    char c;
    EXPECT_EQ(read(own[0], &c, 1), 0);
    close(own[0]);
    EXPECT_FALSE(end.heard());
    release_child();
    EXPECT_EQ(end.code.get(), 0);
}

TEST_F(Process, AStarterCanStandIn) {
    struct Recorder : ProgramStarter {
        std::vector<std::string> calls;
        unsigned start(const std::string& path, const std::vector<std::string>& words,
                       const StartOptions& options) override {
            std::string call = path;
            for (const auto& w : words) call += "|" + w;
            if (options.make_executable) call += "|+x";
            calls.push_back(call);
            return 16;
        }
    } recorder;
    StartOptions staged;
    staged.make_executable = true;
    {
        ScopedProgramStarter use(recorder);
        EXPECT_EQ(start_program("C:\\X.EXE", {"a", "b c"}, staged), 16u);
    }
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], "C:\\X.EXE|a|b c|+x");
    EXPECT_NE(&program_starter(), &recorder);
}

}  // namespace
}  // namespace zrk::platform
