// The field rules of the media's text formats: size fields, map lines, map
// names, and the composition of names inside a directory.
#include "media/map_line.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace zrk {
namespace {

struct SizeCase {
    const char* text;
    std::optional<std::uint32_t> value;  // nullopt: invalid
};

class ParseSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ParseSize, GivesTheValueOrNothing) {
    const SizeCase& c = GetParam();
    std::uint32_t value = 777;
    const bool valid = parse_size(c.text, value);
    EXPECT_EQ(valid, c.value.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value.value_or(777)) << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ParseSize,
    ::testing::Values(SizeCase{"12K", 12288}, SizeCase{"12k", 12288}, SizeCase{"0", 0},
                      SizeCase{"12 K", std::nullopt}, SizeCase{"1KK", std::nullopt},
                      SizeCase{"4294967295", 4294967295u}, SizeCase{"4294967296", std::nullopt},
                      SizeCase{"4096M", std::nullopt}, SizeCase{"4095M", 4095u << 20},
                      SizeCase{"2m", 2097152}, SizeCase{"500K", 512000},
                      SizeCase{"4194303K", 4194303u << 10}, SizeCase{"4194304K", std::nullopt},
                      SizeCase{"   42   ", 42}, SizeCase{"42 x", std::nullopt},
                      SizeCase{"", 0}, SizeCase{"   ", 0}, SizeCase{"K", 0},
                      SizeCase{"1500K\n", std::nullopt}, SizeCase{"2\n", std::nullopt},
                      SizeCase{"-1", std::nullopt}, SizeCase{"1.5K", std::nullopt},
                      SizeCase{"99999999999999999999", std::nullopt}));

TEST(FieldScan, OverwritesDelimitersAndChangesThemPerStep) {
    char text[] = "  one  \"two three\" four";
    FieldScan scan(text);
    EXPECT_STREQ(scan.next(" "), "one");
    EXPECT_STREQ(scan.next("\""), " ");
    EXPECT_STREQ(scan.next("\""), "two three");
    EXPECT_STREQ(scan.next(" "), "four");
    EXPECT_EQ(scan.next(" "), nullptr);
    EXPECT_EQ(scan.next(" "), nullptr);
    // The first field ends where its delimiter was.
    EXPECT_EQ(std::strlen(text + 2), 3u);
}

TEST(FieldScan, OnlyDelimitersYieldNoField) {
    char text[] = "   ";
    FieldScan scan(text);
    EXPECT_EQ(scan.next(" "), nullptr);
    EXPECT_STREQ(scan.rest(), "");
}

struct LineCase {
    const char* line;
    bool entry;
    const char* source;
    std::optional<std::string> target;
    std::optional<std::uint32_t> disk;
};

class MapLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(MapLine, GivesItsFields) {
    const LineCase& c = GetParam();
    MapEntry entry;
    ASSERT_EQ(parse_map_line(c.line, entry), c.entry) << c.line;
    if (!c.entry) return;
    EXPECT_EQ(entry.source, c.source);
    EXPECT_EQ(entry.target, c.target);
    EXPECT_EQ(entry.disk, c.disk);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MapLine,
    ::testing::Values(
        LineCase{"\"1\" TAVIK.EXE % a b c d 2 x\n", true, "TAVIK.EXE", "%", 2},
        LineCase{"\"1\" \"TAVIK.EXE\" % a b c d 3 x\n", true, "TAVIK.EXE", "%", 3},
        // The marker may be the second word.
        LineCase{"file \"1\" SETUP.EXE SETUP.EX_ a b c d 4 x\n", true, "SETUP.EXE", "SETUP.EX_",
                 4},
        LineCase{"file two SETUP.EXE % a b c d 4 x\n", false, "", std::nullopt, std::nullopt},
        LineCase{"\"1\"\n", false, "", std::nullopt, std::nullopt},
        LineCase{"\n", false, "", std::nullopt, std::nullopt},
        LineCase{"", false, "", std::nullopt, std::nullopt},
        LineCase{"\"1\" ZRKINST.MAP % a b c d 1 x\n", true, "ZRKINST.MAP", "%", 1},
        LineCase{"\"1\" %WINDIR% % a b c d 5 x\n", true, "%WINDIR%", "%", 5},
        // A disk field at the end of the line carries the line feed: invalid.
        LineCase{"\"1\" A.B.C % a b c d 2\n", true, "A.B.C", "%", std::nullopt},
        LineCase{"\"1\" A.B.C % a b c d 2", true, "A.B.C", "%", 2},
        LineCase{"\"1\" X.DLL % a b c\n", true, "X.DLL", "%", std::nullopt},
        LineCase{"\"1\" X.DLL\n", true, "X.DLL\n", std::nullopt, std::nullopt},
        LineCase{"\"1\" X.DLL \n", true, "X.DLL", "\n", std::nullopt},
        LineCase{"\"1\" X.DLL % a b c d zz x\n", true, "X.DLL", "%", std::nullopt},
        // Runs of blanks between the fields are skipped; the target may be quoted too.
        LineCase{"  \"1\"   TAVIK.EXE   %   a  b  c  d   6   x\n", true, "TAVIK.EXE", "%", 6},
        LineCase{"\"1\" \"TAVIK.EXE\" \"%\" a b c d 7 x\n", true, "TAVIK.EXE", "%", 7},
        LineCase{"  file  \"1\"  SETUP.EXE  SETUP.EX_  a b c d 8\r x\n", true, "SETUP.EXE",
                 "SETUP.EX_", std::nullopt}));

struct NameCase {
    const char* name;
    const char* base;
    const char* extension;
};

class MapNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(MapNames, SplitAtTheFirstFullStop) {
    const NameCase& c = GetParam();
    const MapName name = split_map_name(c.name);
    EXPECT_EQ(name.base, c.base) << c.name;
    EXPECT_EQ(name.extension, c.extension) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Names, MapNames,
                         ::testing::Values(NameCase{"A.B.C", "A", "B.C"},
                                           NameCase{"TAVIK.EXE", "TAVIK", "EXE"},
                                           NameCase{"README", "README", ""},
                                           NameCase{"..X.Y", "X", "Y"},
                                           NameCase{"X.", "X", ""}, NameCase{"..", "", ""},
                                           NameCase{".EXE", "EXE", ""},
                                           NameCase{"", "", ""},
                                           NameCase{"..\\..\\X", "\\", ".\\X"}));

struct InsideCase {
    const char* name;
    const char* path;  // nullptr: refused
};

class ComposeInside : public ::testing::TestWithParam<InsideCase> {};

TEST_P(ComposeInside, KeepsNamesInTheirDirectory) {
    const InsideCase& c = GetParam();
    std::string path = "untouched";
    const bool inside = compose_inside("C:\\TEMP", "", split_map_name(c.name), path);
    if (c.path == nullptr) {
        EXPECT_FALSE(inside) << c.name << " gave " << path;
        EXPECT_EQ(path, "untouched");
    } else {
        EXPECT_TRUE(inside) << c.name;
        EXPECT_EQ(path, c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ComposeInside,
    ::testing::Values(InsideCase{"TAVIK.EXE", "C:\\TEMP\\TAVIK.EXE"},
                      InsideCase{"A.B.C", "C:\\TEMP\\A.B.C"},
                      InsideCase{"README", "C:\\TEMP\\README"},
                      InsideCase{"A..B", "C:\\TEMP\\A..B"},
                      InsideCase{"..\\..\\X", nullptr}, InsideCase{"..\\X.EXE", nullptr},
                      InsideCase{"..", nullptr}, InsideCase{"C:X.EXE", nullptr},
                      InsideCase{"C:\\X.EXE", nullptr}, InsideCase{"\\X.EXE", nullptr},
                      InsideCase{"SUB\\X.EXE", "C:\\TEMP\\SUB\\X.EXE"},
                      InsideCase{"SUB\\..\\..\\X", nullptr}, InsideCase{"SUB\\\\X", nullptr},
                      InsideCase{"SUB\\", nullptr}, InsideCase{"X/../../Y", nullptr},
                      InsideCase{"X.\\..", nullptr}, InsideCase{"X.EXE\n", nullptr},
                      InsideCase{"", nullptr}));

TEST(ComposeInside, WorksForRootsAndDriveRelativeDirectories) {
    std::string path;
    ASSERT_TRUE(compose_inside("C:\\", "", split_map_name("X.Y"), path));
    EXPECT_EQ(path, "C:\\X.Y");
    ASSERT_TRUE(compose_inside("", "C:", split_map_name("X.Y"), path));
    EXPECT_EQ(path, "C:X.Y");
    ASSERT_TRUE(compose_inside("", "", split_map_name("X.Y"), path));
    EXPECT_EQ(path, "X.Y");
    ASSERT_TRUE(compose_inside("A:\\SETUP", "", split_map_name("X.Y"), path));
    EXPECT_EQ(path, "A:\\SETUP\\X.Y");
}

}  // namespace
}  // namespace zrk
