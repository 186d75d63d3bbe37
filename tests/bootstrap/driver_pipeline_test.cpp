// The whole staged run with the real operations over a drive tree, the
// installer played by a double that does what the real one leaves behind:
// the file list, the chain file, and BOOT.MAP taken away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bootstrap/driver.hpp"
#include "bootstrap/staging_recording_ui.hpp"
#include "copy/disk.hpp"
#include "lzw/lzw_encoder.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::boot {
namespace {

std::string entry(const std::string& source, const std::string& target, const std::string& disk) {
    return "\"1\" " + source + " " + target + " a b c d " + disk + " x\r\n";
}

std::string compress(const std::string& plain) {
    const std::vector<std::uint8_t> in(plain.begin(), plain.end());
    const std::vector<std::uint8_t> out = lzw_compress(in, 13);
    return std::string(out.begin(), out.end());
}

struct Launch {
    std::string path;
    int count = 0;
    LaunchMode mode = LaunchMode::direct;
    std::string current_directory;
    std::vector<std::string> staged;  // what the staging directory held
};

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        tree.changer('A', 2).drive('C');
        tree.set_label('A', "ZRKINST 1", 1);
        tree.set_label('A', "ZRKINST 2", 2);
        tree.program("A:\\BOOT.EXE");
        put(1, "WINDOWS.STP", "bootstrap = TRUE;\r\n");
        put(1, "WINDOWS.PRD", "1\n2\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 64K x\n");
        put(1, "TAVIK.EXE", "installer");
        put(2, "_SETUP.EXE", compress(std::string(4000, 's')));
        put(1, "ZRKINST.MAP", entry("TAVIK.EXE", "%", "1") + entry("SETUP.EXE", "%", "2"));
    }
    void put(int disk, const std::string& name, const std::string& bytes) {
        tree.write_file(tree.medium('A', disk) + "/" + name, bytes);
    }
    void build() {
        tree.build();
        media_root() = "A:\\";
        (void)tree.machine().select_drive(2);
    }

    // The real operations, with the installer (and the follow-up) played here.
    BootstrapOperations operations(const std::string& chain_text) {
        BootstrapOperations o = real_bootstrap_operations();
        o.launch_program = [this, chain_text](const std::string& path, int count,
                                              const std::vector<std::string>&, LaunchMode mode) {
            Launch launch{path, count, mode, {}, {}};
            platform::Machine& m = platform::machine();
            (void)m.get_current_directory(m.current_drive(), launch.current_directory);
            if (mode == LaunchMode::staged) {
                const std::string dir = launch.current_directory;
                for (const char* name : {"TAVIK.EXE", "SETUP.EXE", "WINDOWS.PRD", "BOOT.MAP"}) {
                    if (tree.exists(dir + "\\" + name)) launch.staged.push_back(name);
                }
                tree.write_file(dir + "\\ZRKINST.MAP",
                                entry("TAVIK.EXE", "%", "1") + entry("SETUP.EXE", "%", "2"));
                tree.remove(dir + "\\BOOT.MAP");
                if (!chain_text.empty()) tree.write_file(dir + "\\BOOT.ZRK", chain_text);
            }
            launches.push_back(launch);
            return Status::ok;
        };
        return o;
    }

    test::DriveTree tree;
    test::RecordedSession session;
    std::vector<Launch> launches;
    const std::vector<std::string> arguments{"A:\\BOOT.EXE", "/Q"};
};

TEST_F(Pipeline, StagesRunsCleansUpAndChains) {
    build();
    EXPECT_EQ(run_bootstrap(2, arguments, operations("BOOT=C:\\APP\\NEXT.EXE\r\n")), Status::ok);

    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].path, "C:\\T_E_M_P\\tavik.exe");
    EXPECT_EQ(launches[0].count, 2);
    EXPECT_EQ(launches[0].mode, LaunchMode::staged);
    EXPECT_EQ(launches[0].current_directory, "C:\\T_E_M_P");
    EXPECT_EQ(launches[0].staged,
              (std::vector<std::string>{"TAVIK.EXE", "SETUP.EXE", "WINDOWS.PRD", "BOOT.MAP"}));
    EXPECT_EQ(launches[1].path, "C:\\APP\\NEXT.EXE");
    EXPECT_EQ(launches[1].count, 0);
    EXPECT_EQ(launches[1].mode, LaunchMode::direct);
    // Cleaned up from the root of the staging volume: the made directory is gone.
    EXPECT_EQ(launches[1].current_directory, "C:\\");
    EXPECT_FALSE(tree.exists("C:\\T_E_M_P"));
    EXPECT_EQ(std::string(process_values().staging_text), "Staging Directory: C:\\T_E_M_P");
}

TEST_F(Pipeline, ConfiguredTemporaryDirectoryStaysEmptied) {
    tree.env("TMP", "C:\\TEMP");
    tree.mkdir("C:\\TEMP");
    tree.write_file("C:\\TEMP\\USER.DOC", "mine");
    build();
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, operations("")), Status::ok);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].path, "C:\\TEMP\\tavik.exe");
    EXPECT_TRUE(tree.exists("C:\\TEMP\\USER.DOC"));
    for (const char* gone : {"TAVIK.EXE", "SETUP.EXE", "WINDOWS.PRD", "ZRKINST.MAP"}) {
        EXPECT_FALSE(tree.exists(std::string("C:\\TEMP\\") + gone)) << gone;
    }
}

TEST_F(Pipeline, EntryMissingFromTheMediaStartsNothing) {
    put(1, "ZRKINST.MAP", entry("TAVIK.EXE", "%", "1") + entry("GONE.DLL", "%", "2"));
    build();
    EXPECT_EQ(run_bootstrap(1, {"A:\\BOOT.EXE"}, operations("")), Status::not_found);
    EXPECT_TRUE(launches.empty());
    // What was staged stays for a later look, as with any failed staging.
    EXPECT_TRUE(tree.exists("C:\\T_E_M_P\\TAVIK.EXE"));
}

TEST_F(Pipeline, DirectLaunchCopiesNothing) {
    put(1, "WINDOWS.STP", "bootstrap = FALSE;\r\n");
    build();
    EXPECT_EQ(run_bootstrap(2, arguments, operations("")), Status::ok);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].path, "A:\\TAVIK.EXE");
    EXPECT_EQ(launches[0].mode, LaunchMode::direct);
    EXPECT_FALSE(tree.exists("C:\\T_E_M_P"));
    EXPECT_TRUE(session.ui.texts.empty());
}

}  // namespace
}  // namespace zrk::boot
