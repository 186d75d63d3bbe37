// The label of a FAT image: the root directory's volume-label entry, else the
// boot sector's label field, as mformat and mlabel write them and as damaged
// or hand-edited images hold them. libblkid reads the same label.
#include <gtest/gtest.h>

#include <cstring>

#include "image/probe.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

// Where a 1.44M image made by mformat keeps its root directory and label field.
constexpr std::size_t root_offset = 19 * 512;
constexpr std::size_t boot_label_offset = 43;

void set_boot_label(Bytes& image, const char* eleven) {
    std::memcpy(&image[boot_label_offset], eleven, 11);
}

// Sets the first byte of the root's volume-label entry: 0xE5 deletes it, as
// DOS and Windows remove a label; 0 makes the directory end before it.
void mark_root_label(Bytes& image, std::uint8_t first) {
    for (std::size_t at = root_offset; at < root_offset + 224 * 32; at += 32)
        if (image[at] != 0 && image[at] != 0xE5 && (image[at + 11] & 0x3F) == 0x08) image[at] = first;
}

struct LabelCase {
    const char* name;
    const char* commands;  // after "mformat -C -i disk.img -f 1440"
    void (*edit)(Bytes&);
    const char* label;
    // libblkid's LABEL is the root entry alone; it reports the boot sector's
    // field apart (LABEL_FATBOOT).
    const char* blkid_label;
};

const LabelCase cases[] = {
    {"formatted_with_label", " -v 'ZRKINST 1' ::", nullptr, "ZRKINST 1", "ZRKINST 1"},
    // mlabel upper-cases the root entry and keeps the boot field as typed.
    {"mlabel_lower_case", " :: && mlabel -i disk.img '::zrkinst 2'", nullptr, "ZRKINST 2", "ZRKINST 2"},
    {"eleven_characters", " :: && mlabel -i disk.img ::ABCDEFGHIJK", nullptr, "ABCDEFGHIJK", "ABCDEFGHIJK"},
    {"blank_inside_kept", " :: && mlabel -i disk.img '::ABCDEFGH 3'", nullptr, "ABCDEFGH 3", "ABCDEFGH 3"},
    {"no_label_is_no_name", " ::", nullptr, "", ""},
    {"root_entry_only", " :: && mlabel -i disk.img ::ROOTONLY",
     [](Bytes& b) { set_boot_label(b, "NO NAME    "); }, "ROOTONLY", "ROOTONLY"},
    {"boot_sector_only", " -v BOOTONLY ::", [](Bytes& b) { mark_root_label(b, 0x00); },
     "BOOTONLY", ""},
    // The boot sector's copy of a removed label is stale.
    {"root_entry_deleted", " -v REMOVED ::", [](Bytes& b) { mark_root_label(b, 0xE5); }, "", ""},
    {"root_entry_wins", " :: && mlabel -i disk.img ::ROOT",
     [](Bytes& b) { set_boot_label(b, "BOOT       "); }, "ROOT", "ROOT"},
    {"after_long_names_and_deleted_files",
     " :: && mcopy -i disk.img 'Long File Name.txt' 'Another Long Name.txt' short.txt :: && "
     "mdel -i disk.img ::short.txt && mlabel -i disk.img '::ZRKINST 3'",
     nullptr, "ZRKINST 3", "ZRKINST 3"},
    {"cleared_by_mlabel", " -v OLD :: && mlabel -c -i disk.img ::", nullptr, "", ""},
};

class FatLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(FatLabels, LabelAsDosAndLibblkidSeeIt) {
    const LabelCase& c = GetParam();
    ScratchDirectory dir;
    for (const char* name : {"Long File Name.txt", "Another Long Name.txt", "short.txt"})
        write_text(dir / name, name);
    run_tool(dir.path(), std::string("mformat -C -i disk.img -f 1440") + c.commands);
    Bytes bytes = read_bytes(dir / "disk.img");
    if (c.edit != nullptr) {
        c.edit(bytes);
        write_bytes(dir / "disk.img", bytes);
    }
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(bytes, volume, why), 0) << why;
    EXPECT_EQ(volume->label(), c.label);

    image::ProbeAnswer probe;
    ASSERT_TRUE(image::probe_image(dir / "disk.img", probe));
    EXPECT_EQ(probe.label, c.blkid_label);
    if (probe.label.empty() && *c.label != '\0') {
        EXPECT_EQ(probe.boot_label, c.label);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, FatLabels, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<LabelCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zrk::test
