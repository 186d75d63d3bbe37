// The direct launch end to end, and what zarnok-boot does with its own
// command line and its machine: the installer starts straight from the media
// with the program's arguments, nothing is staged and nobody waits.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

struct DirectCase {
    const char* name;
    const char* setup;  // null: no windows.stp at all
};

class DirectLaunch : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectLaunch, StartsTheInstallerFromTheMediaWithTheArguments) {
    World w;
    const fs::path installer = w.media().disk(1) / "TAVIK.EXE";
    fs::copy_file(tavik_program(), installer);
    make_executable(installer);
    if (GetParam().setup != nullptr) w.media().put(1, "windows.stp", std::string(GetParam().setup));
    w.media().put(1, "windows.prd", demo::product_file("600K"));

    RunOptions o;
    o.program = boot_program();
    // Arguments are the installer's, options included: zarnok-boot has none.
    o.arguments = {"--help", "/Q", "C:\\TARGET"};
    o.directory = w.drive_c() / "WINDOWS";  // the current directory stays C:\WINDOWS
    o.environment = w.environment_for_run();
    const RunResult r = run(o);

    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: arguments: '--help' '/Q' 'C:\\TARGET'\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: working directory: " + (w.drive_c() / "WINDOWS").string() + "\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: started from the media")) << describe(r);
    // Nothing staged, no staging line, no status line, no prompt.
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
    EXPECT_FALSE(contains(r.out, "Staging Directory")) << describe(r);
    EXPECT_FALSE(contains(r.out, "Copy ")) << describe(r);
    EXPECT_TRUE(prompt_lines(r).empty()) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(
    SetupFiles, DirectLaunch,
    ::testing::Values(DirectCase{"NoSetupFile", nullptr},
                      DirectCase{"False", "bootstrap = FALSE;\r\n"},
                      DirectCase{"LowerCaseWithoutBlanks", "; direct\nbootstrap=false;\n"}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

TEST(DirectLaunch, MissingInstallerIsToldAndTheProgramEnds) {
    World w;
    w.media().put(1, "windows.stp", std::string("bootstrap = FALSE;\r\n"));
    const RunResult r = w.run_boot({"/Q"});
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "Zarnok Installer: Installer executable file path is incorrect.\n"))
        << describe(r);
    // One more line says where the installer was looked for, what the drive
    // holds, and where to read on.
    const std::string disk1 = w.media().disk(1).string();
    EXPECT_TRUE(contains(r.err, "zarnok-boot: no installer to start: A:\\TAVIK.EXE does not exist; drive A: holds " +
                                    disk1 + ": label 'ZRKINST 1' (read from " + disk1 +
                                    "/.windows-label); zarnok-boot(1) tells what the first disk of a set holds\n"))
        << describe(r);
}

// A windows.stp that is there but cannot be read decides nothing: nothing is
// started or staged, and a line says which file could not be read.
TEST(SetupFile, UnreadableWindowsStpIsNamedAndNothingStarts) {
    World w;
    fs::create_directories(w.media().disk(1) / "windows.stp");
    w.media().put(1, "windows.prd", demo::product_file("600K"));
    w.media().put(1, "TAVIK.EXE", std::string("#!/bin/sh\necho TAVIK: ran\n"));
    make_executable(w.media().disk(1) / "TAVIK.EXE");
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_FALSE(contains(r.out, "TAVIK:")) << describe(r);
    EXPECT_FALSE(contains(r.out, "Staging Directory")) << describe(r);
    EXPECT_TRUE(contains(r.err, "zarnok-boot: cannot read the setup file A:\\windows.stp; nothing was started\n"))
        << describe(r);
}

// A direct launch from a disk image: the installer is there, but an image
// has no host file to start; the line says so and what to do instead.
TEST(DirectLaunch, FromADiskImageSaysThatProgramsCannotStartFromIt) {
    World w;
    w.media().put(1, "windows.stp", std::string("bootstrap = FALSE;\r\n"));
    w.media().put(1, "TAVIK.EXE", std::string("#!/bin/sh\nexit 0\n"));
    const std::string make = "cd '" + w.root().string() +
                             "' && mformat -C -i disk1.img -f 1440 -v 'ZRKINST 1' :: && mcopy -i disk1.img "
                             "media/disk1/windows.stp media/disk1/TAVIK.EXE :: >tool.log 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << read_text(w.root() / "tool.log");
    w.drive_a = "type = removable\npath = disk1.img\n";
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_TRUE(contains(r.err, "Zarnok Installer: Installer executable file path is incorrect.\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.err, "zarnok-boot: A:\\TAVIK.EXE lies on ")) << describe(r);
    EXPECT_TRUE(contains(r.err, "disk1.img: label 'ZRKINST 1', and no program can be started from a disk image; "
                                "give the drive a directory, or let the installer be staged"))
        << describe(r);
}

// The disks put into the changer in the wrong order: the first one in is
// disk 2, which holds no setup file and no installer; the line names it.
TEST(DirectLaunch, ADiskOutOfOrderIsNamed) {
    World w;
    write_full_product(w);
    w.drive_a = "type = removable\nmedia = media/disk2 media/disk1 media/disk3\n";
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "Installer executable file path is incorrect.")) << describe(r);
    EXPECT_TRUE(contains(r.err, "drive A: holds " + w.media().disk(2).string() + ": label 'ZRKINST 2'"))
        << describe(r);
}

// The built-in machine makes its drive C only when a run stages: started
// where there is no installer, the bootstrap writes nothing at all.
TEST(Program, BuiltInMachineWritesNothingWhenItDoesNotStage) {
    World w;
    const fs::path empty = w.root() / "empty";
    fs::create_directories(empty);
    RunOptions o;
    o.program = boot_program();
    o.directory = empty;
    o.environment = w.environment_for_run(false);
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_TRUE(contains(r.err, "Installer executable file path is incorrect.")) << describe(r);
    EXPECT_FALSE(fs::exists(w.root() / "data" / "zarnok")) << describe(r);
    EXPECT_EQ(names_in(empty), std::vector<std::string>{}) << describe(r);
}

TEST(Program, BuiltInMachineMakesDriveCWhenItStages) {
    World w;
    const fs::path media = w.root() / "cd";
    fs::create_directories(media);
    demo::write_host_file(media / "windows.stp", std::string("bootstrap = TRUE;\r\n"));
    demo::write_host_file(media / "windows.prd", demo::product_file("10K"));
    demo::write_host_file(media / "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1));
    demo::write_host_file(media / "TAVIK.EXE",
                          std::string("#!/bin/sh\nexec zarnok-post WM_ZARNOK_EXIT_INSTALL >/dev/null 2>&1\n"));
    RunOptions o;
    o.program = boot_program();
    o.directory = media;
    o.environment = w.environment_for_run(false);
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_TRUE(contains(r.out, "Staging Directory: C:\\TEMP")) << describe(r);
    EXPECT_TRUE(fs::is_directory(w.root() / "data" / "zarnok" / "drive_c" / "WINDOWS" / "SYSTEM"))
        << describe(r);
}

TEST(Program, BadMachineFileIsOneLineAndExitTwo) {
    World w;
    const fs::path machine = w.root() / "bad.ini";
    demo::write_host_file(machine, std::string("[drive A]\ntype = floppy\npath = media/disk1\n"));
    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run(false);
    o.environment["ZRK_MACHINE"] = machine.string();
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 2) << describe(r);
    EXPECT_TRUE(r.out.empty()) << describe(r);
    ASSERT_EQ(r.err_lines().size(), 1u) << describe(r);
    EXPECT_EQ(r.err_lines()[0].rfind("zarnok-boot: ", 0), 0u) << describe(r);
    EXPECT_TRUE(contains(r.err, machine.string() + ":2:")) << describe(r);
}

TEST(Program, UnknownUserInterfaceFallsBackToTheConsole) {
    World w;
    w.media().put(1, "windows.stp", std::string("bootstrap = FALSE;\r\n"));
    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run();
    o.environment["ZRK_UI"] = "teletype";
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "ZRK_UI")) << describe(r);
    // The run went on in the console: the missing installer is told there.
    EXPECT_TRUE(contains(r.err, "Installer executable file path is incorrect.")) << describe(r);
}

}  // namespace
}  // namespace zrk::e2e
