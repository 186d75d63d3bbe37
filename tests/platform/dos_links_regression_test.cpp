// A symbolic link to a directory, below a drive's root, is never a way for a
// write, a deletion, a rename or an attribute change into the directory it
// points to (ELOOP, nothing there changes), nor for a read.
// Found by the edge tests: a file list naming LINK\X.TXT made the cleanup
// delete a file outside the staging directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform {
namespace {

namespace fs = std::filesystem;

class LinkedDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('C');
        outside = fs::path(tree.root()) / "outside";
        fs::create_directories(outside / "SUB");
        tree.write_file((outside / "X.TXT").string(), "precious");
        tree.mkdir("C:\\STAGE\\DEEP");
        fs::create_symlink(outside, tree.host("C:\\STAGE") + "/LINK");
        fs::create_symlink(outside, tree.host("C:\\STAGE\\DEEP") + "/LINK");
        m = &tree.build();
    }
    void expect_outside_untouched() {
        EXPECT_EQ(tree.read_file((outside / "X.TXT").string()), "precious");
        struct stat st {};
        ASSERT_EQ(::stat((outside / "X.TXT").c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IWUSR, 0u);
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(outside)) n += e.path().filename() == "SUB" ? 0 : 1;
        EXPECT_EQ(n, 1u);  // X.TXT alone
        EXPECT_TRUE(fs::is_directory(outside / "SUB"));
    }

    test::DriveTree tree;
    fs::path outside;
    Machine* m = nullptr;
};

TEST_F(LinkedDirectory, RefusesEveryChangeThroughIt) {
    for (const std::string dir : {"C:\\STAGE\\LINK", "C:\\STAGE\\DEEP\\LINK", "c:\\stage\\link"}) {
        SCOPED_TRACE(dir);
        std::unique_ptr<File> f;
        EXPECT_EQ(m->open_file(dir + "\\X.TXT", OpenMode::write, false, f), ELOOP);
        EXPECT_EQ(m->open_file(dir + "\\NEW.TXT", OpenMode::write, false, f), ELOOP);
        EXPECT_EQ(m->open_file(dir + "\\X.TXT", OpenMode::append_update, true, f), ELOOP);
        EXPECT_FALSE(f);
        EXPECT_EQ(m->delete_file(dir + "\\X.TXT"), ELOOP);
        EXPECT_EQ(m->set_read_only(dir + "\\X.TXT", true), ELOOP);
        EXPECT_EQ(m->set_file_times(dir + "\\X.TXT", FileTimes{}), ELOOP);
        EXPECT_EQ(m->make_directory(dir + "\\NEWDIR"), ELOOP);
        EXPECT_EQ(m->remove_directory(dir + "\\SUB"), ELOOP);
        EXPECT_EQ(m->rename_file(dir + "\\X.TXT", "C:\\STAGE\\Y.TXT"), ELOOP);
        tree.write_file("C:\\STAGE\\MINE.TXT", "mine");
        EXPECT_EQ(m->rename_file("C:\\STAGE\\MINE.TXT", dir + "\\MINE.TXT"), ELOOP);
        EXPECT_EQ(tree.read_file("C:\\STAGE\\MINE.TXT"), "mine");
        expect_outside_untouched();
    }
}

TEST_F(LinkedDirectory, IsNotReadThroughEither) {
    std::unique_ptr<File> f;
    EXPECT_EQ(m->open_file("C:\\STAGE\\LINK\\X.TXT", OpenMode::read, false, f), ELOOP);
    EXPECT_FALSE(f);
    FileAttributes a;
    EXPECT_EQ(m->get_attributes("C:\\STAGE\\LINK\\X.TXT", a), ELOOP);
    EXPECT_EQ(m->change_directory("C:\\STAGE\\LINK"), ELOOP);
    expect_outside_untouched();
}

TEST_F(LinkedDirectory, TheLinkItselfMayGo) {
    // The final name is the link: deleting it removes the link, not the directory.
    EXPECT_EQ(m->delete_file("C:\\STAGE\\LINK"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.host("C:\\STAGE") + "/LINK")));
    expect_outside_untouched();
}

TEST_F(LinkedDirectory, PlainDirectoriesAreWrittenAsBefore) {
    std::unique_ptr<File> f;
    ASSERT_EQ(m->open_file("C:\\STAGE\\DEEP\\NEW.TXT", OpenMode::write, false, f), 0);
    EXPECT_EQ(f->close(), 0);
    EXPECT_EQ(m->make_directory("C:\\STAGE\\DEEP\\D2"), 0);
    EXPECT_EQ(m->rename_file("C:\\STAGE\\DEEP\\NEW.TXT", "C:\\STAGE\\DEEP\\D2\\N.TXT"), 0);
    EXPECT_EQ(m->delete_file("C:\\STAGE\\DEEP\\D2\\N.TXT"), 0);
    EXPECT_EQ(m->remove_directory("C:\\STAGE\\DEEP\\D2"), 0);
}

}  // namespace
}  // namespace zrk::platform
