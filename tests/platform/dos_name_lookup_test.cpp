// Matching a DOS name on a host directory costs a stat, not a listing: a
// directory is listed once and its names kept, the machine's own writes are
// entered as it makes them, and a change from outside is seen at the next
// lookup. The rules stay FAT's: the exact name first, else the least in byte
// order of the names equal to it without regard to case.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/dos/directory_medium.hpp"
#include "platform/dos/dos_machine.hpp"
#include "support/drive_tree.hpp"

namespace zrk::platform::dos {
namespace {

namespace fs = std::filesystem;

// Drive C over a directory medium that counts its listings.
class NameLookup : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('C');
        root = tree.medium('C');
        fs::create_directories(root + "/OUT");
        MachineConfig config;
        config.drives[2].present = true;
        config.drives[2].media = {root};
        machine = make_dos_machine(config, [this](const std::string& host_root) {
            return make_directory_medium(host_root, &listings);
        });
    }

    Errno write_file(const std::string& path) {
        std::unique_ptr<File> f;
        if (Errno e = machine->open_file(path, OpenMode::write, false, f)) return e;
        std::size_t put = 0;
        if (Errno e = f->write("x", 1, put)) return e;
        return f->close();
    }

    bool exists(const std::string& path) {
        FileAttributes a;
        return machine->get_attributes(path, a) == 0;
    }

    std::set<std::string> host_names(const std::string& dir) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }

    test::DriveTree tree;
    std::string root;
    std::size_t listings = 0;
    std::unique_ptr<DosMachine> machine;
};

// As an extraction writes: a new name looked up, a scratch file written and
// renamed onto it, the result looked up in another case.
TEST_F(NameLookup, WritingManyFilesListsTheDirectoryOnce) {
    constexpr int files = 300;
    for (int i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        ASSERT_FALSE(exists("C:\\OUT\\" + name));
        ASSERT_EQ(write_file("C:\\OUT\\~scratch.tmp"), 0);
        ASSERT_EQ(machine->rename_file("C:\\OUT\\~SCRATCH.TMP", "C:\\OUT\\" + name), 0);
        ASSERT_TRUE(exists("C:\\out\\F" + std::to_string(i) + ".DAT"));
        ASSERT_FALSE(exists("C:\\OUT\\~SCRATCH.TMP"));
    }
    EXPECT_LE(listings, 2u);
    EXPECT_EQ(host_names(root + "/OUT").size(), static_cast<std::size_t>(files));
    EXPECT_EQ(host_names(root + "/OUT").count("f299.dat"), 1u);
}

TEST_F(NameLookup, SeesChangesMadeFromOutside) {
    EXPECT_FALSE(exists("C:\\OUT\\NEW.TXT"));
    tree.write_file(root + "/OUT/New.Txt", "outside");
    EXPECT_TRUE(exists("C:\\OUT\\NEW.TXT"));
    // A second spelling that sorts first now wins.
    tree.write_file(root + "/OUT/NEW.txt", "outside too");
    std::string host;
    ASSERT_EQ(machine->host_path("C:\\OUT\\new.txt", host), 0);
    EXPECT_EQ(fs::path(host).filename(), "NEW.txt");
    fs::remove(root + "/OUT/NEW.txt");
    fs::remove(root + "/OUT/New.Txt");
    EXPECT_FALSE(exists("C:\\OUT\\NEW.TXT"));
    // The directory itself replaced by another of the same name.
    fs::remove_all(root + "/OUT");
    fs::create_directories(root + "/OUT");
    tree.write_file(root + "/OUT/Other.Txt", "new directory");
    EXPECT_TRUE(exists("C:\\OUT\\OTHER.TXT"));
}

// Names equal without case, made from outside, then changed by the machine:
// its deletions and renames keep the kept names right.
TEST_F(NameLookup, KeepsTheFatRuleThroughItsOwnWrites) {
    tree.write_file(root + "/OUT/readme.txt", "lower");
    tree.write_file(root + "/OUT/README.TXT", "upper");
    std::string host;
    ASSERT_EQ(machine->host_path("C:\\OUT\\Readme.Txt", host), 0);
    EXPECT_EQ(fs::path(host).filename(), "README.TXT");  // 'R' sorts before 'r'
    ASSERT_EQ(machine->host_path("C:\\OUT\\readme.txt", host), 0);
    EXPECT_EQ(fs::path(host).filename(), "readme.txt");  // exact first

    ASSERT_EQ(machine->delete_file("C:\\OUT\\README.TXT"), 0);
    ASSERT_EQ(machine->host_path("C:\\OUT\\Readme.Txt", host), 0);
    EXPECT_EQ(fs::path(host).filename(), "readme.txt");
    ASSERT_EQ(machine->rename_file("C:\\OUT\\README.TXT", "C:\\OUT\\Other.Txt"), 0);
    EXPECT_FALSE(exists("C:\\OUT\\Readme.Txt"));
    ASSERT_EQ(machine->host_path("C:\\OUT\\OTHER.TXT", host), 0);
    EXPECT_EQ(fs::path(host).filename(), "Other.Txt");

    ASSERT_EQ(machine->make_directory("C:\\OUT\\Sub"), 0);
    EXPECT_EQ(write_file("C:\\OUT\\SUB\\In.Txt"), 0);
    EXPECT_EQ(host_names(root + "/OUT/Sub"), std::set<std::string>{"In.Txt"});
    ASSERT_EQ(machine->delete_file("C:\\OUT\\sub\\in.txt"), 0);
    ASSERT_EQ(machine->remove_directory("C:\\OUT\\SUB"), 0);
    EXPECT_FALSE(exists("C:\\OUT\\sub"));
    EXPECT_EQ(host_names(root + "/OUT"), std::set<std::string>{"Other.Txt"});
    EXPECT_LE(listings, 3u);
}

}  // namespace
}  // namespace zrk::platform::dos
