// The splash picture: where it is looked for, how its file is read, its
// palette and the image made from it, with pictures built byte by byte and
// pictures made by ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bootstrap/shell.hpp"
#include "bootstrap/splash.hpp"
#include "bootstrap/splash_bmp.hpp"
#include "support/drive_tree.hpp"

namespace zrk::boot {
namespace {

using test::Bmp;

// A 24-bit picture of one colour.
Bmp solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bmp bmp;
    bmp.width = width;
    bmp.height = height;
    bmp.bits = 24;
    // Each stored row is filled up to a multiple of four bytes: width 1 gives 3 and then 4, width
    // 7 gives 21 and then 24.
    const int stride = (width * 3 + 3) / 4 * 4;
    bmp.pixels.assign(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are stored blue, green, red. Since every row is the same, it does not matter
            // here that a positive height stores the bottom row first.
            bmp.pixels[y * stride + 3 * x] = b;
            bmp.pixels[y * stride + 3 * x + 1] = g;
            bmp.pixels[y * stride + 3 * x + 2] = r;
        }
    return bmp;
}

// Row 0 is the top of the picture, whatever order the file stored its rows in. A place past the
// end of the pixels makes at() throw instead of reading foreign memory.
std::uint32_t pixel(const platform::Image& image, int x, int y) {
    return image.pixels.at(static_cast<std::size_t>(y) * image.width + x);
}

struct Splash : ::testing::Test {
    zrk::test::DriveTree tree;
    void SetUp() override {
        tree.drive('A', "cdrom").drive('C').windows("C:\\WINDOWS");
        tree.program("A:\\BOOT.EXE");
        tree.build();
        // The process values are shared by the whole program, so what an earlier test left in them
        // is cleared before module_path names the directory that is searched first.
        process_values() = ProcessValues{};
        process_values().module_path = "A:\\BOOT.EXE";
    }
    void put(const std::string& path, const std::string& bytes) { tree.write_file(path, bytes); }
    // Gives null both for a file that does not open and for a header that is refused, so one
    // ASSERT_TRUE in a test covers both.
    std::unique_ptr<SplashBlock> header_of(const std::string& path) {
        auto file = SplashFile::open(path);
        if (!file) return nullptr;
        return read_splash_header(*file);
    }
};

TEST_F(Splash, BothPicturesBesideTheProgramShowUsrldus) {
    // The two pictures differ in colour, red here and blue in loadus.bmp, so the pixel read below
    // tells which of them was loaded.
    put("A:\\usrldus.bmp", solid(4, 2, 255, 0, 0).bytes());
    put("A:\\loadus.bmp", solid(4, 2, 0, 0, 255).bytes());
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(pixel(*image, 3, 1), 0xFF0000u);

    std::string path;
    bool found = false;
    EXPECT_EQ(find_splash_file("A:\\", path, found), Status::ok);
    EXPECT_TRUE(found);
    EXPECT_EQ(path, "A:\\usrldus.bmp");
}

TEST_F(Splash, LoadusIsTheSecondChoiceAndNoPictureIsNone) {
    std::string path;
    // Starts as true so that the check below proves the search clears it when there is no picture.
    bool found = true;
    EXPECT_EQ(find_splash_file("A:\\", path, found), Status::ok);
    EXPECT_FALSE(found);
    EXPECT_EQ(path, "A:\\loadus.bmp") << "the path tried last";
    EXPECT_FALSE(load_splash_bitmap(1));

    put("A:\\LOADUS.BMP", solid(2, 2, 0, 0, 255).bytes());
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image) << "names match without regard to case";
    EXPECT_EQ(pixel(*image, 0, 0), 0x0000FFu);
}

TEST_F(Splash, WithoutAPictureBesideTheProgramTheProductHomeIsAskedThroughWinIni) {
    put("C:\\WINDOWS\\WIN.INI", "[Zarnok]\nZRK_CONFIG=C:\\ZARNOK\\ZARNOK.INI\n");
    put("C:\\ZARNOK\\ZARNOK.INI", "[Zarnok]\nZARNOK_HOME=C:\\ZARNOK\n");
    // Green in zrkinst and white in the home directory itself: the green pixel expected below
    // shows that only the zrkinst directory below ZARNOK_HOME was used.
    put("C:\\ZARNOK\\zrkinst\\loadus.bmp", solid(3, 3, 0, 255, 0).bytes());
    put("C:\\ZARNOK\\loadus.bmp", solid(3, 3, 255, 255, 255).bytes());
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 1, 1), 0x00FF00u);
}

TEST_F(Splash, NoConfigurationEntryMeansNoPicture) {
    // The picture is in its place from the start. First WIN.INI is missing, then the whole chain
    // exists but ZARNOK_HOME stands in the wrong section, so each link is needed.
    put("C:\\ZARNOK\\zrkinst\\loadus.bmp", solid(3, 3, 0, 255, 0).bytes());
    EXPECT_FALSE(load_splash_bitmap(1));
    put("C:\\WINDOWS\\WIN.INI", "[Zarnok]\nZRK_CONFIG=C:\\ZARNOK\\ZARNOK.INI\n");
    put("C:\\ZARNOK\\ZARNOK.INI", "[Other]\nZARNOK_HOME=C:\\ZARNOK\n");
    EXPECT_FALSE(load_splash_bitmap(1));
}

TEST_F(Splash, ABareDibIsReadFromTheStartOfTheFile) {
    Bmp bmp = solid(2, 2, 10, 20, 30);
    bmp.file_header = false;
    put("A:\\usrldus.bmp", bmp.bytes());
    auto header = header_of("A:\\usrldus.bmp");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->header().width, 2);
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    // Red 10, green 20 and blue 30 are 0A, 14 and 1E in hexadecimal.
    EXPECT_EQ(pixel(*image, 0, 0), 0x0A141Eu);
}

TEST_F(Splash, ATrueColourPictureGetsTheColourCube) {
    put("A:\\usrldus.bmp", solid(1, 1, 0, 0, 0).bytes());
    auto header = header_of("A:\\usrldus.bmp");
    ASSERT_TRUE(header);
    auto palette = make_splash_palette(*header);
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->version, 0x300);
    ASSERT_EQ(palette->entries.size(), 256u);
    // The index is split into bits: the low three give red in steps of 32, the next three green in
    // steps of 32, the top two blue in steps of 64. So 9 is red 1 and green 1, 64 is blue 1, and
    // 255 is 7 * 32 = 224 twice and 3 * 64 = 192.
    EXPECT_EQ(palette->entries[9], (PaletteEntry{32, 32, 0, 0}));
    EXPECT_EQ(palette->entries[64], (PaletteEntry{0, 0, 64, 0}));
    EXPECT_EQ(palette->entries[255], (PaletteEntry{224, 224, 192, 0}));
}

TEST_F(Splash, ColoursUsedSetsTheTableAndThePalette) {
    Bmp bmp;
    bmp.width = 4;
    bmp.height = 1;
    bmp.bits = 8;
    // Eight bits could address 256 colours; this count cuts the table to five, so the header block
    // is 40 + 20 = 60 bytes and the palette has five entries.
    bmp.colours_used = 5;
    bmp.table = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // The indices run backwards, so the expected pixels are the table read from entry 4 down to
    // entry 1. Four one-byte pixels need no padding.
    bmp.pixels = {4, 3, 2, 1};
    put("A:\\usrldus.bmp", bmp.bytes());
    auto header = header_of("A:\\usrldus.bmp");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size(), 40u + 4 * 5);
    EXPECT_EQ(splash_color_count(header->header()), 5u);
    auto palette = make_splash_palette(*header);
    ASSERT_TRUE(palette);
    ASSERT_EQ(palette->entries.size(), 5u);
    EXPECT_EQ(palette->entries[4], (PaletteEntry{9, 8, 7, 0}));
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{0x090807, 0x0000FF, 0x00FF00, 0xFF0000}));
}

TEST_F(Splash, AnImageSizeOfZeroIsComputed) {
    // 33 pixels of 1 bit need 5 bytes, padded to 8; two rows: 16 bytes.
    Bmp bmp;
    bmp.width = 33;
    bmp.height = 2;
    bmp.bits = 1;
    bmp.table = {{0, 0, 0}, {255, 255, 255}};
    bmp.pixels.assign(16, 0);
    bmp.pixels[0] = 0x80;       // bottom row, first pixel white
    // The second stored row begins at byte 8. Pixel 32 is the highest bit of that row's fifth
    // byte, because 32 / 8 = 4 and bits are read from the top.
    bmp.pixels[8 + 4] = 0x80;   // top row, pixel 32 white
    put("A:\\usrldus.bmp", bmp.bytes());
    auto block = read_splash_image("A:\\usrldus.bmp");
    ASSERT_TRUE(block);
    SplashInfoHeader h;
    complete_splash_header(*block, h);
    EXPECT_EQ(h.image_size, 16u);
    EXPECT_EQ(h.colours_used, 2u);
    // The block holds the info header, two table entries of four bytes and the computed 16 bytes
    // of pixels, 64 in all.
    EXPECT_EQ(block->size(), 40u + 8 + 16);
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 0, 1), 0xFFFFFFu);
    EXPECT_EQ(pixel(*image, 0, 0), 0u);
    EXPECT_EQ(pixel(*image, 32, 0), 0xFFFFFFu);
    EXPECT_EQ(pixel(*image, 31, 0), 0u);
}

TEST_F(Splash, PixelDataEndingEarlyAreZero) {
    Bmp bmp;
    bmp.width = 4;
    bmp.height = 2;
    bmp.bits = 8;
    bmp.table = {{1, 2, 3}, {200, 100, 50}};
    // colours_used stays 0, which stands for the full 256 entries at 8 bits, so the table is
    // filled up to that length.
    bmp.table.resize(256);
    bmp.pixels = {1, 1, 1, 1, 1};  // the bottom row and one pixel of the top row
    put("A:\\usrldus.bmp", bmp.bytes());
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 0, 1), 0xC86432u);
    EXPECT_EQ(pixel(*image, 3, 1), 0xC86432u);
    EXPECT_EQ(pixel(*image, 0, 0), 0xC86432u);
    EXPECT_EQ(pixel(*image, 1, 0), 0x010203u) << "missing bytes are index 0";
}

TEST_F(Splash, TopDownRowsAndFourBitPixels) {
    Bmp bmp;
    bmp.width = 3;
    // A negative height means the top row is stored first. The image still reports a height of 2,
    // and its rows come out in the order of the file.
    bmp.height = -2;
    bmp.bits = 4;
    bmp.table.resize(16);
    bmp.table[1] = {255, 0, 0};
    bmp.table[2] = {0, 255, 0};
    bmp.table[15] = {0, 0, 255};
    // Three 4-bit pixels take two bytes, padded to four. The high half comes first: 0x12 is pixels
    // 1 and 2, 0xF0 is pixel 15 and an unused half.
    bmp.pixels = {0x12, 0xF0, 0, 0, 0x21, 0x00, 0, 0};
    put("A:\\usrldus.bmp", bmp.bytes());
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->pixels,
              (std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x00FF00, 0xFF0000, 0}));
}

TEST_F(Splash, ThePixelOffsetOfTheFileHeaderIsFollowed) {
    Bmp bmp = solid(1, 1, 5, 6, 7);
    // The header ends at byte 54, so 46 zero bytes follow. A reader that ignored the offset would
    // find black there instead of 0x050607.
    bmp.offset = 100;  // a gap of junk between the header and the pixels
    put("A:\\usrldus.bmp", bmp.bytes());
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 0, 0), 0x050607u);

    // An offset back into the header is followed as well (the file reopens).
    Bmp back = solid(1, 1, 0, 0, 0);
    back.offset = 14;
    const std::string bytes = back.bytes();
    put("A:\\usrldus.bmp", bytes);
    image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    // The first three bytes at offset 14 are the header size 40, 0, 0 (B, G, R).
    EXPECT_EQ(pixel(*image, 0, 0), 0x000028u);
}

TEST_F(Splash, RunLengthPicturesOfFourAndEightBits) {
    Bmp four;
    four.width = 5;
    four.height = 2;
    four.bits = 4;
    four.compression = 2;
    four.table.resize(16);
    for (int i = 0; i < 16; ++i) four.table[i] = {static_cast<std::uint8_t>(i), 0, 0};
    // Row 0: a run of 5 alternating 1 and 2; row 1: 3, 4, 5 given absolutely.
    four.pixels = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
    // The length of run-length data does not follow from width and height, so the header has to
    // give it.
    four.image_size = static_cast<std::uint32_t>(four.pixels.size());
    put("A:\\usrldus.bmp", four.bytes());
    auto image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    // Rows are coded from the bottom up, so the absolute pixels 3, 4, 5 are on top. The two pixels
    // of that row which the data never set keep index 0, black here.
    EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{0x030000, 0x040000, 0x050000, 0, 0,
                                                         0x010000, 0x020000, 0x010000, 0x020000,
                                                         0x010000}));

    Bmp eight;
    eight.width = 4;
    eight.height = 3;
    eight.bits = 8;
    eight.compression = 1;
    eight.table.resize(256);
    for (int i = 0; i < 256; ++i) eight.table[i] = {0, static_cast<std::uint8_t>(i), 0};
    // A run of two 7s, a move of one right and one up, one 9, then data that
    // run off the end of the block.
    eight.pixels = {2, 7, 0, 2, 1, 1, 1, 9, 0, 4, 1, 2};
    // Claims 20 bytes more than the file holds. The last code also asks for four absolute pixels
    // with only two present, and it starts at x = 4, already past the row, so none of them may
    // show.
    eight.image_size = static_cast<std::uint32_t>(eight.pixels.size()) + 20;
    put("A:\\usrldus.bmp", eight.bytes());
    image = load_splash_bitmap(1);
    ASSERT_TRUE(image);
    // After two 7s the position is x = 2 in the bottom row; the move leads to x = 3 one row up,
    // where the 9 lands. Skipped pixels keep index 0.
    EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{0, 0, 0, 0,             // row 2
                                                         0, 0, 0, 0x000900,      // row 1
                                                         0x000700, 0x000700, 0, 0}));
}

struct BadPicture {
    const char* name;
    std::string bytes;
};

TEST_F(Splash, PicturesThatCannotBeUsedAreNoPicture) {
    Bmp core = solid(2, 2, 1, 2, 3);
    // bytes() really cuts this header to 12 bytes; the next case keeps 40 bytes and only the size
    // field is wrong.
    core.header_size = 12;
    Bmp wide_header = solid(2, 2, 1, 2, 3);
    wide_header.header_size = 0x10028;  // low 16 bits 40, the whole value not
    Bmp sixteen = solid(2, 2, 1, 2, 3);
    sixteen.bits = 16;
    Bmp rle = solid(2, 2, 1, 2, 3);
    rle.compression = 1;  // run-length coding of a 24-bit picture
    Bmp no_width = solid(2, 2, 1, 2, 3);
    no_width.width = 0;
    Bmp huge = solid(2, 2, 1, 2, 3);
    // Both sides at their largest give about 2 to the 62nd pixels, and three bytes for each no
    // longer fit a signed 64-bit number. The size has to be refused before memory is asked for.
    huge.width = 0x7FFFFFFF;
    huge.height = 0x7FFFFFFF;
    Bmp colours = solid(2, 2, 1, 2, 3);
    colours.bits = 8;
    // Four bytes for each colour would wrap to 0xFFFFFFFC in 32 bits.
    colours.colours_used = 0xFFFFFFFF;
    Bmp big_size = solid(2, 2, 1, 2, 3);
    big_size.image_size = 0xFFFFFFFF;
    // The second text ends at its first zero byte, so that file is three bytes long. The last one
    // builds its zeros with a count so that they are kept and the file has exactly 14 bytes.
    const std::vector<BadPicture> cases = {
        {"empty", ""},
        {"shorter than the file header", "BM\x10\x00"},
        {"a 12-byte header", core.bytes()},
        {"header size 0x10028", wide_header.bytes()},
        {"16 bits without colours used", sixteen.bytes()},
        {"24 bits run-length", rle.bytes()},
        {"no width", no_width.bytes()},
        {"absurdly large", huge.bytes()},
        {"four billion colours", colours.bytes()},
        {"four gigabytes of pixels", big_size.bytes()},
        {"bare and shorter than an info header", std::string(30, 'x')},
        {"a file header and nothing else", std::string("BM") + std::string(12, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("A:\\usrldus.bmp", c.bytes);
        EXPECT_FALSE(load_splash_bitmap(1));
    }
}

TEST_F(Splash, DamagedPicturesNeverCrash) {
    // Bytes of good pictures of each depth, changed at random places: the
    // result may be a picture or none, and nothing is read out of bounds.
    Bmp eight;
    eight.width = 5;
    eight.height = 3;
    eight.bits = 8;
    eight.table.resize(4, {1, 2, 3});
    eight.colours_used = 4;
    // Five one-byte pixels are padded to eight, and three rows make 24 bytes.
    eight.pixels.assign(24, 2);
    Bmp run = eight;
    run.compression = 1;
    run.pixels = {3, 1, 0, 3, 1, 2, 0, 0, 2, 3, 0, 1};
    const std::vector<std::string> good = {solid(7, 5, 9, 8, 7).bytes(), eight.bytes(), run.bytes()};
    // A fixed seed makes every run damage the files in the same way, so a failing round can be
    // repeated. The shift drops the lowest bits, which repeat soonest in this kind of generator.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good[round % good.size()];
        const int changes = 1 + next() % 6;
        for (int i = 0; i < changes; ++i) bytes[next() % bytes.size()] = static_cast<char>(next());
        // The remainder is below the old length, so the file always gets shorter and may become
        // empty.
        if (round % 7 == 0) bytes.resize(next() % bytes.size());
        put("A:\\usrldus.bmp", bytes);
        auto image = load_splash_bitmap(1);
        if (image) {
            // Whatever width and height the damaged header gave, the pixel buffer must match them,
            // since users of the image index by both.
            ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height);
        }
    }
}

TEST_F(Splash, ReadInChunksCountsOrFails) {
    put("A:\\DATA.BIN", std::string(70000, 'z'));
    std::vector<std::uint8_t> buffer(80000);
    auto file = SplashFile::open("A:\\DATA.BIN");
    ASSERT_TRUE(file);
    // More than 65536 bytes, so a count held in 16 bits would fall short here.
    EXPECT_EQ(read_in_chunks(*file, buffer.data(), 69000), 69000u);
    EXPECT_EQ(buffer[68999], 'z');
    // The buffer began as zeros; this one shows that nothing was written past the count asked for.
    EXPECT_EQ(buffer[69000], 0);
    // The result is all or nothing: a short read gives 0, not the 1000 bytes that were there.
    EXPECT_EQ(read_in_chunks(*file, buffer.data(), 5000), 0u) << "only 1000 bytes left";
}

// --- pictures made by ImageMagick, read back against its own pixels ---

bool have_convert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// A file that does not open gives an empty string, which the size check in the test then reports.
std::string slurp(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Made {
    const char* name;
    const char* options;  // how convert writes the picture
};

TEST_F(Splash, PicturesMadeByConvertShowTheirPixels) {
    if (!have_convert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::vector<Made> cases = {
        {"24 bits", "-type TrueColor"},
        {"8 bits, run-length", "-type Palette -colors 200"},
        {"8 bits", "-type Palette -colors 200 -compress None"},
        {"4 bits", "-type Palette -colors 12 -compress None"},
        {"4 bits, run-length", "-type Palette -colors 12 -compress RLE"},
        {"1 bit", "-type Bilevel"},
    };
    const std::string dir = tree.host("A:\\");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bmp = dir + "/usrldus.bmp";
        const std::string rgb = dir + "/expected.rgb";
        // The second command reads the finished BMP back into raw pixels. The comparison is
        // therefore with the picture after its colours were reduced, not with the pattern it was
        // made from.
        const std::string make = std::string("convert -size 37x19 plasma:fractal -seed 7 ") +
                                 c.options + " BMP3:" + bmp + " && convert " + bmp +
                                 " -depth 8 rgb:" + rgb;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        auto image = load_splash_bitmap(1);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 37);
        ASSERT_EQ(image->height, 19);
        const std::string expected = slurp(rgb);
        // Raw pixels have no row padding, while 37 * 3 = 111 bytes become 112 in the 24-bit BMP. A
        // reader that missed the padding would drift by one byte per row.
        ASSERT_EQ(expected.size(), 37u * 19 * 3);
        for (std::size_t i = 0; i < image->pixels.size(); ++i) {
            // Read as unsigned bytes: where char is signed, a value above 127 would turn negative
            // and spoil the higher bits of the pixel put together below.
            const auto* e = reinterpret_cast<const std::uint8_t*>(expected.data()) + 3 * i;
            const std::uint32_t want = (e[0] << 16) | (e[1] << 8) | e[2];
            ASSERT_EQ(image->pixels[i], want) << "pixel " << i;
        }
    }
}

}  // namespace
}  // namespace zrk::boot
