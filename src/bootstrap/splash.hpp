// The splash picture of the main window: found beside the program or in the
// installed product's zrkinst directory, read as a Windows bitmap (with or
// without its file header), given its palette and made into the image the
// window paints. A picture that cannot be used is no picture, never an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/ui.hpp"
#include "system/status.hpp"

namespace zrk::boot {

constexpr const char* splash_names[] = {"usrldus", "loadus"};
constexpr const char* splash_extension = "bmp";
constexpr std::uint16_t bitmap_file_type = 0x4D42;  // "BM"
constexpr std::uint32_t info_header_size = 40;
constexpr std::uint32_t file_header_size = 14;
constexpr std::uint32_t read_chunk_size = 32768;
constexpr std::uint16_t splash_buffer_size = 1024;
// No picture needs more: a block that would be larger is refused (no picture).
constexpr std::uint64_t splash_block_limit = 16u * 1024 * 1024;
// The largest picture made into an image, in pixels.
constexpr std::uint64_t splash_pixel_limit = 4u * 1024 * 1024;

// The info header as the file holds it (little-endian, 40 bytes).
struct SplashInfoHeader {
    std::uint32_t size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bit_count = 0;
    std::uint32_t compression = 0;
    std::uint32_t image_size = 0;
    std::int32_t x_pixels_per_meter = 0;
    std::int32_t y_pixels_per_meter = 0;
    std::uint32_t colours_used = 0;
    std::uint32_t colours_important = 0;
};

// A zero-filled memory block: the info header, the colour table and, for a
// whole image, the pixel data, in this order.
class SplashBlock {
public:
    // Null when there is no memory (or the size is past the limit).
    static std::unique_ptr<SplashBlock> allocate(std::uint64_t size);
    // Grows the block, zero-filled; false (the block unchanged) without memory.
    bool grow(std::uint64_t size);
    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    SplashInfoHeader header() const;
    void set_header(const SplashInfoHeader& h);

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

// A picture file open for reading, positioned anywhere in it.
class SplashFile {
public:
    static std::unique_ptr<SplashFile> open(const std::string& path);
    // Reads up to n bytes; the count read (fewer at the end or on an error).
    std::size_t read(void* buffer, std::size_t n);
    std::uint64_t position() const { return position_; }
    // Moves to an absolute position; false when it cannot be reached.
    bool seek(std::uint64_t position);

private:
    std::string path_;
    std::unique_ptr<platform::File> file_;
    std::uint64_t position_ = 0;
};

struct PaletteEntry {
    std::uint8_t red = 0, green = 0, blue = 0, flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

struct SplashPalette {
    std::uint16_t version = 0x300;
    std::vector<PaletteEntry> entries;
};

// Looks for usrldus.bmp, then loadus.bmp, in `directory`; `path` holds the
// path tried last. The status is that of the last existence test.
Status find_splash_file(const std::string& directory, std::string& path, bool& found);

// The picture for the main window, or null.
std::unique_ptr<platform::Image> load_splash_bitmap(platform::WindowHandle window);

// The info header and colour table, with the file left at the pixel data.
std::unique_ptr<SplashBlock> read_splash_header(SplashFile& file);
std::uint32_t splash_color_count(const SplashInfoHeader& header);
void complete_splash_header(const SplashBlock& block, SplashInfoHeader& header);
// `count`, or 0 when the file ended (or failed) first.
std::uint32_t read_in_chunks(SplashFile& file, std::uint8_t* destination, std::uint32_t count);
// The whole picture in one block, missing pixel data left zero.
std::unique_ptr<SplashBlock> read_splash_image(const std::string& path);
std::unique_ptr<SplashPalette> make_splash_palette(const SplashBlock& block);
// The image painted in the window (1, 4, 8 or 24 bits per pixel, rows
// bottom-up or, with a negative height, top-down), or null.
std::unique_ptr<platform::Image> make_splash_bitmap(platform::WindowHandle window,
                                                    const SplashBlock& image,
                                                    const SplashPalette& palette);

}  // namespace zrk::boot
