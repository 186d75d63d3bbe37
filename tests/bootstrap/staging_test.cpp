// Staging the installer on real drive trees: the space requirement from
// windows.prd, the map's entries and their names, plain, split and compressed
// sources over a changer of labelled disks, the status lines and the pauses.
#include "bootstrap/staging.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/copy_progress.hpp"
#include "bootstrap/disk_prompt.hpp"
#include "bootstrap/staging_report.hpp"
#include "bootstrap/staging_recording_ui.hpp"
#include "copy/disk.hpp"
#include "lzw/lzw_encoder.hpp"
#include "support/faulty_machine.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"
#include "support/intercepting_machine.hpp"

namespace zrk::boot {
namespace {

namespace fs = std::filesystem;

// Writes one map line: a quoted text, source, target, four fields of filler, the disk number and a
// closing x. The x matters, because a disk number that ends its line is not taken. Tests use this
// by passing "9\n" as the disk: the line then breaks right after the 9, and the rest is a line
// without a quote, which is skipped.
std::string entry(const std::string& source, const std::string& target, const std::string& disk) {
    return "\"1\" " + source + " " + target + " a b c d " + disk + " x\r\n";
}

// Three words and four quoted texts stand before the size. One of the texts contains a space, so a
// reader that splits at spaces alone would look for the size in the wrong field.
std::string product_line(const std::string& size_and_rest) {
    return "w1 w2 w3 \"A\" \"B C\" \"D\" \"E\" " + size_and_rest;
}

// Bytes that repeat enough to compress and differ per seed.
std::string content(std::size_t n, unsigned seed) {
    // The same length and seed give the same bytes, so a test can build the expected content again
    // or compare several files by seed alone.
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        // About one byte in five may have any value and the others are a, b or c, which leaves
        // repeats for the compressor as well as bytes that are not text.
        c = static_cast<char>((x >> 16) % 5 == 0 ? (x >> 8) & 0xFF : 'a' + (x >> 20) % 3);
    }
    return s;
}

std::string compress(const std::string& plain) {
    const std::vector<std::uint8_t> in(plain.begin(), plain.end());
    const std::vector<std::uint8_t> out = lzw_compress(in, 13);
    return std::string(out.begin(), out.end());
}

// The host files of a directory, by name.
std::vector<std::string> listing(const std::string& host_directory) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host_directory)) {
        names.push_back(e.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared
    // with a written list. Subdirectories are listed too.
    std::sort(names.begin(), names.end());
    return names;
}

// ----- the product file -----

struct ProductCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no windows.prd
    Status status;
    std::uint32_t requirement;        // 4242: left as it was
};

class ProductSize : public ::testing::TestWithParam<ProductCase> {};

TEST_P(ProductSize, ComesFromTheThirdLine) {
    const ProductCase& c = GetParam();
    test::DriveTree tree;
    tree.drive('A');
    if (c.file) tree.write_file("A:\\SETUP\\WINDOWS.PRD", *c.file);
    tree.build();
    // No case computes 4242, so finding it afterwards proves that the call left the value alone.
    std::uint32_t requirement = 4242;
    EXPECT_EQ(read_product_size("A:\\SETUP", "", requirement), c.status);
    EXPECT_EQ(requirement, c.requirement);
    // Only a missing file stops the run, and the last line says which.
    const std::string& why = staging_stop_reason();
    if (c.status == Status::ok) {
        EXPECT_EQ(why, "");
    } else {
        // Comparing at position 0 tests only how the text begins; what follows describes the
        // medium in the drive and is not fixed here.
        EXPECT_EQ(why.rfind("no product file: cannot open A:\\SETUP\\windows.prd; drive A: holds ", 0), 0u) << why;
    }
}

// K counts 1024 and M 1048576, so 500K is 512000 and 2M is 2097152. A size directly before a line
// break is not taken, yet the same size at the very end of the file is. With only two lines the
// last one is scanned. Apart from a missing file, nothing here is an error: the status is ok and
// the requirement stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Files, ProductSize,
    ::testing::Values(
        ProductCase{"kilobytes", "one\ntwo\n" + product_line("500K x\n"), Status::ok, 512000},
        ProductCase{"megabytes", "one\ntwo\n" + product_line("2M x\n"), Status::ok, 2097152},
        ProductCase{"crlf", "one\r\ntwo\r\n" + product_line("1500K x\r\n"), Status::ok,
                    1536000},
        ProductCase{"size_before_a_quote", "1\n2\n" + product_line("7K\"rest\n"), Status::ok,
                    7168},
        ProductCase{"later_lines_ignored",
                    "1\n2\n" + product_line("1K x\n") + product_line("9K x\n"), Status::ok,
                    1024},
        ProductCase{"size_at_the_end_of_the_line", "1\n2\n" + product_line("500K\n"), Status::ok,
                    4242},
        ProductCase{"size_at_the_end_of_the_file", "1\n2\n" + product_line("500K"), Status::ok,
                    512000},
        ProductCase{"two_lines_scan_the_second", "1\n" + product_line("3K x\n"), Status::ok,
                    3072},
        ProductCase{"too_few_quoted_texts", "1\n2\nw1 w2 w3 \"A\" \"B\" 5K x\n", Status::ok,
                    4242},
        ProductCase{"invalid_number", "1\n2\n" + product_line("1KK x\n"), Status::ok, 4242},
        ProductCase{"unit_after_a_space_is_another_word", "1\n2\n" + product_line("12 K x\n"),
                    Status::ok, 12},
        ProductCase{"empty_file", "", Status::ok, 4242},
        ProductCase{"missing_file", std::nullopt, Status::not_found, 4242}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- single entries on a fixed drive (no label checks) -----

class Entries : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('A').drive('C');
        tree.mkdir("C:\\TEMP");
        tree.write_file("A:\\WINDOWS.PRD", "1\n2\n" + product_line("1K x\n"));
        // Lies next to the staging directory, so a clean-up that reached too far would be noticed.
        tree.write_file("C:\\OUTSIDE.TXT", "keep");
    }
    // Writes the map, builds the tree and runs the staging from the root of A:. Files a test needs
    // are written before this call. The path goes in as the staging directory; after success it
    // holds the installer's path, after a failure still the directory.
    Status stage(const std::string& map) {
        tree.write_file("A:\\ZRKINST.MAP", map);
        tree.build();
        media_root() = "A:\\";
        path = "C:\\TEMP";
        return stage_installer(path, "A:\\", "");
    }
    std::vector<std::string> staged() { return listing(tree.host("C:\\TEMP")); }
    std::vector<std::string> status_lines() const {
        std::vector<std::string> lines;
        for (const auto& t : session.ui.texts) lines.push_back(t.text);
        return lines;
    }

    // The session is declared after the tree and so ends first: its clock and interface are taken
    // out before the drives go away.
    test::DriveTree tree;
    test::RecordedSession session;
    std::string path;
};

TEST_F(Entries, ProductFileAndMapComeFirstUnderTheirStagedNames) {
    EXPECT_EQ(stage(""), Status::ok);
    // The path is made from a fixed name, even though this empty map staged no such file.
    EXPECT_EQ(path, "C:\\TEMP\\tavik.exe");
    // The map is ZRKINST.MAP on the media and BOOT.MAP once staged; the product file keeps its
    // name.
    EXPECT_EQ(staged(), (std::vector<std::string>{"BOOT.MAP", "WINDOWS.PRD"}));
    EXPECT_EQ(status_lines(), (std::vector<std::string>{"Copy WINDOWS.PRD", "Copy BOOT.MAP"}));
    for (const auto& t : session.ui.texts) EXPECT_EQ(t.flags, 0x25u);
}

TEST_F(Entries, PercentTargetKeepsTheSourceName) {
    tree.write_file("A:\\TAVIK.EXE", "installer");
    EXPECT_EQ(stage(entry("TAVIK.EXE", "%", "1")), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\TAVIK.EXE"), "installer");
    EXPECT_EQ(status_lines().back(), "Copy TAVIK.EXE");
}

TEST_F(Entries, OtherTargetNameIsTheStagedName) {
    tree.write_file("A:\\SETUP.EXE", "setup");
    // The quotes around the source name belong to the map's syntax and are not part of the name
    // that is opened.
    EXPECT_EQ(stage(entry("\"SETUP.EXE\"", "SETUP.EX_", "1")), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\SETUP.EX_"), "setup");
    EXPECT_FALSE(tree.exists("C:\\TEMP\\SETUP.EXE"));
    EXPECT_EQ(status_lines().back(), "Copy SETUP.EX_");
}

TEST_F(Entries, NameSplitsAtItsFirstFullStop) {
    tree.write_file("A:\\A.B.C", "abc");
    EXPECT_EQ(stage(entry("A.B.C", "%", "1")), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\A.B.C"), "abc");
    EXPECT_EQ(status_lines().back(), "Copy A.B.C");
}

TEST_F(Entries, SkippedLinesStageNothing) {
    // In order: the map naming itself, again in small letters with another target, a source that
    // starts with a percent sign, a line without a target, a line without a quote and an empty
    // one. None of them is an error, so the staging still ends with ok.
    EXPECT_EQ(stage(entry("ZRKINST.MAP", "%", "1") + entry("zrkinst.map", "OTHER.MAP", "1") +
                    entry("%WINDIR%", "%", "1") + "\"1\" NOTARGET.EXE\n" + "no marker here\n" +
                    "\n"),
              Status::ok);
    EXPECT_EQ(staged(), (std::vector<std::string>{"BOOT.MAP", "WINDOWS.PRD"}));
    EXPECT_EQ(path, "C:\\TEMP\\tavik.exe");
}

TEST_F(Entries, CompressedFormIsExpandedUnderThePlainName) {
    const std::string plain = content(5000, 1);
    // Only the compressed form exists. TAVIK has five letters, so the underscore is put in front
    // and no letter is lost.
    tree.write_file("A:\\_TAVIK.EXE", compress(plain));
    EXPECT_EQ(stage(entry("TAVIK.EXE", "%", "1")), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\TAVIK.EXE"), plain);
    EXPECT_EQ(status_lines().back(), "Decompress TAVIK.EXE");
}

// While a large file is copied (plain or expanded) a thin bar under the
// status line moves on; the status line keeps its text; small files get none.
TEST_F(Entries, LargeFilesMoveAProgressBarUnderTheStatusLine) {
    // Stays below the 256 KB at which the bar first appears, so this file adds no picture.
    tree.write_file("A:\\SMALL.DAT", content(100 * 1024, 3));
    tree.write_file("A:\\LARGE.DAT", content(2 * 1024 * 1024, 4));
    tree.write_file("A:\\_PACKED.DAT", compress(content(1024 * 1024, 5)));
    EXPECT_EQ(stage(entry("SMALL.DAT", "%", "1") + entry("LARGE.DAT", "%", "1") + entry("PACKED.DAT", "%", "1")),
              Status::ok);
    EXPECT_EQ(status_lines(), (std::vector<std::string>{"Copy WINDOWS.PRD", "Copy BOOT.MAP", "Copy SMALL.DAT",
                                                         "Copy LARGE.DAT", "Decompress PACKED.DAT"}));
    const platform::Rect status = process_values().status_rectangle;
    std::vector<int> offsets;
    for (const auto& p : session.ui.pictures) {
        EXPECT_EQ(p.y, status.bottom - progress_bar_height);
        EXPECT_EQ(p.height, progress_bar_height);
        EXPECT_GE(p.x, status.left);
        EXPECT_LE(p.x + p.width, status.right);
        offsets.push_back(p.x);
    }
    // Past the first 256 KB about one step per 64 KB of each large file.
    EXPECT_GE(offsets.size(), 20u);
    // Stops the test before the two elements below are read, in case too few pictures were drawn.
    ASSERT_GE(offsets.size(), 2u);
    EXPECT_NE(offsets[0], offsets[1]);  // it moves
}

TEST(CopyProgress, TheBarShowsOnlyPastTheThresholdAndMovesPerStep) {
    test::RecordedSession session;
    CopyProgress progress;
    // Deliberately no multiple of the 64 KB step: some calls stay within a step and must draw
    // nothing, so drawing on every call would fail the count below.
    const std::uint32_t chunk = 48 * 1024;
    std::uint64_t sent = 0;
    std::size_t drawn_before_threshold = 0;
    // Runs 85 times, since 4096 / 48 is 85.3, and leaves sent at 4080 KB.
    while (sent + chunk <= 4 * 1024 * 1024) {
        copy_progress_callback(&progress, chunk);
        sent += chunk;
        if (sent < progress_bar_threshold) drawn_before_threshold = session.ui.pictures.size();
    }
    EXPECT_EQ(drawn_before_threshold, 0u);
    // One draw per step of 64 KB past the threshold, never two for one step.
    const std::uint64_t steps = sent / progress_bar_step_bytes - progress_bar_threshold / progress_bar_step_bytes + 1;
    // With 4080 KB sent this is 63 - 4 + 1 = 60: step 63 is the last one reached, step 4 is where
    // the threshold lies, and both count.
    EXPECT_EQ(session.ui.pictures.size(), steps);
    // Back and forth inside the status rectangle.
    const platform::Rect status = process_values().status_rectangle;
    // Each starts at the opposite edge, so the first picture already replaces both.
    int lowest = status.right, highest = status.left;
    for (const auto& p : session.ui.pictures) {
        lowest = std::min(lowest, p.x);
        highest = std::max(highest, p.x + p.width);
    }
    // Reaching both edges exactly shows that the bar travels the whole width and turns at its ends
    // without leaving the rectangle.
    EXPECT_EQ(lowest, status.left);
    EXPECT_EQ(highest, status.right);
}

// A stop request between two chunks of a copy (here right after the first
// step of an 8 MB file reached the disk) ends the staging with 8; what it
// wrote goes again, the half-written file too, and nothing after it is copied.
TEST_F(Entries, StopRequestBetweenChunksRemovesWhatWasStaged) {
    tree.write_file("A:\\TAVIK.EXE", "installer");
    tree.write_file("A:\\LARGE.DAT", content(8 * 1024 * 1024, 6));
    tree.write_file("A:\\AFTER.TXT", "after");
    tree.write_file("A:\\ZRKINST.MAP", entry("TAVIK.EXE", "%", "1") + entry("LARGE.DAT", "%", "1") +
                                          entry("AFTER.TXT", "%", "1"));
    tree.build();
    // Runs after each machine call and asks for a stop as soon as LARGE.DAT has bytes on the disk.
    // This ties the stop to the progress of the copy instead of to a time, so it falls into the
    // middle of the file on any host.
    struct StopInTheMiddle : test::Interception {
        std::string target;
        std::uintmax_t size_at_the_stop = 0;
        void after(const test::MachineCall& call, platform::Errno) override {
            const bool moved = call.op == test::MachineOp::write || call.op == test::MachineOp::transfer;
            // The test for a pending request makes this happen once, so size_at_the_stop keeps the
            // size at the moment of the stop.
            if (!moved || call.path.find("LARGE.DAT") == std::string::npos ||
                platform::stop_request() != nullptr)
                return;
            // Only once bytes reached the disk (a host without in-host
            // transfers turns the first one down, then writes).
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(target, ec);
            // The file may not exist yet or may still be empty; then the next write or transfer is
            // awaited.
            if (ec || size == 0) return;
            size_at_the_stop = size;
            platform::request_stop("SIGTERM");
        }
    };
    auto hooks = std::make_shared<StopInTheMiddle>();
    // The hook looks at the host's file system, so it needs the host path and not the DOS one.
    hooks->target = tree.host("C:\\TEMP") + "/LARGE.DAT";
    // The steps of stage() are done by hand here, because the tree has to be built before this
    // layer is put over its machine.
    test::InterceptingMachine seam(tree.machine(), hooks);
    platform::ScopedMachine use(seam);
    media_root() = "A:\\";
    path = "C:\\TEMP";
    const Status status = stage_installer(path, "A:\\", "");
    // The request belongs to the whole process. It is cleared before the checks, since one left
    // pending would stop the stagings of later tests as well.
    platform::clear_stop_request();
    EXPECT_EQ(status, Status::stopped);
    EXPECT_GT(hooks->size_at_the_stop, 0u);
    // Together with the check above this proves that the copy was really under way: something had
    // been written, but not the whole 8 MB.
    EXPECT_LT(hooks->size_at_the_stop, 8u * 1024 * 1024);
    // Everything is gone, also the product file, the map and TAVIK.EXE, which had been copied
    // completely before the stop.
    EXPECT_EQ(staged(), std::vector<std::string>{});
    EXPECT_EQ(status_lines().back(), "Copy LARGE.DAT");
    EXPECT_EQ(tree.read_file("C:\\OUTSIDE.TXT"), "keep");
}

// A stop request during the pause before a map line ends the staging there.
TEST_F(Entries, StopRequestDuringThePauseStopsBeforeTheNextLine) {
    tree.write_file("A:\\TAVIK.EXE", "installer");
    tree.write_file("A:\\AFTER.TXT", "after");
    // Each map line is preceded by a pause of 500 ms. The first ends at 500 and the second lasts
    // until 1000, so 700 falls between TAVIK.EXE and AFTER.TXT.
    session.clock.at(session.clock.now_ms() + 700, [] { platform::request_stop("SIGINT"); });
    const Status status = stage(entry("TAVIK.EXE", "%", "1") + entry("AFTER.TXT", "%", "1"));
    platform::clear_stop_request();
    EXPECT_EQ(status, Status::stopped);
    EXPECT_EQ(staged(), std::vector<std::string>{});
    EXPECT_EQ(status_lines().back(), "Copy TAVIK.EXE");
}

TEST_F(Entries, EightCharacterNameHasItsFirstLetterReplaced) {
    const std::string plain = content(3000, 2);
    // With eight letters in the name there is no room for another, so the underscore takes the
    // place of the S: SETUPAPP becomes _ETUPAPP.
    tree.write_file("A:\\_ETUPAPP.EXE", compress(plain));
    EXPECT_EQ(stage(entry("SETUPAPP.EXE", "%", "1")), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\SETUPAPP.EXE"), plain);
    EXPECT_EQ(status_lines().back(), "Decompress SETUPAPP.EXE");
}

// The compressed name is made from the name piece up to the last full stop,
// the one the copy engine opens when it expands: INSTALL.X.Y lies compressed
// as _NSTALL.X.Y, never as _INSTALL.X.Y.
TEST_F(Entries, CompressedNameIsTheOneTheCopyEngineReads) {
    const std::string plain = content(2000, 3);
    tree.write_file("A:\\_NSTALL.X.Y", compress(plain));
    // The piece before the last full stop is INSTALL.X with nine characters, so its first letter
    // is replaced. Measured up to the first full stop it would be seven, and the underscore would
    // go in front.
    EXPECT_EQ(stage(entry("INSTALL.X.Y", "%", "1")), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\INSTALL.X.Y"), plain);
    EXPECT_EQ(status_lines().back(), "Decompress INSTALL.X.Y");
}

TEST_F(Entries, PlainFormWinsOverTheCompressedOne) {
    tree.write_file("A:\\TAVIK.EXE", "plain");
    // Holds different content, so the text read back tells which of the two forms was used.
    tree.write_file("A:\\_TAVIK.EXE", compress("other"));
    EXPECT_EQ(stage(entry("TAVIK.EXE", "%", "1")), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\TAVIK.EXE"), "plain");
}

TEST_F(Entries, MissingEverywhereEndsTheStagingWithNotFound) {
    // This file is there and could be staged; its absence afterwards shows that the staging ended
    // at the missing entry and did not go on to the next.
    tree.write_file("A:\\LATER.EXE", "later");
    EXPECT_EQ(stage(entry("TAVIK.EXE", "%", "1") + entry("LATER.EXE", "%", "1")),
              Status::not_found);
    // No installer path: the buffer still names the staging directory.
    EXPECT_EQ(path, "C:\\TEMP");
    EXPECT_FALSE(tree.exists("C:\\TEMP\\LATER.EXE"));
}

// Every stop of the staging keeps one reason for the run's last line: the
// entry, the disk, what was looked for and, for a file not there, what the
// drive holds.
struct StopCase {
    const char* name;
    std::string map;
    Status status;
    std::string reason;  // up to "; drive A: holds ..." when `holds`
    bool holds;
};

// Entries already is a test fixture, so the parameter comes from the interface class alone; a
// second fixture base would make the type ambiguous.
class StagingStops : public Entries, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StagingStops, KeepOneReasonForTheLastLine) {
    const StopCase& c = GetParam();
    tree.write_file("A:\\TAVIK.EXE", "installer");
    tree.write_file("A:\\_BAD.BIN", std::string("\xc8\x01\x02\x03\x04\x05", 6));
    // SetUp has already written the file for every case, so the one case without it takes it away
    // again before stage() builds the tree.
    if (std::string(c.name) == "no_product_file") tree.remove("A:\\WINDOWS.PRD");
    EXPECT_EQ(stage(c.map), c.status);
    const std::string& why = staging_stop_reason();
    // The expected ending comes from the same platform call on drive A:, number 0, so the test
    // does not depend on how a medium is worded.
    const std::string holds = "; drive A: holds " + platform::describe_medium_in_drive(0);
    EXPECT_EQ(why, c.reason + (c.holds ? holds : ""));
}

// The four names tried for GHOST.TXT are the plain one, the first piece of a split file with 1 for
// its first letter, and the compressed form of each. A refused name is judged before the media are
// searched, so those reasons say nothing about the drive. Neither does a damaged file, which was
// found. The first case expects an empty reason after success.
INSTANTIATE_TEST_SUITE_P(
    Reasons, StagingStops,
    ::testing::Values(
        StopCase{"staged_whole", entry("TAVIK.EXE", "%", "1"), Status::ok, "", false},
        StopCase{"file_on_none_of_its_names", entry("TAVIK.EXE", "%", "1") + entry("GHOST.TXT", "%", "1"),
                 Status::not_found,
                 "GHOST.TXT: not on disk 1 under any of its names (GHOST.TXT, 1HOST.TXT, _GHOST.TXT, _1HOST.TXT)",
                 true},
        StopCase{"target_climbs", entry("TAVIK.EXE", "..\\EVIL.EXE", "1"), Status::not_found,
                 "TAVIK.EXE: refused: its target name ..\\EVIL.EXE would lie outside the staging directory "
                 "(its '..' climbs above it)",
                 false},
        StopCase{"target_with_escapes", entry("TAVIK.EXE", "\x1b[2JX.EXE", "1"), Status::not_found,
                 "TAVIK.EXE: refused: its target name \x1b[2JX.EXE contains control characters", false},
        StopCase{"target_with_an_empty_name", entry("TAVIK.EXE", "SUB\\\\X.EXE", "1"), Status::not_found,
                 "TAVIK.EXE: refused: its target name SUB\\\\X.EXE has an empty name between separators", false},
        StopCase{"source_climbs", entry("..\\SECRET.TXT", "SECRET.TXT", "1"), Status::not_found,
                 "..\\SECRET.TXT: refused: its source name ..\\SECRET.TXT would lie outside the program's "
                 "directory (its '..' climbs above it)",
                 false},
        StopCase{"damaged_compressed_file", entry("BAD.BIN", "%", "1"), Status::cannot_read,
                 "BAD.BIN: cannot copy A:\\_BAD.BIN to C:\\TEMP\\BAD.BIN: a read error, or damaged compressed "
                 "data (status 20)",
                 false},
        StopCase{"no_product_file", "", Status::not_found,
                 "WINDOWS.PRD: cannot copy A:\\WINDOWS.PRD to C:\\TEMP\\WINDOWS.PRD: no such file or directory "
                 "(status 22)",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Entries, MissingProductFileOnTheMediaEndsAtOnce) {
    tree.remove("A:\\WINDOWS.PRD");
    EXPECT_EQ(stage(""), Status::not_found);
    // The product file is copied first, so without it not even the map may have been staged.
    EXPECT_FALSE(tree.exists("C:\\TEMP\\BOOT.MAP"));
}

// Started from a directory below the media's root: each entry is looked for
// beside the program, but the copy engine reads media files from the root of
// the media drive, so the bytes come from there.
TEST(StagingFromASubdirectory, LooksBesideTheProgramAndReadsFromTheMediaRoot) {
    test::DriveTree tree;
    tree.drive('A').drive('C');
    tree.mkdir("C:\\TEMP");
    // Both directories get the same names, but each TAVIK.EXE says where it lies, so the staged
    // content names the directory it was read from.
    for (const std::string directory : {"A:\\SETUP\\", "A:\\"}) {
        tree.write_file(directory + "WINDOWS.PRD", "1\n2\n" + product_line("1K x\n"));
        tree.write_file(directory + "ZRKINST.MAP", entry("TAVIK.EXE", "%", "1"));
        tree.write_file(directory + "TAVIK.EXE", "from " + directory);
    }
    tree.write_file("A:\\SETUP\\ONLY.TXT", "beside the program only");
    tree.build();
    test::RecordedSession session;
    media_root() = "A:\\";
    std::string path = "C:\\TEMP";
    EXPECT_EQ(stage_installer(path, "A:\\SETUP", ""), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\TAVIK.EXE"), "from A:\\");

    // A file found beside the program but missing from the media root.
    for (const std::string directory : {"A:\\SETUP\\", "A:\\"})
        tree.write_file(directory + "ZRKINST.MAP", entry("ONLY.TXT", "%", "1"));
    // The successful run above changed path to the installer's name, so it is set back before the
    // second run.
    path = "C:\\TEMP";
    EXPECT_EQ(stage_installer(path, "A:\\SETUP", ""), Status::not_found);
    EXPECT_FALSE(tree.exists("C:\\TEMP\\ONLY.TXT"));
    EXPECT_EQ(path, "C:\\TEMP");
}

struct EscapeCase {
    const char* name;
    const char* source;
    const char* target;
};

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, AreRefusedAndNothingIsWrittenOutside) {
    const EscapeCase& c = GetParam();
    test::DriveTree tree;
    test::RecordedSession session;
    tree.drive('A').drive('C');
    // The staging directory lies two levels down: climbing once would land in C:\TEMP and climbing
    // twice in C:\, and both are listed below.
    tree.mkdir("C:\\TEMP\\STAGE");
    tree.write_file("A:\\WINDOWS.PRD", "1\n2\n3\n");
    tree.write_file("A:\\TAVIK.EXE", "installer");
    tree.write_file("A:\\SECRET.TXT", "secret");
    // The bad entry comes first and a good one follows. An empty staging directory afterwards
    // therefore shows that the refusal ends the whole run and is not skipped like a comment line.
    tree.write_file("A:\\ZRKINST.MAP",
                    entry(c.source, c.target, "1") + entry("TAVIK.EXE", "%", "1"));
    tree.build();
    media_root() = "A:\\";
    std::string path = "C:\\TEMP\\STAGE";
    EXPECT_EQ(stage_installer(path, "A:\\", ""), Status::not_found);
    EXPECT_EQ(path, "C:\\TEMP\\STAGE");
    EXPECT_EQ(listing(tree.host("C:\\TEMP")), std::vector<std::string>{"STAGE"});
    EXPECT_EQ(listing(tree.host("C:\\")), std::vector<std::string>{"TEMP"});
    // The failed staging took back what it had copied.
    EXPECT_EQ(listing(tree.host("C:\\TEMP\\STAGE")), std::vector<std::string>{});
    // Nothing was read for the refused entry either.
    EXPECT_EQ(session.ui.texts.size(), 2u);
    // The reason always begins with the source name as the map gives it; after that it may blame
    // the source or the target, so only this much is compared.
    EXPECT_EQ(staging_stop_reason().rfind(std::string(c.source) + ": refused: its ", 0), 0u)
        << staging_stop_reason();
}

// A target of % takes over the source's name and so is refused with it. A drive letter is refused
// even when it is the media drive itself, and a single leading backslash is enough to be refused.
INSTANTIATE_TEST_SUITE_P(
    Names, Escapes,
    ::testing::Values(EscapeCase{"target_climbs", "TAVIK.EXE", "..\\EVIL.EXE"},
                      EscapeCase{"target_climbs_twice", "TAVIK.EXE", "..\\..\\EVIL.EXE"},
                      EscapeCase{"target_climbs_after_full_stops", "TAVIK.EXE", "..\\..\\X"},
                      EscapeCase{"target_has_a_drive", "TAVIK.EXE", "C:EVIL.EXE"},
                      EscapeCase{"target_has_a_rooted_drive", "TAVIK.EXE", "C:\\EVIL.EXE"},
                      EscapeCase{"target_starts_at_the_root", "TAVIK.EXE", "\\EVIL.EXE"},
                      EscapeCase{"target_is_only_full_stops", "TAVIK.EXE", ".."},
                      EscapeCase{"source_climbs", "..\\SECRET.TXT", "SECRET.TXT"},
                      EscapeCase{"source_climbs_as_target", "..\\SECRET.TXT", "%"},
                      EscapeCase{"source_has_a_drive", "A:\\SECRET.TXT", "SECRET.TXT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Entries, TenLinesTakeFiveSecondsOfTheClock) {
    std::string map;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "FILE" + std::to_string(i) + ".DAT";
        tree.write_file("A:\\" + name, name);
        map += entry(name, "%", "1");
    }
    for (int i = 0; i < 6; ++i) map += "; a comment line\n";
    const std::uint64_t start = session.clock.now_ms();
    EXPECT_EQ(stage(map), Status::ok);
    const std::uint64_t spent = session.clock.now_ms() - start;
    // Four entries and six comment lines make ten pauses of 500 ms. The upper limit leaves no room
    // for an eleventh.
    EXPECT_GE(spent, 5000u);
    EXPECT_LT(spent, 5500u);
    // The four files together with the product file and the staged map.
    EXPECT_EQ(staged().size(), 6u);
}

TEST_F(Entries, OverlongLineIsReadAsSeveralAndPausesForEach) {
    const std::string map = "; " + std::string(3000, 'x') + "\n";
    const std::uint64_t start = session.clock.now_ms();
    EXPECT_EQ(stage(map), Status::ok);
    // The line has 3003 characters with its line break and is read in two parts, which gives two
    // pauses of 500 ms. Neither part has a quoted field, so nothing is staged.
    EXPECT_EQ(session.clock.now_ms() - start, 1000u);
}

// The last open of a staging is BOOT.MAP, and its last read the one that
// finds the end: counted on a clean run, then failed on a second one.
class MapFaults : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('A').drive('C');
        tree.mkdir("C:\\TEMP");
        tree.write_file("A:\\WINDOWS.PRD", "1\n2\n3\n");
        tree.write_file("A:\\ONE.DAT", "1");
        tree.write_file("A:\\ZRKINST.MAP", entry("ONE.DAT", "%", "1"));
        tree.build();
        media_root() = "A:\\";
    }
    // Sets the path anew each time, because the tests below run twice and a successful first run
    // leaves the installer's path in it.
    Status run() {
        path = "C:\\TEMP";
        return stage_installer(path, "A:\\", "");
    }
    test::DriveTree tree;
    test::RecordedSession session;
    std::string path;
};

TEST_F(MapFaults, StagedMapThatCannotBeOpenedGivesNotFound) {
    test::FaultyMachine faulty(tree.machine());
    platform::ScopedMachine use(faulty);
    // This clean run only serves to count the calls. The second run makes the same ones in the
    // same order, so a position counted from the end finds the same call again.
    ASSERT_EQ(run(), Status::ok);
    const std::size_t opens = faulty.calls(test::FaultOp::open);
    faulty.reset_counts();
    // The counts were set back to zero, so the number is a position within the second run. If the
    // clean run opened n files, the last two opens belong to ONE.DAT, and the map's is n - 2.
    faulty.fail_once(test::FaultOp::open, EIO, opens - 2);  // BOOT.MAP, before ONE.DAT's two
    // Removes the texts of the clean run, so that the count at the end covers only the second.
    session.ui.texts.clear();
    EXPECT_EQ(run(), Status::not_found);
    EXPECT_EQ(path, "C:\\TEMP");
    EXPECT_EQ(staging_stop_reason(), "cannot open the staged map C:\\TEMP\\BOOT.MAP");
    // The map's one entry was never reached.
    EXPECT_EQ(session.ui.texts.size(), 2u);
}

TEST_F(MapFaults, MapThatBreaksWhileReadEndsWithCannotRead) {
    test::FaultyMachine faulty(tree.machine());
    platform::ScopedMachine use(faulty);
    ASSERT_EQ(run(), Status::ok);
    const std::size_t reads = faulty.calls(test::FaultOp::read);
    faulty.reset_counts();
    faulty.fail_once(test::FaultOp::read, EIO, reads);  // the read that finds the end
    // A read error must not be taken for the end of the map. Every entry has been staged by now,
    // yet the run fails and path does not become the installer's.
    EXPECT_EQ(run(), Status::cannot_read);
    EXPECT_EQ(path, "C:\\TEMP");
    EXPECT_EQ(staging_stop_reason(), "cannot read the staged map C:\\TEMP\\BOOT.MAP: a read error (status 20)");
}

// ----- disk numbers over a changer -----

class Changer : public ::testing::Test {
protected:
    void SetUp() override {
        tree.changer('A', 3).drive('C');
        // The label tells the disks apart; a disk number in the map is matched against the number
        // at its end.
        for (int n = 1; n <= 3; ++n) tree.set_label('A', "ZRKINST " + std::to_string(n), n);
        tree.mkdir("C:\\TEMP");
        put(1, "WINDOWS.PRD", "1\n2\n" + product_line("1K x\n"));
    }
    // Writes straight into the host directory of the given disk, so it does not matter which disk
    // the changer has in the drive.
    void put(int disk, const std::string& name, const std::string& bytes) {
        tree.write_file(tree.medium('A', disk) + "/" + name, bytes);
    }
    Status stage(const std::string& map) {
        // The map and the product file are both on disk 1, which is in the drive at the start, so
        // neither needs a prompt.
        put(1, "ZRKINST.MAP", map);
        tree.build();
        media_root() = "A:\\";
        path = "C:\\TEMP";
        return stage_installer(path, "A:\\", "");
    }
    std::vector<std::string> status_lines() const {
        std::vector<std::string> lines;
        for (const auto& t : session.ui.texts) lines.push_back(t.text);
        return lines;
    }

    test::DriveTree tree;
    test::RecordedSession session;
    std::string path;
};

TEST_F(Changer, PercentSourceStillSetsTheDiskNumber) {
    put(2, "TAVIK.EXE", "on two");
    // The first entry copies nothing but still moves on to disk 2. The 9 ends its line and is not
    // taken, so TAVIK.EXE is looked for on disk 2, where it is.
    EXPECT_EQ(stage(entry("%WINDIR%", "%", "2") + entry("TAVIK.EXE", "%", "9\n")), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\TAVIK.EXE"), "on two");
    ASSERT_EQ(session.ui.prompts.size(), 1u);
    EXPECT_NE(session.ui.prompts[0].find("Disk 2'"), std::string::npos) << session.ui.prompts[0];
}

TEST_F(Changer, MapSourceStillSetsTheDiskNumber) {
    put(3, "TAVIK.EXE", "on three");
    // If the 1 at the end of the line were taken, the search would go to disk 1, which has no such
    // file.
    EXPECT_EQ(stage(entry("ZRKINST.MAP", "%", "3") + entry("TAVIK.EXE", "%", "1\n")),
              Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\TAVIK.EXE"), "on three");
}

TEST_F(Changer, DiskFieldAtTheEndOfTheLineKeepsThePreviousDisk) {
    put(2, "ONE.DAT", "1");
    put(2, "TWO.DAT", "2");
    // The 3 stands directly before the line break, so the disk stays at 2 and no change to disk 3
    // is asked for.
    EXPECT_EQ(stage(entry("ONE.DAT", "%", "2") + "\"1\" TWO.DAT % a b c d 3\n"), Status::ok);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\TWO.DAT"), "2");
    // Media are counted from 0 here, so 1 means the second disk.
    EXPECT_EQ(tree.machine().current_medium(0), 1u);  // disk 2 is still in
}

TEST_F(Changer, DiskNobodyCanInsertStopsTheStaging) {
    put(1, "TAVIK.EXE", "x");
    // The changer holds three disks, so the prompt for a fourth can never be met. The result is
    // stopped and not not_found, although the file itself lies on disk 1.
    EXPECT_EQ(stage(entry("TAVIK.EXE", "%", "4")), Status::stopped);
    EXPECT_EQ(path, "C:\\TEMP");
    EXPECT_FALSE(tree.exists("C:\\TEMP\\TAVIK.EXE"));
    // The disk search has its own last line; the staging adds none.
    EXPECT_EQ(staging_stop_reason(), "");
    EXPECT_EQ(disk_search_stop_reason().rfind("disk 4 (label 'ZRKINST 4') is in none of the media", 0), 0u);
}

TEST_F(Changer, ThreeDiskSetStagesExactlyItsFiles) {
    const std::string installer = content(20000, 3);
    const std::string big_head = content(7000, 4), big_tail = content(3000, 5);
    const std::string setup = content(12000, 6);
    const std::string library = content(30000, 7);
    const std::string library_packed = compress(library);
    // The cut is made by bytes, without regard to where a code ends. LIB.DLL comes out right only
    // if both pieces are fed to the expansion as one stream.
    const std::size_t cut = library_packed.size() / 2;

    put(1, "TAVIK.EXE", installer);
    // The digit takes the place of the first letter: 1 marks the first piece and 0 the last. In a
    // packed piece it follows the underscore, as in _1IB.DLL.
    put(1, "1IG.DAT", big_head);  // BIG.DAT in two pieces, disks 1 and 2
    put(2, "0IG.DAT", big_tail);
    put(2, "_SETUP.EXE", compress(setup));
    put(2, "_1IB.DLL", library_packed.substr(0, cut));  // LIB.DLL packed, disks 2 and 3
    put(3, "_0IB.DLL", library_packed.substr(cut));
    put(3, "README.TXT", "read me\r\n");
    // The disk in the drive goes from 1 to 2 with the second piece of BIG.DAT and from 2 to 3 with
    // that of LIB.DLL. The map's own entry and the percent line stay at 3. The last line ends with
    // a 1 that is not taken, so README.TXT is read from disk 3, where it lies.
    const std::string map = entry("TAVIK.EXE", "%", "1") + entry("BIG.DAT", "%", "1") +
                            entry("SETUP.EXE", "SETUP.EX_", "2") + entry("LIB.DLL", "%", "2") +
                            entry("ZRKINST.MAP", "%", "3") + entry("%WINDIR%", "%", "3") +
                            "\"1\" README.TXT % a b c d 1\r\n";
    const std::uint64_t start = session.clock.now_ms();
    ASSERT_EQ(stage(map), Status::ok);

    EXPECT_EQ(path, "C:\\TEMP\\tavik.exe");
    EXPECT_EQ(listing(tree.host("C:\\TEMP")),
              (std::vector<std::string>{"BIG.DAT", "BOOT.MAP", "LIB.DLL", "README.TXT",
                                        "SETUP.EX_", "TAVIK.EXE", "WINDOWS.PRD"}));
    EXPECT_EQ(tree.read_file("C:\\TEMP\\TAVIK.EXE"), installer);
    // The pieces are joined in order, 7000 bytes from disk 1 and then 3000 from disk 2.
    EXPECT_EQ(tree.read_file("C:\\TEMP\\BIG.DAT"), big_head + big_tail);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\SETUP.EX_"), setup);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\LIB.DLL"), library);
    EXPECT_EQ(tree.read_file("C:\\TEMP\\README.TXT"), "read me\r\n");
    // The staged map is an unchanged copy, with its disk numbers and its skipped lines.
    EXPECT_EQ(tree.read_file("C:\\TEMP\\BOOT.MAP"), map);
    EXPECT_EQ(status_lines(),
              (std::vector<std::string>{"Copy WINDOWS.PRD", "Copy BOOT.MAP", "Copy TAVIK.EXE",
                                        "Copy BIG.DAT", "Decompress SETUP.EX_",
                                        "Decompress LIB.DLL", "Copy README.TXT"}));
    // The pieces asked for disks 2 and 3 once each; the map never did.
    EXPECT_EQ(session.ui.prompts.size(), 2u);
    // The map has seven lines, and the skipped ones pause as well.
    EXPECT_GE(session.clock.now_ms() - start, 7 * 500u);
}

}  // namespace
}  // namespace zrk::boot
