// The staged road end to end: the real zarnok-boot stages the sample installer
// from three disks in a changer, runs it, hears its end signal, cleans up and
// starts the follow-up program the installer named.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

// What the sample installer printed about one staged file.
std::string staged_report(const std::string& name, const Bytes& bytes) {
    return "TAVIK: staged: " + name + " (" + std::to_string(bytes.size()) + " bytes, fnv1a64 " +
           fnv1a64(bytes) + ")";
}

std::vector<std::string> lines_starting(const RunResult& r, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : r.out_lines())
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

TEST(StagedRoad, StagesEveryKindOfFileRunsTheInstallerAndCleansUp) {
    World w;
    const Product product = write_full_product(w);
    // A pre-existing TMP with a file of the user's own.
    demo::write_host_file(w.drive_c() / "TEMP" / "KEEP.TXT", std::string("mine\n"));

    const RunResult r = w.run_boot({"/Q", "X"});
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);

    // The window's lines in order: title, staging line, one status line per file.
    std::vector<std::string> expected{"Zarnok Installer", "Staging Directory: C:\\TEMP"};
    expected.insert(expected.end(), product.status_lines.begin(), product.status_lines.end());
    EXPECT_EQ(boot_lines(r), expected) << describe(r);

    // The installer saw its arguments, ran in the staging directory and found
    // every file there byte for byte (the user's file beside them).
    EXPECT_TRUE(contains(r.out, "TAVIK: arguments: '/Q' 'X'\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: working directory: " + (w.drive_c() / "TEMP").string() + "\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: working directory on the DOS machine: C:\\TEMP\n"))
        << describe(r);
    std::vector<std::string> reports;
    for (const auto& [name, bytes] : product.staged) reports.push_back(staged_report(name, bytes));
    reports.push_back(staged_report("KEEP.TXT", demo::to_bytes("mine\n")));
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(lines_starting(r, "TAVIK: staged: "), reports) << describe(r);

    // The end signal was heard: the poster got its answer and the bootstrap
    // went on to the cleanup.
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
    EXPECT_EQ(names_in(w.drive_c() / "TEMP"), std::vector<std::string>{"KEEP.TXT"});
    EXPECT_EQ(read_text(w.drive_c() / "TEMP" / "KEEP.TXT"), "mine\n");

    // The follow-up program the installer named in boot.zrk ran from the
    // root of the staging volume.
    EXPECT_TRUE(fs::exists(w.drive_c() / "ZARNOK" / "FOLLOWUP.EXE"));
    EXPECT_TRUE(contains(r.out, "FOLLOWUP: the follow-up program ran in " + w.drive_c().string() + "\n"))
        << describe(r);

    // Each change of disk was asked for, and the changer put the next one in:
    // on to 2 and 3, round to 1 for the file that spans all three.
    EXPECT_EQ(prompt_lines(r), (std::vector<std::string>{prompt_line(2), prompt_line(3),
                                                         prompt_line(1), prompt_line(2),
                                                         prompt_line(3)}))
        << describe(r);
    // The media are as they were.
    EXPECT_TRUE(fs::exists(w.media().disk(1) / "_TAVIK.EXE"));
}

// The installer's BOOT= line is a command line: the follow-up program starts
// with the words after it as its arguments, blanks around them dropped.
TEST(StagedRoad, FollowUpProgramGetsTheArgumentsOfItsLine) {
    World w;
    write_full_product(w);
    w.host_environment["TAVIK_CHAIN_ARGUMENTS"] = "  /S   second ";
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_TRUE(contains(r.out, "FOLLOWUP: the follow-up program ran with arguments: '/S' 'second' in " +
                                    w.drive_c().string() + "\n"))
        << describe(r);
}

// No TMP or TEMP: the walk makes C:\T_E_M_P, and the cleanup removes it again.
// This run keeps the real clock: five seconds before the bootstrap starts and
// half a second before every line of the map.
TEST(StagedRoad, CreatedStagingDirectoryIsRemovedOnTheRealClock) {
    World w;
    w.environment = "";
    const Product product = write_full_product(w);

    const RunResult r = w.run_boot({}, /*fast_clock=*/false, 120000);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    ASSERT_GE(boot_lines(r).size(), 2u) << describe(r);
    EXPECT_EQ(boot_lines(r)[1], "Staging Directory: C:\\T_E_M_P");
    EXPECT_TRUE(contains(r.out, "TAVIK: working directory: " + (w.drive_c() / "T_E_M_P").string() + "\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: arguments: (none)\n")) << describe(r);
    EXPECT_FALSE(fs::exists(w.drive_c() / "T_E_M_P")) << describe(r);
    EXPECT_TRUE(contains(r.out, "FOLLOWUP: the follow-up program ran")) << describe(r);
    EXPECT_GE(r.seconds, 5.0 + 0.5 * static_cast<double>(product.map_lines)) << describe(r);
}

struct PlaceCase {
    const char* name;
    const char* environment;  // the DOS environment of the machine
    const char* existing;     // a directory made on C before the run, or null
    const char* staging;      // the staging directory the run must choose
    bool kept;                // whether it stays after the cleanup
};

class StagingPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(StagingPlace, ChosenDirectoryIsEmptiedAndKeptOrRemoved) {
    const PlaceCase& c = GetParam();
    World w;
    w.environment = c.environment;
    if (c.existing != nullptr) fs::create_directories(w.drive_c() / c.existing);
    write_full_product(w);
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.out, std::string("Staging Directory: C:\\") + c.staging + "\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: working directory: " + (w.drive_c() / c.staging).string() + "\n"))
        << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
    EXPECT_EQ(fs::exists(w.drive_c() / c.staging), c.kept) << describe(r);
    if (c.kept) {
        EXPECT_TRUE(names_in(w.drive_c() / c.staging).empty());
    }
    // The write probe inside a TMP or TEMP directory is gone again.
    EXPECT_FALSE(fs::exists(w.drive_c() / "TEMP" / "T_E_M_P"));
}

INSTANTIATE_TEST_SUITE_P(
    Places, StagingPlace,
    ::testing::Values(
        PlaceCase{"TempWhenTmpIsUnset", "TEMP = C:\\TEMP\\\n", nullptr, "TEMP", true},
        PlaceCase{"TempWhenTmpIsMissing", "TMP = C:\\NOPE\nTEMP = C:\\TEMP\n", nullptr, "TEMP", true},
        PlaceCase{"WalkFindsAnExistingDirectory", "", "T_E_M_P", "T_E_M_P", true},
        PlaceCase{"WalkMakesTheDirectory", "TMP = C:\\NOPE\n", nullptr, "T_E_M_P", false}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zrk::e2e
