// Text and path helpers: bounded copies, ASCII case rules, and the DOS path
// pieces, checked against tables of the awkward cases and round trips.
#include "system/text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zrk {
namespace {

// A buffer filled with a marker byte so that writes past the NUL show.
struct Canary {
    char bytes[64];
    Canary() { std::memset(bytes, '#', sizeof bytes); }
    // The marker fill has to run first, as the delegated constructor does, or it would wipe the
    // text. The + 1 copies the NUL too: "AB" leaves A, B, NUL and 61 markers. The text may have at
    // most 63 characters, since nothing here checks its length.
    Canary(const char* text) : Canary() { std::memcpy(bytes, text, std::strlen(text) + 1); }
};

TEST(Text, CopyTextBoundsAndTerminates) {
    struct Case { const char* source; std::uint16_t count; const char* expected; std::uint16_t result; };
    // The count limits characters and leaves the NUL out: "ABCDE" with 3 writes four bytes and
    // returns 3. A count beyond the source stops at its NUL, so 9 returns 5. A count of 0 still
    // writes the NUL and so empties the destination.
    const Case cases[] = {
        {"ABCDE", 3, "ABC", 3},   {"ABCDE", 0, "", 0},       {"ABCDE", no_limit, "ABCDE", 5},
        {"ABCDE", 5, "ABCDE", 5}, {"ABCDE", 9, "ABCDE", 5},  {"", no_limit, "", 0},
    };
    for (const auto& c : cases) {
        Canary d;
        EXPECT_EQ(copy_text(d.bytes, c.source, c.count), c.result) << c.source << " " << c.count;
        EXPECT_STREQ(d.bytes, c.expected);
        // The byte after the NUL must still hold the marker. For "ABC" that is index 4, so a copy
        // that padded or wrote a second NUL would fail.
        EXPECT_EQ(d.bytes[std::strlen(c.expected) + 1], '#') << "wrote past the NUL";
    }
}

// An absent source differs from an empty one: copying nullptr leaves KEEP in place, while copying
// "" would empty it. Either pointer may be null, and the result is then 0.
TEST(Text, CopyAndAppendIgnoreAbsentTexts) {
    Canary d("KEEP");
    EXPECT_EQ(copy_text(d.bytes, nullptr, no_limit), 0);
    EXPECT_STREQ(d.bytes, "KEEP");
    EXPECT_EQ(copy_text(nullptr, "X", no_limit), 0);
    EXPECT_EQ(append_text(d.bytes, nullptr, no_limit), 0);
    EXPECT_STREQ(d.bytes, "KEEP");
    EXPECT_EQ(append_text(nullptr, "X", no_limit), 0);
}

// The result counts what was added, not the new length: "C:\TMP" plus "\SUB" becomes ten
// characters but returns 4. The count limits the source alone, so "AB" plus two characters of
// "CDEF" is "ABCD".
TEST(Text, AppendTextReturnsCharactersAdded) {
    struct Case { const char* start; const char* source; std::uint16_t count; const char* expected; std::uint16_t result; };
    const Case cases[] = {
        {"C:\\TMP", "\\SUB", no_limit, "C:\\TMP\\SUB", 4},
        {"AB", "CDEF", 2, "ABCD", 2},
        {"AB", "CDEF", 0, "AB", 0},
        {"", "XYZ", no_limit, "XYZ", 3},
    };
    for (const auto& c : cases) {
        Canary d(c.start);
        EXPECT_EQ(append_text(d.bytes, c.source, c.count), c.result);
        EXPECT_STREQ(d.bytes, c.expected);
        EXPECT_EQ(d.bytes[std::strlen(c.expected) + 1], '#');
    }
}

TEST(Text, LengthAndEmptiness) {
    EXPECT_EQ(text_len(nullptr), 0);
    EXPECT_EQ(text_len(""), 0);
    EXPECT_EQ(text_len("C:\\TMP"), 6);
    // An absent text has length 0 and yet does not count as empty, so testing text_len for 0
    // cannot stand in for text_is_empty.
    EXPECT_EQ(text_is_empty(nullptr), 0);
    EXPECT_EQ(text_is_empty(""), 1);
    EXPECT_EQ(text_is_empty(" "), 0);
}

// The pattern must cover the whole text: "A*B*C" rejects "AxxBxxC_" because of the last character.
// A star may match nothing and may also run across backslashes. Square brackets and backslashes in
// a pattern stand for themselves, so "[T]AVIK.EXE" does not match "TAVIK.EXE".
TEST(Text, WildcardsAreOnlyStarAndQuestionMarkWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"*.TXT", "readme.txt", true},     {"*.TXT", "README.TX", false},
        {"R?ADME.*", "README.TXT", true},  {"?", "", false},
        {"*", "", true},                   {"", "", true},
        {"", "A", false},                  {"A*B*C", "AxxBxxBxxC", true},
        {"A*B*C", "AxxBxxC_", false},      {"**A", "bA", true},
        {"A[1].TXT", "a[1].txt", true},    {"[T]AVIK.EXE", "TAVIK.EXE", false},
        {"SUB\\*.DAT", "sub\\x.dat", true}, {"*\\X.DAT", "A\\B\\X.DAT", true},
        {"A\\[1\\].TXT", "A[1].TXT", false},
    };
    // The long name after the table holds no b, so the match can only fail. A matcher that retried
    // every star's position would go through an enormous number of splits before saying so.
    for (const Case& c : cases)
        EXPECT_EQ(wildcard_match_nocase(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
    // Many stars against a long name stay a walk, not an explosion.
    EXPECT_FALSE(wildcard_match_nocase("*a*a*a*a*a*a*a*a*b", std::string(2000, 'a')));
}

// The count caps how far the comparison goes, and a text that ends within that range differs from
// a longer one: "ABC" and "AB" are the same for 2 characters but not for 3. Null equals null, but
// not "", unless the count is 0.
TEST(Text, SameTextNocase) {
    struct Case { const char* a; const char* b; std::uint16_t count; int expected; };
    const Case cases[] = {
        {"BOOTSTRAP", "bootstrap", no_limit, 1},
        {"ABC", "ABD", 2, 1},
        {"ABC", "ABD", 3, 0},
        {"ABC", "ABD", no_limit, 0},
        {nullptr, nullptr, no_limit, 1},
        {nullptr, "", no_limit, 0},
        {"", nullptr, no_limit, 0},
        {nullptr, "X", 0, 1},  // a count of 0 compares nothing
        {"X", "Y", 0, 1},
        {"", "", no_limit, 1},
        {"AB", "ABC", no_limit, 0},
        {"ABC", "AB", 2, 1},
        {"ABC", "AB", 3, 0},
        {"A", "A", 1, 1},
        {"[", "{", no_limit, 0},  // only letters fold: [ and { differ by 32 too
        {"@", "`", no_limit, 0},
        {"\xC4", "\xE4", no_limit, 0},  // bytes above 127 are not letters
        {"Zarnok", "ZARNOK", no_limit, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_text_nocase(c.a, c.b, c.count), c.expected)
            << (c.a ? c.a : "(absent)") << " / " << (c.b ? c.b : "(absent)") << " / " << c.count;
        // The overload for views takes no count, so only rows without a limit apply to it. The
        // null checks are needed because a string_view cannot be built from a null pointer.
        if (c.a && c.b && c.count == no_limit) {
            EXPECT_EQ(same_text_nocase(std::string_view(c.a), std::string_view(c.b)), c.expected == 1);
        }
    }
}

// Blanks are space, tab, carriage return and line feed. A vertical tab stays, so isspace would not
// be an equal replacement. Upcasing changes a to z alone and leaves the neighbouring signs and
// bytes above 127 as they are, whatever the locale.
TEST(Text, RemoveBlanksAndUpcase) {
    struct Case { const char* text; const char* expected; };
    const Case blanks[] = {
        {" a b\tc\r\nd ", "abcd"}, {"", ""}, {" \t\r\n", ""}, {"ABC", "ABC"}, {"A\vB", "A\vB"},
    };
    for (const auto& c : blanks) {
        Canary t(c.text);
        // The result is the length that remains: the first row shrinks from ten characters to 4.
        // The buffer and std::string overloads must agree on it.
        EXPECT_EQ(remove_blanks(t.bytes), std::strlen(c.expected));
        EXPECT_STREQ(t.bytes, c.expected);
        std::string s = c.text;
        EXPECT_EQ(remove_blanks(s), std::strlen(c.expected));
        EXPECT_EQ(s, c.expected);
    }
    const Case upper[] = {
        {"bootstrap = false;", "BOOTSTRAP = FALSE;"}, {"az AZ @[`{", "AZ AZ @[`{"},
        {"\xE4\xFF" "x", "\xE4\xFF" "X"}, {"", ""},
    };
    for (const auto& c : upper) {
        Canary t(c.text);
        upcase_text(t.bytes);
        EXPECT_STREQ(t.bytes, c.expected);
        std::string s = c.text;
        upcase_text(s);
        EXPECT_EQ(s, c.expected);
    }
}

// One path and the four pieces expected from it. A directory goes into rooted when it starts at a
// root, with or without a drive, and into relative otherwise. The extension is held without its
// dot.
struct SplitCase {
    const char* path;
    const char* rooted;
    const char* relative;
    const char* name;
    const char* extension;
};

// The last backslash ends the directory, and the last dot after it starts the extension, so
// "A.B\C" has none and "X.TAR.Z" has Z. The separator is dropped when a name follows, as in
// "C:\X\Y.Z" giving "C:\X", but a root keeps it, because "C:" alone means the drive's current
// directory. A path that ends in a backslash is all directory and keeps it. Without a backslash, a
// drive's colon ends the directory: "C:Y.Z" gives "C:" and Y.
const SplitCase split_cases[] = {
    {"", "", "", "", ""},
    {"\\", "\\", "", "", ""},
    {"C:", "", "C:", "", ""},
    {"C:\\", "C:\\", "", "", ""},
    {"NAME", "", "", "NAME", ""},
    {"C:\\TMP\\", "C:\\TMP\\", "", "", ""},
    {"TMP\\", "", "TMP\\", "", ""},
    {"A.B\\C", "", "A.B", "C", ""},
    {"X.TAR.Z", "", "", "X.TAR", "Z"},
    {".Z", "", "", "", "Z"},
    {"..\\X", "", "..", "X", ""},
    {".\\X", "", ".", "X", ""},
    {"C:\\X\\Y.Z", "C:\\X", "", "Y", "Z"},
    {"C:\\Y.Z", "C:\\", "", "Y", "Z"},
    {"\\Y.Z", "\\", "", "Y", "Z"},
    {"\\TMP\\Y.Z", "\\TMP", "", "Y", "Z"},
    {"C:Y.Z", "", "C:", "Y", "Z"},
    {"C:DIR\\Y.Z", "", "C:DIR", "Y", "Z"},
    {"C:.Z", "", "C:", "", "Z"},
    {"DIR\\Y.Z", "", "DIR", "Y", "Z"},
    {"Y.Z", "", "", "Y", "Z"},
    {"F.", "", "", "F", ""},
    {"C:\\DIR\\", "C:\\DIR\\", "", "", ""},
    {"A:\\windows.stp", "A:\\", "", "windows", "stp"},
    {"C:\\SETUP\\", "C:\\SETUP\\", "", "", ""},
    {"C:\\TEMP\\T_E_M_P", "C:\\TEMP", "", "T_E_M_P", ""},
    {"A\\B\\C.D.E", "", "A\\B", "C.D", "E"},
    {"A..B", "", "", "A.", "B"},
    {"DIR.X\\", "", "DIR.X\\", "", ""},
    {"C:\\A.B\\C", "C:\\A.B", "", "C", ""},
    {"/X/Y.Z", "", "", "/X/Y", "Z"},  // the forward slash is no separator here
};

TEST(Text, SplitPathTable) {
    for (const auto& c : split_cases) {
        char rooted[64], relative[64], name[64], extension[64];
        // With markers in place, a piece that split_path never wrote cannot pass as empty by way
        // of a stray zero; the function has to write each NUL itself.
        std::memset(rooted, '#', sizeof rooted);
        std::memset(relative, '#', sizeof relative);
        std::memset(name, '#', sizeof name);
        std::memset(extension, '#', sizeof extension);
        split_path(c.path, rooted, relative, name, extension);
        EXPECT_STREQ(rooted, c.rooted) << "rooted of " << c.path;
        EXPECT_STREQ(relative, c.relative) << "relative of " << c.path;
        EXPECT_STREQ(name, c.name) << "name of " << c.path;
        EXPECT_STREQ(extension, c.extension) << "extension of " << c.path;
        // At most one of the two directories comes back.
        EXPECT_TRUE(rooted[0] == '\0' || relative[0] == '\0') << c.path;

        // Passing a std::string picks the overload that returns the pieces by value; it has to
        // agree with the buffer version on every row.
        const PathPieces p = split_path(std::string(c.path));
        EXPECT_EQ(p.rooted, c.rooted) << c.path;
        EXPECT_EQ(p.relative, c.relative) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.extension, c.extension) << c.path;
    }
}

TEST(Text, SplitPathOfAbsentPathEmptiesEveryPiece) {
    // The buffers start with text to show that they are really cleared. This is unlike copy_text,
    // which leaves its destination alone when the source is null.
    char rooted[8] = "x", relative[8] = "x", name[8] = "x", extension[8] = "x";
    split_path(nullptr, rooted, relative, name, extension);
    EXPECT_STREQ(rooted, "");
    EXPECT_STREQ(relative, "");
    EXPECT_STREQ(name, "");
    EXPECT_STREQ(extension, "");
}

// Separators are added only where one is missing: "C:\X", SUB, Y and Z give "C:\X\SUB\Y.Z", while
// "C:\TMP\" gets no second backslash. A directory with nothing after it gains none. A relative
// part of "." is left out, and the dot comes in only with an extension. The same "C:" gives "C:\A"
// as rooted but "C:A.B" as relative, so the argument it is passed in changes which directory is
// meant.
TEST(Text, MakePathTable) {
    struct Case { const char* rooted; const char* relative; const char* name; const char* extension; const char* expected; };
    const Case cases[] = {
        {"C:\\TMP", ".", "A", "B", "C:\\TMP\\A.B"},
        {"C:\\TMP", "", "", "", "C:\\TMP"},
        {"C:\\TMP\\", "", "A", "", "C:\\TMP\\A"},
        {"C:", "", "A", "", "C:\\A"},            // a drive as rooted gets its root
        {"", "C:", "A", "B", "C:A.B"},           // a drive-relative prefix does not
        {"", "C:", "", "", "C:"},
        {"", "TMP", "A", "", "TMP\\A"},
        {"", "TMP\\", "A", "", "TMP\\A"},
        {"", "TMP", "", "", "TMP"},
        {"", ".", "A", "", "A"},
        {"", ".", "", "", ""},
        {"", "", "", "", ""},
        {"", "", "A", "", "A"},
        {"", "", "", "Z", ".Z"},
        {"\\", "", "Y", "Z", "\\Y.Z"},
        {"\\", "", "", "", "\\"},
        {"C:\\", "", "", "", "C:\\"},
        {"C:\\X", "SUB", "Y", "Z", "C:\\X\\SUB\\Y.Z"},
        {"C:\\X", "SUB", "", "", "C:\\X\\SUB"},
        {"C:\\X", "", "", "Z", "C:\\X\\.Z"},
    };
    for (const auto& c : cases) {
        Canary result;
        make_path(result.bytes, c.rooted, c.relative, c.name, c.extension);
        EXPECT_STREQ(result.bytes, c.expected)
            << c.rooted << " | " << c.relative << " | " << c.name << " | " << c.extension;
        EXPECT_EQ(make_path(c.rooted, c.relative, c.name, c.extension), c.expected);
    }
}

// Callers rely on the two functions being inverses: a change to which side keeps a separator or a
// dot has to be made in both.
std::string round_trip(const std::string& path) {
    const PathPieces p = split_path(path);
    return make_path(p.rooted, p.relative, p.name, p.extension);
}

TEST(Text, SplitThenMakeGivesThePathBack) {
    const char* same[] = {
        "C:\\X\\Y.Z", "C:\\Y.Z", "\\Y.Z", "C:Y.Z", "C:DIR\\Y.Z", "DIR\\Y.Z", "Y.Z", "C:\\DIR\\",
        "..\\X", "", "\\", "C:", "C:\\", "NAME", "TMP\\", "X.TAR.Z", ".Z", "A.B\\C",
        "C:\\A\\B\\C\\D.E", "A\\B\\C", "C:A\\B", "\\A\\B.C", "C:.Z",
    };
    // The listed paths survive unchanged, even "C:\DIR\", whose last backslash stays inside the
    // rooted piece. The two paths after the loop do not: make_path drops the "." directory of
    // ".\X", and the lone dot of "F." leaves an empty extension, from which no dot can be
    // restored.
    for (const char* path : same) EXPECT_EQ(round_trip(path), path);
    EXPECT_EQ(round_trip(".\\X"), "X");
    EXPECT_EQ(round_trip("F."), "F");
}

// Five prefixes, four depths, four names and three extensions make 240 paths. None has a "."
// directory or a trailing dot, the two forms that do not come back unchanged.
TEST(Text, RoundTripHoldsForGeneratedPlainPaths) {
    // Every combination of prefix, directory depth, name and extension.
    const char* prefixes[] = {"", "\\", "C:\\", "C:", "D:\\"};
    const char* names[] = {"A", "ZRKINST", "T_E_M_P", "X1"};
    const char* extensions[] = {"", ".B", ".MAP"};
    for (const char* prefix : prefixes) {
        for (int depth = 0; depth <= 3; ++depth) {
            for (const char* name : names) {
                for (const char* extension : extensions) {
                    std::string path = prefix;
                    // Each level adds a numbered directory: prefix "C:" at depth 2 with name A and
                    // ".MAP" gives "C:DIR0\DIR1\A.MAP". The digit is a single character, so the
                    // depth must stay below 11.
                    for (int d = 0; d < depth; ++d) path += std::string("DIR") + char('0' + d) + "\\";
                    path += name;
                    path += extension;
                    EXPECT_EQ(round_trip(path), path);
                }
            }
        }
    }
}

// A name shorter than eight characters gets an underscore in front, so ZRKINST grows to eight.
// From eight on, the underscore replaces the first character and the length stays: SETUPAPP
// becomes _ETUPAPP. A buffer therefore needs room for one more character when the name is short.
TEST(Text, CompressedName) {
    struct Case { const char* name; const char* expected; };
    const Case cases[] = {
        {"ZRKINST", "_ZRKINST"}, {"SETUPAPP", "_ETUPAPP"}, {"A", "_A"}, {"", "_"},
        {"LONGERTHAN8", "_ONGERTHAN8"},
    };
    for (const auto& c : cases) {
        Canary t(c.name);
        compressed_name(t.bytes);
        EXPECT_STREQ(t.bytes, c.expected);
        EXPECT_EQ(t.bytes[std::strlen(c.expected) + 1], '#');
        std::string s = c.name;
        compressed_name(s);
        EXPECT_EQ(s, c.expected);
    }
}

// Slashes become backslashes, and spaces, tabs and line feeds are trimmed from the end only.
// Trimming stops at the first other character, so "C:\X\r \n" loses its line feed and space but
// keeps the carriage return.
TEST(Text, TidyPath) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {"  ", ""},
        {"A:/DISK1 ", "A:\\DISK1"},
        {"", ""},
        {" C:/A B/C\t\n", " C:\\A B\\C"},  // leading and inner blanks stay
        {"C:\\X\r", "C:\\X\r"},             // a carriage return is significant
        {"C:\\X\r \n", "C:\\X\r"},
        {"//", "\\\\"},
    };
    for (const auto& c : cases) {
        Canary t(c.text);
        tidy_path(t.bytes);
        EXPECT_STREQ(t.bytes, c.expected);
        std::string s = c.text;
        tidy_path(s);
        EXPECT_EQ(s, c.expected);
    }
}

// A trailing backslash goes unless it is the root itself: "C:\TMP\" becomes "C:\TMP", but "C:\"
// stays, since "C:" would mean another directory. For the same reason a bare "C:" gains its
// backslash, and the buffer needs a spare byte for it. An empty text stays empty and does not turn
// into a root.
TEST(Text, NormalizeDirectory) {
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        {"C:", "C:\\"},         {"\\", "\\"},         {"C:\\", "C:\\"},  {"C:\\TMP\\", "C:\\TMP"},
        {"TMP\\", "TMP"},       {"", ""},             {"C:\\TMP", "C:\\TMP"},
        {"C:\\\\", "C:\\"},     {"A", "A"},           {"\\\\", "\\"},   {"C:TMP\\", "C:TMP"},
    };
    for (const auto& c : cases) {
        Canary t(c.text);
        normalize_directory(t.bytes);
        EXPECT_STREQ(t.bytes, c.expected) << c.text;
        std::string s = c.text;
        normalize_directory(s);
        EXPECT_EQ(s, c.expected) << c.text;
    }
}

}  // namespace
}  // namespace zrk
