// CD images made by genisoimage and xorriso, with and without Joliet: names
// (Joliet when present, else the primary names), directories, bytes, times,
// the primary descriptor's label; libblkid reads the same label. Damaged and
// truncated images end in EIO.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "image/iso_descriptor.hpp"
#include "image/probe.hpp"
#include "image/walk.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

void make_tree(const ScratchDirectory& dir) {
    std::filesystem::create_directories(dir.path() / "cd/SubDir/deeper");
    write_text(dir / "cd/readme.txt", "read me\n");
    write_text(dir / "cd/A Long Name File.text", patterned_text(70000, 5));
    write_text(dir / "cd/SubDir/deeper/file.dat", patterned_text(5000, 6));
    write_text(dir / "cd/UPPER.TXT", "upper\n");
    run_tool(dir.path(), "touch -d '2003-04-05 06:07:08' cd/readme.txt");
}

struct IsoCase {
    const char* name;
    const char* command;  // makes cd.iso from the tree cd/
    const char* label;
    std::vector<std::string> root_names;  // sorted
    const char* long_name;                // the name of "A Long Name File.text"
    const char* deep_path;
};

const IsoCase cases[] = {
    {"genisoimage_plain", "genisoimage -quiet -V 'ZRK CD 1' -o cd.iso cd", "ZRK CD 1",
     {"A_LONG_N.TEX", "README.TXT", "SUBDIR", "UPPER.TXT"}, "A_LONG_N.TEX",
     "SUBDIR\\DEEPER\\FILE.DAT"},
    {"genisoimage_joliet", "genisoimage -quiet -J -V ZRKCD -o cd.iso cd", "ZRKCD",
     {"A Long Name File.text", "SubDir", "UPPER.TXT", "readme.txt"}, "A Long Name File.text",
     "SubDir\\deeper\\file.dat"},
    // Rock Ridge is there too, but the names are Joliet's, as Windows shows them.
    {"genisoimage_joliet_rock_ridge", "genisoimage -quiet -J -R -V ZRKCD -o cd.iso cd", "ZRKCD",
     {"A Long Name File.text", "SubDir", "UPPER.TXT", "readme.txt"}, "A Long Name File.text",
     "SubDir\\deeper\\file.dat"},
    {"xorriso_joliet", "xorriso -outdev cd.iso -volid XORRISO_CD -joliet on -map cd /",
     "XORRISO_CD", {"A Long Name File.text", "SubDir", "UPPER.TXT", "readme.txt"},
     "A Long Name File.text", "SubDir\\deeper\\file.dat"},
};

class IsoImages : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoImages, ReadBackAsWritten) {
    const IsoCase& c = GetParam();
    ScratchDirectory dir;
    make_tree(dir);
    run_tool(dir.path(), c.command);
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(read_bytes(dir / "cd.iso"), volume, why), 0) << why;
    EXPECT_EQ(volume->kind(), image::ImageKind::iso9660);
    EXPECT_EQ(volume->label(), c.label);
    image::ProbeAnswer probe;
    ASSERT_TRUE(image::probe_image(dir / "cd.iso", probe));
    EXPECT_EQ(probe.type, "iso9660");
    EXPECT_EQ(probe.label, c.label);

    std::vector<std::string> names = names_in(*volume, "");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.root_names);
    std::string text;
    ASSERT_EQ(read_whole(*volume, c.long_name, text), 0);
    EXPECT_EQ(text, patterned_text(70000, 5));
    ASSERT_EQ(read_whole(*volume, c.deep_path, text), 0);
    EXPECT_EQ(text, patterned_text(5000, 6));
    // Names match without regard to case, as on FAT.
    ASSERT_EQ(read_whole(*volume, "ReadMe.TXT", text), 0);
    EXPECT_EQ(text, "read me\n");

    image::Entry entry;
    ASSERT_EQ(volume->stat("README.TXT", entry), 0);
    EXPECT_TRUE(entry.read_only());
    EXPECT_FALSE(entry.directory());
    EXPECT_EQ(entry.size, 8u);
    struct stat host {};
    ASSERT_EQ(::stat((dir / "cd/readme.txt").c_str(), &host), 0);
    EXPECT_EQ(entry.modify_seconds, host.st_mtime);
    ASSERT_EQ(volume->stat("subdir", entry), 0);
    EXPECT_TRUE(entry.directory());
    EXPECT_EQ(volume->stat("NOTHERE", entry), ENOENT);
    EXPECT_EQ(volume->stat("README.TXT\\X", entry), ENOTDIR);
    std::unique_ptr<image::ImageReader> reader;
    EXPECT_EQ(volume->open("SUBDIR", reader), EISDIR);
}

INSTANTIATE_TEST_SUITE_P(Images, IsoImages, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<IsoCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(IsoDamage, DamagedImagesFailWithAnIoError) {
    ScratchDirectory dir;
    make_tree(dir);
    run_tool(dir.path(), "genisoimage -quiet -J -V ZRKCD -o cd.iso cd");
    const Bytes good = read_bytes(dir / "cd.iso");
    std::shared_ptr<image::Volume> volume;
    std::string why;

    // Cut short inside the long file: libarchive walks the whole image at
    // open and finds it short there.
    const std::string start = patterned_text(64, 5);
    const auto at = std::search(good.begin(), good.end(), start.begin(), start.end());
    ASSERT_NE(at, good.end());
    Bytes cut(good.begin(), at + 1000);
    EXPECT_EQ(open_bytes(cut, volume, why), EIO);
    EXPECT_NE(why.find("Truncated"), std::string::npos) << why;

    // Cut just after the descriptors: no directory to read.
    cut.resize(image::iso_first_descriptor + 3 * image::iso_sector_size);
    EXPECT_EQ(open_bytes(cut, volume, why), EIO);
    EXPECT_FALSE(why.empty());

    // A root directory recorded as 4 GB long: refused before libarchive
    // would set that much memory aside for it.
    Bytes huge_root = good;
    const std::size_t root_length = image::iso_first_descriptor + 156 + 10;
    for (int i = 0; i < 4; ++i) huge_root[root_length + i] = 0xFF;
    EXPECT_EQ(open_bytes(huge_root, volume, why), EIO);
    EXPECT_NE(why.find("runs past the image's end"), std::string::npos) << why;

    // The primary descriptor turned into an unknown kind: no label to give.
    Bytes no_primary = good;
    no_primary[image::iso_first_descriptor] = 3;
    EXPECT_EQ(open_bytes(no_primary, volume, why), EIO);
    EXPECT_NE(why.find("primary volume descriptor"), std::string::npos) << why;
}

// The directory records (primary and Joliet) of the file `name`
// ("COPY.BIN", stored as "COPY.BIN;1", in Joliet with or without the ";1"),
// by their offset in the image.
std::vector<std::size_t> records_named(const Bytes& image, const std::string& name) {
    const auto ucs2 = [](const std::string& text) {
        std::string out;
        for (char c : text) out += std::string(1, '\0') + c;
        return out;
    };
    std::vector<std::size_t> found;
    for (const std::string& id : {name + ";1", ucs2(name), ucs2(name + ";1")}) {
        for (auto at = image.begin(); (at = std::search(at, image.end(), id.begin(), id.end())) !=
                                      image.end();
             ++at) {
            const std::size_t record = static_cast<std::size_t>(at - image.begin()) - 33;
            if (image[record + 32] == id.size()) found.push_back(record);
        }
    }
    return found;
}

std::uint32_t extent_of(const Bytes& image, std::size_t record) {
    return image[record + 2] | (image[record + 3] << 8) | (image[record + 4] << 16) |
           (std::uint32_t{image[record + 5]} << 24);
}

// A both-endian 32-bit field of a record (the extent at 2, the length at 10).
void set_both_endian(Bytes& image, std::size_t field, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[field + i] = static_cast<std::uint8_t>(value >> (8 * i));
        image[field + 7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

struct HardLinkCase {
    const char* name;
    const char* command;  // makes cd.iso from the tree cd/
};

// Tools that give the names of one source file one extent (genisoimage's
// default -cache-inodes; xorriso does so too).
const HardLinkCase hard_link_cases[] = {
    {"genisoimage_plain", "genisoimage -quiet -V ZRKCD -o cd.iso cd"},
    {"genisoimage_joliet", "genisoimage -quiet -J -V ZRKCD -o cd.iso cd"},
    {"genisoimage_joliet_rock_ridge", "genisoimage -quiet -J -R -V ZRKCD -o cd.iso cd"},
    {"xorriso_joliet", "xorriso -outdev cd.iso -volid ZRKCD -joliet on -map cd /"},
    {"xorriso_rock_ridge", "xorriso -outdev cd.iso -volid ZRKCD -map cd /"},
};

class IsoHardLinks : public ::testing::TestWithParam<HardLinkCase> {};

TEST_P(IsoHardLinks, EveryNameOfOneFileReadsAllItsBytes) {
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.path() / "cd/SUB");
    const std::string data = patterned_text(5000, 7);
    write_text(dir / "cd/DATA.BIN", data);
    std::filesystem::create_hard_link(dir / "cd/DATA.BIN", dir / "cd/COPY.BIN");
    std::filesystem::create_hard_link(dir / "cd/DATA.BIN", dir / "cd/SUB/THIRD.BIN");
    // A name spelt apart from its primary record ("NOEXT.;1").
    std::filesystem::create_hard_link(dir / "cd/DATA.BIN", dir / "cd/SUB/NOEXT");
    write_text(dir / "cd/OTHER.TXT", "other\n");
    run_tool(dir.path(), GetParam().command);
    const Bytes iso = read_bytes(dir / "cd.iso");
    const std::vector<std::size_t> copy = records_named(iso, "COPY.BIN");
    const std::vector<std::size_t> original = records_named(iso, "DATA.BIN");
    ASSERT_FALSE(copy.empty());
    ASSERT_FALSE(original.empty());
    ASSERT_EQ(extent_of(iso, copy.front()), extent_of(iso, original.front()));

    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(iso, volume, why), 0) << why;
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), 0) << problem;
    for (const char* name : {"DATA.BIN", "COPY.BIN", "SUB\\THIRD.BIN", "SUB\\NOEXT"}) {
        image::Entry entry;
        ASSERT_EQ(volume->stat(name, entry), 0) << name;
        EXPECT_EQ(entry.size, data.size()) << name;
        std::string text;
        ASSERT_EQ(read_whole(*volume, name, text), 0) << name << ": " << volume->fault();
        EXPECT_EQ(text, data) << name;
    }
    std::string text;
    ASSERT_EQ(read_whole(*volume, "OTHER.TXT", text), 0);
    EXPECT_EQ(text, "other\n");
}

INSTANTIATE_TEST_SUITE_P(Tools, IsoHardLinks, ::testing::ValuesIn(hard_link_cases),
                         [](const ::testing::TestParamInfo<HardLinkCase>& info) {
                             return std::string(info.param.name);
                         });

// Two records of one extent with different lengths: each name reads its own
// length of the extent's bytes, as a CD-ROM driver gives them.
TEST(IsoSharedExtent, EachNameReadsItsOwnLengthOfTheExtent) {
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.path() / "cd");
    const std::string big = patterned_text(5000, 8);
    write_text(dir / "cd/BIG.BIN", big);
    write_text(dir / "cd/SMALL.TXT", patterned_text(119, 9));
    run_tool(dir.path(), "genisoimage -quiet -J -V ZRKCD -o cd.iso cd");
    Bytes iso = read_bytes(dir / "cd.iso");
    const std::uint32_t big_extent = extent_of(iso, records_named(iso, "BIG.BIN").front());
    for (std::size_t record : records_named(iso, "SMALL.TXT"))
        set_both_endian(iso, record + 2, big_extent);

    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(iso, volume, why), 0) << why;
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), 0) << problem;
    std::string text;
    ASSERT_EQ(read_whole(*volume, "SMALL.TXT", text), 0) << volume->fault();
    EXPECT_EQ(text, big.substr(0, 119));
    ASSERT_EQ(read_whole(*volume, "BIG.BIN", text), 0) << volume->fault();
    EXPECT_EQ(text, big);

    // A length past the image's end is damage, named, never a short file.
    for (std::size_t record : records_named(iso, "SMALL.TXT"))
        set_both_endian(iso, record + 10, 50000000);
    for (std::size_t record : records_named(iso, "BIG.BIN"))
        set_both_endian(iso, record + 10, 50000000);
    const image::Errno opened = open_bytes(iso, volume, why);
    if (opened == 0) {
        EXPECT_EQ(image::check_image(*volume, problem), EIO);
        EXPECT_NE(problem.find("past the image's end"), std::string::npos) << problem;
    } else {
        EXPECT_EQ(opened, EIO);
    }
}

// A second name whose record the reader cannot follow (its bytes
// interleaved) is refused as damage naming it.
TEST(IsoSharedExtent, ASecondNameThatCannotBeReadIsDamageNamingIt) {
    ScratchDirectory dir;
    std::filesystem::create_directories(dir.path() / "cd");
    const std::string data = patterned_text(5000, 10);
    write_text(dir / "cd/DATA.BIN", data);
    std::filesystem::create_hard_link(dir / "cd/DATA.BIN", dir / "cd/COPY.BIN");
    run_tool(dir.path(), "genisoimage -quiet -J -V ZRKCD -o cd.iso cd");
    Bytes iso = read_bytes(dir / "cd.iso");
    for (std::size_t record : records_named(iso, "DATA.BIN")) iso[record + 26] = 1;

    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(iso, volume, why), 0) << why;
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), EIO);
    EXPECT_NE(problem.find("\\DATA.BIN: a second name"), std::string::npos) << problem;
    EXPECT_NE(problem.find("interleaved"), std::string::npos) << problem;
    std::string text;
    EXPECT_EQ(read_whole(*volume, "DATA.BIN", text), EIO);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(read_whole(*volume, "COPY.BIN", text), 0);
    EXPECT_EQ(text, data);
}

TEST(OpenImage, BytesOfNeitherKindAreNamedSo) {
    std::shared_ptr<image::Volume> volume;
    std::string why;
    Bytes text(4096, 'x');
    EXPECT_EQ(open_bytes(text, volume, why), EIO);
    EXPECT_NE(why.find("not a FAT12/FAT16 or ISO 9660 image"), std::string::npos) << why;
}

}  // namespace
}  // namespace zrk::test
