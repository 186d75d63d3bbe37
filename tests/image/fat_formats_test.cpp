// Every common floppy format, and a FAT16 volume, made by mformat and filled
// by mcopy, reads back exactly: geometry, label, names, bytes, free space.
// mdir and libblkid are the independent judges of free space and label.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "image/probe.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

struct Format {
    const char* name;
    const char* mformat_options;
    std::uint64_t bytes;
    unsigned fat_bits;
    std::uint32_t cluster_bytes;
};

const Format formats[] = {
    {"f160K", "-f 160", 163840, 12, 512},
    {"f180K", "-f 180", 184320, 12, 512},
    {"f320K", "-f 320", 327680, 12, 1024},
    {"f360K", "-f 360", 368640, 12, 1024},
    {"f720K", "-f 720", 737280, 12, 1024},
    {"f1200K", "-f 1200", 1228800, 12, 512},
    {"f1440K", "-f 1440", 1474560, 12, 512},
    // Microsoft's distribution format: 21 sectors, 2K clusters, 16 root entries.
    {"f1680K_DMF", "-t 80 -h 2 -s 21 -c 4 -r 1", 1720320, 12, 2048},
    {"f1720K", "-t 82 -h 2 -s 21", 1763328, 12, 512},
    {"f2880K", "-f 2880", 2949120, 12, 1024},
    {"fat16_16M", "-t 256 -h 4 -s 32 -c 1", 16777216, 16, 512},
};

// The free bytes mdir reports ("1 456 640 bytes free").
std::uint64_t mdir_free_bytes(const std::string& directory, const std::string& image) {
    run_tool(directory, "mdir -i " + quoted(image) + " ::");
    std::ifstream log(directory + "/tool.log");
    std::string line, last;
    while (std::getline(log, line))
        if (line.find("bytes free") != std::string::npos) last = line;
    std::string digits;
    for (char c : last.substr(0, last.find("bytes free")))
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    return digits.empty() ? 0 : std::stoull(digits);
}

class FatFormats : public ::testing::TestWithParam<Format> {};

TEST_P(FatFormats, ReadBackAsWritten) {
    const Format& f = GetParam();
    ScratchDirectory dir;
    const std::string small = "tiny text\r\n";
    const std::string large = patterned_text(20000, 7);
    const std::string deep = patterned_text(5000, 9);
    write_text(dir / "small.txt", small);
    write_text(dir / "large.bin", large);
    write_text(dir / "deep.dat", deep);
    run_tool(dir.path(), std::string("mformat -C -i disk.img ") + f.mformat_options +
                             " -v 'ZRKINST 1' ::");
    run_tool(dir.path(),
             "mmd -i disk.img ::SUB && mcopy -i disk.img small.txt large.bin :: && "
             "mcopy -i disk.img deep.dat ::SUB");

    const Bytes bytes = read_bytes(dir / "disk.img");
    ASSERT_EQ(bytes.size(), f.bytes);
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(bytes, volume, why), 0) << why;
    EXPECT_EQ(volume->kind(), image::ImageKind::fat);
    auto& fat = dynamic_cast<image::FatVolume&>(*volume);
    EXPECT_EQ(fat.geometry().fat_bits, f.fat_bits);
    EXPECT_EQ(fat.geometry().cluster_bytes(), f.cluster_bytes);
    EXPECT_EQ(volume->label(), "ZRKINST 1");

    EXPECT_EQ(names_in(*volume, ""), (std::vector<std::string>{"SUB", "SMALL.TXT", "LARGE.BIN"}));
    EXPECT_EQ(names_in(*volume, "SUB"), (std::vector<std::string>{"DEEP.DAT"}));
    std::string text;
    ASSERT_EQ(read_whole(*volume, "SMALL.TXT", text), 0);
    EXPECT_EQ(text, small);
    ASSERT_EQ(read_whole(*volume, "\\LARGE.BIN", text), 0);
    EXPECT_EQ(text, large);
    ASSERT_EQ(read_whole(*volume, "SUB\\DEEP.DAT", text), 0);
    EXPECT_EQ(text, deep);

    const image::Space space = volume->space();
    EXPECT_EQ(std::uint64_t{space.free_clusters} * space.sectors_per_cluster * space.bytes_per_sector,
              mdir_free_bytes(dir.path().string(), "disk.img"));

    image::ProbeAnswer probe;
    ASSERT_TRUE(image::probe_image(dir / "disk.img", probe));
    EXPECT_EQ(probe.type, "vfat");
    EXPECT_EQ(probe.version, f.fat_bits == 12 ? "FAT12" : "FAT16");
    EXPECT_EQ(probe.label, volume->label());
}

INSTANTIATE_TEST_SUITE_P(Images, FatFormats, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             return std::string(info.param.name);
                         });

// A disk of the first DOS versions has no parameter block; its FAT's media
// byte and the image's length tell the format.
TEST(FatEarlyFormats, DiskWithoutParameterBlockReadsByItsMediaByte) {
    ScratchDirectory dir;
    write_text(dir / "old.txt", patterned_text(3000, 3));
    run_tool(dir.path(), "mformat -C -i disk.img -f 360 :: && mcopy -i disk.img old.txt ::");
    Bytes bytes = read_bytes(dir / "disk.img");
    std::fill(bytes.begin() + 11, bytes.begin() + 62, 0);  // no parameter block at all
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(bytes, volume, why), 0) << why;
    std::string text;
    ASSERT_EQ(read_whole(*volume, "OLD.TXT", text), 0);
    EXPECT_EQ(text, patterned_text(3000, 3));
    EXPECT_EQ(volume->label(), "");

    // The same sector on an image of another length is no disk at all.
    bytes.resize(bytes.size() - 512);
    EXPECT_EQ(open_bytes(bytes, volume, why), EIO);
    EXPECT_NE(why.find("0 bytes per sector"), std::string::npos) << why;
}

// A FAT32 volume made by mformat is named as one and not read.
TEST(FatOtherFormats, Fat32IsNamedAndNotRead) {
    ScratchDirectory dir;
    run_tool(dir.path(), "mformat -F -C -i disk.img -T 70000 -h 4 -s 32 ::");
    std::shared_ptr<image::Volume> volume;
    std::string why;
    EXPECT_EQ(open_bytes(read_bytes(dir / "disk.img"), volume, why), ENOTSUP);
    EXPECT_NE(why.find("a FAT32 volume"), std::string::npos) << why;
}

}  // namespace
}  // namespace zrk::test
