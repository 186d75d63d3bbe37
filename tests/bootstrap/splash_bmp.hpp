// Builds small BMP files byte by byte for the splash tests, so each case can
// set exactly the fields it is about.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zrk::boot::test {

struct Bmp {
    bool file_header = true;
    std::uint32_t header_size = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t image_size = 0;
    std::uint32_t colours_used = 0;
    std::vector<std::array<std::uint8_t, 3>> table;  // red, green, blue
    std::vector<std::uint8_t> pixels;                // rows as stored
    std::int64_t offset = -1;                        // -1: right behind the table

    // Appends the low n bytes of v, lowest byte first, as BMP stores its numbers: put(s, 0x10028,
    // 4) adds 28 00 01 00.
    static void put(std::string& s, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }

    std::string bytes() const {
        std::string info;
        put(info, header_size, 4);
        // The cast keeps the bits of a negative number, so a height of -2 is stored as FE FF FF
        // FF.
        put(info, static_cast<std::uint32_t>(width), 4);
        put(info, static_cast<std::uint32_t>(height), 4);
        put(info, 1, 2);
        put(info, bits, 2);
        put(info, compression, 4);
        put(info, image_size, 4);
        put(info, 2835, 4);
        put(info, 2835, 4);
        put(info, colours_used, 4);
        put(info, 0, 4);
        // Only a smaller header_size shortens the header; a larger one changes the size field
        // alone and 40 bytes are still written.
        if (header_size < 40) info.resize(header_size);
        for (const auto& c : table) {
            info += static_cast<char>(c[2]);
            info += static_cast<char>(c[1]);
            info += static_cast<char>(c[0]);
            info += '\0';
        }
        std::string out;
        if (file_header) {
            // Without a table the default is 14 + 40 = 54; five table entries of four bytes make
            // it 74.
            const std::uint64_t at = offset >= 0 ? static_cast<std::uint64_t>(offset) : 14 + info.size();
            out += "BM";
            put(out, 14 + info.size() + pixels.size(), 4);
            put(out, 0, 4);
            put(out, at, 4);
            out += info;
            // Pads forward only. With an offset of 14 nothing is cut: the pixels still follow the
            // header while the field points back into it.
            if (out.size() < at) out.resize(at, '\0');
        } else {
            out = info;
        }
        out.append(pixels.begin(), pixels.end());
        return out;
    }
};

}  // namespace zrk::boot::test
