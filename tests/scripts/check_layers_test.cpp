// scripts/check-layers, run on small trees of its own: a tree whose includes
// go down passes, and every way of going up or across is caught and named.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the pipe cannot be opened or the script ends by a signal, so it can
// match neither the 0 nor the 1 that the tests expect.
struct ScriptRun {
    int status = -1;
    std::string output;
};

// Each test starts from the tree written in SetUp, which passes as it stands, so whatever the
// script reports comes from the files that test adds.
class CheckLayers : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time out of
        // each other's trees.
        root_ = fs::temp_directory_path() /
                ("zrk-layers-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a tree under the same name, and its files would be
        // checked along with the new ones.
        fs::remove_all(root_);
        // A tree that keeps to the layers.
        write("src/platform/machine.hpp", "#pragma once\n#include <string>\n");
        write("src/platform/host/host.hpp", "#include \"platform/machine.hpp\"\n");
        // The headers named in these includes are mostly never written, here dos.hpp for one: the
        // pass rests on the text of the include lines, not on the headers being there.
        write("src/platform/dos/dos.cpp",
              "#include \"platform/host/host.hpp\"\n#include \"dos.hpp\"\n#include <vector>\n");
        write("src/platform/posix/host.cpp",
              "#include <unistd.h>\n#include \"platform/dos/dos.hpp\"\n");
        write("src/system/fs.cpp", "#include \"platform/machine.hpp\"\n#include <cerrno>\n");
        write("src/bootstrap/driver.cpp", "#include \"copy/copy.hpp\"\n#include \"system/fs.hpp\"\n");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, const std::string& text) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    ScriptRun run() {
        // The quotes keep the root a single argument, and 2>&1 is needed because popen reads
        // standard output only, while the tests also print and search the error messages.
        const std::string command = std::string(ZRK_SOURCE_DIR) + "/scripts/check-layers '" +
                                    root_.string() + "' 2>&1";
        ScriptRun result;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return result;
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
        // pclose gives a wait status, not the exit code: on Linux an exit with 1 comes back as
        // 256, and WEXITSTATUS turns that into 1.
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    fs::path root_;
};

TEST_F(CheckLayers, ATreeWhoseIncludesGoDownPasses) {
    const ScriptRun r = run();
    EXPECT_EQ(r.status, 0) << r.output;
}

struct Violation {
    const char* file;
    const char* text;
    // Matched as a substring, so an entry may leave out the file and line at the front.
    const char* reported;  // what the one line of the report must name
};

TEST_F(CheckLayers, EveryIncludeUpOrAcrossIsNamed) {
    const Violation violations[] = {
        {"src/system/up.cpp", "#include \"bootstrap/driver.hpp\"\n",
         "src/system/up.cpp:1: system includes bootstrap/driver.hpp of the layer bootstrap"},
        {"src/platform/dos/host_call.cpp", "#include <vector>\n#include <unistd.h>\n",
         "src/platform/dos/host_call.cpp:2: the portable layer platform/dos includes the system "
         "header <unistd.h>"},
        {"src/platform/dos/backend.cpp", "#include \"platform/posix/unique_fd.hpp\"\n",
         "platform/dos includes platform/posix/unique_fd.hpp of the layer platform/posix"},
        {"src/lzw/window.cpp", "  #  include \"platform/window/window_ui.hpp\"\n",
         "lzw includes platform/window/window_ui.hpp of the layer platform/window"},
        {"src/platform/host/seam.hpp", "#include \"platform/dos/medium.hpp\"\n",
         "platform/host includes platform/dos/medium.hpp of the layer platform/dos"},
        {"src/newlayer/thing.cpp", "#include <string>\n",
         "src/newlayer/thing.cpp: the layer newlayer is not in the table"},
    };
    // All the files go in before the one run, so the script has to carry on after its first
    // finding. The total checked at the end counts the entries of the table: a new entry must
    // raise the 6 there.
    for (const Violation& v : violations) write(v.file, v.text);
    const ScriptRun r = run();
    EXPECT_EQ(r.status, 1) << r.output;
    for (const Violation& v : violations)
        EXPECT_NE(r.output.find(v.reported), std::string::npos)
            << "not reported: " << v.reported << "\nreport:\n" << r.output;
    EXPECT_NE(r.output.find("6 includes go up or across"), std::string::npos) << r.output;
}

// The counterpart of host_call.cpp above: a system header is refused in platform/dos but accepted
// in platform/posix and platform/window.
TEST_F(CheckLayers, SystemHeadersAreTheBackendsOwn) {
    // The host backends and the window backend may include what their host has.
    write("src/platform/posix/socket.cpp", "#include <sys/socket.h>\n#include <poll.h>\n");
    write("src/platform/window/window.cpp", "#include <FL/Fl.H>\n");
    const ScriptRun r = run();
    EXPECT_EQ(r.status, 0) << r.output;
}

}  // namespace
