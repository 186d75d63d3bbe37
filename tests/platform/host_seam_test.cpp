// The host seam's contract, on real files: what every backend must answer
// the same way (the DOS machine's rules build on it). Links are refused where
// asked, nothing is replaced by a rename, opening never blocks on a FIFO, the
// read-only bit is the owner's write permission, handles close themselves.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/host.hpp"

namespace zrk::platform::host {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh tree: a directory "real" holding file.txt, "link" naming that directory
// and "file-link" naming the file. dir_ is an open handle on the root, and the calls under test
// name entries relative to it.
class HostSeam : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs apart. The remove_all after it
        // clears what an ended process with the same id may have left.
        root_ = fs::temp_directory_path() /
                ("zrk-seam-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "real");
        // The temporary stream closes at the end of the statement, so the four bytes are in the
        // file before any test looks at it.
        std::ofstream(root_ / "real" / "file.txt") << "data";
        fs::create_directory_symlink(root_ / "real", root_ / "link");
        fs::create_symlink(root_ / "real" / "file.txt", root_ / "file-link");
        ASSERT_EQ(open_directory(root_.string(), dir_), 0);
    }
    void TearDown() override {
        // A test may leave the file with no permissions at all, so the owner's are added back
        // before the clean-up. This call throws if the file is missing, so tests must leave
        // real/file.txt in place.
        fs::permissions(root_ / "real" / "file.txt", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    fs::path root_;
    Directory dir_;
};

TEST_F(HostSeam, ALinkIsFollowedOrRefusedAsAsked) {
    Directory through;
    EXPECT_EQ(open_directory(dir_, "link", Links::follow, through), 0);
    EXPECT_TRUE(through.is_open());
    Directory refused;
    EXPECT_EQ(open_directory(dir_, "link", Links::refuse, refused), ELOOP);
    EXPECT_FALSE(refused.is_open());
    // The answer is ELOOP although the target is a file: the link itself is refused, before what
    // it names matters. Only a real file, as below, gives ENOTDIR.
    EXPECT_EQ(open_directory(dir_, "file-link", Links::refuse, refused), ELOOP);
    Directory real;
    ASSERT_EQ(open_directory(dir_, "real", Links::refuse, real), 0);
    EXPECT_EQ(open_directory(real, "file.txt", Links::refuse, refused), ENOTDIR);

    EntryInfo info;
    // For a stat, refusing links is not an error: it describes the link itself, while follow
    // describes the directory behind it.
    ASSERT_EQ(stat_entry(dir_, "link", Links::refuse, info), 0);
    EXPECT_EQ(info.kind, EntryKind::link);
    ASSERT_EQ(stat_entry(dir_, "link", Links::follow, info), 0);
    EXPECT_EQ(info.kind, EntryKind::directory);

    FileHandle file;
    EXPECT_EQ(open_file(dir_, "file-link", FileAccess::read, Links::follow, file), 0);
    FileHandle written;
    // Opening for writing cuts the file, so the link has to be refused before the open can take
    // effect.
    EXPECT_EQ(open_file(dir_, "file-link", FileAccess::write, Links::refuse, written), ELOOP);
    std::ifstream kept(root_ / "real" / "file.txt");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "data") << "a refused open must not cut the file the link names";
}

TEST_F(HostSeam, EntriesAreListedAndTheirIdentityTellsNamesOfOneFile) {
    std::vector<std::string> names;
    ASSERT_EQ(list_directory(dir_, names), 0);
    // A directory gives its entries in no fixed order, so they are sorted before the comparison.
    // The expected list also shows that "." and ".." are left out and that subdirectories are not
    // entered.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file-link", "link", "real"}));
    EntryInfo by_link, by_name;
    ASSERT_EQ(stat_entry(dir_, "file-link", Links::follow, by_link), 0);
    Directory real;
    ASSERT_EQ(open_directory(dir_, "real", Links::refuse, real), 0);
    ASSERT_EQ(stat_entry(real, "file.txt", Links::refuse, by_name), 0);
    // One side was reached through the link and the other by its own name; equal identities show
    // that both are the same file.
    EXPECT_EQ(by_link.identity, by_name.identity);
    EXPECT_EQ(by_name.size, 4u);
    EXPECT_EQ(stat_entry(real, "missing", Links::refuse, by_name), ENOENT);
}

TEST_F(HostSeam, ARenameNeverReplacesAnEntry) {
    Directory real;
    ASSERT_EQ(open_directory(dir_, "real", Links::refuse, real), 0);
    std::ofstream(root_ / "real" / "other.txt") << "other";
    // A plain POSIX rename would silently replace file.txt, so the backend has to ask for the
    // refusal explicitly.
    EXPECT_EQ(rename_entry(real, "other.txt", real, "file.txt"), EEXIST);
    EXPECT_TRUE(fs::exists(root_ / "real" / "other.txt"));
    EXPECT_EQ(rename_entry(real, "other.txt", dir_, "moved.txt"), 0);
    EXPECT_TRUE(fs::exists(root_ / "moved.txt"));
}

TEST_F(HostSeam, OpeningAFifoNeitherBlocksNorSucceeds) {
    // The FIFO has no writer, so an ordinary open for reading would wait for one and hang the
    // test.
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    FileHandle file;
    EXPECT_EQ(open_file(dir_, "fifo", FileAccess::read, Links::refuse, file), EACCES);
    // A directory opened as a file gets the same EACCES as the FIFO.
    EXPECT_EQ(open_file(dir_, "real", FileAccess::read, Links::refuse, file), EACCES);
    EXPECT_FALSE(file.is_open());
}

TEST_F(HostSeam, TheReadOnlyBitIsTheOwnersWritePermission) {
    Directory real;
    ASSERT_EQ(open_directory(dir_, "real", Links::refuse, real), 0);
    ::chmod((root_ / "real" / "file.txt").c_str(), 0666);
    ASSERT_EQ(set_owner_writable(real, "file.txt", false, Links::refuse), 0);
    struct stat st {};
    ASSERT_EQ(::stat((root_ / "real" / "file.txt").c_str(), &st), 0);
    // Clearing the write bits 0222 turns 0666 into 0444. Setting writable later adds only 0200,
    // which gives 0644, so the round trip does not restore the first mode.
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "read-only takes every write permission";
    EntryInfo info;
    ASSERT_EQ(stat_entry(real, "file.txt", Links::refuse, info), 0);
    EXPECT_FALSE(info.owner_writable);
    ASSERT_EQ(set_owner_writable(real, "file.txt", true, Links::refuse), 0);
    ASSERT_EQ(::stat((root_ / "real" / "file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "writable gives the owner's back, no more";
    EXPECT_EQ(set_owner_writable(dir_, "file-link", false, Links::refuse), ELOOP);
    ASSERT_EQ(::stat((root_ / "real" / "file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "a refused link leaves the file it names";
}

TEST_F(HostSeam, TimesAreSetOnTheFileAndRefusedAtALink) {
    Directory real;
    ASSERT_EQ(open_directory(dir_, "real", Links::refuse, real), 0);
    FileTimes times;
    times.modify_seconds = 1000000000;
    times.modify_nanoseconds = 5;
    times.access_seconds = 999999999;
    ASSERT_EQ(set_times(real, "file.txt", times, Links::refuse), 0);
    EntryInfo info;
    ASSERT_EQ(stat_entry(real, "file.txt", Links::refuse, info), 0);
    EXPECT_EQ(info.times.modify_seconds, 1000000000);
    EXPECT_EQ(info.times.modify_nanoseconds, 5);
    // The change time is the change's, not the write time put back.
    EXPECT_GT(info.change_seconds, 1000000000);
    // A time this far from the one just set would show at once if the call had followed the link.
    times.modify_seconds = 7;
    EXPECT_EQ(set_times(dir_, "file-link", times, Links::refuse), ELOOP);
    ASSERT_EQ(stat_entry(real, "file.txt", Links::refuse, info), 0);
    EXPECT_EQ(info.times.modify_seconds, 1000000000) << "a refused link leaves the file it names";
    // A file its owner may not even read still takes its mode.
    ::chmod((root_ / "real" / "file.txt").c_str(), 0200);
    // With mode 0200 the owner may write but not read, so the mode cannot depend on opening the
    // file for reading. Taking the write bit away leaves 0.
    ASSERT_EQ(set_owner_writable(real, "file.txt", false, Links::refuse), 0);
    struct stat st {};
    ASSERT_EQ(::stat((root_ / "real" / "file.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0u);
}

// A hard link is another name of the same file, perhaps outside the drive:
// where links are refused, the file is not written, cut, or given a mode or
// times through it; reading it, and a file with one name, are as ever.
TEST_F(HostSeam, AFileWithOtherNamesIsNotChangedWhereLinksAreRefused) {
    const fs::path outside = root_ / "real" / "file.txt";
    ::chmod(outside.c_str(), 0644);
    // The file now has two names and a link count of 2. Neither is a symbolic link, so only the
    // count can show that another name exists.
    fs::create_hard_link(outside, root_ / "hard.txt");
    struct stat before {};
    ASSERT_EQ(::stat(outside.c_str(), &before), 0);
    FileHandle file;
    EXPECT_EQ(open_file(dir_, "hard.txt", FileAccess::write, Links::refuse, file), EMLINK);
    EXPECT_EQ(open_file(dir_, "hard.txt", FileAccess::append_update, Links::refuse, file), EMLINK);
    EXPECT_EQ(set_owner_writable(dir_, "hard.txt", false, Links::refuse), EMLINK);
    FileTimes times;
    times.modify_seconds = 7;
    EXPECT_EQ(set_times(dir_, "hard.txt", times, Links::refuse), EMLINK);
    struct stat after {};
    ASSERT_EQ(::stat(outside.c_str(), &after), 0);
    // The size shows that neither refused open cut the file, and the mode and times show that the
    // other two calls changed nothing.
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Seconds alone would miss a change made within the same second as the file's last write.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(open_file(dir_, "hard.txt", FileAccess::read, Links::refuse, file), 0);

    // With one name again, a write cuts the file as always.
    fs::remove(root_ / "hard.txt");
    FileHandle written;
    Directory real;
    ASSERT_EQ(open_directory(dir_, "real", Links::refuse, real), 0);
    ASSERT_EQ(open_file(real, "file.txt", FileAccess::write, Links::refuse, written), 0);
    EXPECT_EQ(fs::file_size(outside), 0u);
}

TEST_F(HostSeam, AHandleClosesItselfAndAMovedOneIsEmpty) {
    FileHandle file;
    Directory real;
    ASSERT_EQ(open_directory(dir_, "real", Links::refuse, real), 0);
    ASSERT_EQ(open_file(real, "file.txt", FileAccess::read, Links::refuse, file), 0);
    const auto native = file.native();
    FileHandle moved(std::move(file));
    // Using file after the move is intended: a moved-from handle is defined here as closed, and
    // the descriptor passes on unchanged.
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(moved.native(), native);
    char buffer[8];
    std::size_t got = 0;
    ASSERT_EQ(moved.read(buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "data");
    // The end of the file is not an error: the call still returns 0 and reports a length of 0.
    ASSERT_EQ(moved.read(buffer, sizeof buffer, got), 0);
    EXPECT_EQ(got, 0u) << "the end";
    EXPECT_EQ(moved.close(), 0);
    // After a close the handle forgets its descriptor, so a second close reports EBADF and cannot
    // close a number that has since been given to another file.
    EXPECT_EQ(moved.close(), EBADF);
    {
        Directory scoped;
        ASSERT_EQ(open_directory(root_.string(), scoped), 0);
        ASSERT_EQ(::fcntl(static_cast<int>(scoped.native()), F_GETFD) >= 0, true);
        // The number is saved because the assignment below empties the handle. Nothing is opened
        // in between that could reuse it, so the failing fcntl proves it was closed.
        const int fd = static_cast<int>(scoped.native());
        scoped = Directory();
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "assigning over a handle closes the old one";
    }
}

}  // namespace
}  // namespace zrk::platform::host
