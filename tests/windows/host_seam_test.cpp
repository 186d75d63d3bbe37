// The host seam on Windows, relative to open directory handles: entries
// made, listed, renamed without replacing, removed, their attributes and
// times set; failures in the errno set the DOS machine reads.
#include <gtest/gtest.h>

#include "platform/host/host.hpp"
#include "wine_paths.hpp"

#include <algorithm>
#include <cerrno>

namespace zrk::platform::host {
namespace {

// Checks the host calls on real files in a scratch directory that is made afresh for each test and
// removed after it. The fixture opens that directory as root_, and the tests pass root_, or a
// subdirectory opened from it, to the calls along with a bare entry name. Two helpers write and
// read small files through the same calls, so a fault in opening, writing or closing shows up in
// several tests at once. Errors come back as errno values, with 0 for success.
class HostSeamTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown.
    void SetUp() override {
        path_ = test::fresh_windows_directory("seam");
        ASSERT_FALSE(path_.empty());
        ASSERT_EQ(open_directory(path_, root_), 0);
    }
    void TearDown() override {
        // The empty Directory replaces the open one first, so that root_ no longer holds the tree
        // when it is removed.
        root_ = Directory();
        test::remove_tree(path_);
    }
    // Hands back the first errno that is not 0. The result of close counts too, so a failure that
    // shows only at closing is not lost. Links are refused, so a file with a second hard link
    // cannot be written this way.
    Errno write_file(const Directory& at, const std::string& name, const std::string& text) {
        FileHandle f;
        if (Errno e = open_file(at, name, FileAccess::write, Links::refuse, f)) return e;
        std::size_t put = 0;
        if (Errno e = f.write(text.data(), text.size(), put)) return e;
        return f.close();
    }
    // Failures come back as marker texts, which lets a test compare one string for both content
    // and absence. A single read into 256 bytes is made, so the texts used in these tests must
    // stay shorter than that.
    std::string read_file(const Directory& at, const std::string& name) {
        FileHandle f;
        if (open_file(at, name, FileAccess::read, Links::follow, f) != 0) return "<none>";
        std::string text(256, '\0');
        std::size_t got = 0;
        if (f.read(text.data(), text.size(), got) != 0) return "<error>";
        text.resize(got);
        return text;
    }

    std::string path_;
    Directory root_;
};

TEST_F(HostSeamTest, EntriesAreMadeListedAndReadRelativeToTheirDirectory) {
    ASSERT_EQ(make_directory(root_, "SUB"), 0);
    Directory sub;
    ASSERT_EQ(open_directory(root_, "SUB", Links::refuse, sub), 0);
    ASSERT_EQ(write_file(sub, "A.TXT", "first"), 0);
    // The second text is shorter on purpose: without the cut, "cut" written over "first" would
    // leave "cutst".
    ASSERT_EQ(write_file(sub, "A.TXT", "cut"), 0) << "write cuts to length 0";
    EXPECT_EQ(read_file(sub, "A.TXT"), "cut");

    std::vector<std::string> names;
    ASSERT_EQ(list_directory(sub, names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"A.TXT"});
    // The vector still holds A.TXT from the call before; the listing must replace it, not add to
    // it. The expected lists also show that "." and ".." are left out.
    ASSERT_EQ(list_directory(root_, names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"SUB"});

    EntryInfo info;
    ASSERT_EQ(stat_entry(sub, "A.TXT", Links::refuse, info), 0);
    EXPECT_EQ(info.kind, EntryKind::file);
    EXPECT_EQ(info.size, 3u);
    EntryInfo self;
    // "." stands for the open directory itself, which gives an identity to compare with the one
    // found through the parent.
    ASSERT_EQ(stat_entry(sub, ".", Links::refuse, self), 0);
    EXPECT_EQ(self.kind, EntryKind::directory);
    EntryInfo again;
    ASSERT_EQ(stat_entry(root_, "SUB", Links::refuse, again), 0);
    EXPECT_EQ(again.identity, self.identity) << "one directory, by either way";

    ASSERT_EQ(write_file(sub, "B.TXT", "other"), 0);
    EntryInfo by_path, other;
    ASSERT_EQ(stat_path(path_ + "\\SUB\\A.TXT", by_path), 0);
    ASSERT_EQ(stat_entry(sub, "B.TXT", Links::refuse, other), 0);
    EXPECT_EQ(by_path.identity, info.identity) << "one file, by its path or in its directory";
    EXPECT_NE(by_path.identity, other.identity);
    EXPECT_NE(by_path.identity.device, 0u) << "the volume's serial number";
    FileHandle open;
    ASSERT_EQ(open_file(sub, "A.TXT", FileAccess::read, Links::refuse, open), 0);
    EntryInfo by_handle;
    ASSERT_EQ(open.stat(by_handle), 0);
    EXPECT_EQ(by_handle.identity, info.identity);
    EXPECT_EQ(by_handle.size, 3u);
}

TEST_F(HostSeamTest, FailuresAreTheErrnoValuesTheMachineReads) {
    ASSERT_EQ(make_directory(root_, "FULL"), 0);
    Directory full;
    ASSERT_EQ(open_directory(root_, "FULL", Links::refuse, full), 0);
    ASSERT_EQ(write_file(full, "X", "x"), 0);
    ASSERT_EQ(write_file(root_, "B", "b"), 0);
    ASSERT_EQ(write_file(root_, "C", "c"), 0);
    FileHandle f;
    Directory d;
    struct Case {
        const char* what;
        Errno got;
        Errno expected;
    };
    // The calls run while the array is filled, in the order written, and the results are compared
    // only afterwards. FULL does hold X, so the ENOENT for "FULL\X" shows that a name with a
    // separator is not followed as a path.
    const Case cases[] = {
        {"open missing", open_file(root_, "NONE", FileAccess::read, Links::follow, f), ENOENT},
        {"open a directory", open_file(root_, "FULL", FileAccess::read, Links::follow, f), EACCES},
        {"directory that is a file", open_directory(root_, "B", Links::refuse, d), ENOTDIR},
        {"make existing", make_directory(root_, "FULL"), EEXIST},
        {"remove non-empty", remove_directory(root_, "FULL"), ENOTEMPTY},
        {"rename onto a file", rename_entry(root_, "B", root_, "C"), EEXIST},
        {"name with a separator", open_file(root_, "FULL\\X", FileAccess::read, Links::follow, f), ENOENT},
        {"name ..", open_directory(full, "..", Links::refuse, d), EACCES},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(read_file(root_, "C"), "c") << "nothing replaced";
}

TEST_F(HostSeamTest, RenamingRemovingAttributesAndTimes) {
    ASSERT_EQ(make_directory(root_, "TO"), 0);
    Directory to;
    ASSERT_EQ(open_directory(root_, "TO", Links::refuse, to), 0);
    ASSERT_EQ(write_file(root_, "MOVE.ME", "m"), 0);
    ASSERT_EQ(rename_entry(root_, "MOVE.ME", to, "MOVED"), 0);
    EXPECT_EQ(read_file(to, "MOVED"), "m");
    EXPECT_EQ(read_file(root_, "MOVE.ME"), "<none>");

    ASSERT_EQ(set_owner_writable(to, "MOVED", false, Links::refuse), 0);
    EntryInfo info;
    ASSERT_EQ(stat_entry(to, "MOVED", Links::refuse, info), 0);
    EXPECT_FALSE(info.owner_writable);
    // Made writable again before the removal below, since Windows by default refuses to delete a
    // read-only file.
    ASSERT_EQ(set_owner_writable(to, "MOVED", true, Links::refuse), 0);

    FileTimes t;
    t.access_seconds = 946684800;
    t.modify_seconds = 915148800;
    // A quarter of a second is a whole number of the 100-nanosecond ticks Windows keeps file times
    // in (2,500,000), so it can come back exactly.
    t.modify_nanoseconds = 250000000;
    ASSERT_EQ(set_times(to, "MOVED", t, Links::refuse), 0);
    ASSERT_EQ(stat_entry(to, "MOVED", Links::refuse, info), 0);
    EXPECT_EQ(info.times.modify_seconds, t.modify_seconds);
    EXPECT_EQ(info.times.modify_nanoseconds, t.modify_nanoseconds);
    // The change time is the change's, not the write time put back.
    EXPECT_GT(info.change_seconds, t.modify_seconds);
    // A negative value in the second field must be refused as invalid.
    EXPECT_EQ(set_times(to, "MOVED", FileTimes{0, -1, 0, 0}, Links::refuse), EINVAL);

    ASSERT_EQ(remove_file(to, "MOVED"), 0);
    ASSERT_EQ(remove_directory(root_, "TO"), 0) << "removed while its handle is open";
    std::vector<std::string> names;
    // Windows may keep a removed directory's name until the last handle on it closes, so this one
    // is let go before the listing is expected to be empty.
    to = Directory();
    ASSERT_EQ(list_directory(root_, names), 0);
    EXPECT_TRUE(names.empty());
}

// A hard link is another name of the file, perhaps outside the drive: not
// written, nor given attributes or times, where links are refused.
TEST_F(HostSeamTest, AFileWithOtherNamesIsNotChangedWhereLinksAreRefused) {
    ASSERT_EQ(write_file(root_, "OWN.TXT", "own"), 0);
    const std::string own = path_ + "\\OWN.TXT";
    const std::string other = path_ + "\\OTHER.TXT";
    // Some file systems have no hard links; the test is then skipped, not failed.
    if (!CreateHardLinkA(other.c_str(), own.c_str(), nullptr)) GTEST_SKIP() << "no hard links here";
    FileHandle f;
    // Opening for write cuts a file to length 0, so the refusal has to come before the cut. The
    // reads at the end check this: both names must still give "own".
    EXPECT_EQ(open_file(root_, "OTHER.TXT", FileAccess::write, Links::refuse, f), EMLINK);
    EXPECT_EQ(set_owner_writable(root_, "OTHER.TXT", false, Links::refuse), EMLINK);
    FileTimes times;
    times.modify_seconds = 7;
    EXPECT_EQ(set_times(root_, "OTHER.TXT", times, Links::refuse), EMLINK);
    EXPECT_EQ(read_file(root_, "OWN.TXT"), "own");
    EXPECT_EQ(read_file(root_, "OTHER.TXT"), "own");
}

TEST_F(HostSeamTest, ALockIsHeldAgainstEveryOtherHandleUntilItsFileCloses) {
    FileHandle first, second;
    ASSERT_EQ(open_file(root_, "ZRKBOOT.LCK", FileAccess::append_update, Links::refuse, first), 0);
    // Opening the same file twice must succeed, as the lock is taken by try_lock and not by the
    // open.
    ASSERT_EQ(open_file(root_, "ZRKBOOT.LCK", FileAccess::append_update, Links::refuse, second), 0);
    ASSERT_EQ(first.try_lock(), 0);
    EXPECT_EQ(second.try_lock(), EBUSY) << "another handle of this process";
    ASSERT_EQ(remove_file(root_, "ZRKBOOT.LCK"), 0) << "a held lock's file can go";
    ASSERT_EQ(first.close(), 0);
    EXPECT_EQ(second.try_lock(), 0) << "free once its holder closed";
    // A handle that was never opened reports EBADF.
    EXPECT_EQ(FileHandle().try_lock(), EBADF);
}

TEST_F(HostSeamTest, TakingBackCutsTheLastBytesWritten) {
    FileHandle f;
    ASSERT_EQ(open_file(root_, "CUT.BIN", FileAccess::write, Links::refuse, f), 0);
    std::size_t put = 0;
    ASSERT_EQ(f.write("abcdef", 6, put), 0);
    // Six bytes less two leaves "abcd", and "XY" then lands at offset 4, giving "abcdXY". The file
    // is six bytes long again, so taking back seven must fail and leave it as it was.
    ASSERT_EQ(f.take_back(2), 0);
    ASSERT_EQ(f.write("XY", 2, put), 0) << "the position moved back too";
    EXPECT_EQ(f.take_back(7), EINVAL);
    ASSERT_EQ(f.close(), 0);
    EXPECT_EQ(read_file(root_, "CUT.BIN"), "abcdXY");
}

TEST_F(HostSeamTest, PathsSpaceAndTheWorkingDirectory) {
    std::string canonical;
    ASSERT_EQ(canonical_path(path_ + "\\.\\", canonical), 0);
    // Compared without regard to case, as Windows paths may differ in case and still name the same
    // directory.
    EXPECT_EQ(_stricmp(canonical.c_str(), path_.c_str()), 0) << canonical;
    EXPECT_EQ(canonical_path(path_ + "\\none", canonical), ENOENT);

    DiskSpace space;
    ASSERT_EQ(disk_space(root_, space), 0);
    EXPECT_GT(space.block_bytes, 0u);
    EXPECT_GE(space.total_blocks, space.free_blocks);

    // Neither a nor a\b exists yet, so the call has to make the parents as well.
    ASSERT_EQ(make_directories(path_ + "\\a\\b\\c"), 0);
    EntryInfo info;
    ASSERT_EQ(stat_path(path_ + "\\a\\b\\c", info), 0);
    EXPECT_EQ(info.kind, EntryKind::directory);

    ASSERT_EQ(enter_directory(root_), 0);
    char here[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, here);
    EXPECT_EQ(_stricmp(here, path_.c_str()), 0) << here;
    // Leaves the scratch directory again, because Windows does not remove a directory that is a
    // process's current one, and TearDown would fail to clear it.
    SetCurrentDirectoryA("C:\\");
}

}  // namespace
}  // namespace zrk::platform::host
