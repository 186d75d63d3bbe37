// Disk images as the media end to end: the three disks of the sample product
// as 1.44M floppy images made by mtools stage through zarnok-boot exactly as
// the same disks as directories do (the same bytes, status lines and disk
// prompts); the whole product on a CD image stages with no label check; a
// damaged image stops the run before anything is written, naming the damage.
#include <cstring>
#include <map>

#include "e2e/image_tools.hpp"

namespace zrk::e2e {
namespace {

// A small installer that starts the sample one from the build, so that the
// product fits on 1.44M floppies whatever the build makes of the sample
// (a sanitizer build's is many megabytes).
Bytes small_installer() {
    return demo::to_bytes("#!/bin/sh\nexec '" + tavik_program().string() + "' \"$@\"\n");
}

Product write_floppy_product(World& w) {
    Product product = write_full_product(w);
    const Bytes tavik = small_installer();
    w.media().store(1, "TAVIK.EXE", tavik, true);
    product.staged["TAVIK.EXE"] = tavik;
    return product;
}

// img/diskN.img from media/diskN: a 1.44M floppy labelled as the directory is.
void make_floppy_images(const World& w) {
    fs::create_directories(w.root() / "img");
    for (std::size_t n = 1; n <= w.media().disk_count(); ++n) {
        std::string label = read_text(w.media().disk(n) / ".windows-label");
        while (!label.empty() && (label.back() == '\n' || label.back() == '\r')) label.pop_back();
        make_floppy_image(w.root(), "img/disk" + std::to_string(n) + ".img", label,
                          "media/disk" + std::to_string(n) + "/*");
    }
}

const char* image_changer = "type = removable\nmedia = img/disk1.img img/disk2.img img/disk3.img\n";

std::vector<std::string> staged_lines(const RunResult& r) {
    std::vector<std::string> found;
    for (const auto& line : r.out_lines())
        if (line.rfind("TAVIK: staged: ", 0) == 0) found.push_back(line);
    std::sort(found.begin(), found.end());
    return found;
}

TEST(ImageRoad, FloppyImagesStageExactlyAsTheirDirectoriesDo) {
    World w;
    const Product product = write_floppy_product(w);
    make_floppy_images(w);

    const RunResult directories = w.run_boot({"/Q"});
    ASSERT_FALSE(directories.timed_out) << describe(directories);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
    w.drive_a = image_changer;
    const RunResult images = w.run_boot({"/Q"});
    ASSERT_FALSE(images.timed_out) << describe(images);

    EXPECT_EQ(images.exit_code, 0) << describe(images);
    std::vector<std::string> expected{"Zarnok Installer", "Staging Directory: C:\\TEMP"};
    expected.insert(expected.end(), product.status_lines.begin(), product.status_lines.end());
    EXPECT_EQ(boot_lines(images), expected) << describe(images);
    EXPECT_EQ(boot_lines(images), boot_lines(directories));
    EXPECT_EQ(prompt_lines(images), prompt_lines(directories)) << describe(images);
    EXPECT_EQ(prompt_lines(images).size(), 5u) << describe(images);
    EXPECT_EQ(staged_lines(images), staged_lines(directories)) << describe(images);
    EXPECT_EQ(staged_lines(images).size(), product.staged.size()) << describe(images);
    EXPECT_TRUE(contains(images.out, "TAVIK: done\n")) << describe(images);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
}

TEST(ImageRoad, CdImageStagesWithoutLabelChecks) {
    World w;
    const Product product = write_full_product(w);
    copy_disks_to_cd(w, w.root() / "cd");
    run_tool(w.root(), "genisoimage -quiet -J -V ZRKCD -o product.iso cd");
    w.drive_a = "path = product.iso\n";  // an ISO image: a CD-ROM drive

    const RunResult r = w.run_boot({"/CD"});
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    std::vector<std::string> expected{"Zarnok Installer", "Staging Directory: C:\\TEMP"};
    expected.insert(expected.end(), product.status_lines.begin(), product.status_lines.end());
    EXPECT_EQ(boot_lines(r), expected) << describe(r);
    EXPECT_TRUE(prompt_lines(r).empty()) << describe(r);
    EXPECT_EQ(staged_lines(r).size(), product.staged.size()) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
}

// Every file of the product with a second name (a hard link in TWINS/):
// genisoimage gives both names one extent, and each stages its whole bytes.
TEST(ImageRoad, CdImageWithHardLinkedFilesStagesEveryFileInFull) {
    World w;
    const Product product = write_full_product(w);
    const fs::path cd = w.root() / "cd";
    copy_disks_to_cd(w, cd);
    fs::create_directories(cd / "TWINS");
    for (const auto& entry : fs::directory_iterator(cd))
        if (entry.is_regular_file())
            fs::create_hard_link(entry.path(), cd / "TWINS" / entry.path().filename());
    run_tool(w.root(), "genisoimage -quiet -J -V ZRKCD -o product.iso cd");
    w.drive_a = "path = product.iso\n";

    const RunResult r = w.run_boot({"/CD"});
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_EQ(r.exit_code, 0) << describe(r);
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : product.staged)
        expected.push_back("TAVIK: staged: " + name + " (" + std::to_string(bytes.size()) +
                           " bytes, fnv1a64 " + fnv1a64(bytes) + ")");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(staged_lines(r), expected) << describe(r);
    EXPECT_TRUE(contains(r.out, "TAVIK: done\n")) << describe(r);
}

std::size_t entry_of(const Bytes& image, const char* name11) {
    for (std::size_t at = root_directory; at < first_data; at += 32)
        if (std::memcmp(&image[at], name11, 11) == 0) return at;
    ADD_FAILURE() << "no entry " << name11;
    return root_directory;
}

void set_fat12(Bytes& image, unsigned cluster, unsigned value) {
    for (std::size_t fat : {std::size_t{512}, std::size_t{10 * 512}}) {
        const std::size_t at = fat + cluster + cluster / 2;
        unsigned pair = image[at] | (image[at + 1] << 8);
        pair = (cluster & 1) != 0 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
        image[at] = static_cast<std::uint8_t>(pair);
        image[at + 1] = static_cast<std::uint8_t>(pair >> 8);
    }
}

struct BadImage {
    const char* name;
    void (*damage)(Bytes& disk2);
    const char* message;
};

const BadImage bad_images[] = {
    {"not_an_image", [](Bytes& b) { b.assign(5000, 'x'); },
     "not a directory: img/disk2.img, nor a disk image (not a FAT12/FAT16 or ISO 9660 image"},
    {"impossible_geometry", [](Bytes& b) { b[19] = 20, b[20] = 0; },  // 20 sectors in all
     "impossible geometry in the boot sector"},
    // 4096-byte sectors and 128-sector clusters: 11.8 MB in a 1.44M file.
    {"volume_larger_than_the_image", [](Bytes& b) { b[11] = 0, b[12] = 0x10, b[13] = 128; },
     "it describes 11796480 bytes (2880 sectors of 4096 bytes); the image holds 1474560 bytes"},
    {"truncated", [](Bytes& b) { b.resize(first_data + 4 * 512); },
     "lies past the end of the image"},
    {"chain_loops",
     [](Bytes& b) {
         const std::size_t help = entry_of(b, "_HELP   TXT");
         const unsigned first = b[help + 26] | (b[help + 27] << 8);
         set_fat12(b, first + 3, first);
     },
     "its cluster chain loops back"},
    {"file_longer_than_its_chain",
     [](Bytes& b) { b[entry_of(b, "_HELP   TXT") + 30] = 0x10; },
     "its cluster chain ends after"},
    {"directory_containing_itself",
     [](Bytes& b) {
         const std::size_t help = entry_of(b, "_HELP   TXT");
         b[help + 11] = 0x10;
         b[help + 26] = b[help + 27] = 0;
     },
     "a damaged disk image: img/disk2.img: "},
};

class BadImageRoad : public ::testing::TestWithParam<BadImage> {};

TEST_P(BadImageRoad, EndsWithAClearErrorBeforeAnythingIsWritten) {
    World w;
    write_floppy_product(w);
    make_floppy_images(w);
    Bytes disk2 = demo::read_host_file(w.root() / "img/disk2.img");
    GetParam().damage(disk2);
    demo::write_host_file(w.root() / "img/disk2.img", disk2);
    w.drive_a = image_changer;

    const RunResult r = w.run_boot({});
    ASSERT_FALSE(r.timed_out) << describe(r);
    EXPECT_NE(r.exit_code, 0) << describe(r);
    EXPECT_TRUE(contains(r.err, "zarnok-boot: ")) << describe(r);
    EXPECT_TRUE(contains(r.err, GetParam().message)) << describe(r);
    EXPECT_TRUE(contains(r.err, "img/disk2.img")) << describe(r);
    EXPECT_TRUE(boot_lines(r).empty()) << describe(r);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
    EXPECT_EQ(names_in(w.drive_c()), (std::vector<std::string>{"TEMP", "WINDOWS"}));
    EXPECT_EQ(demo::read_host_file(w.root() / "img/disk2.img"), disk2);
}

INSTANTIATE_TEST_SUITE_P(Images, BadImageRoad, ::testing::ValuesIn(bad_images),
                         [](const ::testing::TestParamInfo<BadImage>& info) {
                             return std::string(info.param.name);
                         });

// zarnok-media takes the images as it takes the directories: each image
// named, or the directory that holds them (a README beside them is no disk),
// and lists and extracts the same; a CD image is the whole set.
TEST(ImageTools, ListAndExtractGiveTheSameForImagesAndDirectories) {
    World w;
    write_floppy_product(w);
    make_floppy_images(w);
    demo::write_host_file(w.root() / "img" / "README.TXT", std::string("not a disk\n"));
    copy_disks_to_cd(w, w.root() / "cd");
    run_tool(w.root(), "genisoimage -quiet -J -V ZRKCD -o product.iso cd");

    const RunResult directories = media_tool({"list", "media"}, w.root());
    ASSERT_EQ(directories.exit_code, 0) << describe(directories);
    struct Form {
        const char* name;
        std::vector<std::string> disks;
    };
    const Form forms[] = {
        {"each image", {"img/disk3.img", "img/disk1.img", "img/disk2.img"}},
        {"the directory of images", {"img"}},
        {"the CD image", {"product.iso"}},
    };
    fs::create_directories(w.root() / "out");
    const RunResult reference = media_tool({"extract", "media", "-d", "out/directories", "-q"}, w.root());
    ASSERT_EQ(reference.exit_code, 0) << describe(reference);
    const auto expected = tree_of(w.root() / "out/directories");
    EXPECT_EQ(expected.size(), 7u);
    int n = 0;
    for (const Form& f : forms) {
        std::vector<std::string> list{"list"};
        list.insert(list.end(), f.disks.begin(), f.disks.end());
        const RunResult listed = media_tool(list, w.root());
        EXPECT_EQ(listed.exit_code, 0) << f.name << "\n" << describe(listed);
        EXPECT_EQ(listed.out, directories.out) << f.name;

        const std::string out = "out/" + std::to_string(++n);
        std::vector<std::string> extract{"extract"};
        extract.insert(extract.end(), f.disks.begin(), f.disks.end());
        extract.insert(extract.end(), {"-d", out, "-q"});
        const RunResult extracted = media_tool(extract, w.root());
        EXPECT_EQ(extracted.exit_code, 0) << f.name << "\n" << describe(extracted);
        EXPECT_EQ(tree_of(w.root() / out), expected) << f.name;
    }
}

// Disk 1 as a 2.88M image whose root holds 8000 entries (mformat -r 500),
// nearly all of them empty files beside the product's: listing, extracting
// and staging take as long as for the small disk (before, the image check
// reparsed the root once for every file in it, minutes for this disk).
TEST(ImageTools, ADiskOfEightThousandEntriesListsExtractsAndStages) {
    World w;
    const Product product = write_floppy_product(w);
    make_floppy_images(w);
    const fs::path fillers = w.root() / "fillers";
    fs::create_directories(fillers);
    for (int i = 1; i <= 7950; ++i) demo::write_host_file(fillers / ("F" + std::to_string(i)), Bytes{});
    make_floppy_image(w.root(), "img/disk1.img", "ZRKINST 1", "media/disk1/* fillers/*", "-f 2880 -r 500");
    const std::vector<std::string> disks{"img/disk1.img", "img/disk2.img", "img/disk3.img"};

    std::vector<std::string> list{"list"};
    list.insert(list.end(), disks.begin(), disks.end());
    const RunResult listed = media_tool(list, w.root());
    ASSERT_FALSE(listed.timed_out) << describe(listed);
    EXPECT_EQ(listed.exit_code, 0) << describe(listed);
    EXPECT_EQ(listed.out, media_tool({"list", "media"}, w.root()).out);
    std::vector<std::string> extract{"extract"};
    extract.insert(extract.end(), disks.begin(), disks.end());
    extract.insert(extract.end(), {"-d", "out", "-q"});
    const RunResult extracted = media_tool(extract, w.root());
    ASSERT_FALSE(extracted.timed_out) << describe(extracted);
    EXPECT_EQ(extracted.exit_code, 0) << describe(extracted);
    EXPECT_EQ(tree_of(w.root() / "out").size(), 7u);

    w.drive_a = image_changer;
    const RunResult staged = w.run_boot({"/Q"});
    ASSERT_FALSE(staged.timed_out) << describe(staged);
    EXPECT_EQ(staged.exit_code, 0) << describe(staged);
    EXPECT_EQ(staged_lines(staged).size(), product.staged.size()) << describe(staged);
    EXPECT_TRUE(contains(staged.out, "TAVIK: done\n")) << describe(staged);
}

// A damaged image among the disks is named, and nothing is extracted.
TEST(ImageTools, DamagedImageIsNamedBeforeAnythingIsExtracted) {
    World w;
    write_floppy_product(w);
    make_floppy_images(w);
    Bytes disk2 = demo::read_host_file(w.root() / "img/disk2.img");
    disk2.resize(first_data + 4 * 512);
    demo::write_host_file(w.root() / "img/disk2.img", disk2);
    for (const std::vector<std::string>& disks :
         {std::vector<std::string>{"img/disk1.img", "img/disk2.img", "img/disk3.img"},
          std::vector<std::string>{"img"}}) {
        std::vector<std::string> extract{"extract"};
        extract.insert(extract.end(), disks.begin(), disks.end());
        extract.insert(extract.end(), {"-d", "out"});
        const RunResult r = media_tool(extract, w.root());
        EXPECT_NE(r.exit_code, 0) << describe(r);
        EXPECT_TRUE(contains(r.err, "disk2.img")) << describe(r);
        EXPECT_TRUE(contains(r.err, "lies past the end of the image")) << describe(r);
        EXPECT_FALSE(fs::exists(w.root() / "out") && !fs::is_empty(w.root() / "out")) << describe(r);
    }
}

}  // namespace
}  // namespace zrk::e2e
