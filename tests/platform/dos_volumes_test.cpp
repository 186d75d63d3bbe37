// Volumes of the DOS machine: labels in .windows-label, the changer, free space
// and allocation units with the 32-bit cap, drive types, profile strings and
// free memory.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform {
namespace {

// Checks what the machine reports about its drives against what the tree put there, and what it
// writes against what the tree then holds. Drive numbers count from A as 0; the tree counts a
// changer's media from 1, but current_medium counts from 0. Creating a label takes no drive number
// and works on the current drive, so those tests select a drive first, while renaming and reading
// name the drive. Labels may be set after the machine is built, because it reads them anew on each
// call.
TEST(VolumeLabels, DeliveredInFileNameForm) {
    test::DriveTree tree;
    tree.drive('A', "removable").build();
    // The stored text is cut to 11 characters before its trailing blanks go, so ABCDEFGHIJ
    // followed by blanks and an X loses the X first. The read form splits after the eighth
    // character: in ZRKINST 2 the blank is the eighth, is dropped from the first part, and 2
    // follows the dot. A blank that opens the second part stays, as in ABCDEFGH 3.
    struct Case {
        std::string stored, found, read;
    } cases[] = {
        {"ZRKINST 2", "ZRKINST 2", "ZRKINST.2"},
        {"ABCDEFGH 3", "ABCDEFGH 3", "ABCDEFGH. 3"},
        {"ZRKINST 12", "ZRKINST 12", "ZRKINST.12"},
        {"DISK1", "DISK1", "DISK1"},
        {"ABCDEFGH", "ABCDEFGH", "ABCDEFGH"},
        {"A B C", "A B C", "A B C"},                        // spaces inside are kept
        {"ZRKINST 2   \r\n", "ZRKINST 2", "ZRKINST.2"},     // trailing blanks dropped
        {"ABCDEFGHIJKLMN", "ABCDEFGHIJK", "ABCDEFGH.IJK"},  // cut to 11
        {"ABCDEFGHIJ   X", "ABCDEFGHIJ", "ABCDEFGH.IJ"},
        {"zrkinst 4\nsecond line", "zrkinst 4", "zrkinst.4"},
    };
    for (const auto& k : cases) {
        tree.set_label('A', k.stored);
        std::string found, read;
        ASSERT_EQ(tree.machine().find_volume_label(0, found), 0) << k.stored;
        EXPECT_EQ(found, k.found);
        ASSERT_EQ(tree.machine().read_volume_label(0, read), 0) << k.stored;
        EXPECT_EQ(read, k.read);
    }
    // A marker value: the failing calls below must not touch the output string.
    std::string out = "unchanged";
    // A label file holding nothing but blanks or a line end counts as no label, the same as a
    // missing file.
    for (const char* blank : {"", "   ", "\r\n"}) {
        tree.set_label('A', blank);
        EXPECT_EQ(tree.machine().read_volume_label(0, out), ENOENT) << "[" << blank << "]";
    }
    tree.clear_label('A');
    EXPECT_EQ(tree.machine().read_volume_label(0, out), ENOENT);
    EXPECT_EQ(tree.machine().find_volume_label(0, out), ENOENT);
    EXPECT_EQ(out, "unchanged");
    // A drive that does not exist is EINVAL, unlike an existing drive without a label.
    EXPECT_EQ(tree.machine().read_volume_label(1, out), EINVAL);
}

TEST(VolumeLabels, WritingCreatesOrReplacesAndKeepsTheCurrentDrive) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C', "fixed");
    dos::DosMachine& m = tree.build();
    // C is made current so that the renames on drive 0 can be seen to leave the current drive
    // alone.
    ASSERT_EQ(m.select_drive(2), 0);
    // None there: rename fails, create on the label's drive makes one.
    EXPECT_EQ(m.rename_volume_label(0, "ZRKINST 1"), ENOENT);
    // The create call has no drive argument, so A must be current here or the label would land on
    // C.
    ASSERT_EQ(m.select_drive(0), 0);
    ASSERT_EQ(m.create_volume_label("ZRKINST 1"), 0);
    ASSERT_EQ(m.select_drive(2), 0);
    EXPECT_EQ(tree.label('A'), "ZRKINST 1");
    EXPECT_EQ(tree.label('C'), std::nullopt);
    // Another one there: rename replaces it.
    ASSERT_EQ(m.rename_volume_label(0, "ZRKINST 2"), 0);
    EXPECT_EQ(tree.label('A'), "ZRKINST 2");
    EXPECT_EQ(m.current_drive(), 2);
    std::string read;
    ASSERT_EQ(m.read_volume_label(0, read), 0);
    EXPECT_EQ(read, "ZRKINST.2");
    // Cut to 11; refused when empty.
    ASSERT_EQ(m.rename_volume_label(0, "ABCDEFGHIJKLMNOP"), 0);
    EXPECT_EQ(tree.label('A'), "ABCDEFGHIJK");
    // An empty label is refused rather than taken as a request to remove the old one.
    EXPECT_EQ(m.rename_volume_label(0, ""), EINVAL);
    EXPECT_EQ(m.rename_volume_label(5, "X"), EINVAL);
}

TEST(VolumeLabels, TheLabelFileIsNeverAFollowedLink) {
    test::DriveTree tree;
    tree.drive('C', "fixed");
    dos::DosMachine& m = tree.build();
    ASSERT_EQ(m.select_drive(2), 0);
    // /dev/null accepts any write, so a followed link would look like success; only ELOOP shows
    // that the link was refused.
    std::filesystem::create_symlink("/dev/null", tree.medium('C') + "/.windows-label");
    EXPECT_EQ(m.create_volume_label("X"), ELOOP);
}

TEST(VolumeLabels, ReadAfreshEveryTime) {
    test::DriveTree tree;
    tree.drive('A', "removable").build();
    std::string l;
    tree.set_label('A', "ZRKINST 1");
    ASSERT_EQ(tree.machine().find_volume_label(0, l), 0);
    EXPECT_EQ(l, "ZRKINST 1");
    // Changed between two reads of the same machine: a remembered label would still give ZRKINST
    // 1.
    tree.set_label('A', "ZRKINST 3");
    ASSERT_EQ(tree.machine().find_volume_label(0, l), 0);
    EXPECT_EQ(l, "ZRKINST 3");
}

TEST(Changer, InsertsTheMediaInOrderAndWraps) {
    test::DriveTree tree;
    tree.changer('A', 3).drive('C');
    for (int i = 1; i <= 3; ++i) {
        tree.set_label('A', "ZRKINST " + std::to_string(i), i);
        tree.write_file(tree.medium('A', i) + "/DISK" + std::to_string(i), "");
    }
    dos::DosMachine& m = tree.build();
    EXPECT_EQ(m.medium_count(0), 3u);
    // A plain drive counts no media, and inserting fails on it just as on the absent drive 7.
    EXPECT_EQ(m.medium_count(2), 0u);
    EXPECT_FALSE(m.insert_next_medium(2));
    EXPECT_FALSE(m.insert_next_medium(7));
    // Five steps over three media go once round and on: step 3 gives 3 % 3 = 0, the first medium
    // again with ZRKINST.1 and DISK1.
    const char* expected[] = {"ZRKINST.1", "ZRKINST.2", "ZRKINST.3", "ZRKINST.1", "ZRKINST.2"};
    for (int step = 0; step < 5; ++step) {
        std::string label;
        ASSERT_EQ(m.read_volume_label(0, label), 0);
        EXPECT_EQ(label, expected[step]) << step;
        EXPECT_EQ(m.current_medium(0), static_cast<std::size_t>(step % 3));
        FileAttributes a;
        // Each DISK file exists on one medium only, so finding it proves which medium the path
        // went to.
        std::string file = "A:\\DISK" + std::to_string(step % 3 + 1);
        EXPECT_EQ(m.get_attributes(file, a), 0) << file;  // the paths see the medium in the drive
        EXPECT_TRUE(m.insert_next_medium(0));
    }
}

TEST(Changer, LabelsAreWrittenOnTheMediumInTheDrive) {
    test::DriveTree tree;
    tree.changer('A', 2);
    dos::DosMachine& m = tree.build();
    // Moves the second medium into the drive before the label is written; the first must stay
    // unlabelled.
    ASSERT_TRUE(m.insert_next_medium(0));
    ASSERT_EQ(m.select_drive(0), 0);
    ASSERT_EQ(m.create_volume_label("ZRKINST 2"), 0);
    EXPECT_EQ(tree.label('A', 1), std::nullopt);
    EXPECT_EQ(tree.label('A', 2), "ZRKINST 2");
}

TEST(DiskFree, FromTheMachineFileOrTheHost) {
    test::DriveTree tree;
    // 204800 bytes in units of 2048 give exactly 100 clusters of 4 sectors of 512 bytes.
    tree.drive('A', "removable").free_space('A', 100 * 4 * 512).cluster('A', 2048);
    tree.drive('C').cluster('C', 64 * 512);
    tree.drive('D').free_space('D', 1000);
    tree.drive('E').free_space('E', 1ull << 40);  // 1 TiB
    tree.drive('F').free_space('F', 1ull << 40).cluster('F', 4096);
    tree.drive('G').free_space('G', 5000).cluster('G', 1000);
    dos::DosMachine& m = tree.build();
    // The first factor is widened to 64 bits so that this product cannot wrap and can serve as the
    // reference for the 32-bit one.
    auto bytes = [](const DiskGeometry& g) {
        return std::uint64_t{g.available_clusters} * g.sectors_per_cluster * g.bytes_per_sector;
    };
    DiskGeometry g;
    ASSERT_EQ(m.disk_free(0, g), 0);
    EXPECT_EQ(g.available_clusters, 100u);
    EXPECT_EQ(g.sectors_per_cluster, 4u);
    EXPECT_EQ(g.bytes_per_sector, 512u);
    // C has no free space set, so the amount comes from the host and only its unit and the order
    // of the two counts can be checked.
    ASSERT_EQ(m.disk_free(2, g), 0);
    EXPECT_EQ(g.sectors_per_cluster * g.bytes_per_sector, 64u * 512u);
    EXPECT_GE(g.total_clusters, g.available_clusters);
    // With no cluster size set, the unit is left open: rounding down to whole clusters may lose
    // bytes but must not report more than 1000.
    ASSERT_EQ(m.disk_free(3, g), 0);
    EXPECT_LE(bytes(g), 1000u);
    EXPECT_GT(g.sectors_per_cluster * g.bytes_per_sector, 0u);
    // Both drives hold 1 TiB, more than 32 bits can count. The result must stay within the cap yet
    // less than one cluster below it. With F's 4096-byte clusters that is 1048575 clusters, or
    // 4294963200 bytes.
    for (int big : {4, 5}) {
        ASSERT_EQ(m.disk_free(big, g), 0);
        EXPECT_LE(bytes(g), 0xFFFFFFFFull) << big;
        EXPECT_GT(bytes(g), 0xFFFFFFFFull - std::uint64_t{g.sectors_per_cluster} * g.bytes_per_sector) << big;
        EXPECT_EQ(static_cast<std::uint32_t>(g.available_clusters * g.sectors_per_cluster * g.bytes_per_sector),
                  bytes(g));  // the 32-bit product does not wrap
    }
    ASSERT_EQ(m.disk_free(6, g), 0);  // an allocation unit that is no multiple of 512
    // Only the product is checked, since 1000 can be split into sectors in several ways. 5000
    // bytes then make 5 whole clusters.
    EXPECT_EQ(g.sectors_per_cluster * g.bytes_per_sector, 1000u);
    EXPECT_EQ(bytes(g), 5000u);
    EXPECT_EQ(m.disk_free(1, g), EINVAL);
    EXPECT_EQ(m.disk_free(26, g), EINVAL);
}

TEST(DriveTypes, AsGetDriveType) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C', "fixed").drive('N', "remote").drive('R', "cdrom").drive('Z', "ramdisk");
    dos::DosMachine& m = tree.build();
    EXPECT_EQ(m.drive_type(0), 2u);
    EXPECT_EQ(m.drive_type(2), 3u);
    EXPECT_EQ(m.drive_type(13), 4u);
    EXPECT_EQ(m.drive_type(17), 5u);
    EXPECT_EQ(m.drive_type(25), 6u);
    // Absent letters and numbers outside the range both answer 1, with no separate error.
    for (int none : {1, 3, 24, 26, -1, 100}) EXPECT_EQ(m.drive_type(none), 1u) << none;
}

// Sets up a Windows directory with two profile files and a third file outside it. ZARNOK_HOME has
// a different value in SETUP.INI and ZARNOK.INI, so the value returned tells which file was read.
// WIN.INI repeats a section and a key in other case to test the search order.
class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('C').windows("C:\\WINDOWS");
        tree.write_file("C:\\WINDOWS\\WIN.INI",
                        "; comment\r\n"
                        "[Windows]\r\n"
                        "load=\r\n"
                        "[zarnok]\r\n"
                        "  ZRK_Config =   C:\\ZARNOK\\ZARNOK.INI  \r\n"
                        "Quoted = \"  spaced value \"\r\n"
                        "Single = 'x'\r\n"
                        "Lonely = \"\r\n"
                        "Empty =\r\n"
                        "zrk_config = second\r\n"
                        "[ZARNOK]\r\n"
                        "Later = in a second section\r\n");
        tree.write_file("C:\\WINDOWS\\SETUP.INI", "[Zarnok]\nZARNOK_HOME=C:\\HOME\n");
        tree.write_file("C:\\ZARNOK\\ZARNOK.INI", "[Zarnok]\nZARNOK_HOME=C:\\ZARNOK\n");
        m = &tree.build();
    }
    test::DriveTree tree;
    Machine* m = nullptr;
};

TEST_F(Profiles, WinIniValues) {
    // The search goes on into a later section of the same name, which is how Later is found, but a
    // repeated key gives its first value. A key with nothing after the sign yields an empty
    // string, not the default. A lone quote mark has no partner and stays.
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"Zarnok", "ZRK_CONFIG", "C:\\ZARNOK\\ZARNOK.INI"},  // first match, trimmed
        {"ZARNOK", "zrk_config", "C:\\ZARNOK\\ZARNOK.INI"},  // case-insensitive
        {"Zarnok", "Quoted", "  spaced value "},             // one pair of quotes goes
        {"Zarnok", "Single", "x"},
        {"Zarnok", "Lonely", "\""},
        {"Zarnok", "Empty", ""},
        {"Zarnok", "Later", "in a second section"},
        {"Zarnok", "Missing", "dflt"},
        {"Nowhere", "ZRK_CONFIG", "dflt"},
        {"Windows", "load", ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(m->profile_string(k.section, k.key, "dflt", 2048), k.value) << k.section << "/" << k.key;
}

TEST_F(Profiles, CutToSizeMinusOne) {
    // The size counts the closing null character, so 6 leaves room for five characters. Sizes 1
    // and 0 leave none.
    EXPECT_EQ(m->profile_string("Zarnok", "ZRK_CONFIG", "", 6), "C:\\ZA");
    EXPECT_EQ(m->profile_string("Zarnok", "ZRK_CONFIG", "", 1), "");
    EXPECT_EQ(m->profile_string("Zarnok", "ZRK_CONFIG", "", 0), "");
    // The default is cut by the same rule: size 5 keeps four characters.
    EXPECT_EQ(m->profile_string("Zarnok", "Missing", "long default", 5), "long");
}

TEST_F(Profiles, PrivateFilesAndTheWindowsDirectory) {
    EXPECT_EQ(m->private_profile_string("Zarnok", "ZARNOK_HOME", "", 100, "C:\\ZARNOK\\ZARNOK.INI"), "C:\\ZARNOK");
    EXPECT_EQ(m->private_profile_string("zarnok", "zarnok_home", "", 100, "setup.ini"), "C:\\HOME");
    EXPECT_EQ(m->private_profile_string("Zarnok", "ZARNOK_HOME", "none", 100, "C:\\NO.INI"), "none");
    // A missing drive gives the default just as a missing file does.
    EXPECT_EQ(m->private_profile_string("Zarnok", "ZARNOK_HOME", "none", 100, "Q:\\NO.INI"), "none");
    ASSERT_EQ(m->change_directory("C:\\ZARNOK"), 0);
    // A bare name means the Windows directory, not the current one.
    EXPECT_EQ(m->private_profile_string("Zarnok", "ZARNOK_HOME", "none", 100, "ZARNOK.INI"), "none");
    EXPECT_EQ(m->private_profile_string("Zarnok", "ZARNOK_HOME", "none", 100, ".\\ZARNOK.INI"), "C:\\ZARNOK");
}

TEST(FreeMemory, FromTheMachineOrTheHost) {
    test::DriveTree a;
    a.drive('C').memory(16777216);
    EXPECT_EQ(a.build().free_memory(), 16777216u);
    test::DriveTree b;
    b.drive('C');
    // No amount is set for this tree, so the host's own figure is used and can only be checked as
    // above zero.
    EXPECT_GT(b.build().free_memory(), 0u);
}

}  // namespace
}  // namespace zrk::platform
