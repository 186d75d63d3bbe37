// Hand-made distribution media for the end-to-end tests, the way the
// bootstrap reads them: labelled disk directories, files stored plain or
// compressed, whole or in pieces over consecutive disks, and a splash
// picture. Host file I/O only, the names from the system's rules. (Sets as a
// product ships them come from zarnok-media author.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "copy/disk.hpp"
#include "lzw/lzw_encoder.hpp"
#include "media/media_names.hpp"
#include "system/text.hpp"

namespace zrk::fixture {

using Bytes = std::vector<std::uint8_t>;

inline Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void write_host_file(const std::filesystem::path& path, const Bytes& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void write_host_file(const std::filesystem::path& path, const std::string& text) {
    write_host_file(path, to_bytes(text));
}

// In blocks: a byte at a time is slow in the sanitizer build, and the tests
// read the stand-in programs (a megabyte or more there) again and again.
inline Bytes read_host_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    Bytes out;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0) out.insert(out.end(), block, block + in.gcount());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return out;
}

// The name a file lies under on the media: piece `index` of `count` (count 1:
// stored whole), then the compressed name. The same rules the copy engine uses
// to find it again.
inline std::string stored_name(const std::string& name, bool compressed, std::size_t index = 0,
                               std::size_t count = 1) {
    std::string path = "A:\\" + name;
    if (count > 1) {
        if (index + 1 == count) {
            piece_name(path, PieceMode::last);
        } else {
            piece_name(path, PieceMode::first);
            for (std::size_t i = 0; i < index; ++i) piece_name(path, PieceMode::next);
        }
    }
    if (compressed) {
        PathPieces pieces = split_path(path);
        compressed_name(pieces.name);
        path = make_path(pieces.rooted, pieces.relative, pieces.name, pieces.extension);
    }
    return path.substr(path.rfind('\\') + 1);
}

// Our LZW format with the selector the writer stores.
inline Bytes compress(const Bytes& data) {
    Bytes packed = lzw_compress(data, 13);
    if (packed.empty()) throw std::runtime_error("the encoder refused the data");
    return packed;
}

// Cuts `data` into `count` consecutive non-empty parts of nearly equal size.
inline std::vector<Bytes> cut(const Bytes& data, std::size_t count) {
    if (count == 0 || data.size() < count) throw std::runtime_error("too few bytes to cut");
    std::vector<Bytes> parts;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = data.size() / count + (i < data.size() % count ? 1 : 0);
        parts.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    return parts;
}

// A set of labelled disks, disk n in <root>/disk<n> with the label "ZRKINST n".
class MediaSet {
public:
    MediaSet(std::filesystem::path root, std::size_t disk_count, std::string label = "ZRKINST")
        : root_(std::move(root)) {
        for (std::size_t n = 1; n <= disk_count; ++n) {
            const std::filesystem::path disk = root_ / ("disk" + std::to_string(n));
            std::filesystem::create_directories(disk);
            if (!label.empty())
                write_host_file(disk / ".windows-label", label + " " + std::to_string(n) + "\n");
            disks_.push_back(disk);
        }
    }

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& disk(std::size_t n) const { return disks_.at(n - 1); }
    std::size_t disk_count() const { return disks_.size(); }

    // A file as it is, under the given name.
    void put(std::size_t disk_number, const std::string& name, const Bytes& data) const {
        write_host_file(disk(disk_number) / name, data);
    }
    void put(std::size_t disk_number, const std::string& name, const std::string& text) const {
        put(disk_number, name, to_bytes(text));
    }

    // A file the copy engine will find by `name` on `first_disk`: compressed
    // or not, whole (pieces 1) or cut into pieces on consecutive disks.
    // Returns the names written, one per disk.
    std::vector<std::string> store(std::size_t first_disk, const std::string& name,
                                   const Bytes& data, bool compressed,
                                   std::size_t pieces = 1) const {
        const Bytes body = compressed ? compress(data) : data;
        const std::vector<Bytes> parts = cut(body, pieces);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            names.push_back(stored_name(name, compressed, i, parts.size()));
            put(first_disk + i, names.back(), parts[i]);
        }
        return names;
    }

private:
    std::filesystem::path root_;
    std::vector<std::filesystem::path> disks_;
};

// One line of a map file: marker, source, target (% for the same name), four
// words that nobody reads, the disk, and a trailing word so that the disk
// field is not the last item of the line.
inline std::string map_line(const std::string& source, std::size_t disk,
                            const std::string& target = "%", const std::string& marker = "\"1\"") {
    return marker + " " + source + " " + target + " file - - - " + std::to_string(disk) + " x\n";
}

// The product file: the third line carries the space requirement, such as 600K.
inline std::string product_file(const std::string& size_field) {
    return "[Zarnok Installer product file]\n"
           "Zarnok Demo Product\n"
           "ZARNOK 3141 demo \"Zarnok Installer\" \"3.1.4.1.4\" \"Demo Product\" \"C:\\ZARNOK\" " +
           size_field + " x\n";
}

// Bytes that look like text and so compress well, the same for a given seed.
inline Bytes sample_text(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"zarnok", "installer", "disk", "label", "staging",
                                        "directory", "copy", "expand", "piece", "volume",
                                        "bootstrap", "setup", "file", "map", "product"};
    Bytes out;
    std::uint32_t state = seed * 2654435761u + 1;
    std::size_t column = 0;
    while (out.size() < size) {
        state = state * 1103515245u + 12345u;
        const char* w = words[(state >> 16) % (sizeof words / sizeof words[0])];
        for (const char* c = w; *c != '\0'; ++c) out.push_back(static_cast<std::uint8_t>(*c));
        column += std::char_traits<char>::length(w) + 1;
        if (column > 60) {
            out.push_back('\r');
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

// Bytes without pattern (every value occurs), the same for a given seed.
inline Bytes sample_binary(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t state = seed ^ 0x9E3779B9u;
    for (auto& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

// --- the splash picture: an 8-bit Windows bitmap with its file header ---

struct Palette {
    std::vector<std::uint32_t> colours;  // 0x00RRGGBB
};

inline void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// `pixels` are palette indices, rows top-down, width * height of them.
inline Bytes bmp_8bit(int width, int height, const std::vector<std::uint8_t>& pixels,
                      const Palette& palette) {
    const std::uint32_t row = (static_cast<std::uint32_t>(width) + 3u) & ~3u;
    const std::uint32_t image = row * static_cast<std::uint32_t>(height);
    const std::uint32_t colours = static_cast<std::uint32_t>(palette.colours.size());
    const std::uint32_t offset = 14 + 40 + 4 * colours;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    put32(b, offset + image);
    put16(b, 0);
    put16(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height));  // bottom-up rows
    put16(b, 1);
    put16(b, 8);
    put32(b, 0);  // no compression
    put32(b, image);
    put32(b, 2835);
    put32(b, 2835);
    put32(b, colours);
    put32(b, 0);
    for (std::uint32_t c : palette.colours) {
        b.push_back(static_cast<std::uint8_t>(c));        // blue
        b.push_back(static_cast<std::uint8_t>(c >> 8));   // green
        b.push_back(static_cast<std::uint8_t>(c >> 16));  // red
        b.push_back(0);
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x)
            b.push_back(pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)]);
        for (std::uint32_t pad = static_cast<std::uint32_t>(width); pad < row; ++pad) b.push_back(0);
    }
    return b;
}

// Glyphs of a 5 by 7 font for the letters the picture spells.
inline const char* glyph(char c) {
    switch (c) {
        case 'A': return " ### #   ##   #######   ##   ##   #";
        case 'B': return "#### #   ##   ##### #   ##   ##### ";
        case 'E': return "######    #    #### #    #    #####";
        case 'I': return " ###   #    #    #    #    #   ### ";
        case 'K': return "#   ##  # # #  ##   # #  #  # #   #";
        case 'L': return "#    #    #    #    #    #    #####";
        case 'N': return "#   ###  ## # ##  ###   ##   ##   #";
        case 'O': return " ### #   ##   ##   ##   ##   # ### ";
        case 'R': return "#### #   ##   ##### # #  #  # #   #";
        case 'S': return " #####    #     ###     #    ##### ";
        case 'T': return "#####  #    #    #    #    #    #  ";
        case 'Z': return "#####    #   #   #   #   #    #####";
        default: return nullptr;
    }
}

// The splash picture: 400 by 200, light bands at the top and the bottom where
// the window draws its two text lines in black, the product name between.
inline Bytes splash_picture() {
    const int w = 400, h = 200;
    Palette palette;
    // 0..63: a blue gradient; 64: white; 65: dark blue; 66: gold.
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t r = static_cast<std::uint32_t>(40 + i * 2);
        const std::uint32_t g = static_cast<std::uint32_t>(70 + i * 2);
        const std::uint32_t b = static_cast<std::uint32_t>(140 + i);
        palette.colours.push_back((r << 16) | (g << 8) | b);
    }
    palette.colours.push_back(0xFFFFFF);
    palette.colours.push_back(0x10205A);
    palette.colours.push_back(0xF0C040);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t c = static_cast<std::uint8_t>(63 - (y * 40) / h - (x * 20) / w);
            if (y < 22 || y >= 172) c = 64;             // the text bands
            if (y == 22 || y == 171) c = 65;            // their edges
            px[static_cast<std::size_t>(y * w + x)] = c;
        }
    auto text = [&](const std::string& s, int left, int top, int scale, std::uint8_t colour) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char* g = glyph(s[i]);
            if (g == nullptr) continue;
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (g[gy * 5 + gx] != '#') continue;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            const int x = left + static_cast<int>(i) * 6 * scale + gx * scale + dx;
                            const int y = top + gy * scale + dy;
                            if (x >= 0 && x < w && y >= 0 && y < h)
                                px[static_cast<std::size_t>(y * w + x)] = colour;
                        }
                }
        }
    };
    text("ZARNOK", 200 - 6 * 6 * 7 / 2, 50, 7, 66);
    text("INSTALLER", 200 - 9 * 6 * 3 / 2, 120, 3, 64);
    return bmp_8bit(w, h, px, palette);
}

}  // namespace zrk::fixture

// The name the tests knew it by when it was the demo's generator.
namespace zrk {
namespace demo = fixture;
}
