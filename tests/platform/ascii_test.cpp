// The ASCII case rules and drive letters every layer shares: only A-Z and a-z
// have a case, the neighbours of the letters and 8-bit bytes stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "platform/ascii.hpp"

namespace zrk::platform {
namespace {

TEST(Ascii, CaseAndDriveOfEveryByte) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        SCOPED_TRACE(byte);
        const bool upper = byte >= 'A' && byte <= 'Z';
        const bool lower = byte >= 'a' && byte <= 'z';
        EXPECT_EQ(is_ascii_letter(c), upper || lower);
        EXPECT_EQ(ascii_upper(c), lower ? static_cast<char>(byte - 32) : c);
        EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(byte + 32) : c);
        EXPECT_EQ(drive_index(c), upper ? byte - 'A' : lower ? byte - 'a' : -1);
    }
    EXPECT_EQ(drive_letter(0), 'A');
    EXPECT_EQ(drive_letter(25), 'Z');
    EXPECT_EQ(drive_name(2), "C");
}

TEST(Ascii, NamesCompareWithoutRegardToAsciiCaseOnly) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"TAVIK.EXE", "tavik.exe", true},
        {"", "", true},
        {"A", "", false},
        {"ABC", "ABCD", false},
        {"@[`{", "@[`{", true},
        {"@", "`", false},    // the bytes before A and a differ by 32 as the letters do
        {"[", "{", false},
        {"\xC4", "\xE4", false},  // Latin-1 capital and small A umlaut: no case here
        {"ZRKINST 2", "zrkinst 2", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_ascii_nocase(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace zrk::platform
