// Record names: UTF-16BE to UTF-8, versions and trailing dots dropped.
#include "image/iso_names.hpp"

namespace zrk::image {
namespace {

// Turns a record's identifier bytes into the name used in paths: Joliet bytes are decoded in pairs
// and written as UTF-8, others are copied, and both then lose their suffixes. The version must go
// before the dot, which is last only once the version is gone.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8_of_utf16be(const std::uint8_t* p, std::size_t length) {
    std::string out;
    // An odd last byte is ignored, so each unit read has both its bytes.
    const std::size_t units = length / 2;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t c = (std::uint32_t{p[2 * i]} << 8) | p[2 * i + 1];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const std::uint32_t low = (std::uint32_t{p[2 * i + 2]} << 8) | p[2 * i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                // A surrogate pair is one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        append_utf8(out, c);
    }
    return out;
}

}  // namespace

std::string iso_file_name(const std::uint8_t* identifier, std::size_t length, bool joliet) {
    std::string name = joliet ? utf8_of_utf16be(identifier, length)
                              : std::string(reinterpret_cast<const char*>(identifier), length);
    // Only the last semicolon counts, and only digits or nothing may follow it: "A;B;12" becomes
    // "A;B", while "A;1x" stays whole.
    const std::size_t semicolon = name.rfind(';');
    if (semicolon != std::string::npos &&
        name.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        name.erase(semicolon);
    // One dot at most is dropped: "A..;1" becomes "A.".
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

}  // namespace zrk::image
