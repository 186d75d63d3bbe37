// Images made for a test by the independent tools (mtools, genisoimage,
// xorriso) in a fresh temporary directory, and small helpers to read them
// through the image library and to damage copies of them by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/byte_source.hpp"
#include "image/fat_volume.hpp"
#include "image/volume.hpp"

namespace zrk::test {

using Bytes = std::vector<std::uint8_t>;

// A temporary directory that goes with the object.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrk-image-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Single quotes for the shell.
inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command in `directory`; a failing tool fails the test.
inline void run_tool(const std::string& directory, const std::string& command) {
    const std::string line = "cd " + quoted(directory) + " && " + command + " >tool.log 2>&1";
    const int status = std::system(line.c_str());
    if (status != 0) {
        std::ifstream log(directory + "/tool.log");
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        FAIL() << "tool failed: " << command << "\n" << text;
    }
}

inline Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Opens an image through the library from its bytes.
inline image::Errno open_bytes(const Bytes& bytes, std::shared_ptr<image::Volume>& volume,
                               std::string& why) {
    return image::open_image(std::make_shared<image::MemorySource>(bytes), volume, why);
}

// Reads a whole file of a volume; the errno of the first failure.
inline image::Errno read_whole(image::Volume& volume, const std::string& path, std::string& out) {
    std::unique_ptr<image::ImageReader> reader;
    if (const image::Errno e = volume.open(path, reader); e != 0) return e;
    out.clear();
    char buffer[3000];  // not a multiple of any cluster size
    for (;;) {
        std::size_t got = 0;
        const image::Errno e = reader->read(buffer, sizeof buffer, got);
        out.append(buffer, got);
        if (e != 0) return e;
        if (got < sizeof buffer) return 0;
    }
}

inline std::vector<std::string> names_in(image::Volume& volume, const std::string& path) {
    std::vector<image::Entry> entries;
    std::vector<std::string> names;
    if (volume.list(path, entries) != 0) return {"<list failed>"};
    for (const image::Entry& e : entries) names.push_back(e.name);
    return names;
}

// Text of `size` bytes that differs at every position of a cluster, so a
// wrong cluster or offset shows.
inline std::string patterned_text(std::size_t size, unsigned seed) {
    std::string text(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        text[i] = static_cast<char>(' ' + (x >> 16) % 90);
    }
    return text;
}

}  // namespace zrk::test
