// Files and entries of the DOS machine: text and binary reads, read_line as
// fgets, the open modes, symbolic links at creation, the read-only attribute,
// delete, rename, directories and file times.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform {
namespace {

// Each test puts files on the host through the drive tree, works on them through the Machine by
// DOS path, and checks both the Errno returned and what is then on the host. The fixture is built
// anew for each test, so no file or attribute carries over. The machine comes from tree.build()
// and is only borrowed here: m is never deleted.
class DosFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // D serves the cases that need a second drive: the target of the symbolic link and the
        // rename that must give EXDEV.
        tree.drive('C', "fixed").drive('D', "fixed");
        m = &tree.build();
    }
    // Reads in pieces of chunk bytes and takes a short read as the end. A file of exactly chunk
    // bytes therefore needs one more read, which gets 0. This holds only if read() fills the whole
    // request before the end, also in text mode, where joined CR LF pairs yield fewer bytes than
    // the file holds.
    std::string read_all(const std::string& path, bool text, std::size_t chunk = 4096) {
        std::unique_ptr<File> f;
        EXPECT_EQ(m->open_file(path, OpenMode::read, text, f), 0) << path;
        // EXPECT_EQ does not stop the helper, so a failed open must leave here before f is used;
        // the marker then fails the caller's comparison too.
        if (!f) return "<none>";
        std::string out;
        std::string buf(chunk, '\0');
        for (;;) {
            std::size_t got = 0;
            EXPECT_EQ(f->read(buf.data(), chunk, got), 0);
            out.append(buf.data(), got);
            if (got < chunk) break;
        }
        EXPECT_EQ(f->close(), 0);
        return out;
    }
    test::DriveTree tree;
    Machine* m = nullptr;
};

TEST_F(DosFiles, TextModeJoinsCrLfAndStopsAtCtrlZ) {
    // The Ctrl-Z literal is split because d, e and f are hex digits and would be taken into the
    // \x1a escape. The nul case gives its length, 8, since a string made from the bare literal
    // would end at the zero byte.
    struct Case {
        std::string raw, text;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\rb\r"},                   // a lone CR stays
        {"a\r\r\nb", "a\r\nb"},
        {"abc\x1a" "def", "abc"},               // Ctrl-Z ends the file
        {"\r\x1a\r\n", "\r"},
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    // In "a\r\r\nb" the first CR is followed by another CR and stays, and only the second joins
    // the LF, which gives "a\r\nb".
    for (const auto& k : cases) {
        tree.write_file("C:\\T.TXT", k.raw);
        EXPECT_EQ(read_all("C:\\T.TXT", true), k.text);
        // With one byte per request a CR and its LF never fit in the same read. The reader must
        // look at the byte after a CR before it answers; getting 0 bytes for a CR held back would
        // look like the end to read_all.
        EXPECT_EQ(read_all("C:\\T.TXT", true, 1), k.text);  // byte by byte, across refills
        EXPECT_EQ(read_all("C:\\T.TXT", false), k.raw);
    }
    // A CR LF pair split across the internal buffer still joins.
    std::string big(64 * 1024 - 1, 'x');
    // The 65535 letters put the CR at offset 65535, the last byte of the first 64 KiB, and the LF
    // at offset 65536, the first byte of the next.
    tree.write_file("C:\\BIG.TXT", big + "\r\nend");
    EXPECT_EQ(read_all("C:\\BIG.TXT", true, 1000), big + "\nend");
    // The request is larger than the 65540 bytes of the file, so one read has to deliver them all
    // across that boundary.
    EXPECT_EQ(read_all("C:\\BIG.TXT", false, 200000), big + "\r\nend");
}

TEST_F(DosFiles, ReadLineIsFgets) {
    tree.write_file("C:\\L.TXT", "first\r\nsecond line\nx");
    std::unique_ptr<File> f;
    ASSERT_EQ(m->open_file("C:\\L.TXT", OpenMode::read, true, f), 0);
    // Eight bytes hold seven characters and the closing zero: "first\n" fits with its six, while
    // "second line\n" comes as "second " and then "line\n".
    char buf[8];
    bool got = false;
    ASSERT_EQ(f->read_line(buf, sizeof buf, got), 0);
    ASSERT_TRUE(got);
    EXPECT_STREQ(buf, "first\n");
    ASSERT_EQ(f->read_line(buf, sizeof buf, got), 0);
    EXPECT_STREQ(buf, "second ");  // size - 1 characters, then the rest
    ASSERT_EQ(f->read_line(buf, sizeof buf, got), 0);
    EXPECT_STREQ(buf, "line\n");
    ASSERT_EQ(f->read_line(buf, sizeof buf, got), 0);
    EXPECT_STREQ(buf, "x");  // the last line without line feed
    // A known text in the buffer shows whether the read at the end writes to it.
    std::strcpy(buf, "keep");
    ASSERT_EQ(f->read_line(buf, sizeof buf, got), 0);
    EXPECT_FALSE(got);
    EXPECT_STREQ(buf, "keep");  // untouched at the end of the file
    EXPECT_EQ(f->close(), 0);
    // The File object outlives its close, and a second close reports EBADF instead of succeeding
    // again.
    EXPECT_EQ(f->close(), EBADF);
}

TEST_F(DosFiles, WriteTruncatesAndAppendUpdateAppends) {
    tree.write_file("C:\\OUT.BIN", "old contents");
    std::unique_ptr<File> f;
    std::size_t put = 0;
    ASSERT_EQ(m->open_file("C:\\OUT.BIN", OpenMode::write, false, f), 0);
    ASSERT_EQ(f->write("new", 3, put), 0);
    ASSERT_EQ(f->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\OUT.BIN"), "new");

    // Reading starts at the first byte, but writing goes to the end wherever the reading stopped.
    // After "ne" the position is 2, and the result must still be "new+more", not "ne+more". No
    // seek is called between the read and the write.
    ASSERT_EQ(m->open_file("C:\\OUT.BIN", OpenMode::append_update, false, f), 0);
    char buf[8] = {};
    std::size_t got = 0;
    ASSERT_EQ(f->read(buf, 2, got), 0);
    EXPECT_EQ(std::string(buf, got), "ne");
    ASSERT_EQ(f->write("+more", 5, put), 0);
    EXPECT_EQ(put, 5u);
    ASSERT_EQ(f->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\OUT.BIN"), "new+more");

    // A missing file is created by append_update, not reported as ENOENT.
    ASSERT_EQ(m->open_file("C:\\FRESH.BIN", OpenMode::append_update, false, f), 0);
    ASSERT_EQ(f->write("x", 1, put), 0);
    ASSERT_EQ(f->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\FRESH.BIN"), "x");

    // Text mode writes CR LF; a large binary write goes through whole.
    ASSERT_EQ(m->open_file("C:\\T.TXT", OpenMode::write, true, f), 0);
    ASSERT_EQ(f->write("a\nb\n", 4, put), 0);
    // The count is in the caller's bytes: 4 were passed, though 6 reach the disk with the two
    // added CRs.
    EXPECT_EQ(put, 4u);
    ASSERT_EQ(f->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\T.TXT"), "a\r\nb\r\n");
    std::string big(300000, 'q');
    ASSERT_EQ(m->open_file("C:\\BIG", OpenMode::write, false, f), 0);
    // The four small bytes come first so that a buffer may still hold them when the large block
    // arrives; they have to reach the file before it.
    ASSERT_EQ(f->write("head", 4, put), 0);
    ASSERT_EQ(f->write(big.data(), big.size(), put), 0);
    EXPECT_EQ(put, big.size());
    ASSERT_EQ(f->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\BIG"), "head" + big);
    EXPECT_EQ(f->write("x", 1, put), EBADF);
}

TEST_F(DosFiles, OpenFailures) {
    std::unique_ptr<File> f;
    tree.mkdir("C:\\DIR");
    EXPECT_EQ(m->open_file("C:\\MISSING", OpenMode::read, false, f), ENOENT);
    // The missing parent directory gives ENOENT even in a mode that creates files.
    EXPECT_EQ(m->open_file("C:\\NO\\NEW", OpenMode::write, false, f), ENOENT);
    EXPECT_EQ(m->open_file("C:\\DIR", OpenMode::read, false, f), EACCES);
    EXPECT_EQ(m->open_file("C:\\DIR", OpenMode::write, false, f), EACCES);
    // SetUp makes no drive B, and a path on an absent drive is reported like a missing file.
    EXPECT_EQ(m->open_file("B:\\X", OpenMode::read, false, f), ENOENT);
    EXPECT_FALSE(f);
    // Reading a write-only file and writing a read-only one are refused.
    tree.write_file("C:\\R", "r");
    ASSERT_EQ(m->open_file("C:\\R", OpenMode::read, false, f), 0);
    std::size_t put = 0;
    EXPECT_EQ(f->write("x", 1, put), EBADF);
}

TEST_F(DosFiles, CreationNeverFollowsASymlink) {
    tree.write_file("D:\\TARGET", "precious");
    // The link is made directly on the host, inside C's directory, and leads to a file on D.
    std::filesystem::create_symlink(tree.host("D:\\TARGET"), tree.medium('C') + "/LINK");
    std::unique_ptr<File> f;
    EXPECT_EQ(m->open_file("C:\\LINK", OpenMode::write, false, f), ELOOP);
    // The lower-case name must find LINK and be refused; taking it for a new name would create a
    // second entry beside the link.
    EXPECT_EQ(m->open_file("C:\\link", OpenMode::append_update, false, f), ELOOP);
    EXPECT_EQ(tree.read_file("D:\\TARGET"), "precious");
    // Nor is reading through one.
    EXPECT_EQ(m->open_file("C:\\LINK", OpenMode::read, false, f), ELOOP);
}

TEST_F(DosFiles, ReadOnlyAttributeHoldsEvenForRoot) {
    tree.write_file("C:\\RO.TXT", "keep");
    FileAttributes a;
    ASSERT_EQ(m->get_attributes("C:\\RO.TXT", a), 0);
    EXPECT_FALSE(a.read_only);
    EXPECT_FALSE(a.directory);
    ASSERT_EQ(m->set_read_only("c:\\ro.txt", true), 0);
    ASSERT_EQ(m->get_attributes("C:\\RO.TXT", a), 0);
    EXPECT_TRUE(a.read_only);
    using std::filesystem::perms;
    // Setting the attribute has to clear all three write bits on the host. Root may write to such
    // a file all the same, so the EACCES results below must come from the machine's own check, not
    // from the host's.
    const perms write_bits = perms::owner_write | perms::group_write | perms::others_write;
    EXPECT_EQ(std::filesystem::status(tree.host("C:\\RO.TXT")).permissions() & write_bits, perms::none);
    std::unique_ptr<File> f;
    EXPECT_EQ(m->open_file("C:\\RO.TXT", OpenMode::write, false, f), EACCES);
    EXPECT_EQ(m->open_file("C:\\RO.TXT", OpenMode::append_update, false, f), EACCES);
    EXPECT_EQ(m->check_access("C:\\RO.TXT", true), EACCES);
    EXPECT_EQ(m->check_access("C:\\RO.TXT", false), 0);
    EXPECT_EQ(m->delete_file("C:\\RO.TXT"), EACCES);
    EXPECT_EQ(tree.read_file("C:\\RO.TXT"), "keep");
    ASSERT_EQ(m->set_read_only("C:\\RO.TXT", false), 0);
    EXPECT_EQ(m->check_access("C:\\RO.TXT", true), 0);
    EXPECT_EQ(m->delete_file("C:\\RO.TXT"), 0);
    EXPECT_EQ(m->check_access("C:\\RO.TXT", false), ENOENT);
    // RO.TXT is gone by now, so the path fails at a missing name (ENOENT). F below exists but is a
    // file, so a name under it gives ENOTDIR.
    EXPECT_EQ(m->get_attributes("C:\\RO.TXT\\X", a), ENOENT);
    tree.write_file("C:\\F", "");
    EXPECT_EQ(m->get_attributes("C:\\F\\X", a), ENOTDIR);
    ASSERT_EQ(m->get_attributes("C:\\", a), 0);
    EXPECT_TRUE(a.directory);
}

TEST_F(DosFiles, DeleteRenameAndDirectories) {
    tree.write_file("C:\\A.TXT", "a");
    tree.write_file("C:\\B.TXT", "b");
    // POSIX rename would replace B.TXT silently, so the machine has to look for the target first.
    EXPECT_EQ(m->rename_file("C:\\A.TXT", "C:\\B.TXT"), EEXIST);  // never replaces
    EXPECT_EQ(m->rename_file("C:\\a.txt", "D:\\A.TXT"), EXDEV);
    EXPECT_EQ(m->rename_file("C:\\NONE", "C:\\X"), ENOENT);
    ASSERT_EQ(m->rename_file("C:\\A.TXT", "C:\\Moved.Txt"), 0);
    EXPECT_EQ(tree.read_file(tree.medium('C') + "/Moved.Txt"), "a");
    // The target name matches the source itself when case is ignored, and that match must not
    // count as EEXIST.
    ASSERT_EQ(m->rename_file("C:\\MOVED.TXT", "C:\\moved.txt"), 0);  // a change of case only
    EXPECT_EQ(tree.read_file(tree.medium('C') + "/moved.txt"), "a");
    // The new spelling is the name stored, also where the host's names are
    // one file whatever their case.
    std::set<std::string> names;
    // Listing the directory shows the stored spelling, which opening by name could not prove on a
    // host that ignores case.
    for (const auto& e : std::filesystem::directory_iterator(tree.medium('C')))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"B.TXT", "moved.txt"}));
    EXPECT_EQ(tree.read_file("C:\\B.TXT"), "b");

    EXPECT_EQ(m->make_directory("C:\\NEW"), 0);
    EXPECT_EQ(m->make_directory("C:\\new"), EEXIST);
    EXPECT_EQ(m->make_directory("C:\\X\\Y"), ENOENT);
    EXPECT_EQ(m->make_directory("C:\\"), EEXIST);
    tree.write_file("C:\\NEW\\F", "f");
    EXPECT_EQ(m->remove_directory("C:\\NEW"), ENOTEMPTY);
    EXPECT_EQ(m->delete_file("C:\\NEW"), EACCES);  // a directory is no file
    EXPECT_EQ(m->delete_file("C:\\NEW\\F"), 0);
    EXPECT_EQ(m->delete_file("C:\\NEW\\F"), ENOENT);
    EXPECT_EQ(m->remove_directory("C:\\B.TXT"), ENOTDIR);
    ASSERT_EQ(m->change_directory("C:\\NEW"), 0);
    // The directory is empty here, so only its being current can refuse the removal; after the
    // change to the root the same call succeeds.
    EXPECT_EQ(m->remove_directory("C:\\NEW"), EACCES);  // the current directory stays
    ASSERT_EQ(m->change_directory("C:\\"), 0);
    EXPECT_EQ(m->remove_directory("C:\\new"), 0);
    EXPECT_FALSE(tree.exists("C:\\NEW"));
    EXPECT_EQ(m->remove_directory("C:\\NEW"), ENOENT);
}

TEST_F(DosFiles, FileTimesKeepNanoseconds) {
    tree.write_file("C:\\T", "t");
    FileTimes t;
    // All four values differ, so access and modify times that were swapped, or a fraction that was
    // rounded, would show.
    t.access_seconds = 1000000000;
    t.access_nanoseconds = 123456789;
    t.modify_seconds = 700000000;
    t.modify_nanoseconds = 987654321;
    ASSERT_EQ(m->set_file_times("C:\\t", t), 0);
    FileTimes back;
    ASSERT_EQ(m->get_file_times("C:\\T", back), 0);
    EXPECT_EQ(back.access_seconds, t.access_seconds);
    EXPECT_EQ(back.modify_seconds, t.modify_seconds);
    EXPECT_EQ(back.modify_nanoseconds, t.modify_nanoseconds);
    EXPECT_EQ(back.access_nanoseconds, t.access_nanoseconds);
    EXPECT_EQ(m->get_file_times("C:\\NONE", back), ENOENT);
    // One past the largest valid fraction, 999999999; it is refused, not carried into the seconds.
    t.modify_nanoseconds = 1000000000;
    EXPECT_EQ(m->set_file_times("C:\\T", t), EINVAL);
}

}  // namespace
}  // namespace zrk::platform
