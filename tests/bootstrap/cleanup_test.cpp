// The staging cleanup on real drive trees: listed files go by their source
// names, then the list and the product file, then a directory the bootstrap
// made; names that would reach outside the staging directory are passed over.
#include "bootstrap/cleanup.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/faulty_machine.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::boot {
namespace {

std::string entry(const std::string& source, const std::string& target = "%") {
    // Builds one CRLF-ended list line. The source name is the second field and the target the
    // third, so entry("A.EXE") gives "1" A.EXE % a b c d 1 x. A caller that wants a quoted source
    // name has to put the quotes into the argument.
    return "\"1\" " + source + " " + target + " a b c d 1 x\r\n";
}

class Cleanup : public ::testing::Test {
protected:
    // C:\TEMP plays a directory that was there before the bootstrap ran, and D:\T_E_M_P one it
    // made. The tree makes both in the same way, so cleanup_staging can tell them apart by its
    // second argument alone.
    void SetUp() override {
        tree.drive('C').drive('D');
        tree.mkdir("C:\\TEMP");
        tree.mkdir("D:\\T_E_M_P");
        tree.build();
    }
    // Each file gets its own name as its contents. The list is not written here, so a test can
    // leave it out or shape it as it needs.
    void stage(const std::string& directory, std::initializer_list<const char*> names) {
        for (const char* name : names) tree.write_file(directory + "\\" + name, name);
    }
    test::DriveTree tree;
};

TEST_F(Cleanup, PreExistingDirectoryLosesTheListedFilesAndStays) {
    stage("C:\\TEMP", {"TAVIK.EXE", "CTL3DV2.NEW", "WINDOWS.PRD", "BOOT.MAP", "USER.DOC"});
    // The second name is in quotes in the list but has none on disk, so its deletion shows that
    // the quotes are taken off before the path is made.
    tree.write_file("C:\\TEMP\\zrkinst.map", entry("TAVIK.EXE") + entry("\"CTL3DV2.NEW\""));
    EXPECT_EQ(cleanup_staging("C:\\TEMP", true), Status::ok);
    // WINDOWS.PRD and the list itself go although no entry names them.
    for (const char* gone : {"TAVIK.EXE", "CTL3DV2.NEW", "zrkinst.map", "WINDOWS.PRD"}) {
        EXPECT_FALSE(tree.exists(std::string("C:\\TEMP\\") + gone)) << gone;
    }
    // Files that no entry names stay, and true as the second argument keeps the directory whatever
    // is left in it.
    EXPECT_TRUE(tree.exists("C:\\TEMP\\BOOT.MAP"));
    EXPECT_TRUE(tree.exists("C:\\TEMP\\USER.DOC"));
    EXPECT_TRUE(tree.exists("C:\\TEMP"));
}

TEST_F(Cleanup, CreatedDirectoryGoesWhenNothingIsLeftInIt) {
    // The list names itself here. Whether it goes as an entry or at the end, its absence at the
    // other step must not turn the result into a failure or keep the directory.
    stage("D:\\T_E_M_P", {"TAVIK.EXE", "SETUP.EXE", "WINDOWS.PRD"});
    tree.write_file("D:\\T_E_M_P\\ZRKINST.MAP",
                    entry("TAVIK.EXE") + entry("SETUP.EXE") + entry("ZRKINST.MAP"));
    EXPECT_EQ(cleanup_staging("D:\\T_E_M_P", false), Status::ok);
    EXPECT_FALSE(tree.exists("D:\\T_E_M_P"));
}

TEST_F(Cleanup, StagedMapLeftBehindKeepsTheCreatedDirectorySilently) {
    stage("D:\\T_E_M_P", {"TAVIK.EXE", "WINDOWS.PRD", "BOOT.MAP"});
    tree.write_file("D:\\T_E_M_P\\zrkinst.map", entry("TAVIK.EXE"));
    // BOOT.MAP is not listed, so the directory is not empty and cannot go. That still counts as
    // success: the status is ok and not an error from removing the directory.
    EXPECT_EQ(cleanup_staging("D:\\T_E_M_P", false), Status::ok);
    EXPECT_TRUE(tree.exists("D:\\T_E_M_P\\BOOT.MAP"));
    EXPECT_FALSE(tree.exists("D:\\T_E_M_P\\TAVIK.EXE"));
    EXPECT_TRUE(tree.exists("D:\\T_E_M_P"));
}

TEST_F(Cleanup, WithoutTheListNothingIsDeleted) {
    stage("D:\\T_E_M_P", {"TAVIK.EXE", "WINDOWS.PRD", "BOOT.MAP"});
    // Without the list there are no names to go by, and the cleanup ends before its later steps:
    // even WINDOWS.PRD, which goes without being listed in the other tests, is kept.
    EXPECT_EQ(cleanup_staging("D:\\T_E_M_P", false), Status::not_found);
    for (const char* kept : {"TAVIK.EXE", "WINDOWS.PRD", "BOOT.MAP"}) {
        EXPECT_TRUE(tree.exists(std::string("D:\\T_E_M_P\\") + kept)) << kept;
    }
}

TEST_F(Cleanup, ReadOnlyListedFileIsDeletedAllTheSame) {
    stage("C:\\TEMP", {"TAVIK.EXE"});
    // An ASSERT, because on a file that stayed writable the rest of the test would prove nothing.
    ASSERT_EQ(tree.machine().set_read_only("C:\\TEMP\\TAVIK.EXE", true), 0);
    tree.write_file("C:\\TEMP\\zrkinst.map", entry("TAVIK.EXE"));
    EXPECT_EQ(cleanup_staging("C:\\TEMP", true), Status::ok);
    EXPECT_FALSE(tree.exists("C:\\TEMP\\TAVIK.EXE"));
}

TEST_F(Cleanup, FilesGoByTheirSourceNames) {
    // SETUP.EXE was staged as SETUP.EX_: that copy stays, while a file that
    // carries the source name goes.
    stage("C:\\TEMP", {"SETUP.EX_", "SETUP.EXE"});
    tree.write_file("C:\\TEMP\\zrkinst.map", entry("SETUP.EXE", "SETUP.EX_"));
    EXPECT_EQ(cleanup_staging("C:\\TEMP", true), Status::ok);
    EXPECT_TRUE(tree.exists("C:\\TEMP\\SETUP.EX_"));
    EXPECT_FALSE(tree.exists("C:\\TEMP\\SETUP.EXE"));
}

TEST_F(Cleanup, LinesThatAreNoEntriesOrNamePercentAreLeftAlone) {
    stage("C:\\TEMP", {"%WINDIR%", "PLAIN.TXT", "NOMARK.TXT"});
    // Four kinds of line are passed over: a source name with percent signs, a line that ends after
    // its first field, a line whose first field is unquoted words, and an empty line. MISSING.TXT
    // is a proper entry without a file, and the ok status shows that an absent file is no failure.
    tree.write_file("C:\\TEMP\\zrkinst.map",
                    entry("%WINDIR%") + "\"1\"\n" + "two words NOMARK.TXT % a b c d 1\n" +
                        entry("MISSING.TXT") + "\n");
    EXPECT_EQ(cleanup_staging("C:\\TEMP", true), Status::ok);
    EXPECT_TRUE(tree.exists("C:\\TEMP\\%WINDIR%"));
    EXPECT_TRUE(tree.exists("C:\\TEMP\\PLAIN.TXT"));
    EXPECT_TRUE(tree.exists("C:\\TEMP\\NOMARK.TXT"));
}

TEST_F(Cleanup, NamesReachingOutsideTheStagingDirectoryAreSkipped) {
    tree.mkdir("C:\\TEMP\\STAGE");
    // X exists both in C:\TEMP and in C:\, so that ..\X and ..\..\X each have a real file they
    // would hit if they were followed from the staging directory.
    stage("C:\\TEMP", {"OUTSIDE.TXT", "X"});
    stage("C:\\", {"ROOT.TXT", "X"});
    stage("C:\\TEMP\\STAGE", {"INSIDE.TXT"});
    // The one plain name comes last, so its deletion shows that the skipped entries before it do
    // not end the run. The others climb up, name a drive or a root, or go through a subdirectory;
    // the quoted ..\X shows that names are judged without their quotes.
    tree.write_file("C:\\TEMP\\STAGE\\zrkinst.map",
                    entry("..\\OUTSIDE.TXT") + entry("C:\\ROOT.TXT") + entry("\\ROOT.TXT") +
                        entry("C:ROOT.TXT") + entry("..\\..\\X") + entry("\"..\\X\"") +
                        entry("STAGE\\INSIDE.TXT") + entry("..") + entry("INSIDE.TXT"));
    EXPECT_EQ(cleanup_staging("C:\\TEMP\\STAGE", false), Status::ok);
    EXPECT_TRUE(tree.exists("C:\\TEMP\\OUTSIDE.TXT"));
    EXPECT_TRUE(tree.exists("C:\\TEMP\\X"));
    EXPECT_TRUE(tree.exists("C:\\ROOT.TXT"));
    EXPECT_TRUE(tree.exists("C:\\X"));
    EXPECT_FALSE(tree.exists("C:\\TEMP\\STAGE\\INSIDE.TXT"));
    // With INSIDE.TXT and the list gone the directory is empty and is removed, so a skipped entry
    // does not count as something left over.
    EXPECT_FALSE(tree.exists("C:\\TEMP\\STAGE"));
}

TEST_F(Cleanup, FailingDeletionEndsTheCleanupWithItsStatus) {
    stage("D:\\T_E_M_P", {"A.EXE", "B.EXE", "WINDOWS.PRD"});
    tree.write_file("D:\\T_E_M_P\\zrkinst.map", entry("A.EXE") + entry("B.EXE"));
    test::FaultyMachine faulty(tree.machine());
    platform::ScopedMachine use(faulty);
    // The first deletion fails, which is that of A.EXE. B.EXE could still be deleted, so its
    // survival shows that the cleanup stops at the failure instead of going on to the next entry,
    // the product file or the list.
    faulty.fail_once(test::FaultOp::delete_file, EIO, 1);
    EXPECT_EQ(cleanup_staging("D:\\T_E_M_P", false), Status::cannot_write);
    for (const char* kept : {"A.EXE", "B.EXE", "WINDOWS.PRD", "zrkinst.map"}) {
        EXPECT_TRUE(tree.exists(std::string("D:\\T_E_M_P\\") + kept)) << kept;
    }
}

TEST_F(Cleanup, ListThatBreaksWhileReadLeavesEverything) {
    stage("D:\\T_E_M_P", {"A.EXE", "B.EXE"});
    tree.write_file("D:\\T_E_M_P\\zrkinst.map", entry("A.EXE") + entry("B.EXE"));
    test::FaultyMachine faulty(tree.machine());
    platform::ScopedMachine use(faulty);
    // The second read fails, not the first. A.EXE is gone by then and B.EXE is not, so entries are
    // carried out while the list is still being read. The list stays too, as the steps after the
    // entries are not reached.
    faulty.fail_once(test::FaultOp::read, EIO, 2);
    EXPECT_EQ(cleanup_staging("D:\\T_E_M_P", false), Status::cannot_read);
    EXPECT_FALSE(tree.exists("D:\\T_E_M_P\\A.EXE"));
    EXPECT_TRUE(tree.exists("D:\\T_E_M_P\\B.EXE"));
    EXPECT_TRUE(tree.exists("D:\\T_E_M_P\\zrkinst.map"));
}

}  // namespace
}  // namespace zrk::boot
