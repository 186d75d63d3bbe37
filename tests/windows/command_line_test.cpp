// Command lines for CreateProcessW: Windows' own splitter (CommandLineToArgvW)
// gives back exactly the words quoted; the environment block carries the
// extra variables, replacing the process's own of the same name.
#include <gtest/gtest.h>

#include "platform/win32/command_line.hpp"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zrk::platform::win32 {
namespace {

// CommandLineToArgvW reads the first word as a program name, where a backslash does not escape a
// quote, so each line split here has to start with a program.
std::vector<std::wstring> split_by_windows(const std::wstring& line) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out;
    // The words are copied out before LocalFree, because the pointer array and the texts it points
    // to share one allocation. If the call fails, count stays 0 and the empty result fails the
    // comparison.
    for (int i = 0; i < count; ++i) out.emplace_back(words[i]);
    LocalFree(words);
    return out;
}

struct QuoteCase {
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::wstring> words;
    std::wstring line;  // empty: only the round trip is checked
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, WindowsSplitsItBackIntoTheSameWords) {
    const QuoteCase& c = GetParam();
    const std::wstring line = quote_command_line(c.words);
    if (!c.line.empty()) {
        EXPECT_EQ(line, c.line);
    }
    // The round trip is the real requirement; the literal line above only pins the chosen form,
    // such as leaving words without blanks unquoted.
    EXPECT_EQ(split_by_windows(line), c.words);
}

// A backslash matters only in front of a quote. "C:\My Dir\" needs quotes for its blank, so its
// last backslash is doubled, or it would escape the closing quote. An empty word must be written
// as a pair of quotes or it would vanish.
INSTANTIATE_TEST_SUITE_P(
    Words, QuoteTest,
    ::testing::Values(
        QuoteCase{"plain", {L"C:\\TEMP\\tavik.exe", L"/S", L"x"}, L"C:\\TEMP\\tavik.exe /S x"},
        QuoteCase{"blank", {L"C:\\Program Files\\a.exe", L"two words"},
                  L"\"C:\\Program Files\\a.exe\" \"two words\""},
        QuoteCase{"empty_word", {L"a.exe", L"", L"b"}, L"a.exe \"\" b"},
        QuoteCase{"inner_quote", {L"a.exe", L"say \"hi\""}, L"a.exe \"say \\\"hi\\\"\""},
        QuoteCase{"backslashes_before_quote", {L"a.exe", L"x\\\\\"y"}, L""},
        QuoteCase{"trailing_backslash_with_blank", {L"a.exe", L"C:\\My Dir\\"},
                  L"a.exe \"C:\\My Dir\\\\\""},
        QuoteCase{"plain_backslashes_kept", {L"a.exe", L"C:\\a\\\\b"}, L"a.exe C:\\a\\\\b"},
        QuoteCase{"tab", {L"a.exe", L"a\tb"}, L""}),
    [](const ::testing::TestParamInfo<QuoteCase>& info) { return std::string(info.param.name); });

// Each entry ends in a NUL, and an empty entry ends the block. For A=1, NUL, B=2, NUL, NUL the
// index goes from 0 to 4 to 8 and stops there. The loop relies on that NUL after every entry.
std::vector<std::wstring> entries_of(const std::wstring& block) {
    std::vector<std::wstring> out;
    for (std::size_t i = 0; i < block.size() && block[i] != L'\0';) {
        const std::size_t end = block.find(L'\0', i);
        out.push_back(block.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

TEST(EnvironmentBlock, ExtraVariablesReplaceTheProcessOnesWithoutRegardToCase) {
    // Set before the block is built, and in another case than the extra variable, so that a
    // case-sensitive merge would leave two entries.
    SetEnvironmentVariableW(L"Zrk_Block_Test", L"old");
    const std::wstring block = environment_block({{"ZRK_BLOCK_TEST", "new"}, {"ZRK_ADDED", "1"}});
    ASSERT_GE(block.size(), 2u);
    // One NUL ends the last entry and the other ends the block. The size check before it keeps the
    // subtraction from wrapping.
    EXPECT_EQ(block.substr(block.size() - 2), std::wstring(2, L'\0'));
    const std::vector<std::wstring> entries = entries_of(block);
    int matches = 0;
    for (const std::wstring& e : entries) {
        // 15 is the length of the name with its equals sign, which keeps longer names with the
        // same start from being counted.
        if (_wcsnicmp(e.c_str(), L"ZRK_BLOCK_TEST=", 15) == 0) {
            ++matches;
            EXPECT_EQ(e, L"ZRK_BLOCK_TEST=new");
        }
    }
    EXPECT_EQ(matches, 1);
    EXPECT_NE(std::find(entries.begin(), entries.end(), L"ZRK_ADDED=1"), entries.end());
    // Sorted by the names in upper case, as Windows keeps a block.
    auto upper_name = [](const std::wstring& e) {
        // The search starts at 1 because Windows keeps per-drive directories in entries such as
        // "=C:=C:\DIR", whose names themselves begin with an equals sign.
        std::wstring name = e.substr(0, e.find(L'=', 1));
        for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
        return name;
    };
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LE(upper_name(entries[i - 1]), upper_name(entries[i])) << entries[i];
    }
    // A null value deletes the variable, which would otherwise stay for later tests in this
    // process.
    SetEnvironmentVariableW(L"Zrk_Block_Test", nullptr);
}

}  // namespace
}  // namespace zrk::platform::win32
