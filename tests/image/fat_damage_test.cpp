// Hand-damaged copies of a 1.44M image made by mtools: every kind of damage
// ends in EIO with a message naming it, at open when the layout itself is
// impossible, else at the read that meets it, and never in a hang or a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "image/walk.hpp"
#include "image_fixture.hpp"

namespace zrk::test {
namespace {

// The fixed layout of a 1.44M floppy as mformat writes it.
constexpr std::size_t sector = 512;
// These offsets are in bytes and follow from each other: sector 0 is the boot sector, each of the
// two FATs takes 9 sectors (1 to 9 and 10 to 18), and the root's 224 entries of 32 bytes take 14
// sectors (19 to 32), so the clusters begin at sector 33.
constexpr std::size_t first_fat = 1 * sector;
constexpr std::size_t second_fat = 10 * sector;
constexpr std::size_t root = 19 * sector;
constexpr std::size_t data = 33 * sector;

// Cluster numbers start at 2, so cluster 2 lies at data itself and cluster 5 three sectors later.
// One cluster is one sector in this format; a number below 2 would wrap around.
std::size_t cluster_offset(unsigned cluster) { return data + (cluster - 2) * sector; }

// Two 12-bit entries share three bytes, so an entry starts at one and a half times its number.
// Cluster 2 starts at byte 3 of the FAT and takes the low 12 bits of the pair; cluster 3 starts at
// byte 4 and takes the high 12 bits.
unsigned fat12(const Bytes& b, unsigned cluster) {
    const std::size_t at = first_fat + cluster + cluster / 2;
    const unsigned pair = b[at] | (b[at + 1] << 8);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFF;
}

// Writes both copies of the FAT, so the damage does not depend on which one a reader uses. The
// four bits of the pair that belong to the neighbouring entry are kept. The value must fit in 12
// bits: for an even cluster a larger one would spill into that neighbour.
void set_fat12(Bytes& b, unsigned cluster, unsigned value) {
    for (std::size_t fat : {first_fat, second_fat}) {
        const std::size_t at = fat + cluster + cluster / 2;
        unsigned pair = b[at] | (b[at + 1] << 8);
        pair = (cluster & 1) != 0 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | value;
        b[at] = static_cast<std::uint8_t>(pair);
        b[at + 1] = static_cast<std::uint8_t>(pair >> 8);
    }
}

void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Stores the low half first, so the four bytes come out little-endian like the on-disk fields.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// The offset of the entry with this 11-byte name in a directory region.
std::size_t entry_at(const Bytes& b, std::size_t start, std::size_t size, const char* name11) {
    // Directory entries are 32 bytes each and begin with the name, padded with spaces to 8 + 3
    // characters and without a dot. The caller's string must therefore hold at least 11
    // characters.
    for (std::size_t at = start; at < start + size; at += 32)
        if (std::memcmp(&b[at], name11, 11) == 0) return at;
    // This failure does not stop the caller, which goes on with the region's first entry and so
    // works with the wrong offsets.
    ADD_FAILURE() << "no entry " << name11;
    return start;
}

// The damaged images start from one image: FILE.BIN (3000 bytes, 6 clusters)
// and SUB, whose 30 empty files fill exactly two clusters (no end marker).
struct Base {
    Bytes image;
    std::size_t file_entry = 0;
    unsigned file_cluster = 0;
    std::size_t sub_entry = 0;
    unsigned sub_cluster = 0;
    unsigned sub_second = 0;
    std::size_t sub_first_file = 0;  // the entry of SUB\F00 (in SUB's first cluster)
};

// Built at the first call and then shared by all the tests, so mtools runs once for the whole
// table. It is handed out as const; each test damages its own copy.
const Base& base() {
    static const Base b = [] {
        Base made;
        ScratchDirectory dir;
        write_text(dir / "file.bin", patterned_text(3000, 1));
        std::string empties;
        // With the entries . and .. the 30 files make 32 entries of 32 bytes, or 1024 bytes: two
        // clusters with no empty entry left over. A listing of SUB therefore has to stop at the
        // end of the chain. Another number of files would lose that case.
        for (int i = 0; i < 30; ++i) {
            const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i);
            write_text(dir / name, "");
            empties += " " + name;
        }
        write_text(dir / "inner.txt", "");
        run_tool(dir.path(), "mformat -C -i disk.img -f 1440 -v DAMAGED :: && "
                             "mcopy -i disk.img file.bin :: && mmd -i disk.img ::SUB && "
                             "mcopy -i disk.img" + empties + " ::SUB");
        made.image = read_bytes(dir / "disk.img");
        const Bytes& i = made.image;
        made.file_entry = entry_at(i, root, 224 * 32, "FILE    BIN");
        // Bytes 26 and 27 of an entry hold its first cluster, low byte first.
        made.file_cluster = i[made.file_entry + 26] | (i[made.file_entry + 27] << 8);
        made.sub_entry = entry_at(i, root, 224 * 32, "SUB        ");
        made.sub_cluster = i[made.sub_entry + 26] | (i[made.sub_entry + 27] << 8);
        // The FAT entry of SUB's first cluster names its second one, which the directory loop case
        // later points back to the first.
        made.sub_second = fat12(i, made.sub_cluster);
        // The search covers one sector, SUB's first cluster, because the edits that turn F00 into
        // a directory need its entry there.
        made.sub_first_file = entry_at(i, cluster_offset(made.sub_cluster), sector, "F00        ");
        return made;
    }();
    return b;
}

// Names the call that has to meet the damage. For open the test ends after checking the refusal;
// the other steps need a volume that opened.
enum class Step { open, read_file, list_sub, list_self, read_far };

struct Damage {
    const char* name;
    std::function<void(Bytes&, const Base&)> edit;
    Step failing_step;
    image::Errno result;
    const char* message;  // part of why or fault()
};

// The bare offsets in the edits are boot sector fields: 11 bytes per sector, 13 sectors per
// cluster, 14 reserved sectors, 16 number of FATs, 17 root entries, 19 sectors in 16 bits, 22
// sectors per FAT, 32 sectors in 32 bits. Numbers in the messages follow from them: a FAT of one
// sector holds 4096 bits, or 341 entries of 12 bits, while 2880 - 1 - 2 - 14 leaves 2863 clusters.
const Damage damages[] = {
    {"empty_image", [](Bytes& b, const Base&) { b.clear(); }, Step::open, EIO,
     "shorter than a boot sector"},
    {"cut_inside_the_fat", [](Bytes& b, const Base&) { b.resize(4000); }, Step::open, EIO,
     "before the root directory does"},
    {"zero_bytes_per_sector", [](Bytes& b, const Base&) { put16(b, 11, 0); }, Step::open, EIO,
     "0 bytes per sector"},
    {"three_sectors_per_cluster", [](Bytes& b, const Base&) { b[13] = 3; }, Step::open, EIO,
     "3 sectors per cluster"},
    {"no_reserved_sector", [](Bytes& b, const Base&) { put16(b, 14, 0); }, Step::open, EIO,
     "no reserved sector"},
    {"no_fat", [](Bytes& b, const Base&) { b[16] = 0; }, Step::open, EIO, "no FAT"},
    {"no_root_entries", [](Bytes& b, const Base&) { put16(b, 17, 0); }, Step::open, EIO,
     "no root directory entries"},
    {"volume_smaller_than_its_fats", [](Bytes& b, const Base&) { put16(b, 19, 20); }, Step::open,
     EIO, "fill the whole volume"},
    {"fat_too_small_for_the_clusters", [](Bytes& b, const Base&) { put16(b, 22, 1); }, Step::open,
     EIO, "a FAT of 341 entries for 2863 clusters"},
    {"volume_of_zero_sectors", [](Bytes& b, const Base&) { put16(b, 19, 0); }, Step::open, EIO,
     "0 sectors"},
    {"fat32", [](Bytes& b, const Base&) { put16(b, 22, 0); put32(b, 36, 9); }, Step::open, ENOTSUP,
     "FAT32"},
    {"fats_of_zero_sectors", [](Bytes& b, const Base&) { put16(b, 22, 0); }, Step::open, EIO,
     "FATs of 0 sectors"},
    // A whole 1.44M image cannot hold a larger volume, whatever the fields say.
    {"two_to_the_31_sectors",
     [](Bytes& b, const Base&) {
         // A zero here sends the reader to the 32-bit sector count at offset 32; the old 2880
         // would otherwise hide the huge count.
         put16(b, 19, 0);
         put32(b, 32, 0x7FFFFFFF);
         put16(b, 22, 200);
     },
     Step::open, EIO,
     "boot sector: it describes 1099511627264 bytes (2147483647 sectors of 512 bytes); the image "
     "holds 1474560 bytes"},
    {"sectors_of_4096_bytes",
     [](Bytes& b, const Base&) {
         // The count of 2880 sectors stays, so the volume grows eightfold to 2880 * 4096 =
         // 11796480 bytes.
         put16(b, 11, 4096);
         b[13] = 128;
     },
     Step::open, EIO,
     "boot sector: it describes 11796480 bytes (2880 sectors of 4096 bytes); the image holds "
     "1474560 bytes"},
    // Cut short, so no whole disk: too many clusters for FAT16 is still no FAT32.
    {"too_many_clusters_for_a_fat16_volume",
     [](Bytes& b, const Base&) {
         put16(b, 19, 0);
         put32(b, 32, 0x7FFFFFFF);
         // Two FATs of 200 sectors, the boot sector and 14 root sectors barely dent the count, so
         // over two thousand million one-sector clusters remain, far above 65524.
         put16(b, 22, 200);
         b.resize(1000000);
     },
     Step::open, EIO, "clusters, more than a FAT12 or FAT16 volume has (65524)"},
    {"cut_inside_a_file",
     [](Bytes& b, const Base& base) { b.resize(cluster_offset(base.file_cluster + 3)); },
     Step::read_file, EIO, "past the end of the image"},
    {"chain_loops",
     [](Bytes& b, const Base& base) { set_fat12(b, base.file_cluster + 2, base.file_cluster); },
     Step::read_file, EIO, "loops back to cluster"},
    {"chain_runs_into_a_free_cluster",
     [](Bytes& b, const Base& base) { set_fat12(b, base.file_cluster + 2, 0); }, Step::read_file,
     EIO, "a free cluster"},
    {"chain_runs_into_a_bad_cluster",
     [](Bytes& b, const Base& base) { set_fat12(b, base.file_cluster + 2, 0xFF7); },
     Step::read_file, EIO, "a bad cluster"},
    {"chain_leaves_the_disk",
     [](Bytes& b, const Base& base) { set_fat12(b, base.file_cluster + 2, 0xFF0); },
     Step::read_file, EIO, "cluster 4080, outside the disk's clusters 2 to 2848"},
    {"file_longer_than_its_chain",
     [](Bytes& b, const Base& base) { put32(b, base.file_entry + 28, 10000); }, Step::read_file,
     EIO, "ends after 6 clusters"},
    {"file_of_four_gigabytes",
     [](Bytes& b, const Base& base) { put32(b, base.file_entry + 28, 0xFFFFFFFF); },
     Step::read_file, EIO, "ends after 6 clusters"},
    {"file_without_clusters", [](Bytes& b, const Base& base) { put16(b, base.file_entry + 26, 0); },
     Step::read_file, EIO, "no clusters"},
    {"file_starting_outside_the_disk",
     [](Bytes& b, const Base& base) { put16(b, base.file_entry + 26, 4000); }, Step::read_file, EIO,
     "starts at cluster 4000"},
    {"directory_containing_itself",
     [](Bytes& b, const Base& base) {
         // Byte 11 holds the attributes, and 0x10 marks a directory: the empty file F00 becomes a
         // subdirectory whose contents are SUB's own cluster.
         b[base.sub_first_file + 11] = 0x10;
         put16(b, base.sub_first_file + 26, base.sub_cluster);
     },
     Step::list_self, EIO, "one of its own parents"},
    {"directory_containing_the_root",
     [](Bytes& b, const Base& base) {
         b[base.sub_first_file + 11] = 0x10;
         // First cluster 0 in a directory entry stands for the root, as in the .. entry of a
         // top-level directory, so SUB\F00 leads back up to the root.
         put16(b, base.sub_first_file + 26, 0);
     },
     Step::list_self, EIO, "one of its own parents"},
    {"directory_chain_loops",
     [](Bytes& b, const Base& base) { set_fat12(b, base.sub_second, base.sub_cluster); },
     Step::list_sub, EIO, "loops back to cluster"},
    {"directory_chain_runs_into_a_free_cluster",
     [](Bytes& b, const Base& base) { set_fat12(b, base.sub_cluster, 0); }, Step::list_sub, EIO,
     "a free cluster"},
    {"directory_starting_past_the_image",
     [](Bytes& b, const Base& base) { b.resize(cluster_offset(base.sub_cluster)); },
     Step::list_sub, EIO, "past the end of the image"},
};

class FatDamage : public ::testing::TestWithParam<Damage> {};

// Runs one damage from the table: edit a copy, open it, then make the one call that should fail
// and compare its error and message.
TEST_P(FatDamage, FailsWithAnIoErrorThatSaysWhy) {
    const Damage& d = GetParam();
    const Base& b = base();
    // The directory cases rely on this layout: 0xFFF ends the chain at the second cluster.
    ASSERT_EQ(fat12(b.image, b.sub_second), 0xFFFu) << "SUB should be exactly two clusters";
    Bytes image = b.image;
    d.edit(image, b);

    std::shared_ptr<image::Volume> volume;
    std::string why;
    const image::Errno opened = open_bytes(image, volume, why);
    if (d.failing_step == Step::open) {
        EXPECT_EQ(opened, d.result);
        EXPECT_NE(why.find(d.message), std::string::npos) << why;
        return;
    }
    // Has to be fatal, since everything below uses the volume.
    ASSERT_EQ(opened, 0) << why;
    // The parts of the image that are sound still read.
    EXPECT_EQ(volume->label(), "DAMAGED");
    std::vector<image::Entry> entries;
    // The edits for the later steps leave the root's sectors readable, so the root lists even when
    // an entry in it leads to damage.
    EXPECT_EQ(volume->list("", entries), 0);

    std::string text;
    image::Errno result = 0;
    switch (d.failing_step) {
        case Step::read_file: result = read_whole(*volume, "FILE.BIN", text); break;
        case Step::list_sub: result = volume->list("SUB", entries); break;
        case Step::list_self:
            // SUB itself is intact, so listing it succeeds although its entry F00 points back; the
            // failure belongs to going down into F00.
            EXPECT_EQ(volume->list("SUB", entries), 0);
            result = volume->list("SUB\\F00", entries);
            // F01 does exist in SUB, so a reader that followed the F00 pointing at SUB would find
            // it and succeed. The path has to fail at F00 instead.
            EXPECT_EQ(read_whole(*volume, "SUB\\F00\\F01", text), EIO);
            break;
        default: break;
    }
    EXPECT_EQ(result, d.result);
    EXPECT_NE(volume->fault().find(d.message), std::string::npos) << volume->fault();
    // The chain's 6 clusters make 3072 bytes, the bound even when the entry claims 0xFFFFFFFF
    // bytes.
    EXPECT_LE(text.size(), 6 * sector);  // never more than the chain holds

    // A check of the whole image finds the same damage without reading data.
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), EIO);
    EXPECT_FALSE(problem.empty());
}

INSTANTIATE_TEST_SUITE_P(Images, FatDamage, ::testing::ValuesIn(damages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             // The names become part of the test names, so they must be unique and
                             // hold just letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// The undamaged image reads in full, so each failure above is the damage's.
TEST(FatDamage, BaseImageIsSound) {
    std::shared_ptr<image::Volume> volume;
    std::string why;
    ASSERT_EQ(open_bytes(base().image, volume, why), 0) << why;
    std::string text;
    ASSERT_EQ(read_whole(*volume, "FILE.BIN", text), 0);
    EXPECT_EQ(text, patterned_text(3000, 1));
    // The entries . and .. take up two of SUB's 32 slots but are not listed, which leaves 30.
    EXPECT_EQ(names_in(*volume, "SUB").size(), 30u);
    std::string problem;
    EXPECT_EQ(image::check_image(*volume, problem), 0) << problem;
}

}  // namespace
}  // namespace zrk::test
