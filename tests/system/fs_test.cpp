// File-system and volume services on a real temporary drive tree, with the
// errors the host cannot produce as root injected by a forwarding machine.
#include "system/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "system/machine_doubles.hpp"
#include "system/text.hpp"

namespace zrk {
namespace {

using test::DriveTree;
using test::FaultMachine;

constexpr Status S0 = Status::ok;
constexpr Status S21 = Status::cannot_write;
constexpr Status S22 = Status::not_found;
constexpr Status S26 = Status::invalid_drive;
constexpr Status S27 = Status::access_denied;
constexpr Status S29 = Status::failed;

// One row per condition, one column per operation, in the order of the
// mapping tables: path_exists, volume, change_directory, current_directory,
// ensure_directory, delete_file. remove_directory has its own test below.
struct MappingRow {
    int error;
    const char* name;
    Status path_exists, volume, change_directory, current_directory, ensure_directory, delete_file;
};
const MappingRow mapping[] = {
    {ENOENT, "ENOENT", S0, S22, S22, S29, S22, S0},
    {ENOTDIR, "ENOTDIR", S0, S22, S22, S29, S22, S0},
    {EACCES, "EACCES", S27, S27, S27, S27, S0, S21},
    {EEXIST, "EEXIST", S29, S29, S29, S29, S0, S29},
    {EINVAL, "EINVAL", S29, S26, S29, S29, S29, S21},
    {EPERM, "EPERM", S29, S29, S29, S29, S29, S27},
    {EIO, "EIO", S29, S29, S29, S29, S21, S21},
    {EBUSY, "EBUSY", S29, S29, S29, S29, S29, S21},
    {EROFS, "EROFS", S29, S29, S29, S29, S21, S21},
    {ERANGE, "ERANGE", S29, S29, S29, S29, S29, S29},
    {ENOSPC, "ENOSPC", S29, S29, S29, S29, S29, S29},
};

class FsTest : public ::testing::Test {
protected:
    DriveTree tree;
    void SetUp() override { test::build_three_drives(tree); }
};

TEST_F(FsTest, ErrnoTablesPerOperation) {
    for (const auto& row : mapping) {
        SCOPED_TRACE(row.name);
        FaultMachine m(tree.machine());

        m.fail = {{"get_attributes", row.error}};
        bool exists = true;
        EXPECT_EQ(path_exists("C:\\X", exists), row.path_exists);
        // Only "no such entry" answers write the flag.
        EXPECT_EQ(exists, row.path_exists != S0);

        m.fail = {{"disk_free", row.error}};
        std::uint32_t bytes = 7;
        EXPECT_EQ(volume_free_space("C:\\", bytes), row.volume);
        EXPECT_EQ(bytes, 0u);
        bytes = 7;
        EXPECT_EQ(volume_cluster_size("C:\\", bytes), row.volume);
        EXPECT_EQ(bytes, 0u);

        m.fail = {{"change_directory", row.error}};
        EXPECT_EQ(change_directory("C:\\WINDOWS"), row.change_directory);
        EXPECT_EQ(change_directory("WINDOWS"), row.change_directory);
        m.fail = {{"select_drive", row.error}};
        EXPECT_EQ(change_directory("D:"), row.change_directory);

        m.fail = {{"get_current_directory", row.error}};
        std::string out = "untouched";
        EXPECT_EQ(current_directory(out, path_buffer_size), row.current_directory);
        EXPECT_EQ(out, "untouched");

        m.fail = {{"check_access", ENOENT}, {"make_directory", row.error}};
        EXPECT_EQ(ensure_directory("C:\\NEW"), row.ensure_directory);

        m.fail = {{"delete_file", row.error}};
        EXPECT_EQ(delete_file("C:\\X"), row.delete_file);
    }
}

TEST_F(FsTest, RemoveDirectoryTable) {
    struct Row { int error; const char* name; Status status; };
    const Row plain[] = {
        {ENOENT, "ENOENT", S0}, {EEXIST, "EEXIST", S29}, {EINVAL, "EINVAL", S21},
        {EPERM, "EPERM", S29},  {EIO, "EIO", S21},       {EBUSY, "EBUSY", S21},
        {EROFS, "EROFS", S21},  {ERANGE, "ERANGE", S29}, {ENOTEMPTY, "ENOTEMPTY", S29},
    };
    for (const auto& row : plain) {
        SCOPED_TRACE(row.name);
        FaultMachine m(tree.machine());
        m.fail = {{"remove_directory", row.error}};
        EXPECT_EQ(remove_directory("C:\\X"), row.status);
        EXPECT_EQ(m.calls["delete_file"], 0) << "no delete for a plain row";
    }

    // Permission denied: the path goes to delete_file, and the answer is 0 whatever it gives.
    for (int delete_error : {0, EIO, EPERM}) {
        FaultMachine m(tree.machine());
        m.fail = {{"remove_directory", EACCES}};
        if (delete_error != 0) m.fail["delete_file"] = delete_error;
        tree.write_file("C:\\BLOCK", "x");
        EXPECT_EQ(remove_directory("C:\\BLOCK"), S0) << delete_error;
        EXPECT_EQ(m.calls["delete_file"], 1);
    }

    // Not a directory: 0 when delete_file succeeds, 21 when it fails.
    {
        FaultMachine m(tree.machine());
        m.fail = {{"remove_directory", ENOTDIR}};
        tree.write_file("C:\\PLAIN", "x");
        EXPECT_EQ(remove_directory("C:\\PLAIN"), S0);
        EXPECT_FALSE(tree.exists("C:\\PLAIN"));
    }
    for (int delete_error : {EIO, EPERM, EEXIST}) {
        FaultMachine m(tree.machine());
        m.fail = {{"remove_directory", ENOTDIR}, {"delete_file", delete_error}};
        EXPECT_EQ(remove_directory("C:\\PLAIN"), S21) << delete_error;
    }
}

TEST_F(FsTest, PathExistsOnRealEntries) {
    tree.write_file("C:\\TMP\\FILE.TXT", "x");
    struct Case { const char* path; bool exists; };
    const Case cases[] = {
        {"C:\\TMP\\FILE.TXT", true}, {"C:\\tmp\\file.txt", true}, {"C:\\TMP", true},
        {"C:\\", true},              {"C:\\TMP\\NONE", false},    {"C:\\NONE\\X", false},
        {"C:\\TMP\\FILE.TXT\\X", false},  // a file on the way: not a directory
        {"TMP\\FILE.TXT", true},     {"Q:\\X", false},            // a drive the machine lacks
    };
    for (const auto& c : cases) {
        bool exists = !c.exists;
        EXPECT_EQ(path_exists(c.path, exists), S0) << c.path;
        EXPECT_EQ(exists, c.exists) << c.path;
    }
}

TEST_F(FsTest, FreeSpaceAndClusterSizeFromTheGeometry) {
    FaultMachine m(tree.machine());
    m.geometry[0] = {100, 2000, 4, 512};          // A
    m.geometry[2] = {65535, 65535, 128, 1024};    // C: wraps past 2^32
    m.geometry[3] = {10, 100, 64, 512};           // D

    struct Case { const char* path; std::uint32_t free; std::uint32_t cluster; };
    const Case cases[] = {
        {"A:\\X", 100u * 4u * 512u, 4u * 512u},
        {"a:\\X", 100u * 4u * 512u, 4u * 512u},
        {"A:", 100u * 4u * 512u, 4u * 512u},
        {"C:\\", 4294836224u, 128u * 1024u},   // 65535 * 128 * 1024 mod 2^32
        {"D:\\", 10u * 64u * 512u, 64u * 512u},
        {"X", 4294836224u, 128u * 1024u},      // no drive: the current drive C
        {"\\TMP", 4294836224u, 128u * 1024u},
        {"", 4294836224u, 128u * 1024u},
        {"1:\\", 4294836224u, 128u * 1024u},   // not a letter: the current drive
    };
    for (const auto& c : cases) {
        std::uint32_t bytes = 1;
        EXPECT_EQ(volume_free_space(c.path, bytes), S0) << c.path;
        EXPECT_EQ(bytes, c.free) << c.path;
        EXPECT_EQ(volume_cluster_size(c.path, bytes), S0) << c.path;
        EXPECT_EQ(bytes, c.cluster) << c.path;
    }

    // After selecting D, a path without drive means D.
    ASSERT_EQ(change_directory("D:"), S0);
    std::uint32_t bytes = 0;
    EXPECT_EQ(volume_free_space("FILE", bytes), S0);
    EXPECT_EQ(bytes, 10u * 64u * 512u);
}

TEST_F(FsTest, FreeSpaceOfAMissingDriveIsAnInvalidDrive) {
    std::uint32_t bytes = 99;
    EXPECT_EQ(volume_free_space("Q:\\X", bytes), S26);
    EXPECT_EQ(bytes, 0u);
    bytes = 99;
    EXPECT_EQ(volume_cluster_size("Q:\\X", bytes), S26);
    EXPECT_EQ(bytes, 0u);
    // A real drive answers with something non-zero.
    EXPECT_EQ(volume_cluster_size("C:\\", bytes), S0);
    EXPECT_GT(bytes, 0u);
}

TEST_F(FsTest, DeleteFile) {
    tree.write_file("C:\\RO.TXT", "x");
    ASSERT_EQ(tree.machine().set_read_only("C:\\RO.TXT", true), 0);
    EXPECT_EQ(delete_file("C:\\RO.TXT"), S0);  // read-only is no obstacle
    EXPECT_FALSE(tree.exists("C:\\RO.TXT"));

    EXPECT_EQ(delete_file("C:\\RO.TXT"), S0);        // already gone
    EXPECT_EQ(delete_file("C:\\NODIR\\X.TXT"), S0);  // its directory missing

    tree.write_file("C:\\PLAIN.TXT", "x");
    EXPECT_EQ(delete_file("c:\\plain.txt"), S0);     // names match as on FAT
    EXPECT_FALSE(tree.exists("C:\\PLAIN.TXT"));

    // A failed attribute change is not reported: the delete is tried and
    // answers for itself (the file is still read-only: access denied, 21).
    FaultMachine m(tree.machine());
    m.fail = {{"set_read_only", EIO}};
    tree.write_file("C:\\RO2.TXT", "x");
    ASSERT_EQ(tree.machine().set_read_only("C:\\RO2.TXT", true), 0);
    EXPECT_EQ(delete_file("C:\\RO2.TXT"), S21);
    EXPECT_EQ(m.calls["set_read_only"], 1);
    EXPECT_EQ(m.calls["delete_file"], 1);
    EXPECT_TRUE(tree.exists("C:\\RO2.TXT"));
}

TEST_F(FsTest, DeleteFileOfADirectoryLeavesIt) {
    tree.mkdir("C:\\DIR");
    EXPECT_NE(delete_file("C:\\DIR"), S0);
    EXPECT_TRUE(std::filesystem::is_directory(tree.host("C:\\DIR")));
}

TEST_F(FsTest, RemoveDirectoryOnRealEntries) {
    EXPECT_EQ(remove_directory("C:\\NONE"), S0);
    tree.mkdir("C:\\EMPTY");
    EXPECT_EQ(remove_directory("C:\\EMPTY"), S0);
    EXPECT_FALSE(tree.exists("C:\\EMPTY"));

    // A file where the directory should be is deleted instead.
    tree.write_file("C:\\T_E_M_P", "x");
    EXPECT_EQ(remove_directory("C:\\T_E_M_P"), S0);
    EXPECT_FALSE(tree.exists("C:\\T_E_M_P"));

    // A directory that is not empty stays, with its file.
    tree.write_file("C:\\FULL\\KEEP.TXT", "x");
    (void)remove_directory("C:\\FULL");
    EXPECT_TRUE(tree.exists("C:\\FULL\\KEEP.TXT"));
}

TEST_F(FsTest, EnsureDirectory) {
    FaultMachine m(tree.machine());
    tree.mkdir("C:\\TEMP");
    EXPECT_EQ(ensure_directory("C:\\TEMP"), S0);
    EXPECT_EQ(m.calls["make_directory"], 0) << "an existing directory is not made again";

    EXPECT_EQ(ensure_directory("C:\\TEMP\\T_E_M_P"), S0);
    EXPECT_TRUE(std::filesystem::is_directory(tree.host("C:\\TEMP\\T_E_M_P")));
    EXPECT_EQ(m.calls["make_directory"], 1);

    EXPECT_EQ(ensure_directory("C:\\A\\B"), S22);  // missing parent
    EXPECT_FALSE(tree.exists("C:\\A"));

    // A read-only file of that name: the write check fails, making it meets
    // the existing entry, and that counts as there.
    tree.write_file("C:\\RO", "x");
    ASSERT_EQ(tree.machine().set_read_only("C:\\RO", true), 0);
    EXPECT_EQ(ensure_directory("C:\\RO"), S0);

    // A writable file of that name passes the write check at once.
    tree.write_file("C:\\WR", "x");
    const int before = m.calls["make_directory"];
    EXPECT_EQ(ensure_directory("C:\\WR"), S0);
    EXPECT_EQ(m.calls["make_directory"], before);
}

TEST_F(FsTest, CurrentDirectoryAndItsBufferSize) {
    tree.mkdir("C:\\TMP");
    ASSERT_EQ(change_directory("C:\\TMP"), S0);
    std::string out;
    EXPECT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\TMP");
    out = "untouched";
    EXPECT_EQ(current_directory(out, 7), S0);  // six characters and the NUL
    EXPECT_EQ(out, "C:\\TMP");
    out = "untouched";
    EXPECT_EQ(current_directory(out, 6), S29);
    EXPECT_EQ(out, "untouched");

    ASSERT_EQ(change_directory("\\"), S0);
    EXPECT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\");
}

TEST_F(FsTest, ChangeDirectory) {
    tree.mkdir("C:\\TMP\\SUB");
    tree.mkdir("D:\\WORK");
    std::string out;

    EXPECT_EQ(change_directory(""), S0);
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\");

    EXPECT_EQ(change_directory("TMP"), S0);  // relative to C:\ .
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\TMP");
    EXPECT_EQ(change_directory("SUB"), S0);
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\TMP\\SUB");

    // D's own directory is set without leaving C; then a bare D: selects D
    // and finds that directory, not the root.
    ASSERT_EQ(tree.machine().change_directory("D:\\WORK"), 0);
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\TMP\\SUB");
    EXPECT_EQ(change_directory("d:"), S0);
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "D:\\WORK");

    // A path with another drive selects that drive and changes its directory.
    EXPECT_EQ(change_directory("C:\\TMP"), S0);
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\TMP");

    EXPECT_EQ(change_directory("C:\\NONE"), S22);
    EXPECT_EQ(change_directory("NONE"), S22);
    EXPECT_NE(change_directory("Q:"), S0);      // a drive the machine lacks
    EXPECT_NE(change_directory("Q:\\X"), S0);
    EXPECT_NE(change_directory("1:\\X"), S0);   // no drive letter at all
    EXPECT_EQ(change_directory("D:\\NONE"), S22);  // D exists, the directory not
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\TMP") << "failed changes leave the current drive and directory";
}

TEST_F(FsTest, AbsoluteDirectoryRestoresTheCurrentDirectory) {
    tree.mkdir("C:\\TMP");
    tree.mkdir("D:\\SUB");
    std::string out;

    std::string dir = "TMP";
    EXPECT_EQ(absolute_directory(dir), S0);
    EXPECT_EQ(dir, "C:\\TMP");
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\");

    dir = "D:\\SUB";
    EXPECT_EQ(absolute_directory(dir), S0);
    EXPECT_EQ(dir, "D:\\SUB");
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\") << "the current drive comes back";

    dir = "";
    EXPECT_EQ(absolute_directory(dir), S0);
    EXPECT_EQ(dir, "C:\\");

    dir = "TMP\\..\\TMP\\.";
    EXPECT_EQ(absolute_directory(dir), S0);
    EXPECT_EQ(dir, "C:\\TMP");

    dir = "C:\\NONE";
    EXPECT_EQ(absolute_directory(dir), S22);
    EXPECT_EQ(dir, "C:\\NONE");
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\");

    // From a subdirectory: the saved place is the subdirectory.
    ASSERT_EQ(change_directory("C:\\TMP"), S0);
    dir = "\\";
    EXPECT_EQ(absolute_directory(dir), S0);
    EXPECT_EQ(dir, "C:\\");
    ASSERT_EQ(current_directory(out, path_buffer_size), S0);
    EXPECT_EQ(out, "C:\\TMP");
}

TEST_F(FsTest, AbsoluteDirectoryPassesOnTheFailedStep) {
    FaultMachine m(tree.machine());
    m.fail = {{"get_current_directory", EACCES}};
    std::string dir = "TMP";
    EXPECT_EQ(absolute_directory(dir), S27);
    EXPECT_EQ(dir, "TMP");
    EXPECT_EQ(m.calls["change_directory"], 0) << "nothing changes when the save fails";
}

TEST_F(FsTest, AvailableDrives) {
    std::uint32_t mask = 0;
    EXPECT_EQ(available_drives(mask), S0);
    EXPECT_EQ(mask, 13u);  // A, C and D

    FaultMachine m(tree.machine());
    for (unsigned none : {platform::drive_unknown, platform::drive_no_root}) {
        m.every_drive_type = none;
        mask = 77;
        EXPECT_EQ(available_drives(mask), S29);
        EXPECT_EQ(mask, 77u);
    }
    m.every_drive_type = platform::drive_remote;
    EXPECT_EQ(available_drives(mask), S0);
    EXPECT_EQ(mask, (1u << 26) - 1);  // bits 26 to 31 stay clear
}

}  // namespace
}  // namespace zrk

namespace zrk {
namespace {

// Free space and allocation unit as the machine file states them.
TEST(FsMachineFile, FreeSpaceAndClusterOfConfiguredDrives) {
    test::DriveTree tree;
    tree.drive('A', "removable").free_space('A', 1457664).cluster('A', 512);
    tree.drive('C', "fixed").free_space('C', 300u * 32768u).cluster('C', 32768);
    tree.build();
    std::uint32_t bytes = 0;
    EXPECT_EQ(volume_free_space("A:\\", bytes), Status::ok);
    EXPECT_EQ(bytes, 1457664u);
    EXPECT_EQ(volume_cluster_size("A:\\", bytes), Status::ok);
    EXPECT_EQ(bytes, 512u);
    EXPECT_EQ(volume_free_space("C:\\X\\Y", bytes), Status::ok);
    EXPECT_EQ(bytes, 300u * 32768u);
    EXPECT_EQ(volume_cluster_size("C:\\X\\Y", bytes), Status::ok);
    EXPECT_EQ(bytes, 32768u);
}

TEST(FsMachineFile, AHugeDiskDoesNotLookSmall) {
    test::DriveTree tree;
    tree.drive('C', "fixed").free_space('C', 10ull << 30).cluster('C', 4096);
    tree.build();
    std::uint32_t bytes = 0;
    EXPECT_EQ(volume_free_space("C:\\", bytes), Status::ok);
    EXPECT_GT(bytes, 4000000000u) << "10 GiB free must not wrap to a small number";
}

}  // namespace
}  // namespace zrk
