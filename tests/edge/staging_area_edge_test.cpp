// Bad input around the staging area, through the real operations on drive
// trees: volume labels longer than 11 characters, symbolic links in the
// staging directory that point outside it, a map and a file list naming the
// same file twice, and a TMP that is a file. Each has one clear outcome, and
// files outside the staging directory are never deleted, followed or written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bootstrap/cleanup.hpp"
#include "bootstrap/disk_prompt.hpp"
#include "bootstrap/staging.hpp"
#include "bootstrap/staging_recording_ui.hpp"
#include "bootstrap/staging_volume.hpp"
#include "copy/disk.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::boot {
namespace {

namespace fs = std::filesystem;

std::string entry(const std::string& source, const std::string& target) {
    return "\"1\" " + source + " " + target + " a b c d 1 x\r\n";
}

std::string host_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_host(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// ----- volume labels -----

TEST(LongLabel, IsCutTo11CharactersWhenWritten) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C');
    tree.set_label('A', "OLD");
    tree.build();
    EXPECT_EQ(set_volume_label(0, "ABCDEFGHIJKLMNOP"), Status::ok);
    EXPECT_EQ(tree.label('A'), "ABCDEFGHIJK");
    std::string label;
    EXPECT_EQ(tree.machine().read_volume_label(0, label), 0);
    EXPECT_EQ(label, "ABCDEFGH.IJK");
}

TEST(LongLabel, OnADiskIsNotTheDiskWantedAndTheLabelStays) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C');
    const std::string written = "ZRKINST 1 AND A LONG TAIL";
    tree.set_label('A', written);
    tree.build();
    test::RecordedSession session;
    media_root() = "A:\\";
    // Read as its first 11 characters, ZRKINST 1 A: not ZRKINST 1. Nobody can
    // put another disk into a plain drive, so the wait stops after one prompt.
    EXPECT_EQ(check_disk_label("ZRKINST", 1), Status::not_found);
    EXPECT_EQ(verify_source_disk("A:\\TAVIK.EXE", "ZRKINST", "Zarnok Installer", 1, 0,
                                 disk_prompt_callback, nullptr, 0),
              Status::stopped);
    EXPECT_EQ(session.ui.prompts.size(), 1u);
    EXPECT_EQ(tree.label('A'), written);  // a disk being read is never written
}

TEST(LongLabel, ADiskNumberPastTheLabelsRoomNeverMatches) {
    // ZRKINST 1234 has 12 characters; the disk can hold only ZRKINST 123.
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C');
    tree.set_label('A', "X");
    tree.build();
    media_root() = "A:\\";
    EXPECT_EQ(write_disk_label("ZRKINST", 1234), Status::ok);
    EXPECT_EQ(tree.label('A'), "ZRKINST 123");
    EXPECT_EQ(check_disk_label("ZRKINST", 1234), Status::not_found);
    EXPECT_EQ(check_disk_label("ZRKINST", 123), Status::ok);
}

TEST(LongLabel, AMapAskingForSuchADiskEndsTheStagingOnceEveryDiskWasTurnedDown) {
    test::DriveTree tree;
    tree.changer('A', 2).drive('C');
    tree.set_label('A', "ZRKINST 1", 1);
    tree.set_label('A', "ZRKINST 2", 2);
    tree.mkdir("C:\\TEMP");
    const std::string product = "1\n2\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 1K x\n";
    tree.write_file(tree.medium('A', 1) + "/WINDOWS.PRD", product);
    tree.write_file(tree.medium('A', 1) + "/ZRKINST.MAP", "\"1\" TAVIK.EXE % a b c d 4294967295 x\r\n");
    tree.write_file(tree.medium('A', 1) + "/TAVIK.EXE", "installer");
    tree.build();
    test::RecordedSession session;
    media_root() = "A:\\";
    std::string path = "C:\\TEMP";
    EXPECT_EQ(stage_installer(path, "A:\\", ""), Status::stopped);
    // Asked once per disk of the changer, then given up: no endless prompting.
    EXPECT_EQ(session.ui.prompts.size(), 2u);
    // The stopped staging took back what it had copied.
    EXPECT_EQ(names_in(tree.host("C:\\TEMP")), std::vector<std::string>{});
    EXPECT_EQ(tree.label('A', 1), "ZRKINST 1");
    EXPECT_EQ(tree.label('A', 2), "ZRKINST 2");
}

// ----- symbolic links in the staging directory -----

class Links : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('A').drive('C');
        tree.mkdir("C:\\TEMP");
        tree.write_file("A:\\WINDOWS.PRD", "1\n2\nw1 w2 w3 \"A\" \"B\" \"C\" \"D\" 1K x\n");
        tree.write_file("A:\\TAVIK.EXE", "installer");
        tree.write_file("A:\\README.TXT", "read me");
        outside = fs::path(tree.root()) / "outside";
        write_host(outside / "VICTIM.TXT", "precious");
        write_host(outside / "DIR" / "X.TXT", "precious too");
        staging = tree.host("C:\\TEMP");
    }
    void link(const std::string& name, const fs::path& to) { fs::create_symlink(to, fs::path(staging) / name); }
    void expect_outside_untouched() {
        EXPECT_EQ(host_text(outside / "VICTIM.TXT"), "precious");
        EXPECT_EQ(host_text(outside / "DIR" / "X.TXT"), "precious too");
        EXPECT_EQ(names_in(outside), (std::vector<std::string>{"DIR", "VICTIM.TXT"}));
        EXPECT_EQ(names_in(outside / "DIR"), std::vector<std::string>{"X.TXT"});
    }

    test::DriveTree tree;
    test::RecordedSession session;
    fs::path outside;
    std::string staging;
};

TEST_F(Links, TheCleanupRemovesALinkButNotWhatItPointsTo) {
    link("LINK.TXT", outside / "VICTIM.TXT");
    tree.write_file("C:\\TEMP\\zrkinst.map", entry("LINK.TXT", "%"));
    tree.build();
    EXPECT_EQ(cleanup_staging("C:\\TEMP", true), Status::ok);
    EXPECT_FALSE(fs::is_symlink(fs::path(staging) / "LINK.TXT"));
    expect_outside_untouched();
}

TEST_F(Links, TheCleanupDoesNotReachThroughALinkedDirectory) {
    link("DIRLINK", outside / "DIR");
    tree.write_file("C:\\TEMP\\zrkinst.map", entry("DIRLINK\\X.TXT", "%") + entry("TAVIK.EXE", "%"));
    tree.write_file("C:\\TEMP\\TAVIK.EXE", "installer");
    tree.build();
    // The deletion is refused and ends the cleanup: everything stays where it is.
    EXPECT_EQ(cleanup_staging("C:\\TEMP", true), Status::failed);
    expect_outside_untouched();
    EXPECT_EQ(names_in(staging), (std::vector<std::string>{"DIRLINK", "TAVIK.EXE", "zrkinst.map"}));
}

TEST_F(Links, ALinkedDirectoryListedGoesAsALinkAndWhatItPointsToStays) {
    link("DIRLINK", outside / "DIR");
    tree.write_file("C:\\TEMP\\zrkinst.map", entry("DIRLINK", "%"));
    tree.build();
    EXPECT_EQ(cleanup_staging("C:\\TEMP", false), Status::ok);
    expect_outside_untouched();
    // The link was the last thing in the directory the bootstrap made.
    EXPECT_EQ(fs::symlink_status(staging).type(), fs::file_type::not_found);
}

TEST_F(Links, AStagedFileIsNeverWrittenThroughALink) {
    link("TAVIK.EXE", outside / "VICTIM.TXT");
    tree.write_file("A:\\ZRKINST.MAP", entry("TAVIK.EXE", "%") + entry("README.TXT", "%"));
    tree.build();
    std::string path = "C:\\TEMP";
    // The target cannot be created: the staging ends there with "cannot write".
    EXPECT_EQ(stage_installer(path, "A:\\", ""), Status::cannot_write);
    EXPECT_TRUE(fs::is_symlink(fs::path(staging) / "TAVIK.EXE"));
    EXPECT_FALSE(fs::exists(fs::path(staging) / "README.TXT"));
    expect_outside_untouched();
}

TEST_F(Links, TheStagedMapIsNeverWrittenThroughALink) {
    link("BOOT.MAP", outside / "VICTIM.TXT");
    tree.write_file("A:\\ZRKINST.MAP", entry("TAVIK.EXE", "%"));
    tree.build();
    std::string path = "C:\\TEMP";
    EXPECT_EQ(stage_installer(path, "A:\\", ""), Status::cannot_write);
    expect_outside_untouched();
}

TEST_F(Links, AStagedFileIsNeverWrittenThroughALinkedDirectory) {
    link("DIRLINK", outside / "DIR");
    tree.write_file("A:\\ZRKINST.MAP", entry("TAVIK.EXE", "DIRLINK\\X.TXT") + entry("README.TXT", "DIRLINK\\NEW.TXT"));
    tree.build();
    std::string path = "C:\\TEMP";
    EXPECT_EQ(stage_installer(path, "A:\\", ""), Status::cannot_write);
    expect_outside_untouched();
}

// ----- the same name twice -----

TEST(Twice, AFileListNamingAFileTwiceDeletesItOnce) {
    test::DriveTree tree;
    tree.drive('C');
    tree.write_file("C:\\TEMP\\TAVIK.EXE", "installer");
    tree.write_file("C:\\TEMP\\WINDOWS.PRD", "product");
    tree.write_file("C:\\TEMP\\zrkinst.map", entry("TAVIK.EXE", "%") + entry("tavik.exe", "%") + entry("TAVIK.EXE", "%"));
    tree.write_file("C:\\KEEP.TXT", "keep");
    tree.build();
    EXPECT_EQ(cleanup_staging("C:\\TEMP", false), Status::ok);
    EXPECT_FALSE(tree.exists("C:\\TEMP"));
    EXPECT_EQ(tree.read_file("C:\\KEEP.TXT"), "keep");
}

// ----- a TMP that is a file -----

struct TmpCase {
    const char* name;
    const char* tmp;
    const char* temp;           // nullptr: unset
    const char* directory;      // where the staging goes
    bool pre_existing;
};

class TmpIsAFile : public ::testing::TestWithParam<TmpCase> {};

TEST_P(TmpIsAFile, IsPassedOverAndLeftAsItWas) {
    const TmpCase& c = GetParam();
    test::DriveTree tree;
    tree.drive('A').drive('C');
    tree.env("TMP", c.tmp);
    if (c.temp != nullptr) tree.env("TEMP", c.temp);
    tree.mkdir("C:\\GOOD");
    tree.write_file("C:\\TMPFILE", "a file, not a directory");
    tree.write_file("C:\\TEMPFILE.TXT", "another file");
    tree.build();
    test::RecordedSession session;
    std::string directory, root;
    bool pre_existing = true;
    EXPECT_EQ(select_staging_directory(1024, directory, root, pre_existing), Status::ok);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(pre_existing, c.pre_existing);
    EXPECT_TRUE(session.ui.boxes.empty());
    EXPECT_EQ(tree.read_file("C:\\TMPFILE"), "a file, not a directory");
    EXPECT_EQ(tree.read_file("C:\\TEMPFILE.TXT"), "another file");
    // No probe left behind beside or below the file.
    EXPECT_FALSE(tree.exists("C:\\TMPFILE\\T_E_M_P"));
    EXPECT_EQ(names_in(tree.host("C:\\")).size(), c.pre_existing ? 3u : 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, TmpIsAFile,
    ::testing::Values(TmpCase{"temp_is_taken", "C:\\TMPFILE", "C:\\GOOD", "C:\\GOOD", true},
                      TmpCase{"both_files_walk_to_t_e_m_p", "C:\\TMPFILE", "C:\\TEMPFILE.TXT",
                              "C:\\T_E_M_P", false},
                      TmpCase{"file_path_below_a_file", "C:\\TMPFILE\\SUB", nullptr, "C:\\T_E_M_P", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zrk::boot
