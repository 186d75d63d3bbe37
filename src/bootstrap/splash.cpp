// The splash picture: search, BMP parsing, palette and the image made from it.
// Everything taken is owned by a handle, so every way out releases it.
#include "bootstrap/splash.hpp"

#include "system/input_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bootstrap/shell.hpp"
#include "system/fs.hpp"
#include "system/setup_file.hpp"
#include "system/text.hpp"

namespace zrk::boot {

using platform::Image;

namespace {

// The file's integers are little-endian and lie at arbitrary offsets, so they are put together
// byte by byte and never read through a cast pointer. The bytes 42 4D give 0x4D42.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    // Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 as an int
    // would run into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Reads the 40 bytes at p by fixed offset, so neither struct padding nor the host's byte order
// matters. The caller must have checked that they are there. Width and height become signed here:
// the stored height 0xFFFFFF38 is -200, a top-down picture.
SplashInfoHeader parse_header(const std::uint8_t* p) {
    SplashInfoHeader h;
    h.size = le32(p);
    h.width = static_cast<std::int32_t>(le32(p + 4));
    h.height = static_cast<std::int32_t>(le32(p + 8));
    h.planes = le16(p + 12);
    h.bit_count = le16(p + 14);
    h.compression = le32(p + 16);
    h.image_size = le32(p + 20);
    h.x_pixels_per_meter = static_cast<std::int32_t>(le32(p + 24));
    h.y_pixels_per_meter = static_cast<std::int32_t>(le32(p + 28));
    h.colours_used = le32(p + 32);
    h.colours_important = le32(p + 36);
    return h;
}

// The mirror of parse_header: the offsets in both must stay the same, since a header stored in a
// SplashBlock is read back from its bytes each time.
void store_header(std::uint8_t* p, const SplashInfoHeader& h) {
    put32(p, h.size);
    put32(p + 4, static_cast<std::uint32_t>(h.width));
    put32(p + 8, static_cast<std::uint32_t>(h.height));
    put16(p + 12, h.planes);
    put16(p + 14, h.bit_count);
    put32(p + 16, h.compression);
    put32(p + 20, h.image_size);
    put32(p + 24, static_cast<std::uint32_t>(h.x_pixels_per_meter));
    put32(p + 28, static_cast<std::uint32_t>(h.y_pixels_per_meter));
    put32(p + 32, h.colours_used);
    put32(p + 36, h.colours_important);
}

// ((width x bits + 31) / 32) x 4 x height in unsigned 32-bit arithmetic. The
// height counts without its sign: a top-down picture has as many rows.
std::uint32_t computed_image_size(const SplashInfoHeader& h) {
    // Subtracting from 0u negates without signed overflow, even for the lowest 32-bit height.
    const std::uint32_t rows = h.height < 0 ? 0u - static_cast<std::uint32_t>(h.height)
                                            : static_cast<std::uint32_t>(h.height);
    const std::uint32_t bits = static_cast<std::uint32_t>(h.width) * h.bit_count;
    // Each row is rounded up to whole 32-bit words. For a width of 10 at 4 bits and 5 rows: 40
    // bits, (40 + 31) / 32 = 2 words, 8 bytes a row, 40 bytes in all.
    return (bits + 31) / 32 * 4 * rows;
}

// Compression values of the info header. make_splash_bitmap refuses every other value.
constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_rle8 = 1;
constexpr std::uint32_t bi_rle4 = 2;

// Expands run-length pixel data (rows bottom-up) into one index per pixel;
// pixels the data skips or never reaches stay index 0. Reads only inside
// [begin, end) of the block.
std::vector<std::uint8_t> expand_rle(const std::uint8_t* data, std::uint64_t size,
                                     std::uint64_t begin, std::uint64_t end, std::uint64_t width,
                                     std::uint64_t height, bool four_bits) {
    // The caller has already held width x height to splash_pixel_limit, which bounds this
    // allocation.
    std::vector<std::uint8_t> out(width * height, 0);
    end = std::min(end, size);
    std::uint64_t at = begin, x = 0, y = 0;
    auto set = [&](std::uint8_t index) {
        // Runs may go past the right edge: such pixels are dropped, but x still advances, and it
        // returns to 0 only at an end-of-line code.
        if (x < width && y < height) out[y * width + x] = index;
        ++x;
    };
    // The data is a series of byte pairs. A first byte above 0 is a run length; a first byte of 0
    // makes the second an escape code. A lone last byte is ignored.
    while (at + 1 < end && y < height) {
        const std::uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            // With 4 bits the value holds two indices that alternate, high half first: count 5
            // with value 0x3A gives 3, 10, 3, 10, 3.
            for (unsigned i = 0; i < count; ++i)
                set(four_bits ? static_cast<std::uint8_t>(i % 2 ? value & 0x0F : value >> 4) : value);
        } else if (value == 0) {
            x = 0;  // end of line
            ++y;
        } else if (value == 1) {
            break;  // end of picture
        } else if (value == 2) {
            // Code 2 moves the position right and up by the two bytes that follow. x is not reset,
            // and the pixels jumped over keep index 0.
            if (at + 1 >= end) break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            // Absolute: `value` pixels follow, padded to a 16-bit boundary.
            const std::uint64_t bytes = four_bits ? (value + 1u) / 2 : value;
            // The end is tested for every pixel, since a count near the end of the data can
            // promise more pixels than are left. With 4 bits two pixels share a byte, so the
            // offset is i / 2.
            for (unsigned i = 0; i < value && at + (four_bits ? i / 2 : i) < end; ++i) {
                const std::uint8_t b = data[at + (four_bits ? i / 2 : i)];
                set(four_bits ? static_cast<std::uint8_t>(i % 2 ? b & 0x0F : b >> 4) : b);
            }
            // Five 4-bit pixels take 3 bytes and advance by 4; four 8-bit pixels take 4 and
            // advance by 4. Without the padding the next pair would be read one byte off.
            at += (bytes + 1) / 2 * 2;
        }
    }
    return out;
}

// Where the colour table and the pixel data begin in a block.
std::uint64_t colour_table_offset(const SplashInfoHeader& h) { return h.size; }

}  // namespace

// --- memory block ---

std::unique_ptr<SplashBlock> SplashBlock::allocate(std::uint64_t size) {
    // Tested in 64 bits before the size is narrowed to size_t, so an absurd size from a file
    // header is refused and not cut short.
    if (size > splash_block_limit) return nullptr;
    std::unique_ptr<SplashBlock> block(new (std::nothrow) SplashBlock);
    if (!block) return nullptr;
    // The trailing () zero-fills the bytes, which the readers of short files rely on. An empty
    // block still gets one byte, so data() is not null while size() says 0.
    block->bytes_.reset(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]());
    if (!block->bytes_) return nullptr;
    block->size_ = static_cast<std::size_t>(size);
    return block;
}

// Success moves the bytes to a new place, so a pointer taken from data() earlier is no longer
// valid. On failure the old bytes and size stay as they were.
bool SplashBlock::grow(std::uint64_t size) {
    if (size <= size_) return true;
    if (size > splash_block_limit) return false;
    std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[size]());
    if (!bigger) return false;
    std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    size_ = static_cast<std::size_t>(size);
    return true;
}

SplashInfoHeader SplashBlock::header() const {
    // A block too small for a header gives an all-zero one, whose size of 0 then fails the tests
    // for 40 in make_splash_palette and make_splash_bitmap.
    if (size_ < info_header_size) return SplashInfoHeader{};
    return parse_header(bytes_.get());
}

void SplashBlock::set_header(const SplashInfoHeader& h) {
    if (size_ >= info_header_size) store_header(bytes_.get(), h);
}

// --- the file ---

std::unique_ptr<SplashFile> SplashFile::open(const std::string& path) {
    std::unique_ptr<SplashFile> file(new (std::nothrow) SplashFile);
    if (!file) return nullptr;
    // The path is kept because seek has to open the file again to go backwards.
    file->path_ = path;
    if (open_input(path, false, file->file_) != 0 || !file->file_) return nullptr;
    return file;
}

std::size_t SplashFile::read(void* buffer, std::size_t n) {
    std::size_t total = 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // One read of the machine's file may give less than asked, so it is repeated until n bytes are
    // there, an error comes or nothing more arrives. Bytes that came along with an error still
    // count, and position_ moves by what was really read.
    while (total < n && file_) {
        std::size_t got = 0;
        const platform::Errno e = file_->read(bytes + total, n - total, got);
        total += got;
        if (e != 0 || got == 0) break;
    }
    position_ += total;
    return total;
}

bool SplashFile::seek(std::uint64_t position) {
    if (position < position_) {
        // The machine's files only read forward: open again from the start.
        std::unique_ptr<platform::File> again;
        // The old file and position stay in place until the new one is open, so a failed reopening
        // changes nothing.
        if (open_input(path_, false, again) != 0 || !again) return false;
        file_ = std::move(again);
        position_ = 0;
    }
    std::uint8_t skip[4096];
    while (position_ < position) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skip, position - position_));
        // Moving forward means reading and discarding. A target past the end returns false and
        // leaves the file where the reading stopped.
        if (read(skip, n) != n) return false;
    }
    return true;
}

// --- search ---

Status find_splash_file(const std::string& directory, std::string& path, bool& found) {
    found = false;
    Status status = Status::ok;
    for (const char* name : splash_names) {
        path = make_path(directory, "", name, splash_extension);
        bool exists = false;
        status = path_exists(path, exists);
        if (status != Status::ok) return status;  // a failed test ends the search here
        if (exists) {
            found = true;
            return status;
        }
    }
    return status;
}

namespace {

// Failures count as not found, because a splash picture is optional. The directory is a copy, so
// the caller's string is not touched.
bool find_in(std::string directory, std::string& path) {
    (void)absolute_directory(directory);
    bool found = false;
    (void)find_splash_file(directory, path, found);
    return found;
}

}  // namespace

std::unique_ptr<Image> load_splash_bitmap(platform::WindowHandle window) {
    // The main program may not have filled in module_path yet; the machine is then asked directly.
    std::string own = process_values().module_path;
    if (own.empty()) own = platform::machine().module_file_name();
    const PathPieces pieces = split_path(own);
    std::string path;
    bool found = find_in(make_path(pieces.rooted, pieces.relative, "", ""), path);

    if (!found) {
        // The installed product's home: WIN.INI [Zarnok] ZRK_CONFIG names its
        // configuration file, whose [Zarnok] ZARNOK_HOME is the directory.
        char config[splash_buffer_size] = {};
        if (read_setup_value("ZRK_CONFIG", nullptr, nullptr, config, splash_buffer_size) ==
            Status::ok) {
            char home[splash_buffer_size] = {};
            if (read_setup_value("ZARNOK_HOME", config, "Zarnok", home, splash_buffer_size) ==
                Status::ok)
                found = find_in(make_path(home, "zrkinst", "", ""), path);
        }
    }
    if (!found) return nullptr;

    std::unique_ptr<SplashBlock> header;
    {
        // The file is read twice. This first pass takes only the header and colour table, so a
        // picture without a usable palette is given up before its pixel data is loaded.
        std::unique_ptr<SplashFile> file = SplashFile::open(path);
        if (!file) return nullptr;
        header = read_splash_header(*file);
    }  // the file is closed here
    if (!header) return nullptr;
    std::unique_ptr<SplashPalette> palette = make_splash_palette(*header);
    if (!palette) return nullptr;
    std::unique_ptr<SplashBlock> image = read_splash_image(path);
    if (!image) return nullptr;
    return make_splash_bitmap(window, *image, *palette);
}

// --- parsing ---

std::uint32_t splash_color_count(const SplashInfoHeader& header) {
    // An explicit count in the header wins over the one that follows from the depth. For 24 bits
    // without a count the result is 0: no colour table.
    if (header.colours_used != 0) return header.colours_used;
    switch (header.bit_count) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

std::unique_ptr<SplashBlock> read_splash_header(SplashFile& file) {
    // The pixel offset in the file header counts from the start of the bitmap, so this position is
    // kept for both seeks below.
    const std::uint64_t start = file.position();
    std::uint8_t file_header[file_header_size];
    if (file.read(file_header, sizeof file_header) != sizeof file_header) return nullptr;
    std::uint32_t offset = le32(file_header + 10);
    if (le16(file_header) != bitmap_file_type) {
        // A bare device-independent bitmap: the info header comes first.
        offset = 0;
        if (!file.seek(start)) return nullptr;
    }

    std::uint8_t info[info_header_size];
    if (file.read(info, sizeof info) != sizeof info) return nullptr;
    SplashInfoHeader h = parse_header(info);
    const std::uint32_t count = splash_color_count(h);
    // Only the low 16 bits are compared here; make_splash_palette and make_splash_bitmap insist on
    // the full value 40.
    if ((h.size & 0xFFFF) != info_header_size) return nullptr;  // e.g. the 12-byte OS/2 header
    if (h.image_size == 0) h.image_size = computed_image_size(h);
    if (h.colours_used == 0) h.colours_used = count;

    // 64-bit arithmetic: a count of 0x40000000 would wrap to a table of 0 bytes in 32 bits, but
    // here it gives 4 GB, which allocate refuses. An ordinary 8-bit picture needs 40 + 1024 = 1064
    // bytes.
    const std::uint64_t table = 4ull * count;
    std::unique_ptr<SplashBlock> block = SplashBlock::allocate(h.size + table);
    if (!block) return nullptr;
    // Stores the header with its gaps filled, so later readers of the block see the computed image
    // size and colour count.
    block->set_header(h);
    // A short colour table leaves the missing entries zero.
    (void)file.read(block->data() + colour_table_offset(h), static_cast<std::size_t>(table));
    // The pixels need not follow the table directly, so the file header's offset decides. A bare
    // bitmap has none, and its file already stands behind the table.
    if (offset != 0) (void)file.seek(start + offset);
    return block;
}

// Fills the same gaps as read_splash_header, so a block built in another way works too. Repeating
// it on a completed header changes nothing.
void complete_splash_header(const SplashBlock& block, SplashInfoHeader& header) {
    header = block.header();
    if (header.image_size == 0) header.image_size = computed_image_size(header);
    if (header.colours_used == 0) header.colours_used = splash_color_count(header);
}

std::uint32_t read_in_chunks(SplashFile& file, std::uint8_t* destination, std::uint32_t count) {
    std::uint32_t left = count;
    // Each read stays below 64 KB.
    while (left > read_chunk_size) {
        // For a count of 70000 this loop reads 32768 twice, and the last read takes 4464. A
        // failure returns 0, yet what was read before it stays in the destination.
        if (file.read(destination, read_chunk_size) != read_chunk_size) return 0;
        destination += read_chunk_size;
        left -= read_chunk_size;
    }
    if (file.read(destination, left) != left) return 0;
    return count;
}

std::unique_ptr<SplashBlock> read_splash_image(const std::string& path) {
    std::unique_ptr<SplashFile> file = SplashFile::open(path);
    if (!file) return nullptr;
    std::unique_ptr<SplashBlock> block = read_splash_header(*file);
    if (!block) return nullptr;
    SplashInfoHeader h;
    complete_splash_header(*block, h);
    const std::uint64_t pixels_at = colour_table_offset(h) + 4ull * h.colours_used;
    // The block must grow before data() is used for the destination, since growing moves the
    // bytes.
    if (!block->grow(pixels_at + h.image_size)) return nullptr;
    // A file that ends early leaves the rest of the pixel data zero.
    (void)read_in_chunks(*file, block->data() + pixels_at, h.image_size);
    return block;
}

std::unique_ptr<SplashPalette> make_splash_palette(const SplashBlock& block) {
    const SplashInfoHeader h = block.header();
    if (h.size != info_header_size) return nullptr;
    const std::uint32_t count = splash_color_count(h);
    std::unique_ptr<SplashPalette> palette(new (std::nothrow) SplashPalette);
    if (!palette) return nullptr;
    if (count > 0) {
        // The table must lie wholly inside the block, because the loop below reads it without
        // further tests.
        if (colour_table_offset(h) + 4ull * count > block.size()) return nullptr;
        palette->entries.resize(count);
        const std::uint8_t* table = block.data() + colour_table_offset(h);
        for (std::uint32_t i = 0; i < count; ++i) {
            // The table holds blue, green, red, reserved.
            palette->entries[i] = PaletteEntry{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
        }
    } else if (h.bit_count == 24) {
        // A colour cube, red varying fastest.
        palette->entries.resize(256);
        // Eight steps of red and green and four of blue make 256 entries. Entry 200 has red 0,
        // green 32 x 1 and blue 64 x 3: (0, 32, 192).
        for (std::uint32_t i = 0; i < 256; ++i) {
            palette->entries[i] = PaletteEntry{static_cast<std::uint8_t>(32 * (i % 8)),
                                               static_cast<std::uint8_t>(32 * ((i / 8) % 8)),
                                               static_cast<std::uint8_t>(64 * (i / 64)), 0};
        }
    } else {
        // Other depths, such as 16 or 32 bits, without a colour count have no palette, so
        // load_splash_bitmap returns no picture.
        return nullptr;
    }
    return palette;
}

std::unique_ptr<Image> make_splash_bitmap(platform::WindowHandle, const SplashBlock& image,
                                          const SplashPalette&) {
    // The window's device is true-colour: the picture's own colour table gives
    // the colours, and the palette needs no realising here.
    SplashInfoHeader h;
    complete_splash_header(image, h);
    if (h.size != info_header_size || h.width <= 0 || h.height == 0) return nullptr;
    const int bits = h.bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return nullptr;
    const bool top_down = h.height < 0;
    // Run-length pictures (8 and 4 bits) are bottom-up; nothing else is packed.
    const bool rle = (h.compression == bi_rle8 && bits == 8) || (h.compression == bi_rle4 && bits == 4);
    if ((h.compression != bi_rgb && !rle) || (rle && top_down)) return nullptr;
    const std::uint64_t width = static_cast<std::uint64_t>(h.width);
    const std::uint64_t height = top_down ? 0ull - static_cast<std::int64_t>(h.height)
                                          : static_cast<std::uint64_t>(h.height);
    // Each side is limited before the product is tested. 2048 x 2048 is exactly splash_pixel_limit
    // and still passes.
    if (width > 32767 || height > 32767 || width * height > splash_pixel_limit) return nullptr;

    const std::uint64_t table_at = colour_table_offset(h);
    const std::uint64_t colours = h.colours_used;
    const std::uint64_t pixels_at = table_at + 4 * colours;
    // Rows start at multiples of 4 bytes: 10 pixels at 1 bit fill 2 bytes but take 4. The stride
    // comes from the dimensions, and image_size matters only for run-length data.
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    const std::uint8_t* data = image.data();
    const std::uint64_t size = image.size();
    // Bytes past the block read as zero, as the missing pixel data of a short file.
    auto byte_at = [&](std::uint64_t offset) -> std::uint8_t {
        return offset < size ? data[offset] : 0;
    };
    auto table_colour = [&](std::uint32_t index) -> std::uint32_t {
        // A pixel may name an index beyond a short colour table; it becomes black.
        if (index >= colours) return 0;
        const std::uint64_t at = table_at + 4ull * index;
        return (static_cast<std::uint32_t>(byte_at(at + 2)) << 16) |
               (static_cast<std::uint32_t>(byte_at(at + 1)) << 8) | byte_at(at);
    };

    std::unique_ptr<Image> picture(new (std::nothrow) Image);
    if (!picture) return nullptr;
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    try {
        picture->pixels.resize(width * height);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (rle) {
        const std::vector<std::uint8_t> indices =
            expand_rle(data, size, pixels_at, pixels_at + h.image_size, width, height, bits == 4);
        for (std::uint64_t row = 0; row < height; ++row) {
            std::uint32_t* out = picture->pixels.data() + (height - 1 - row) * width;
            for (std::uint64_t x = 0; x < width; ++x) out[x] = table_colour(indices[row * width + x]);
        }
        return picture;
    }
    for (std::uint64_t row = 0; row < height; ++row) {
        const std::uint64_t line = pixels_at + row * stride;
        const std::uint64_t y = top_down ? row : height - 1 - row;
        std::uint32_t* out = picture->pixels.data() + y * width;
        for (std::uint64_t x = 0; x < width; ++x) {
            std::uint32_t rgb = 0;
            switch (bits) {
                // The leftmost pixel is the highest bit: x = 10 is bit 5 of the row's second byte.
                case 1: rgb = table_colour((byte_at(line + x / 8) >> (7 - x % 8)) & 1); break;
                case 4: rgb = table_colour((byte_at(line + x / 2) >> (x % 2 ? 0 : 4)) & 0x0F); break;
                case 8: rgb = table_colour(byte_at(line + x)); break;
                default: {
                    // 24-bit pixels hold blue, green, red and bypass the colour table. The result
                    // is 0x00RRGGBB, the same form table_colour gives.
                    const std::uint64_t at = line + 3 * x;
                    rgb = (static_cast<std::uint32_t>(byte_at(at + 2)) << 16) |
                          (static_cast<std::uint32_t>(byte_at(at + 1)) << 8) | byte_at(at);
                }
            }
            out[x] = rgb;
        }
    }
    return picture;
}

}  // namespace zrk::boot
