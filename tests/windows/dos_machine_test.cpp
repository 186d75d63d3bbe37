// The DOS machine over directories on Windows: a machine file named and
// written as Windows names files selects it, the computer's own drives stay
// the machine when none is named; its drives, changer, labels, current
// directories and the staging lock work over the Win32 seam.
#include <gtest/gtest.h>

// The platform's names first: windows.h defines some of them as macros.
#include "platform/dos/dos_machine.hpp"
#include "platform/platform.hpp"
#include "wine_paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zrk::platform::dos {
namespace {

// Each test gets its own tree with two disks for the changer and a directory for drive C. The
// working directory and ZRK_MACHINE belong to the whole process, so TearDown has to put them back.
class DosMachineOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::fresh_windows_directory("dosmachine");
        ASSERT_FALSE(dir_.empty());
        // CreateDirectoryA makes one level at a time, so DRIVE_C has to come before DRIVE_C\TEMP.
        for (const char* sub : {"\\DISK1", "\\DISK2", "\\DRIVE_C", "\\DRIVE_C\\TEMP"})
            ASSERT_TRUE(CreateDirectoryA((dir_ + sub).c_str(), nullptr)) << sub;
        std::ofstream(dir_ + "\\DISK1\\.windows-label") << "ZRKINST 1\n";
        std::ofstream(dir_ + "\\DISK2\\.windows-label") << "ZRKINST 2\n";
        // Binary mode keeps the line end as exactly \r\n; text mode would turn the line feed into
        // another pair and write \r\r\n.
        std::ofstream(dir_ + "\\DISK2\\HELP.TXT", std::ios::binary) << "line\r\n";
        GetCurrentDirectoryA(MAX_PATH, saved_cwd_);
    }
    void TearDown() override {
        // Must come before the tree is removed: Windows does not delete a directory that is still
        // a process's working directory.
        SetCurrentDirectoryA(saved_cwd_);
        // An empty value removes the variable, so a test that names no machine file does not pick
        // up the one before it.
        _putenv_s("ZRK_MACHINE", "");
        test::remove_tree(dir_);
    }

    // Drive A a changer of the two disks (relative to the machine file),
    // drive C by its full Windows path.
    std::string write_machine_file() {
        const std::string path = dir_ + "\\machine.ini";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller can load it.
        std::ofstream(path) << "[drive A]\n"
                               "media = DISK1 DISK2\n"
                               "[drive C]\n"
                               "path = " << dir_ << "\\DRIVE_C\n"
                               "[environment]\n"
                               "TMP = C:\\TEMP\n";
        return path;
    }

    std::string dir_;
    char saved_cwd_[MAX_PATH] = {};
};

TEST_F(DosMachineOnWindows, AMachineFileNamedTheWindowsWaySelectsTheDirectories) {
    const std::string file = write_machine_file();
    // load_machine takes no path, so the variable has to be set before the call.
    ASSERT_EQ(_putenv_s("ZRK_MACHINE", file.c_str()), 0);
    std::string error;
    std::unique_ptr<DosMachine> m = load_machine(error);
    ASSERT_NE(m, nullptr) << error;
    // Drives are numbered from 0 for A, so 2 is C. The count is that of the disks listed under
    // media.
    EXPECT_EQ(m->medium_count(0), 2u);
    std::string label;
    ASSERT_EQ(m->read_volume_label(0, label), 0);
    // The label file separates the two parts with a blank, but the label comes back with a dot.
    EXPECT_EQ(label, "ZRKINST.1");
    // HELP.TXT is on the second disk only, so the open below depends on this change of disk.
    ASSERT_TRUE(m->insert_next_medium(0));
    std::unique_ptr<File> f;
    ASSERT_EQ(m->open_file("A:\\help.txt", OpenMode::read, true, f), 0) << "FAT case matching";
    char line[16];
    bool got = false;
    ASSERT_EQ(f->read_line(line, sizeof line, got), 0);
    EXPECT_TRUE(got);
    // The file's \r\n is read back as a single \n, which stays in the line.
    EXPECT_STREQ(line, "line\n");
    std::string host;
    ASSERT_EQ(m->host_path("C:\\TEMP", host), 0);
    // Only the first dir_.size() characters are compared, and without case: the host path must lie
    // under this test's tree, however its tail is spelled.
    EXPECT_EQ(_strnicmp(host.c_str(), dir_.c_str(), dir_.size()), 0) << host;
    EXPECT_EQ(m->environment("TMP").value_or(""), "C:\\TEMP") << "no host environment leaks in";
}

TEST_F(DosMachineOnWindows, WithoutAMachineFileTheComputersDrivesAreTheMachine) {
    std::string error;
    std::unique_ptr<DosMachine> m = load_machine(error);
    ASSERT_NE(m, nullptr) << error;
    std::string host;
    ASSERT_EQ(m->host_path("C:\\WINDOWS", host), 0);
    EXPECT_EQ(_stricmp(host.c_str(), "C:\\WINDOWS"), 0) << host;
    EXPECT_EQ(m->medium_count(0), 0u) << "a real drive is no changer";
}

TEST_F(DosMachineOnWindows, TheStartDriveIsTheOneThatHoldsTheWorkingDirectory) {
    std::string error;
    // The working directory is set before the machine is built, since its start drive comes from
    // there. DRIVE_C\TEMP lies under drive C's path, so the machine starts on drive 2 in C:\TEMP.
    ASSERT_TRUE(SetCurrentDirectoryA((dir_ + "\\DRIVE_C\\TEMP").c_str()));
    std::unique_ptr<DosMachine> m = machine_from_file(write_machine_file(), error);
    ASSERT_NE(m, nullptr) << error;
    EXPECT_EQ(m->current_drive(), 2);
    std::string cwd;
    ASSERT_EQ(m->get_current_directory(2, cwd), 0);
    EXPECT_EQ(cwd, "C:\\TEMP");
}

TEST_F(DosMachineOnWindows, ARelativeMachineFileAndAMissingOneAreToldApart) {
    write_machine_file();
    // Makes the bare name machine.ini resolve to the file just written. The missing file is named
    // by its full path, and the null result comes with an error that names it.
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    std::string error;
    EXPECT_NE(machine_from_file("machine.ini", error), nullptr) << error;
    EXPECT_EQ(machine_from_file(dir_ + "\\none.ini", error), nullptr);
    EXPECT_NE(error.find("none.ini: cannot read the machine file"), std::string::npos) << error;
}

TEST_F(DosMachineOnWindows, TheStagingLockHoldsAgainstASecondOpen) {
    std::string error;
    std::unique_ptr<DosMachine> m = machine_from_file(write_machine_file(), error);
    ASSERT_NE(m, nullptr) << error;
    std::unique_ptr<File> held, other;
    ASSERT_EQ(m->open_file("C:\\TEMP\\ZRKBOOT.LCK", OpenMode::append_update, false, held), 0);
    // Opening the file a second time has to succeed; it is try_lock that keeps the second holder
    // out, by returning EBUSY.
    ASSERT_EQ(m->open_file("C:\\TEMP\\ZRKBOOT.LCK", OpenMode::append_update, false, other), 0);
    ASSERT_EQ(held->try_lock(), 0);
    EXPECT_EQ(other->try_lock(), EBUSY);
    // The delete succeeds while both handles are open and the lock is held.
    EXPECT_EQ(m->delete_file("C:\\TEMP\\ZRKBOOT.LCK"), 0);
    ASSERT_EQ(held->close(), 0);
    // Closing the holder releases its lock, and the other handle can then take it even though the
    // file has already been deleted.
    EXPECT_EQ(other->try_lock(), 0);
}

}  // namespace
}  // namespace zrk::platform::dos
