// Disk prompts end to end: answered from a terminal, answered by a changer
// without one, and a disk that can never be found stopping the run instead of
// asking for ever.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A product whose second file lies on disk 2.
void write_two_disk_product(const World& w) {
    w.media().put(1, "windows.stp", std::string("bootstrap = TRUE;\r\n"));
    w.media().put(1, "windows.prd", demo::product_file("600K"));
    w.media().put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1) + demo::map_line("DATA.BIN", 2));
    w.put_installer_compressed();
    w.media().store(2, "DATA.BIN", demo::sample_binary(5000, 7), false);
}

TEST(Prompts, TerminalAnswerLetsTheChangerPutTheNextDiskIn) {
    World w;
    write_two_disk_product(w);
    RunOptions o;
    o.program = boot_program();
    o.directory = w.root();
    o.environment = w.environment_for_run();
    o.terminal = true;
    std::size_t answered = 0;
    o.answer = [&answered](const std::string& err) {
        const std::size_t asked = count_of(err, "Press Enter to continue.");
        std::string typed;
        for (; answered < asked; ++answered) typed += "\n";
        return typed;
    };
    const RunResult r = run(o);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    EXPECT_EQ(prompt_lines(r), std::vector<std::string>{prompt_line(2)}) << describe(r);
    EXPECT_EQ(answered, 1u) << describe(r);
    EXPECT_TRUE(contains(r.out, "Copy DATA.BIN\n")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
}

TEST(Prompts, ChangerWithoutTerminalPutsTheNextDiskIn) {
    World w;
    write_two_disk_product(w);
    const RunResult r = w.run_boot();
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(prompt_lines(r), std::vector<std::string>{prompt_line(2)}) << describe(r);
    EXPECT_FALSE(contains(r.err, "Press Enter")) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
}

struct NeverFoundCase {
    const char* name;
    const char* drive_a;
};

class NeverFound : public ::testing::TestWithParam<NeverFoundCase> {};

// Disk 2 is in no slot of the changer (or the drive is no changer at all):
// with nobody to answer, the prompt gives up and the run ends, keeping what
// it had staged.
TEST_P(NeverFound, DiskThatCannotBeFoundStopsTheRun) {
    World w;
    w.drive_a = GetParam().drive_a;
    write_two_disk_product(w);
    const RunResult r = w.run_boot({}, true, 30000);
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    const std::vector<std::string> prompts = prompt_lines(r);
    ASSERT_FALSE(prompts.empty()) << describe(r);
    for (const auto& p : prompts) EXPECT_EQ(p, prompt_line(2));
    EXPECT_LE(prompts.size(), 3u) << describe(r);
    EXPECT_FALSE(contains(r.out, "TAVIK:")) << describe(r);
    // The stopped staging took back what it had copied.
    EXPECT_FALSE(fs::exists(w.drive_c() / "TEMP" / "TAVIK.EXE"));
    EXPECT_FALSE(fs::exists(w.drive_c() / "TEMP" / "DATA.BIN"));
}

INSTANTIATE_TEST_SUITE_P(
    Drives, NeverFound,
    ::testing::Values(NeverFoundCase{"ChangerWithoutTheDisk",
                                     "type = removable\nmedia = media/disk1 media/disk3\n"},
                      NeverFoundCase{"PlainRemovableDrive", "type = removable\npath = media/disk1\n"}),
    [](const ::testing::TestParamInfo<NeverFoundCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zrk::e2e
