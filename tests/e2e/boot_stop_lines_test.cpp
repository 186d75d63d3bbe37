// Every way the staging stops leaves one line on standard error, last, that
// says what was looked for and what was found: a file on none of its names,
// a refused map name, a copy that fails, a missing product file. The run
// still ends with exit 0, nothing is started and nothing stays staged.
#include "e2e/e2e_harness.hpp"

namespace zrk::e2e {
namespace {

// One disk: the setup file, the product file, the map and the installer.
void write_one_disk(const World& w, const std::string& map) {
    const demo::MediaSet& m = w.media();
    m.put(1, "windows.stp", std::string("bootstrap = TRUE;\r\n"));
    m.put(1, "windows.prd", demo::product_file("100K"));
    m.put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1) + map);
    m.store(1, "TAVIK.EXE", demo::read_host_file(tavik_program()), true);
}

std::string holds(const World& w) {
    const std::string disk = w.media().disk(1).string();
    return "; drive A: holds " + disk + ": label 'ZRKINST 1' (read from " + disk + "/.windows-label)";
}

struct StopCase {
    const char* name;
    std::string map;  // after the installer's line
    std::string line;  // the last line, "\n" and what the drive holds apart
    bool holds;
};

class StagingStopLine : public ::testing::TestWithParam<StopCase> {};

TEST_P(StagingStopLine, SaysWhatWasLookedForAndFound) {
    const StopCase& c = GetParam();
    World w;
    w.drive_a = "type = removable\npath = media/disk1\n";
    write_one_disk(w, c.map);
    w.media().put(1, "_BAD.BIN", Bytes{200, 1, 2, 3, 4, 5});
    if (std::string(c.name) == "no_product_file") fs::remove(w.media().disk(1) / "windows.prd");

    const RunResult r = w.run_boot({"/Q"});
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    const auto err = r.err_lines();
    ASSERT_FALSE(err.empty()) << describe(r);
    EXPECT_EQ(err.back(), "zarnok-boot: the staging stopped: " + c.line + (c.holds ? holds(w) : "")) << describe(r);
    std::size_t stop_lines = 0;
    for (const std::string& line : err) stop_lines += line.rfind("zarnok-boot: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(stop_lines, 1u) << describe(r);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << describe(r);
    EXPECT_FALSE(contains(r.out, "TAVIK:")) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty()) << describe(r);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StagingStopLine,
    ::testing::Values(
        StopCase{"file_on_no_disk", demo::map_line("DATA.BIN", 1),
                 "DATA.BIN: not on disk 1 under any of its names (DATA.BIN, 1ATA.BIN, _DATA.BIN, _1ATA.BIN)", true},
        StopCase{"target_with_escapes", demo::map_line("TAVIK.EXE", 1, "\x1b]0;OWNED\x07X.EXE"),
                 "TAVIK.EXE: refused: its target name \\033]0;OWNED\\007X.EXE contains control characters", false},
        StopCase{"target_outside", demo::map_line("TAVIK.EXE", 1, "..\\EVIL.EXE"),
                 "TAVIK.EXE: refused: its target name ..\\EVIL.EXE would lie outside the staging directory (its "
                 "'..' climbs above it)",
                 false},
        StopCase{"damaged_compressed_file", demo::map_line("BAD.BIN", 1),
                 "BAD.BIN: cannot copy A:\\_BAD.BIN to C:\\TEMP\\BAD.BIN: a read error, or damaged compressed data "
                 "(status 20)",
                 false},
        StopCase{"no_product_file", "", "no product file: cannot open A:\\windows.prd", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zrk::e2e
