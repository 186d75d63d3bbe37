// What the programs say about disk images: a lone image without a label is a
// copy of the whole set, as an unlabelled directory is; a damaged image is
// named as the user gave it, without a position in a machine text nobody
// wrote; a wrong label is named beside the one wanted, its control bytes
// escaped (a NUL cuts no message short); the bootstrap's box names the image
// file, not the drive.
#include <cstring>

#include "e2e/image_tools.hpp"

namespace zrk::e2e {
namespace {

// The root entry of the volume label (attribute 0x08) of an mformat image.
std::size_t label_entry(const Bytes& image) {
    for (std::size_t at = root_directory; at < first_data; at += 32)
        if (image[at] != 0 && image[at] != 0xE5 && image[at + 11] == 0x08) return at;
    ADD_FAILURE() << "no label entry";
    return root_directory;
}

// One disk's files in w.media().disk(1) (a map of two files, the product
// file, the setup file) and as the 1.44M image disk.img labelled 'ZRKINST 1'.
class OneImage : public ::testing::Test {
protected:
    OneImage() {
        const demo::MediaSet& m = w.media();
        m.put(1, "windows.stp", std::string("bootstrap = TRUE;\r\n"));
        m.put(1, "windows.prd", demo::product_file("100K"));
        m.put(1, "ZRKINST.MAP", demo::map_line("TAVIK.EXE", 1) + demo::map_line("DATA.BIN", 1));
        m.store(1, "TAVIK.EXE", demo::to_bytes("#!/bin/sh\nexit 0\n"), true);
        m.store(1, "DATA.BIN", demo::sample_binary(20000, 7), false);
        make_floppy_image(w.root(), "disk.img", "ZRKINST 1", m.disk(1).string() + "/*");
        image = demo::read_host_file(w.root() / "disk.img");
    }
    void write_image(const std::string& name, const Bytes& bytes) const {
        demo::write_host_file(w.root() / name, bytes);
    }
    World w;
    Bytes image;
};

TEST_F(OneImage, ALoneImageWithoutALabelIsACopyOfTheWholeSet) {
    fs::remove(w.media().disk(1) / ".windows-label");
    const RunResult reference = media_tool({"extract", w.media().disk(1).string(), "-d", "out/dir", "-q"}, w.root());
    ASSERT_EQ(reference.exit_code, 0) << describe(reference);
    const auto expected = tree_of(w.root() / "out/dir");
    ASSERT_EQ(expected.size(), 2u);

    Bytes deleted = image;
    deleted[label_entry(deleted)] = 0xE5;  // the boot sector still says ZRKINST 1
    write_image("deleted_label.img", deleted);
    make_floppy_image(w.root(), "no_label.img", "", w.media().disk(1).string() + "/*");
    for (const char* name : {"no_label.img", "deleted_label.img"}) {
        SCOPED_TRACE(name);
        const RunResult listed = media_tool({"list", name}, w.root());
        EXPECT_EQ(listed.exit_code, 0) << describe(listed);
        EXPECT_EQ(listed.err, "");
        const std::string out = std::string("out/") + name;
        const RunResult r = media_tool({"extract", name, "-d", out}, w.root());
        EXPECT_EQ(r.exit_code, 0) << describe(r);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tree_of(w.root() / out), expected);
    }
    // Among others, an image without a label is no disk of the set.
    const RunResult two = media_tool({"list", "disk.img", "no_label.img"}, w.root());
    EXPECT_EQ(two.exit_code, 1) << describe(two);
    EXPECT_TRUE(contains(two.err, "zarnok-media: list: no_label.img carries no volume label (the image has none"))
        << describe(two);
}

TEST_F(OneImage, ADamagedImageIsNamedAsGivenWithWhatIsWrong) {
    Bytes truncated = image;
    truncated.resize(first_data + 4 * 512);
    write_image("truncated.img", truncated);
    write_image("text.img", demo::to_bytes(std::string(5000, 'x')));
    const struct {
        const char* image;
        std::string says;
    } cases[] = {
        {"truncated.img", "truncated.img: a damaged disk image: \\DATA.BIN: cluster "},
        {"text.img", "text.img: neither a directory nor a disk image (not a FAT12/FAT16 or ISO 9660 image"},
    };
    for (const auto& c : cases) {
        for (const char* verb : {"list", "extract", "test"}) {
            SCOPED_TRACE(std::string(c.image) + ", " + verb);
            const RunResult r = media_tool({verb, c.image}, w.root());
            EXPECT_EQ(r.exit_code, 1) << describe(r);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("zarnok-media: " + std::string(verb) + ": " + c.says, 0), 0u) << r.err;
            EXPECT_EQ(r.err_lines().size(), 1u) << r.err;
        }
    }
    // Inside a directory of disks the image is named by its path there.
    fs::create_directories(w.root() / "set");
    write_image("set/disk2.img", truncated);
    const RunResult r = media_tool({"list", "set"}, w.root());
    EXPECT_EQ(r.err.rfind("zarnok-media: list: set/disk2.img: a damaged disk image: \\DATA.BIN: ", 0), 0u)
        << describe(r);
}

TEST_F(OneImage, AWrongLabelIsNamedBesideTheOneWanted) {
    const struct {
        const char* image;
        const char* label11;  // the label entry's name field
        std::string shown;
    } cases[] = {
        {"spaces.img", "ZRKINST  1 ", "'ZRKINST  1'"},
        {"nul.img", "ZRKINST\0" "1  ", "'ZRKINST\\0001'"},
        {"escape.img", "ZRKINST\x1b[2J", "'ZRKINST\\033[2J'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        Bytes b = image;
        std::memcpy(&b[label_entry(b)], c.label11, 11);
        write_image(c.image, b);
        const RunResult r = media_tool({"extract", c.image, "-d", "out"}, w.root());
        EXPECT_EQ(r.exit_code, 1) << describe(r);
        const std::string why = ": disk 1 (labelled 'ZRKINST 1') is not among the given disks (" +
                                std::string(c.image) + ": " + c.shown + ")";
        EXPECT_EQ(r.err, "zarnok-media: extract: TAVIK.EXE" + why + "\nzarnok-media: extract: DATA.BIN" + why + "\n");
        const RunResult l = media_tool({"list", c.image}, w.root());
        EXPECT_EQ(l.exit_code, 1) << describe(l);
        EXPECT_TRUE(contains(l.err, "zarnok-media: list: TAVIK.EXE" + why + "\n")) << l.err;
    }
}

// The bootstrap over that image: the box and the last line name the image
// file and its label, escaped, and the box's text goes on to its end.
TEST_F(OneImage, TheBootstrapNamesTheImageAndShowsItsLabelWhole) {
    Bytes b = image;
    std::memcpy(&b[label_entry(b)], "ZRKINST\0" "1  ", 11);
    write_image("nul.img", b);
    w.drive_a = "type = removable\npath = nul.img\n";
    const RunResult r = w.run_boot({});
    ASSERT_FALSE(r.timed_out) << describe(r);
    const std::string medium = (w.root() / "nul.img").string() + ": label 'ZRKINST\\0001'";
    EXPECT_TRUE(contains(r.err, "The media of drive A: " + medium + " The staging stops.\n")) << describe(r);
    EXPECT_TRUE(contains(r.err, "zarnok-boot: the staging stopped: disk 1 (label 'ZRKINST 1') is in none of the "
                                "media of drive A: (" + medium + ")\n"))
        << describe(r);
    EXPECT_EQ(r.err.find('\0'), std::string::npos);
    EXPECT_TRUE(names_in(w.drive_c() / "TEMP").empty());
}

}  // namespace
}  // namespace zrk::e2e
