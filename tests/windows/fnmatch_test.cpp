// fnmatch() of the Windows build against what POSIX's says for the same
// patterns: wildcards, brackets with ranges and negation, ASCII case folding.
#include <gtest/gtest.h>

#include <fnmatch.h>

namespace {

// Runs a table of patterns through fnmatch, one test per row, and compares whether each one
// matched with the answer written in the row. A row gives a name, a pattern, a text, the flags and
// the expected result. The suite at the end feeds the rows to the single parameterized test, so a
// new case needs only a new row.
struct MatchCase {
    const char* name;
    const char* pattern;
    const char* text;
    int flags;
    bool matches;
};

class FnmatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FnmatchTest, AgreesWithPosix) {
    const MatchCase& c = GetParam();
    // fnmatch returns 0 for a match and a nonzero value otherwise, so the == 0 turns its result
    // into the table's bool.
    EXPECT_EQ(fnmatch(c.pattern, c.text, c.flags) == 0, c.matches) << c.pattern << " ~ " << c.text;
}

constexpr int fold = FNM_CASEFOLD | FNM_NOESCAPE;

// The lambda names each test after its row; gtest takes only letters, digits and underscores
// there, and no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FnmatchTest,
    ::testing::Values(
        MatchCase{"star_any", "*.TXT", "README.TXT", 0, true},
        MatchCase{"star_empty", "README*", "README", 0, true},
        MatchCase{"star_inner", "A*B*C", "AxxBxxC", 0, true},
        MatchCase{"star_no", "*.TXT", "README.DAT", 0, false},
        MatchCase{"question", "TAVIK.EX?", "TAVIK.EXE", 0, true},
        MatchCase{"question_needs_one", "TAVIK.EXE?", "TAVIK.EXE", 0, false},
        MatchCase{"case_kept", "*.txt", "README.TXT", 0, false},
        MatchCase{"case_folded", "*.txt", "README.TXT", fold, true},
        MatchCase{"bracket_range", "DISK[1-3]", "DISK2", 0, true},
        MatchCase{"bracket_out", "DISK[1-3]", "DISK4", 0, false},
        MatchCase{"bracket_negated", "DISK[!1-3]", "DISK4", 0, true},
        MatchCase{"bracket_caret", "DISK[^1-3]", "DISK1", 0, false},
        MatchCase{"bracket_folded", "[a-c]*", "BOOT.MAP", fold, true},
        MatchCase{"bracket_first_close", "[]x]", "]", 0, true},
        MatchCase{"open_bracket_plain", "[abc", "[abc", 0, true},
        MatchCase{"escape", "\\*", "*", 0, true},
        MatchCase{"escape_off", "\\*", "\\x", FNM_NOESCAPE, true},
        MatchCase{"pathname", "*", "a/b", FNM_PATHNAME, false},
        MatchCase{"empty", "", "", 0, true}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

}  // namespace
