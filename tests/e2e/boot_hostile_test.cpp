// Hostile and unlucky setups of the real zarnok-boot, each shown to change
// nothing outside the staging directory (size, bytes, mtime and mode of every
// file), to report no failure as success, and to end.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

// A staged installer that prints nothing: it notes that it ran (in the file
// TAVIK_MARK names), leaves the file list of what was staged and posts the
// end signal.
const std::string quiet_installer =
    "#!/bin/sh\n"
    "[ -n \"$TAVIK_MARK\" ] && echo ran > \"$TAVIK_MARK\"\n"
    "printf '\"1\" TAVIK.EXE %% f - - - 1 x\\r\\n\"1\" BOOT.MAP %% f - - - 1 x\\r\\n' > zrkinst.map\n"
    "exec zarnok-post WM_ZARNOK_EXIT_INSTALL >/dev/null 2>&1\n";

void write_quiet_product(const World& w) {
    const demo::MediaSet& m = w.media();
    m.put(1, "windows.stp", "bootstrap = TRUE;\r\n");
    m.put(1, "windows.prd", demo::product_file("10K"));
    m.put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1));
    m.put(1, "TAVIK.EXE", quiet_installer);
}

// `zarnok-boot | true`: standard output is a pipe nobody reads. Writing the
// window's lines there fails; the run goes on to its normal end.
TEST(HostileSetup, ClosedStandardOutputDoesNotEndTheRun) {
    World w;
    write_quiet_product(w);
    w.environment = "";  // no TMP: the walk makes C:\T_E_M_P
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();
    RunOptions o;
    o.program = "/bin/sh";
    o.arguments = {"-c", "'" + boot_program().string() + "' | true"};
    o.directory = w.root();
    o.environment = w.environment_for_run();
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    // The installer ran and was cleaned up after, T_E_M_P included.
    EXPECT_TRUE(fs::exists(w.root() / "ran")) << describe(r);
    EXPECT_FALSE(fs::exists(w.drive_c() / "T_E_M_P")) << describe(r);
}

// A tavik.exe an earlier run left in TMP is not this run's installer: a map
// that stages none starts nothing.
TEST(HostileSetup, LeftOverInstallerIsNotStarted) {
    World w;
    const demo::MediaSet& m = w.media();
    m.put(1, "windows.stp", "bootstrap = TRUE;\r\n");
    m.put(1, "windows.prd", demo::product_file("10K"));
    m.put(1, "ZRKINST.MAP", demo::map_line("README.TXT", 1));
    m.put(1, "README.TXT", "read me\r\n");
    const fs::path marker = w.root() / "started";
    const fs::path stale = w.drive_c() / "TEMP" / "tavik.exe";
    demo::write_host_file(stale, "#!/bin/sh\necho started > '" + marker.string() + "'\n");
    make_executable(stale);
    const auto before = snapshot(w.drive_c() / "TEMP");

    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "Installer executable file path is incorrect.")) << describe(r);
    EXPECT_FALSE(fs::exists(marker)) << describe(r);
    const auto after = snapshot(w.drive_c() / "TEMP");
    EXPECT_EQ(after.at("tavik.exe"), before.at("tavik.exe"));
}

// A map entry the media lack stops the staging: what it had copied goes
// again, and so does the T_E_M_P directory it made.
TEST(HostileSetup, FailedStagingLeavesTheMachineAsItWas) {
    World w;
    const demo::MediaSet& m = w.media();
    m.put(1, "windows.stp", "bootstrap = TRUE;\r\n");
    m.put(1, "windows.prd", demo::product_file("10K"));
    m.put(1, "ZRKINST.MAP", demo::map_line("README.TXT", 1) + demo::map_line("MISSING.DAT", 1));
    m.put(1, "README.TXT", "read me\r\n");
    w.environment = "";
    const auto before = snapshot(w.root());

    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    std::vector<std::string> changed = changes(before, snapshot(w.root()));
    // Only the machine file the harness wrote, and the runtime directory's contents.
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [](const std::string& c) {
                                     return c.find("machine.ini") != std::string::npos ||
                                            c.find("run") != std::string::npos;
                                 }),
                  changed.end());
    EXPECT_EQ(changed, std::vector<std::string>{}) << describe(r);
}

// The built-in machine started in its own drive C's TEMP: drive A (the
// working directory) is C:\TEMP. Staging there would copy each file over
// itself and the cleanup would delete the media: the walk takes C:\T_E_M_P.
TEST(HostileSetup, MediaDirectoryIsNeverTheStagingDirectory) {
    World w;
    const fs::path drive_c = w.root() / "data" / "zarnok" / "drive_c";
    const fs::path media = drive_c / "TEMP";
    fs::create_directories(media);
    fs::create_directories(drive_c / "WINDOWS" / "SYSTEM");
    demo::write_host_file(media / "windows.stp", std::string("bootstrap = TRUE;\r\n"));
    demo::write_host_file(media / "windows.prd", demo::product_file("10K"));
    demo::write_host_file(media / "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1));
    demo::write_host_file(media / "TAVIK.EXE", quiet_installer);
    const auto before = snapshot(media);

    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();
    RunOptions o;
    o.program = boot_program();
    o.directory = media;
    o.environment = w.environment_for_run(false);
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "Staging Directory: C:\\T_E_M_P")) << describe(r);
    EXPECT_EQ(changes(before, snapshot(media)), std::vector<std::string>{}) << describe(r);
    EXPECT_TRUE(fs::exists(w.root() / "ran")) << describe(r);
    EXPECT_FALSE(fs::exists(drive_c / "T_E_M_P")) << describe(r);
}

// A machine file that never ends is refused with one line, exit 2.
TEST(HostileSetup, MachineFileThatIsADeviceIsRefusedWithALine) {
    World w;
    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run(false);
    o.environment["ZRK_MACHINE"] = "/dev/zero";
    o.timeout_ms = 20000;
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 2) << describe(r);
    EXPECT_EQ(r.err, "zarnok-boot: /dev/zero: cannot read the machine file: it is not a regular file\n")
        << describe(r);
}

struct DeviceCase {
    const char* name;
    const char* media_file;  // the media's file that is /dev/zero (empty: none)
    bool list_is_device;     // the installer leaves zrkinst.map as /dev/zero
    bool installer_runs;
};

class Devices : public ::testing::TestWithParam<DeviceCase> {};

// A device where the bootstrap reads a file (a map, the product file, the
// file list) would never end: it is the error of a file that cannot be read,
// nothing is started over it, and nothing outside the staging directory moves.
TEST_P(Devices, AreUnreadableFilesAndTheRunEnds) {
    const DeviceCase& c = GetParam();
    World w;
    write_quiet_product(w);
    if (*c.media_file != '\0') {
        const fs::path file = w.media().disk(1) / c.media_file;
        fs::remove(file);
        fs::create_symlink("/dev/zero", file);
    }
    if (c.list_is_device) {
        w.media().put(1, "TAVIK.EXE",
                      "#!/bin/sh\n[ -n \"$TAVIK_MARK\" ] && echo ran > \"$TAVIK_MARK\"\n"
                      "ln -s /dev/zero zrkinst.map\n"
                      "exec zarnok-post WM_ZARNOK_EXIT_INSTALL >/dev/null 2>&1\n");
    }
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();
    const auto media_before = snapshot(w.root() / "media");
    const auto c_before = snapshot(w.drive_c());

    const RunResult r = w.run_boot({}, true, 30000);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(fs::exists(w.root() / "ran"), c.installer_runs) << describe(r);
    EXPECT_EQ(changes(media_before, snapshot(w.root() / "media")), std::vector<std::string>{});
    // On C only the staging directory TEMP may differ.
    std::vector<std::string> outside;
    for (const std::string& change : changes(c_before, snapshot(w.drive_c())))
        if (change.find("TEMP/") == std::string::npos) outside.push_back(change);
    EXPECT_EQ(outside, std::vector<std::string>{}) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(
    Zero, Devices,
    ::testing::Values(DeviceCase{"media_map", "ZRKINST.MAP", false, false},
                      DeviceCase{"product_file", "windows.prd", false, false},
                      DeviceCase{"installer", "TAVIK.EXE", false, false},
                      DeviceCase{"file_list_left_by_the_installer", "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A compressed file that expands to far more than windows.prd announced
// (a few KB of codes to 40 MB of zeros) stops the staging before the free
// space of the staging drive falls below its reserve (here 16 MB of 20 MB
// free): 21, nothing started, and what was staged goes again.
TEST(HostileSetup, ExpansionFarBeyondTheAnnouncedSizeKeepsTheReserve) {
    World w;
    write_quiet_product(w);
    w.media().put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1) + demo::map_line("HUGE.DAT", 1));
    w.media().store(1, "HUGE.DAT", Bytes(40u << 20, 0), true);
    w.drive_c_extra = "free = 20M\n";
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();
    const auto before = snapshot(w.drive_c());

    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "Decompress HUGE.DAT")) << describe(r);
    EXPECT_FALSE(fs::exists(w.root() / "ran")) << describe(r);
    EXPECT_EQ(changes(before, snapshot(w.drive_c())), std::vector<std::string>{}) << describe(r);
}

// A drive with exactly the room windows.prd asks for, or some more but less
// than the reserve kept against runaway expansion, qualifies and stages: the
// reserve never takes the room the product file asked for.
struct RoomCase {
    const char* name;
    const char* free;  // the staging drive's free bytes (the product asks for 10K)
};

class StagingRoom : public ::testing::TestWithParam<RoomCase> {};

TEST_P(StagingRoom, ChosenDriveStagesAndRunsTheInstaller) {
    World w;
    write_quiet_product(w);
    // Clusters of 512 bytes, so that the free bytes are exactly what is said.
    w.drive_c_extra = std::string("free = ") + GetParam().free + "\ncluster = 512\n";
    w.host_environment["TAVIK_MARK"] = (w.root() / "ran").string();

    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "Staging Directory: C:\\TEMP\n")) << describe(r);
    EXPECT_FALSE(contains(r.err, "the staging stopped")) << describe(r);
    EXPECT_TRUE(fs::exists(w.root() / "ran")) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty()) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(Room, StagingRoom,
                         ::testing::Values(RoomCase{"ExactlyTheRequirement", "10240"},
                                           RoomCase{"OneClusterMore", "10752"},
                                           RoomCase{"AMegabyteMore", "1M"}),
                         [](const ::testing::TestParamInfo<RoomCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zrk::e2e
