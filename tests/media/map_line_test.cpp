// The field rules of the media's text formats: size fields, map lines, map
// names, and the composition of names inside a directory.
#include "media/map_line.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace zrk {
namespace {

// Feeds fixed strings to the parsers and compares every result with a literal expectation. Most
// checks are tables: a struct describes one row, a TEST_P body runs it, and the instantiation
// below the body lists the rows and names each test after its row. Plain tests cover the field
// scanner, whose calls depend on the ones before, and the directory forms of compose_inside. The
// parts build on each other: names go through split_map_name before compose_inside sees them,
// while refusal_reason gets the name unsplit.
struct SizeCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores. The same goes for the names and labels of the other tables.
    const char* name;
    const char* text;
    std::optional<std::uint32_t> value;  // nullopt: invalid
};

class ParseSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ParseSize, GivesTheValueOrNothing) {
    const SizeCase& c = GetParam();
    // A value that no row expects. An invalid field must leave the output as it was, so for those
    // rows the second check looks for 777 again.
    std::uint32_t value = 777;
    const bool valid = parse_size(c.text, value);
    EXPECT_EQ(valid, c.value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value.value_or(777)) << '"' << c.text << '"';
}

// The limit applies after the unit is multiplied in: 4095M is 4293918720 and fits, 4096M is
// 4294967296 and is one too many for 32 bits. A field without digits, be it empty, blank or a lone
// K, is a valid 0. Spaces around the number are accepted, but a line feed is not a space here and
// makes the field invalid.
INSTANTIATE_TEST_SUITE_P(
    Fields, ParseSize,
    ::testing::Values(SizeCase{"kilo", "12K", 12288}, SizeCase{"kilo_lower_case", "12k", 12288},
                      SizeCase{"zero", "0", 0}, SizeCase{"unit_after_a_space", "12 K", std::nullopt},
                      SizeCase{"two_units", "1KK", std::nullopt},
                      SizeCase{"largest", "4294967295", 4294967295u},
                      SizeCase{"past_32_bits", "4294967296", std::nullopt},
                      SizeCase{"mega_past_32_bits", "4096M", std::nullopt},
                      SizeCase{"largest_mega", "4095M", 4095u << 20},
                      SizeCase{"mega_lower_case", "2m", 2097152},
                      SizeCase{"kilo_500", "500K", 512000},
                      SizeCase{"largest_kilo", "4194303K", 4194303u << 10},
                      SizeCase{"kilo_past_32_bits", "4194304K", std::nullopt},
                      SizeCase{"spaces_around", "   42   ", 42},
                      SizeCase{"word_after_a_space", "42 x", std::nullopt},
                      SizeCase{"empty", "", 0}, SizeCase{"only_spaces", "   ", 0},
                      SizeCase{"unit_without_digits", "K", 0},
                      SizeCase{"line_feed_after_the_unit", "1500K\n", std::nullopt},
                      SizeCase{"line_feed_after_the_digits", "2\n", std::nullopt},
                      SizeCase{"minus_sign", "-1", std::nullopt},
                      SizeCase{"fraction", "1.5K", std::nullopt},
                      SizeCase{"twenty_digits", "99999999999999999999", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldScan, OverwritesDelimitersAndChangesThemPerStep) {
    // An array and not a pointer to a literal, because the scan writes terminators into the text.
    char text[] = "  one  \"two three\" four";
    FieldScan scan(text);
    EXPECT_STREQ(scan.next(" "), "one");
    // The scan resumes just past the blank that ended "one". Only the quote delimits now, so the
    // second blank, at index 6, is a field of its own. This step moves the scan past the opening
    // quote; without it the next call could not return the quoted text whole.
    EXPECT_STREQ(scan.next("\""), " ");
    EXPECT_STREQ(scan.next("\""), "two three");
    // The blank after the closing quote is a leading delimiter again and is skipped.
    EXPECT_STREQ(scan.next(" "), "four");
    EXPECT_EQ(scan.next(" "), nullptr);
    // Asking again after the end keeps giving null.
    EXPECT_EQ(scan.next(" "), nullptr);
    // The first field ends where its delimiter was.
    EXPECT_EQ(std::strlen(text + 2), 3u);
}

TEST(FieldScan, OnlyDelimitersYieldNoField) {
    char text[] = "   ";
    FieldScan scan(text);
    EXPECT_EQ(scan.next(" "), nullptr);
    // Even with nothing left, rest gives an empty string and not null, which EXPECT_STREQ would
    // tell apart.
    EXPECT_STREQ(scan.rest(), "");
}

struct LineCase {
    const char* name;
    const char* line;
    bool entry;
    const char* source;
    // Empty when the line ends after the source, which differs from a target consisting of a line
    // feed.
    std::optional<std::string> target;
    // Empty both when the field is absent and when it is no valid number; the line is still an
    // entry in either case.
    std::optional<std::uint32_t> disk;
};

class MapLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(MapLine, GivesItsFields) {
    const LineCase& c = GetParam();
    MapEntry entry;
    // Stops the test on a mismatch, since the fields mean nothing if the line was judged wrongly.
    ASSERT_EQ(parse_map_line(c.line, entry), c.entry) << c.line;
    // For a refused line the fields are not compared, so the parser may leave anything in them.
    if (!c.entry) return;
    EXPECT_EQ(entry.source, c.source);
    EXPECT_EQ(entry.target, c.target);
    EXPECT_EQ(entry.disk, c.disk);
}

// The disk is the fifth word after the target: in "% a b c d 2 x" four words are passed over and 2
// is read. Only blanks and quotes end a field, so a line feed sticks to the word before it. That
// is why X.DLL directly before the line feed gives the source "X.DLL\n" and no target, while a
// blank in between makes the line feed itself the target.
INSTANTIATE_TEST_SUITE_P(
    Lines, MapLine,
    ::testing::Values(
        LineCase{"bare_source", "\"1\" TAVIK.EXE % a b c d 2 x\n", true, "TAVIK.EXE", "%", 2},
        LineCase{"quoted_source", "\"1\" \"TAVIK.EXE\" % a b c d 3 x\n", true, "TAVIK.EXE", "%",
                 3},
        // The marker may be the second word.
        LineCase{"marker_second", "file \"1\" SETUP.EXE SETUP.EX_ a b c d 4 x\n", true,
                 "SETUP.EXE", "SETUP.EX_", 4},
        LineCase{"marker_third", "file two SETUP.EXE % a b c d 4 x\n", false, "", std::nullopt,
                 std::nullopt},
        LineCase{"marker_alone", "\"1\"\n", false, "", std::nullopt, std::nullopt},
        LineCase{"line_feed_alone", "\n", false, "", std::nullopt, std::nullopt},
        LineCase{"empty", "", false, "", std::nullopt, std::nullopt},
        LineCase{"the_map_itself", "\"1\" ZRKINST.MAP % a b c d 1 x\n", true, "ZRKINST.MAP",
                 "%", 1},
        LineCase{"percent_source", "\"1\" %WINDIR% % a b c d 5 x\n", true, "%WINDIR%", "%", 5},
        // A disk field at the end of the line carries the line feed: invalid.
        LineCase{"disk_field_last", "\"1\" A.B.C % a b c d 2\n", true, "A.B.C", "%",
                 std::nullopt},
        LineCase{"disk_field_at_the_end_of_the_text", "\"1\" A.B.C % a b c d 2", true, "A.B.C",
                 "%", 2},
        LineCase{"too_few_words", "\"1\" X.DLL % a b c\n", true, "X.DLL", "%", std::nullopt},
        LineCase{"no_target", "\"1\" X.DLL\n", true, "X.DLL\n", std::nullopt, std::nullopt},
        LineCase{"target_is_the_line_feed", "\"1\" X.DLL \n", true, "X.DLL", "\n",
                 std::nullopt},
        LineCase{"disk_field_not_a_number", "\"1\" X.DLL % a b c d zz x\n", true, "X.DLL", "%",
                 std::nullopt},
        // Runs of blanks between the fields are skipped; the target may be quoted too.
        LineCase{"runs_of_blanks", "  \"1\"   TAVIK.EXE   %   a  b  c  d   6   x\n", true,
                 "TAVIK.EXE", "%", 6},
        LineCase{"quoted_target", "\"1\" \"TAVIK.EXE\" \"%\" a b c d 7 x\n", true, "TAVIK.EXE",
                 "%", 7},
        LineCase{"carriage_return_in_the_disk_field",
                 "  file  \"1\"  SETUP.EXE  SETUP.EX_  a b c d 8\r x\n", true, "SETUP.EXE",
                 "SETUP.EX_", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* label;
    const char* name;
    const char* base;
    const char* extension;
};

class MapNames : public ::testing::TestWithParam<NameCase> {};

// Leading full stops are skipped, the base runs to the next full stop, and everything after that
// one is the extension, further full stops included.
TEST_P(MapNames, SplitAtTheFirstFullStop) {
    const NameCase& c = GetParam();
    const MapName name = split_map_name(c.name);
    EXPECT_EQ(name.base, c.base) << c.name;
    EXPECT_EQ(name.extension, c.extension) << c.name;
}

// In the climbing row the first two full stops are dropped, the base is the lone backslash, and
// the next full stop is used up as the divider, leaving ".\\X". Splitting therefore loses text,
// and base and extension cannot always be joined back into the original name.
INSTANTIATE_TEST_SUITE_P(
    Names, MapNames,
    ::testing::Values(NameCase{"two_full_stops", "A.B.C", "A", "B.C"},
                      NameCase{"base_and_extension", "TAVIK.EXE", "TAVIK", "EXE"},
                      NameCase{"no_full_stop", "README", "README", ""},
                      NameCase{"leading_full_stops", "..X.Y", "X", "Y"},
                      NameCase{"trailing_full_stop", "X.", "X", ""},
                      NameCase{"only_full_stops", "..", "", ""},
                      NameCase{"one_leading_full_stop", ".EXE", "EXE", ""},
                      NameCase{"empty", "", "", ""},
                      NameCase{"climbing", "..\\..\\X", "\\", ".\\X"}),
    [](const auto& info) { return std::string(info.param.label); });

struct InsideCase {
    const char* label;
    const char* name;
    const char* path;    // nullptr: refused
    const char* reason;  // refusal_reason of a refused name
};

class ComposeInside : public ::testing::TestWithParam<InsideCase> {};

TEST_P(ComposeInside, KeepsNamesInTheirDirectory) {
    const InsideCase& c = GetParam();
    // Shows that a refusal leaves the caller's path alone.
    std::string path = "untouched";
    const bool inside = compose_inside("C:\\TEMP", "", split_map_name(c.name), path);
    if (c.path == nullptr) {
        EXPECT_FALSE(inside) << c.name << " gave " << path;
        EXPECT_EQ(path, "untouched");
        // Takes the raw name because the split one no longer tells enough: ".." and "" both split
        // into an empty base and extension, yet their reasons differ.
        EXPECT_EQ(refusal_reason(c.name, "C:\\TEMP"), c.reason) << c.name;
    } else {
        EXPECT_TRUE(inside) << c.name;
        EXPECT_EQ(path, c.path);
    }
}

// Where several reasons fit, the rows fix which one is given. "X/../../Y" is reported as climbing
// and not for its slashes, so a forward slash counts as a separator there. "SUB\\..\\X" goes down
// one level and back up, never above the directory, and is still refused, for its component of
// full stops. A colon after the first letter names a drive, while one in a later component is
// reported as a colon.
INSTANTIATE_TEST_SUITE_P(
    Names, ComposeInside,
    ::testing::Values(
        InsideCase{"plain", "TAVIK.EXE", "C:\\TEMP\\TAVIK.EXE", ""},
        InsideCase{"two_full_stops", "A.B.C", "C:\\TEMP\\A.B.C", ""},
        InsideCase{"no_extension", "README", "C:\\TEMP\\README", ""},
        InsideCase{"full_stops_inside", "A..B", "C:\\TEMP\\A..B", ""},
        InsideCase{"climbs_twice", "..\\..\\X", nullptr,
                   "would lie outside C:\\TEMP (its '..' climbs above it)"},
        InsideCase{"climbs", "..\\X.EXE", nullptr, "would lie outside C:\\TEMP (its '..' climbs above it)"},
        InsideCase{"only_full_stops", "..", nullptr, "would lie outside C:\\TEMP (its '..' climbs above it)"},
        InsideCase{"one_full_stop", ".", nullptr, "has a name of full stops only ('.')"},
        InsideCase{"three_full_stops", "...\\H.TXT", nullptr, "has a name of full stops only ('...')"},
        InsideCase{"drive", "C:X.EXE", nullptr, "would lie outside C:\\TEMP (it names drive C:)"},
        InsideCase{"rooted_drive", "C:\\X.EXE", nullptr, "would lie outside C:\\TEMP (it names drive C:)"},
        InsideCase{"root", "\\X.EXE", nullptr, "would lie outside C:\\TEMP (it starts at a root)"},
        InsideCase{"subdirectory", "SUB\\X.EXE", "C:\\TEMP\\SUB\\X.EXE", ""},
        InsideCase{"climbs_out_of_a_subdirectory", "SUB\\..\\..\\X", nullptr,
                   "would lie outside C:\\TEMP (its '..' climbs above it)"},
        InsideCase{"climbs_inside_a_subdirectory", "SUB\\..\\X", nullptr,
                   "has a name of full stops only ('..')"},
        InsideCase{"empty_component", "SUB\\\\X", nullptr, "has an empty name between separators"},
        InsideCase{"trailing_separator", "SUB\\", nullptr, "ends in a separator, with no file name after it"},
        InsideCase{"forward_slashes", "X/../../Y", nullptr,
                   "would lie outside C:\\TEMP (its '..' climbs above it)"},
        InsideCase{"forward_slash", "SUB/X", nullptr, "contains a forward slash"},
        InsideCase{"colon", "SUB\\A:B", nullptr, "contains a colon"},
        InsideCase{"climbs_after_a_full_stop", "X.\\..", nullptr, "has a name of full stops only ('..')"},
        InsideCase{"control_character", "X.EXE\n", nullptr, "contains control characters"},
        InsideCase{"escape", "\x1b[2JX.EXE", nullptr, "contains control characters"},
        InsideCase{"empty", "", nullptr, "is empty"}),
    [](const auto& info) { return std::string(info.param.label); });

// The table's runs are registered as Names/ComposeInside, so this plain test can share the suite
// name.
TEST(ComposeInside, WorksForRootsAndDriveRelativeDirectories) {
    std::string path;
    // A directory already ending in a separator gets no second one.
    ASSERT_TRUE(compose_inside("C:\\", "", split_map_name("X.Y"), path));
    EXPECT_EQ(path, "C:\\X.Y");
    ASSERT_TRUE(compose_inside("", "C:", split_map_name("X.Y"), path));
    // With an empty directory the second argument goes directly before the name, with no
    // separator: "C:\\X.Y" would mean the root and not the drive's current directory. The path
    // from the step before is replaced, not appended to.
    EXPECT_EQ(path, "C:X.Y");
    ASSERT_TRUE(compose_inside("", "", split_map_name("X.Y"), path));
    EXPECT_EQ(path, "X.Y");
    ASSERT_TRUE(compose_inside("A:\\SETUP", "", split_map_name("X.Y"), path));
    EXPECT_EQ(path, "A:\\SETUP\\X.Y");
}

}  // namespace
}  // namespace zrk
