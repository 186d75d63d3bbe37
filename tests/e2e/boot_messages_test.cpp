// The bootstrap's messages end to end, as the console shows them on standard
// error: no volume for the staging, too little memory, an installer that is
// not there; and what each leaves behind.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

TEST(Messages, NoVolumeWithRoomIsToldAndNothingIsStaged) {
    World w;
    w.drive_c_extra = "free = 1000\n";
    write_full_product(w, "bootstrap = TRUE;\r\n", "600K");
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    // The box's line breaks become spaces on the console.
    EXPECT_TRUE(contains(r.err,
                         "Zarnok Installer: There are no volumes available for the bootstrap "
                         "sequence. Please make sure you have a volume with 614400 bytes free "
                         "and with write permission and try again.\n"))
        << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
    EXPECT_FALSE(fs::exists(w.drive_c() / "T_E_M_P"));
    EXPECT_FALSE(contains(r.out, "Staging Directory")) << describe(r);
    EXPECT_FALSE(contains(r.out, "TAVIK:")) << describe(r);
}

struct MemoryCase {
    const char* name;
    const char* free;
    bool enough;
};

class Memory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(Memory, ShortMemoryEndsTheRunAfterStagingWithoutCleanup) {
    World w;
    w.extra_sections = std::string("[memory]\nfree = ") + GetParam().free + "\n";
    const Product product = write_full_product(w);
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    const std::string message =
        "Zarnok Installer: There is not enough memory to run the Zarnok Installer. Please make "
        "more memory available.\n";
    if (GetParam().enough) {
        EXPECT_FALSE(contains(r.err, message)) << describe(r);
        EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
        EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
    } else {
        EXPECT_TRUE(contains(r.err, message)) << describe(r);
        EXPECT_FALSE(contains(r.out, "TAVIK:")) << describe(r);
        // Everything staged stays where it is, the lock file too (its
        // lock went with the program).
        std::vector<std::string> staged{"ZRKBOOT.LCK"};
        for (const auto& [name, bytes] : product.staged) staged.push_back(name);
        std::sort(staged.begin(), staged.end());
        EXPECT_EQ(names_in(w.drive_c() / "TEMP"), staged);
    }
    // Ended from inside the run or not, the end-signal socket is gone.
    EXPECT_TRUE(names_in(w.root() / "run").empty());
}

INSTANTIATE_TEST_SUITE_P(Threshold, Memory,
                         ::testing::Values(MemoryCase{"OneByteShort", "3071999", false},
                                           MemoryCase{"Small", "65536", false},
                                           MemoryCase{"JustEnough", "3072000", true}),
                         [](const ::testing::TestParamInfo<MemoryCase>& info) {
                             return std::string(info.param.name);
                         });

// A map without the installer: everything else is staged, the launch of
// tavik.exe in the staging directory fails with its message, and without the
// installer's file list the cleanup leaves the files.
TEST(Messages, InstallerMissingFromTheStagingIsTold) {
    World w;
    w.media().put(1, "windows.stp", std::string("bootstrap = TRUE;\r\n"));
    w.media().put(1, "windows.prd", demo::product_file("600K"));
    w.media().put(1, "ZRKINST.MAP", demo::map_line("README.TXT", 1));
    w.media().store(1, "README.TXT", demo::to_bytes("read me\r\n"), false);
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "Zarnok Installer: Installer executable file path is incorrect.\n"))
        << describe(r);
    EXPECT_EQ(names_in(w.drive_c() / "TEMP"),
              (std::vector<std::string>{"BOOT.MAP", "README.TXT", "WINDOWS.PRD"}));
}

// An installer that leaves no file list, but a chain file: the cleanup says
// that it found no list and left the staged files, the chain file is gone all
// the same, and the follow-up program it named does not start.
TEST(Messages, InstallerWithoutAFileListIsToldAndStartsNoFollowUp) {
    World w;
    fs::create_directories(w.drive_c() / "APP");
    fs::copy_file(followup_program(), w.drive_c() / "APP" / "NEXT.EXE");
    make_executable(w.drive_c() / "APP" / "NEXT.EXE");
    w.media().put(1, "windows.stp", std::string("bootstrap = TRUE;\r\n"));
    w.media().put(1, "windows.prd", demo::product_file("600K"));
    w.media().put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1));
    w.media().put(1, "TAVIK.EXE",
                  std::string("#!/bin/sh\nprintf 'BOOT=C:\\\\APP\\\\NEXT.EXE\\r\\n' > boot.zrk\n"
                              "exec zarnok-post WM_ZARNOK_EXIT_INSTALL >/dev/null 2>&1\n"));
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "zarnok-boot: the installer left no file list C:\\TEMP\\zrkinst.map: nothing "
                                "was cleaned up, the staged files stay\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.err, "zarnok-boot: the follow-up program C:\\APP\\NEXT.EXE is not started after "
                                "a cleanup that stopped\n"))
        << describe(r);
    EXPECT_FALSE(contains(r.out, "FOLLOWUP:")) << describe(r);
    EXPECT_EQ(names_in(w.drive_c() / "TEMP"),
              (std::vector<std::string>{"BOOT.MAP", "TAVIK.EXE", "WINDOWS.PRD"}));
}

// The staged installer cannot be run by this machine (a Windows program and
// no runner): its message, then the run ends all the same.
TEST(Messages, WindowsInstallerWithoutRunnerIsTold) {
    World w;
    w.media().put(1, "windows.stp", std::string("bootstrap = TRUE;\r\n"));
    w.media().put(1, "windows.prd", demo::product_file("600K"));
    w.media().put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1));
    w.media().store(1, "TAVIK.EXE", demo::to_bytes("MZ this is no program for this machine"), true);
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err,
                         "Zarnok Installer: Application was designed for a different operating "
                         "system.\n"))
        << describe(r);
}

}  // namespace
}  // namespace zrk::e2e
