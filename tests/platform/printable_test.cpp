// Outside names shown to a user: every control character escaped in octal,
// everything else (text in UTF-8 or an 8-bit code page, backslashes) kept.
#include "platform/printable.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zrk::platform {
namespace {

using namespace std::string_literals;

TEST(Printable, EscapesControlCharactersOnly) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"TAVIK.EXE", "TAVIK.EXE"},
        {"SUB\\I.TXT", "SUB\\I.TXT"},
        {"", ""},
        // A window title, a clear screen and a colour from a map name.
        {"\x1b]0;OWNED\x07\x1b[2J\x1b[31mX.TXT", "\\033]0;OWNED\\007\\033[2J\\033[31mX.TXT"},
        {"ZRKINST\0 1"s, "ZRKINST\\000 1"},
        {"\x01\x02G.TXT", "\\001\\002G.TXT"},
        {"A\tB\nC\rD", "A\\011B\\012C\\015D"},
        {"DEL\x7f", "DEL\\177"},
        // C1 controls alone: CSI (0x9B) on an 8-bit terminal.
        {"\x9b" "2J\x80\x9f", "\\233" "2J\\200\\237"},
        // The same encoded in UTF-8 (U+009B).
        {"\xc2\x9b" "2J", "\\302\\233" "2J"},
        // Text: UTF-8 (e, a, the euro sign, an emoji) and Latin-1 / CP437 bytes.
        {"caf\xc3\xa9 \xc3\x80 \xe2\x82\xac \xf0\x9f\x92\xbe", "caf\xc3\xa9 \xc3\x80 \xe2\x82\xac \xf0\x9f\x92\xbe"},
        {"\xe9t\xe9 \xa0\xff", "\xe9t\xe9 \xa0\xff"},
        // 0x80-0x9F that is not part of a valid sequence is a control: a
        // continuation byte alone, a cut sequence, an overlong form.
        {"\xe2\x82", "\xe2\\202"},
        {"\xc0\x9b", "\xc0\\233"},
        {"\xed\xa0\x80", "\xed\xa0\\200"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown) << c.shown;
        if (c.text.find('\n') == std::string::npos)
            EXPECT_EQ(printable_lines(c.text + "\n"), printable(c.text) + "\n") << c.shown;
    }
}

TEST(Printable, EveryByteAloneIsEscapedExactlyWhenItIsAControl) {
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text(1, static_cast<char>(byte));
        const bool control = byte < 0x20 || (byte >= 0x7F && byte <= 0x9F);
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        EXPECT_EQ(printable(text), control ? std::string(octal) : text) << byte;
    }
    EXPECT_EQ(printable_lines("one\ntwo\x1b[2J\n"), "one\ntwo\\033[2J\n");
}

}  // namespace
}  // namespace zrk::platform
