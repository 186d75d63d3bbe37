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
