// Starting programs on Windows: the words arrive exactly as given, in the
// current DOS directory, with the extra variables; the exit code is
// followed; and Windows' start errors come back as WinExec's codes.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/host.hpp"
#include "platform/platform.hpp"
#include "platform/win32/native_machine.hpp"
#include "support/started_programs.hpp"
#include "wine_paths.hpp"

namespace zrk::platform {
namespace {

using zrk::test::start_host_program;
using zrk::test::wait_for_started_program;

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_windows_directory("process");
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(machine_->select_drive(2), 0);
        ASSERT_EQ(machine_->change_directory(dir_), 0);
    }
    void TearDown() override {
        (void)machine_->change_directory("C:\\");
        set_program_environment("ZRK_TEST_VARIABLE", "");
        test::remove_tree(dir_);
    }

    std::string read_report(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::unique_ptr<dos::DosMachine> machine_ = win32::make_native_machine();
    ScopedMachine scoped_{*machine_};
    std::string dir_;
    const std::string helper_ = test::from_host(ZRK_REPORT_START);
};

TEST_F(ProcessTest, WordsDirectoryAndVariableArriveAndTheExitCodeIsFollowed) {
    const std::string report = dir_ + "\\report.txt";
    set_program_environment("ZRK_TEST_VARIABLE", "from the bootstrap");
    int id = 0;
    const std::vector<std::string> words{report, "7", "two words", "", "say \"hi\"", "end\\"};
    ASSERT_EQ(start_host_program(helper_, words, {}, &id), exec_started);
    ASSERT_NE(id, 0);
    int code = -1;
    ASSERT_TRUE(wait_for_started_program(id, code));
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(wait_for_started_program(id, code)) << "collected once only";

    std::string expected = "arg[" + helper_ + "]\n";
    for (const std::string& w : words) expected += "arg[" + w + "]\n";
    expected += "cwd[" + dir_ + "]\n";
    expected += "env[from the bootstrap]\n";
    EXPECT_EQ(read_report(report), expected);
}

// Windows refuses to delete the file of a running program: removing the
// file of a started program that is still ending (an installer just after
// its end message) waits for it and then succeeds, as the cleanup needs.
TEST_F(ProcessTest, RemovingARunningProgramsFileWaitsForItsEnd) {
    const std::string program = dir_ + "\\RUNNING.EXE";
    ASSERT_TRUE(CopyFileA(helper_.c_str(), program.c_str(), TRUE));
    const std::string report = dir_ + "\\report.txt";
    int id = 0;
    ASSERT_EQ(start_host_program(program, {report, "0", "700"}, {}, &id), exec_started);
    for (int i = 0; i < 500 && GetFileAttributesA(report.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        SwitchToThread();  // until it runs (its report is there)
    host::Directory dir;
    ASSERT_EQ(host::open_directory(dir_, dir), 0);
    EXPECT_EQ(host::remove_file(dir, "RUNNING.EXE"), 0);
    EXPECT_EQ(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES) << "the file is gone";
    int code = -1;
    EXPECT_TRUE(wait_for_started_program(id, code));
}

// A launcher that starts the real setup and ends at once: with a word for
// the end, the end is heard once the setup has ended too (the job's last
// process), with the launcher's own exit code; without one, at the
// launcher's end. The setup waits for an event the test sets.
TEST_F(ProcessTest, AFollowedProgramEndsWithTheLastProgramItStarted) {
    const std::string name = "zrk-process-tree-" + std::to_string(GetCurrentProcessId());
    struct Event {
        HANDLE handle;
        // Set on every way out: a setup left waiting would outlive the test.
        ~Event() {
            SetEvent(handle);
            CloseHandle(handle);
        }
    } go{CreateEventA(nullptr, TRUE, FALSE, name.c_str())};
    ASSERT_NE(go.handle, nullptr);
    for (const bool with_end : {true, false}) {
        SCOPED_TRACE(with_end ? "with a word for the end" : "without");
        ResetEvent(go.handle);
        const std::string report = dir_ + "\\setup.txt";
        DeleteFileA(report.c_str());
        auto heard = std::make_shared<std::atomic<int>>(-1);
        StartOptions options;
        if (with_end) options.on_end = [heard](int code) { heard->store(code); };
        int id = 0;
        ASSERT_EQ(start_host_program(helper_, {"--launch", "3", report, "0", "event:" + name},
                                     options, &id),
                  exec_started);
        int code = -1;
        if (with_end) {
            HANDLE launcher = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
            ASSERT_NE(launcher, nullptr);
            ASSERT_EQ(WaitForSingleObject(launcher, 60000), WAIT_OBJECT_0);
            CloseHandle(launcher);
            EXPECT_EQ(heard->load(), -1) << "the launcher has ended, its setup runs on";
            SetEvent(go.handle);
            ASSERT_TRUE(wait_for_started_program(id, code));
            // The setup ran (its report comes before its wait) and had ended.
            EXPECT_NE(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES);
        } else {
            ASSERT_TRUE(wait_for_started_program(id, code));
            SetEvent(go.handle);
        }
        EXPECT_EQ(code, 3);
    }
}

// The same for a launcher whose end was asked for: the setup it started
// runs from the same file after the launcher has ended, and the removal
// waits for the end of the job's last program.
TEST_F(ProcessTest, RemovingTheFileOfALaunchersSetupWaitsForTheSetupsEnd) {
    const std::string program = dir_ + "\\LAUNCH.EXE";
    ASSERT_TRUE(CopyFileA(helper_.c_str(), program.c_str(), TRUE));
    const std::string report = dir_ + "\\setup.txt";
    StartOptions options;
    options.on_end = [](int) {};
    int id = 0;
    ASSERT_EQ(start_host_program(program, {"--launch", "0", report, "0", "700"}, options, &id),
              exec_started);
    HANDLE launcher = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    ASSERT_NE(launcher, nullptr);
    ASSERT_EQ(WaitForSingleObject(launcher, 60000), WAIT_OBJECT_0);
    CloseHandle(launcher);
    host::Directory dir;
    ASSERT_EQ(host::open_directory(dir_, dir), 0);
    EXPECT_EQ(host::remove_file(dir, "LAUNCH.EXE"), 0);
    EXPECT_EQ(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES) << "the file is gone";
    EXPECT_NE(GetFileAttributesA(report.c_str()), INVALID_FILE_ATTRIBUTES) << "the setup ran";
    int code = -1;
    EXPECT_TRUE(wait_for_started_program(id, code));
}

TEST_F(ProcessTest, StartErrorsBecomeWinExecCodes) {
    std::ofstream(dir_ + "\\notes.exe") << "not a program\r\n";
    CreateDirectoryA((dir_ + "\\folder.exe").c_str(), nullptr);
    struct Case {
        std::string path;
        std::vector<unsigned> codes;  // what Windows or Wine may answer
    };
    const Case cases[] = {
        {dir_ + "\\missing.exe", {exec_file_not_found}},
        {dir_ + "\\no such dir\\tavik.exe", {exec_path_not_found, exec_file_not_found}},
        {dir_ + "\\folder.exe", {exec_file_not_found}},
        // Windows: ERROR_BAD_EXE_FORMAT; Wine hands it to its DOS loader, which is not there.
        {dir_ + "\\notes.exe", {exec_not_windows_program, exec_file_not_found}},
    };
    for (const Case& c : cases) {
        const unsigned code = start_program(c.path, {});
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end())
            << c.path << " gave " << code;
    }
}

}  // namespace
}  // namespace zrk::platform
