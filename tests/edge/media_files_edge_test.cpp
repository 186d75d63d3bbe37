// Bad input in the media's own files, through the real operations on drive
// trees: windows.stp, windows.prd and ZRKINST.MAP with lines past the 2048-byte
// line buffer, NUL bytes, no line ends and binary garbage. Each gives one
// clear outcome (the launch it decides, the requirement it sets, what it
// stages), and nothing outside the staging directory changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/driver.hpp"
#include "bootstrap/operations.hpp"
#include "bootstrap/shell.hpp"
#include "bootstrap/staging.hpp"
#include "bootstrap/staging_recording_ui.hpp"
#include "copy/disk.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"
#include "system/setup_file.hpp"

namespace zrk::boot {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string entry(const std::string& source, const std::string& target) {
    return "\"1\" " + source + " " + target + " a b c d 1 x\r\n";
}

std::string product_line(const std::string& size_and_rest) {
    return "w1 w2 w3 \"A\" \"B C\" \"D\" \"E\" " + size_and_rest;
}

// Bytes that look like nothing: no line feed, no double quote, NULs among them.
std::string garbage(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
        if (c == '\n' || c == '"') c = '\0';
    }
    return s;
}

// Every file below a host directory, with its bytes.
std::map<std::string, std::string> files_below(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        out[fs::relative(e.path(), dir).string()] =
            std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return out;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ----- windows.stp: which launch it asks for -----

struct SetupCase {
    const char* name;
    std::string file;
    Status status;
    std::optional<std::string> value;  // the buffer's text after the call (nullopt: any)
};

class SetupFile : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupFile, GivesOneClearAnswer) {
    const SetupCase& c = GetParam();
    test::DriveTree tree;
    tree.drive('A');
    tree.write_file("A:\\WINDOWS.STP", c.file);
    tree.build();
    std::vector<char> buffer(2048, 'Q');
    buffer.back() = '\0';
    EXPECT_EQ(read_setup_value("bootstrap", "A:\\WINDOWS.STP", " = ", buffer.data(), 2048), c.status);
    ASSERT_EQ(buffer.back(), '\0');
    if (c.value) {
        EXPECT_EQ(std::string(buffer.data()), *c.value);
    }
    EXPECT_EQ(tree.read_file("A:\\WINDOWS.STP"), c.file);  // read, never written
}

INSTANTIATE_TEST_SUITE_P(
    Files, SetupFile,
    ::testing::Values(
        SetupCase{"no_line_end", "bootstrap = FALSE;", Status::ok, "FALSE;"},
        // A line past the buffer anywhere before the key stops the search: staged launch.
        SetupCase{"long_line_before_the_key", std::string(3000, 'x') + " = 1\r\nbootstrap = FALSE;\r\n",
                  Status::field_too_long, std::string(2047, 'x')},
        SetupCase{"long_value", "bootstrap = " + std::string(3000, 'v') + "\r\n",
                  Status::field_too_long, std::string(2047, 'v')},
        SetupCase{"value_of_2046", "bootstrap = " + std::string(2046, 'v') + "\r\n", Status::ok,
                  std::string(2046, 'v')},
        // A NUL ends the text the caller sees: FAL is not FALSE;.
        SetupCase{"nul_in_the_value", "bootstrap = FAL\0SE;\r\n"s, Status::ok, "FAL"},
        // No key matches, and the file ends at the start of a line.
        SetupCase{"nul_in_the_key", "boot\0strap = FALSE;\r\n"s, Status::key_missing, ""},
        SetupCase{"ctrl_z_ends_the_file", "\x1a" "bootstrap = FALSE;\r\n", Status::key_missing, ""},
        SetupCase{"garbage", garbage(5000, 1), Status::key_missing, std::nullopt},
        SetupCase{"empty", "", Status::key_missing, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- windows.prd: the space requirement -----

struct ProductCase {
    const char* name;
    std::string file;
    std::uint32_t requirement;  // 4242: left as it was
};

class ProductFile : public ::testing::TestWithParam<ProductCase> {};

TEST_P(ProductFile, SetsTheRequirementOrLeavesIt) {
    const ProductCase& c = GetParam();
    test::DriveTree tree;
    tree.drive('A');
    tree.write_file("A:\\WINDOWS.PRD", c.file);
    tree.build();
    std::uint32_t requirement = 4242;
    EXPECT_EQ(read_product_size("A:\\", "", requirement), Status::ok);
    EXPECT_EQ(requirement, c.requirement);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProductFile,
    ::testing::Values(
        // The third line's first 2047 characters hold the field; the rest is a fourth line.
        ProductCase{"long_third_line", "1\n2\n" + product_line("5K " + std::string(3000, 'x') + "\n"), 5120},
        ProductCase{"field_past_the_buffer",
                    "1\n2\n" + std::string(3000, ' ') + product_line("5K x\n"), 4242},
        // A long first line counts as two: the third read is line 2.
        ProductCase{"long_first_line", std::string(2100, 'y') + "\n2\n" + product_line("9K x\n"), 4242},
        ProductCase{"nul_before_the_field", "1\n2\nw1 w2 w3 \"A\"\0 \"B\" \"C\" \"D\" 5K x\n"s, 4242},
        ProductCase{"nul_in_the_field", "1\n2\n" + product_line("5\0K x\n"s), 5},
        ProductCase{"no_line_ends", product_line("500K x"), 512000},
        ProductCase{"garbage", garbage(6000, 2), 4242},
        ProductCase{"field_past_32_bits", "1\n2\n" + product_line("4194304K x\n"), 4242}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- boot.zrk: whether a follow-up program is named -----

struct ChainCase {
    const char* name;
    std::string file;
    bool chain;
    std::string next_program;
};

class ChainFile : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainFile, NamesAFollowUpOrNoneAndGoesEitherWay) {
    const ChainCase& c = GetParam();
    test::DriveTree tree;
    tree.drive('C');
    tree.write_file("C:\\TEMP\\boot.zrk", c.file);
    tree.build();
    std::string next = "untouched";
    bool chain = !c.chain;
    EXPECT_EQ(read_chain_file(real_bootstrap_operations(), "C:\\TEMP", next, chain), Status::ok);
    EXPECT_EQ(chain, c.chain);
    EXPECT_EQ(next, c.next_program);
    EXPECT_FALSE(tree.exists("C:\\TEMP\\boot.zrk"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChainFile,
    ::testing::Values(
        ChainCase{"plain", "BOOT=C:\\APP\\NEXT.EXE\r\n", true, "C:\\APP\\NEXT.EXE"},
        ChainCase{"no_line_end", "BOOT=C:\\NEXT.EXE", true, "C:\\NEXT.EXE"},
        // A path longer than the 532-byte path buffer is no follow-up at all,
        // not a cut one that might name another program.
        ChainCase{"path_past_the_buffer", "BOOT=C:\\" + std::string(600, 'P') + "\r\n", false, ""},
        // 531 characters fill the buffer to its NUL: too long, as every field is.
        ChainCase{"path_of_531", "BOOT=" + std::string(531, 'P') + "\r\n", false, ""},
        ChainCase{"path_of_530", "BOOT=" + std::string(530, 'P') + "\r\n", true, std::string(530, 'P')},
        ChainCase{"nul_first", "BOOT=\0C:\\NEXT.EXE\r\n"s, false, ""},
        ChainCase{"nul_inside", "BOOT=C:\\NE\0XT.EXE\r\n"s, true, "C:\\NE"},
        ChainCase{"long_line_before", std::string(3000, 'z') + "\r\nBOOT=C:\\NEXT.EXE\r\n", false, ""},
        ChainCase{"garbage", garbage(3000, 4), false, ""},
        ChainCase{"empty", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- ZRKINST.MAP: what is staged -----

class MapFile : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('A').drive('C');
        tree.mkdir("C:\\TEMP");
        tree.write_file("A:\\WINDOWS.PRD", "1\n2\n" + product_line("1K x\n"));
        tree.write_file("A:\\TAVIK.EXE", "installer");
        tree.write_file("A:\\README.TXT", "read me");
        tree.write_file("A:\\OTHER.TXT", "other");
        tree.write_file("C:\\KEEP.TXT", "keep");
    }
    // Stages with `map` as ZRKINST.MAP; the staged names, or the status.
    Status stage(const std::string& map) {
        tree.write_file("A:\\ZRKINST.MAP", map);
        tree.build();
        media_before = files_below(tree.medium('A'));
        std::string staging = "C:\\TEMP";
        return stage_installer(staging, "A:\\", "");
    }
    std::vector<std::string> staged() { return names_in(tree.host("C:\\TEMP")); }
    void expect_outside_untouched() {
        std::map<std::string, std::string> media = files_below(tree.medium('A'));
        EXPECT_EQ(media, media_before);
        EXPECT_EQ(tree.read_file("C:\\KEEP.TXT"), "keep");
    }

    test::DriveTree tree;
    test::RecordedSession session;
    std::map<std::string, std::string> media_before;
};

const std::vector<std::string> product_and_map{"BOOT.MAP", "WINDOWS.PRD"};

TEST_F(MapFile, TheTailOfALongLineIsReadAsALineOfItsOwn) {
    // 2047 characters are one read; the entry after them is the next line.
    EXPECT_EQ(stage(std::string(2047, 'x') + entry("TAVIK.EXE", "%")), Status::ok);
    EXPECT_EQ(staged(), (std::vector<std::string>{"BOOT.MAP", "TAVIK.EXE", "WINDOWS.PRD"}));
    expect_outside_untouched();
}

TEST_F(MapFile, AnEntryCutByTheBufferIsNoEntry) {
    // The marker and source lie in the first read; the target falls into the second.
    const std::string line = std::string(2030, ' ') + "\"1\" TAVIK.EXE " + std::string(10, ' ') + "RENAMED.EXE a b c d 1\r\n";
    EXPECT_EQ(stage(line + entry("README.TXT", "%")), Status::ok);
    // The second piece, "RENAMED.EXE a b c d 1", has no marker: nothing for it.
    EXPECT_EQ(staged(), (std::vector<std::string>{"BOOT.MAP", "README.TXT", "WINDOWS.PRD"}));
    expect_outside_untouched();
}

TEST_F(MapFile, ANulEndsTheLineForTheEntry) {
    // Without its target the entry stages nothing; the next line is read as usual.
    EXPECT_EQ(stage("\"1\" TAVIK.EXE\0RENAMED.EXE a b c d 1 x\r\n"s + entry("README.TXT", "%")), Status::ok);
    EXPECT_EQ(staged(), (std::vector<std::string>{"BOOT.MAP", "README.TXT", "WINDOWS.PRD"}));
    expect_outside_untouched();
}

TEST_F(MapFile, TheLastLineNeedsNoLineEnd) {
    EXPECT_EQ(stage("\"1\" TAVIK.EXE % a b c d 1"), Status::ok);
    EXPECT_EQ(staged(), (std::vector<std::string>{"BOOT.MAP", "TAVIK.EXE", "WINDOWS.PRD"}));
    expect_outside_untouched();
}

TEST_F(MapFile, GarbageStagesNothingButTheProductAndTheMap) {
    EXPECT_EQ(stage(garbage(20000, 3)), Status::ok);
    EXPECT_EQ(staged(), product_and_map);
    expect_outside_untouched();
}

TEST_F(MapFile, AMissingFileEndsTheStagingWithNotFound) {
    EXPECT_EQ(stage(entry("TAVIK.EXE", "%") + entry("GONE.EXE", "%") + entry("README.TXT", "%")),
              Status::not_found);
    // What the failed staging had copied went again.
    EXPECT_EQ(staged(), std::vector<std::string>{});
    expect_outside_untouched();
}

TEST_F(MapFile, TheSameTargetTwiceHoldsTheLastSource) {
    EXPECT_EQ(stage(entry("README.TXT", "SAME.TXT") + entry("OTHER.TXT", "same.txt")), Status::ok);
    // One file, under the first spelling, with the second source's bytes.
    EXPECT_EQ(staged(), (std::vector<std::string>{"BOOT.MAP", "SAME.TXT", "WINDOWS.PRD"}));
    EXPECT_EQ(tree.read_file("C:\\TEMP\\SAME.TXT"), "other");
    expect_outside_untouched();
}

TEST_F(MapFile, NamesReachingOutsideAreRefusedBeforeAnythingIsCopied) {
    for (const std::string& map : {entry("TAVIK.EXE", "..\\KEEP.TXT"), entry("TAVIK.EXE", "C:\\KEEP.TXT"),
                                   entry("..\\A\\TAVIK.EXE", "%"), entry("TAVIK.EXE", "\\KEEP.TXT")}) {
        SCOPED_TRACE(map);
        tree.remove("C:\\TEMP");
        tree.mkdir("C:\\TEMP");
        EXPECT_EQ(stage(map), Status::not_found);
        EXPECT_EQ(staged(), std::vector<std::string>{});
        expect_outside_untouched();
    }
}

}  // namespace
}  // namespace zrk::boot
