// The CD case end to end: no machine file anywhere, so the built-in machine
// makes the working directory drive A (a CD, no labels) and drive C a
// directory under the data home; zarnok-boot started in a directory that
// holds the whole product stages from it, runs the installer and cleans up.
#include "e2e/image_tools.hpp"

namespace zrk::e2e {
namespace {

TEST(CdCase, WholeProductInTheWorkingDirectoryIsStagedOntoTheDefaultDriveC) {
    World w;
    const Product product = write_full_product(w);
    // The CD holds what the three disks hold, in one directory, without labels.
    const fs::path cd = w.root() / "cd";
    copy_disks_to_cd(w, cd);

    RunOptions o;
    o.program = boot_program();
    o.arguments = {"/CD"};
    o.directory = cd;
    o.environment = w.environment_for_run(/*with_machine=*/false);
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);

    const fs::path drive_c = w.root() / "data" / "zarnok" / "drive_c";
    std::vector<std::string> expected{"Zarnok Installer", "Staging Directory: C:\\TEMP"};
    expected.insert(expected.end(), product.status_lines.begin(), product.status_lines.end());
    EXPECT_EQ(boot_lines(r), expected) << describe(r);
    EXPECT_TRUE(prompt_lines(r).empty()) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: arguments: '/CD'\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: working directory: " + (drive_c / "TEMP").string() + "\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "FOLLOWUP: the follow-up program ran in " + drive_c.string() + "\n"))
        << describe(r);
    // The staging area is empty again, and the CD as it was.
    EXPECT_TRUE(fs::is_directory(drive_c / "TEMP"));
    EXPECT_TRUE(names_in(drive_c / "TEMP").empty());
    EXPECT_TRUE(fs::exists(cd / "_TAVIK.EXE"));
    EXPECT_FALSE(fs::exists(cd / "zrkinst.map"));
}

}  // namespace
}  // namespace zrk::e2e
