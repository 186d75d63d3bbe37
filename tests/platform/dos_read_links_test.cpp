// No symbolic link below a drive's root is read through, wherever it points:
// to a file or a directory outside the drive, to one inside it, or in the
// middle of a path. Opening for reading, checking access, entering and
// reading a label through one give ELOOP; a link at the final name has its
// own attributes (it is there, as a file), and the file it names is never
// read. Found by a review: a media file that was a link to /etc/hostname
// was staged with that file's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform {
namespace {

namespace fs = std::filesystem;

struct LinkCase {
    const char* name;
    const char* path;
    const char* link;    // what link_in_path names
    bool final_is_link;  // the link is the final name, not one on the way
};

const LinkCase link_cases[] = {
    {"file_outside", "C:\\DISK\\FILELINK.TXT", "C:\\DISK\\FILELINK.TXT", true},
    {"file_outside_other_case", "c:\\disk\\filelink.txt", "c:\\disk\\filelink.txt", true},
    {"directory_outside", "C:\\DISK\\DIRLINK\\SECRET.TXT", "C:\\DISK\\DIRLINK", false},
    {"middle_of_path", "C:\\DISK\\DIRLINK\\SUB\\DEEP.TXT", "C:\\DISK\\DIRLINK", false},
    {"file_inside", "C:\\DISK\\INLINK.TXT", "C:\\DISK\\INLINK.TXT", true},
    {"directory_inside", "C:\\DISK\\INDIR\\IN.TXT", "C:\\DISK\\INDIR", false},
};

class ReadLinks : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        tree.drive('C');
        const fs::path outside = fs::path(tree.root()) / "outside";
        tree.write_file((outside / "SECRET.TXT").string(), "secret");
        tree.write_file((outside / "SUB" / "DEEP.TXT").string(), "deep secret");
        tree.write_file("C:\\DISK\\PLAIN.TXT", "plain");
        tree.write_file("C:\\DISK\\INNER\\IN.TXT", "inside");
        const fs::path disk = tree.host("C:\\DISK");
        fs::create_symlink(outside / "SECRET.TXT", disk / "FILELINK.TXT");
        fs::create_symlink(outside, disk / "DIRLINK");
        fs::create_symlink("PLAIN.TXT", disk / "INLINK.TXT");
        fs::create_symlink("INNER", disk / "INDIR");
        m = &tree.build();
    }

    std::string read_all(const std::string& path) {
        std::unique_ptr<File> f;
        if (m->open_file(path, OpenMode::read, false, f) != 0) return "<refused>";
        char buffer[64];
        std::size_t got = 0;
        (void)f->read(buffer, sizeof buffer, got);
        return std::string(buffer, got);
    }

    test::DriveTree tree;
    Machine* m = nullptr;
};

TEST_P(ReadLinks, AreNeverReadThrough) {
    const LinkCase& c = GetParam();
    for (const bool text : {false, true}) {
        std::unique_ptr<File> f;
        EXPECT_EQ(m->open_file(c.path, OpenMode::read, text, f), ELOOP);
        EXPECT_FALSE(f);
    }
    EXPECT_EQ(m->check_access(c.path, false), ELOOP);
    EXPECT_EQ(m->check_access(c.path, true), ELOOP);
    FileAttributes a;
    if (c.final_is_link) {
        ASSERT_EQ(m->get_attributes(c.path, a), 0);  // the link's own
        EXPECT_FALSE(a.directory);
    } else {
        EXPECT_EQ(m->get_attributes(c.path, a), ELOOP);
    }
    EXPECT_EQ(link_in_path(c.path), c.link);
}

INSTANTIATE_TEST_SUITE_P(Links, ReadLinks, ::testing::ValuesIn(link_cases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ReadLinks, LinkedDirectoriesAreNotEntered) {
    for (const char* dir : {"C:\\DISK\\DIRLINK", "C:\\DISK\\INDIR"}) {
        SCOPED_TRACE(dir);
        EXPECT_EQ(m->change_directory(dir), ELOOP);
        FileAttributes a;
        ASSERT_EQ(m->get_attributes(dir, a), 0);
        EXPECT_FALSE(a.directory);
    }
    std::string cwd;
    ASSERT_EQ(m->get_current_directory(2, cwd), 0);
    EXPECT_EQ(cwd, "C:\\");
}

TEST_F(ReadLinks, PlainFilesAndDirectoriesReadAsBefore) {
    EXPECT_EQ(read_all("C:\\DISK\\PLAIN.TXT"), "plain");
    EXPECT_EQ(read_all("c:\\disk\\inner\\in.txt"), "inside");
    EXPECT_EQ(m->change_directory("C:\\DISK\\INNER"), 0);
    EXPECT_EQ(read_all("IN.TXT"), "inside");
    EXPECT_EQ(link_in_path("C:\\DISK\\INNER\\IN.TXT"), "");
    EXPECT_EQ(link_in_path("C:\\DISK\\MISSING\\X.TXT"), "");
}

TEST(ReadLinkedLabel, IsNoLabel) {
    test::DriveTree tree;
    tree.drive('A', "removable");
    const std::string outside = tree.root() + "/outside-label";
    tree.write_file(outside, "ZRKINST 1\n");
    fs::create_symlink(outside, tree.medium('A') + "/.windows-label");
    Machine& m = tree.build();
    std::string label;
    EXPECT_EQ(m.find_volume_label(0, label), ELOOP);
    EXPECT_EQ(label, "");
}

}  // namespace
}  // namespace zrk::platform
