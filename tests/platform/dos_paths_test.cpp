// DOS path resolution over a drive tree: drives, current directories, `..` at
// a root, FAT-style case matching and the spelling of created files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform {
namespace {

using test::DriveTree;

// Turns DOS paths into host paths through the machine and compares them with the host directories
// the drive tree reports. The fixture builds one tree with a removable A: and a fixed C:, and its
// tests share the machine made from it. The machine remembers a current directory for each drive
// and moves the process's working directory with the current drive, so the calls within a test
// depend on their order. The tests after the fixture's build their own trees, because the start
// drive is settled when the machine is built.
class DosPaths : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('A', "removable").drive('C', "fixed");
        tree.mkdir("C:\\TEMP\\SUB");
        tree.mkdir("A:\\DISK");
        m = &tree.build();
    }
    // Uses EXPECT because ASSERT macros need a void function. A failed lookup is recorded with its
    // path, and the caller's comparison still runs.
    std::string host(const std::string& dos) {
        std::string out;
        EXPECT_EQ(m->host_path(dos, out), 0) << dos;
        return out;
    }
    DriveTree tree;
    Machine* m = nullptr;
};

// Drive numbers count from A as 0, so 2 is C. Entering A:\DISK leaves C current, which is why a
// bare X.TXT still lands in C's TEMP.
TEST_F(DosPaths, ResolvesDriveByDrive) {
    ASSERT_EQ(m->select_drive(2), 0);
    ASSERT_EQ(m->change_directory("C:\\TEMP"), 0);
    ASSERT_EQ(m->change_directory("A:\\DISK"), 0);
    const std::string a = tree.medium('A'), c = tree.medium('C');
    struct Case {
        const char* dos;
        std::string host;
    } cases[] = {
        {"C:\\X.TXT", c + "/X.TXT"},
        {"C:X.TXT", c + "/TEMP/X.TXT"},         // C's current directory
        {"A:X.TXT", a + "/DISK/X.TXT"},         // A's own current directory
        {"a:\\x.txt", a + "/x.txt"},
        {"\\X.TXT", c + "/X.TXT"},              // the current drive's root
        {"X.TXT", c + "/TEMP/X.TXT"},           // the current directory
        {"SUB\\..\\.\\X.TXT", c + "/TEMP/X.TXT"},
        {"C:\\..\\..\\X.TXT", c + "/X.TXT"},    // never above the root
        {"..\\..\\..", c},
        {"C:/TEMP/SUB/", c + "/TEMP/SUB"},
        {"C:", c + "/TEMP"},
    };
    // From C:\TEMP, the first step of ..\..\.. reaches the root and the other two stay there,
    // giving the medium's path with no slash at its end.
    for (const auto& k : cases) EXPECT_EQ(host(k.dos), k.host) << k.dos;
}

// A path with an unusable drive, or an empty one, is ENOENT, while a bad drive number is EINVAL.
// Number 1 is B, absent from this tree; 26 and -1 lie outside A to Z.
TEST_F(DosPaths, UnknownDriveIsNoSuchFile) {
    std::string out;
    for (const char* p : {"B:\\X", "Z:X", "1:\\X", "", "B:"}) EXPECT_EQ(m->host_path(p, out), ENOENT) << p;
    FileAttributes at;
    EXPECT_EQ(m->get_attributes("Q:\\", at), ENOENT);
    EXPECT_EQ(m->select_drive(1), EINVAL);
    EXPECT_EQ(m->select_drive(26), EINVAL);
    EXPECT_EQ(m->select_drive(-1), EINVAL);
}

TEST_F(DosPaths, NamesMatchAsOnFat) {
    // A host path is used here so that temp becomes a second directory beside TEMP. This needs a
    // host file system that tells case apart.
    tree.write_file(tree.medium('C') + "/temp/Mixed.Txt", "lower dir");
    tree.write_file(tree.medium('C') + "/Exact.txt", "exact");
    tree.write_file(tree.medium('C') + "/EXACT.TXT", "upper");
    const std::string c = tree.medium('C');
    EXPECT_EQ(host("C:\\TEMP\\MIXED.TXT"), c + "/TEMP/MIXED.TXT");  // TEMP exists exactly
    EXPECT_EQ(host("C:\\temp\\MIXED.TXT"), c + "/temp/Mixed.Txt");
    EXPECT_EQ(host("C:\\Exact.txt"), c + "/Exact.txt");              // the exact one first
    EXPECT_EQ(host("C:\\EXACT.TXT"), c + "/EXACT.TXT");
    // Neither file is spelled exactly so. They first differ at the second letter, where X (0x58)
    // sorts before x (0x78), so EXACT.TXT wins.
    EXPECT_EQ(host("C:\\exact.TXT"), c + "/EXACT.TXT");              // two candidates: byte order
    EXPECT_EQ(host("C:\\NEW\\Dir\\f.x"), c + "/NEW/Dir/f.x");        // missing: spelling kept
}

TEST_F(DosPaths, CreatedFilesKeepTheirSpellingAndReuseAnExistingName) {
    std::unique_ptr<File> f;
    ASSERT_EQ(m->open_file("C:\\TEMP\\New.Dat", OpenMode::write, false, f), 0);
    ASSERT_EQ(f->close(), 0);
    EXPECT_TRUE(tree.exists(tree.medium('C') + "/TEMP/New.Dat"));
    // The other spelling must open the file made above; the byte is then looked for under the
    // first spelling.
    ASSERT_EQ(m->open_file("C:\\TEMP\\NEW.DAT", OpenMode::write, false, f), 0);
    std::size_t put = 0;
    ASSERT_EQ(f->write("x", 1, put), 0);
    ASSERT_EQ(f->close(), 0);
    EXPECT_EQ(tree.read_file(tree.medium('C') + "/TEMP/New.Dat"), "x");
    EXPECT_FALSE(tree.exists(tree.medium('C') + "/TEMP/NEW.DAT"));
}

TEST_F(DosPaths, CurrentDirectoryMovesTheHostWorkingDirectory) {
    ASSERT_EQ(m->select_drive(2), 0);
    ASSERT_EQ(m->change_directory("\\TEMP\\SUB"), 0);
    std::string cur;
    ASSERT_EQ(m->get_current_directory(2, cur), 0);
    EXPECT_EQ(cur, "C:\\TEMP\\SUB");
    // (Compared name by name: Windows spells the working directory with backslashes.)
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::current_path(), fs::path(tree.medium('C') + "/TEMP/SUB"));
    // Another drive's directory changes without moving the current drive.
    ASSERT_EQ(m->change_directory("A:\\DISK"), 0);
    EXPECT_EQ(m->current_drive(), 2);
    ASSERT_EQ(m->get_current_directory(0, cur), 0);
    EXPECT_EQ(cur, "A:\\DISK");
    ASSERT_EQ(m->select_drive(0), 0);
    EXPECT_EQ(fs::current_path(), fs::path(tree.medium('A') + "/DISK"));
    // A failed change must leave the drive's stored directory alone, both for a missing name and
    // for a plain file; the query below still finds A:\DISK.
    EXPECT_EQ(m->change_directory("A:\\NONE"), ENOENT);
    tree.write_file("A:\\FILE", "x");
    EXPECT_EQ(m->change_directory("A:\\FILE"), ENOTDIR);
    ASSERT_EQ(m->get_current_directory(0, cur), 0);
    EXPECT_EQ(cur, "A:\\DISK");
    EXPECT_EQ(m->get_current_directory(1, cur), EINVAL);
}

TEST(StartDrive, IsTheDriveHoldingTheWorkingDirectory) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C').drive('D');
    tree.mkdir("D:\\WORK\\HERE");
    // Must come before build, which takes the start drive and its directory from the working
    // directory.
    std::filesystem::current_path(tree.host("D:\\WORK\\HERE"));
    dos::DosMachine& m = tree.build();
    EXPECT_EQ(m.current_drive(), 3);
    std::string cur;
    ASSERT_EQ(m.get_current_directory(3, cur), 0);
    EXPECT_EQ(cur, "D:\\WORK\\HERE");
    std::string host;
    ASSERT_EQ(m.host_path("FILE", host), 0);
    EXPECT_EQ(host, tree.medium('D') + "/WORK/HERE/FILE");
    // The directory vanishes: selecting the drive again falls back to its root.
    ASSERT_EQ(m.select_drive(0), 0);
    // A was selected first, so the process no longer stands in the directory being removed.
    tree.remove("D:\\WORK");
    ASSERT_EQ(m.select_drive(3), 0);
    ASSERT_EQ(m.get_current_directory(3, cur), 0);
    EXPECT_EQ(cur, "D:\\");
}

TEST(StartDrive, ElseTheProgramsDrive) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C').program("C:\\SETUP\\BOOT.EXE");
    dos::DosMachine& m = tree.build();  // the working directory lies outside the tree
    EXPECT_EQ(m.current_drive(), 2);
    EXPECT_EQ(m.module_file_name(), "C:\\SETUP\\BOOT.EXE");
}

TEST(ChangerDirectory, ANewMediumStartsAtItsRoot) {
    test::DriveTree tree;
    tree.changer('A', 2);
    // SUB exists on the first medium only. Since A is the current drive, the change of medium must
    // also move the host working directory to the second medium's root.
    tree.mkdir(tree.medium('A', 1) + "/SUB");
    dos::DosMachine& m = tree.build();
    ASSERT_EQ(m.select_drive(0), 0);
    ASSERT_EQ(m.change_directory("A:\\SUB"), 0);
    ASSERT_TRUE(m.insert_next_medium(0));
    std::string cur;
    ASSERT_EQ(m.get_current_directory(0, cur), 0);
    EXPECT_EQ(cur, "A:\\");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(tree.medium('A', 2)));
}

}  // namespace
}  // namespace zrk::platform
