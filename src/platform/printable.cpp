// Control characters of outside names escaped for the terminal.
#include "platform/printable.hpp"

namespace zrk::platform {

namespace {

// Walks a text from left to right, taking a whole valid UTF-8 sequence or else a single byte, and
// copies or escapes each. Sequences are tried first because their later bytes can lie in
// 0x80-0x9F, where a lone byte counts as a control. Both public functions share this walk and
// differ only in whether a line feed passes.
bool continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The length of the valid UTF-8 sequence of two to four bytes at `at`; 0 when
// none starts there (overlong forms, surrogates and values past U+10FFFF are
// not valid).
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
    // Past the end this gives 0, which no continuation test accepts, so a sequence cut off by the
    // end of the text is rejected without separate length checks.
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    const unsigned char lead = byte(0);
    const unsigned char second = byte(1);
    std::size_t length = 0;
    bool second_ok = false;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        second_ok = continuation(second);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate, as in ED A0 80 for U+D800.
        second_ok = lead == 0xE0 ? second >= 0xA0 && second <= 0xBF
                    : lead == 0xED ? second >= 0x80 && second <= 0x9F
                                   : continuation(second);
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
        second_ok = lead == 0xF0 ? second >= 0x90 && second <= 0xBF
                    : lead == 0xF4 ? second >= 0x80 && second <= 0x8F
                                   : continuation(second);
    }
    if (length == 0 || !second_ok) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!continuation(byte(i))) return 0;
    }
    return length;
}

bool control(unsigned char c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escaped(std::string& out, unsigned char c) {
    out += '\\';
    // Two, three and three bits make the digits, so there are always three: 0x9B gives 2, 3, 3,
    // written \233.
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

std::string escape(std::string_view text, bool keep_line_feeds) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (const std::size_t length = utf8_sequence(text, at); length != 0) {
            // U+0080-U+009F, the C1 controls in UTF-8: C2 80 to C2 9F.
            const bool c1 = c == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
            // A C1 control has both of its bytes escaped, so C2 9B becomes \302\233.
            for (std::size_t i = 0; i < length; ++i) {
                if (c1) {
                    append_escaped(out, static_cast<unsigned char>(text[at + i]));
                } else {
                    out += text[at + i];
                }
            }
            at += length;
            continue;
        }
        // Only ASCII and bytes outside a valid sequence get here. A carriage return is escaped
        // even when line feeds are kept.
        if (control(c) && !(keep_line_feeds && c == '\n')) {
            append_escaped(out, c);
        } else {
            out += static_cast<char>(c);
        }
        ++at;
    }
    return out;
}

}  // namespace

std::string printable(std::string_view text) { return escape(text, false); }

std::string printable_lines(std::string_view text) { return escape(text, true); }

}  // namespace zrk::platform
