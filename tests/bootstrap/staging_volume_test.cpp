// Choosing the staging directory on real drive trees: TMP and TEMP, the write
// probe, the free-space check, the walk over drives C to Z, the pre-existing
// flag, and the message when no volume qualifies.
#include "bootstrap/staging_volume.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bootstrap/staging_recording_ui.hpp"
#include "bootstrap/staged_files.hpp"
#include "copy/disk.hpp"
#include "system/text.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"
#include "support/intercepting_machine.hpp"

namespace zrk::boot {
namespace {

constexpr std::uint32_t requirement = 100 * 512;

// Forwards to the tree's machine and keeps every path and drive it is asked about.
class RecordingMachine : public test::InterceptingMachine {
public:
    using InterceptingMachine::InterceptingMachine;

    platform::Errno get_attributes(const std::string& p, platform::FileAttributes& o) override {
        note(p);
        return InterceptingMachine::get_attributes(p, o);
    }
    platform::Errno check_access(const std::string& p, bool w) override {
        note(p);
        return InterceptingMachine::check_access(p, w);
    }
    platform::Errno make_directory(const std::string& p) override {
        note(p);
        made.push_back(p);
        return InterceptingMachine::make_directory(p);
    }
    platform::Errno remove_directory(const std::string& p) override {
        note(p);
        removed.push_back(p);
        return InterceptingMachine::remove_directory(p);
    }
    platform::Errno delete_file(const std::string& p) override {
        note(p);
        deleted.push_back(p);
        return InterceptingMachine::delete_file(p);
    }
    platform::Errno disk_free(int d, platform::DiskGeometry& o) override {
        measured.push_back(d);
        return InterceptingMachine::disk_free(d, o);
    }
    unsigned drive_type(int d) override {
        return no_drives ? platform::drive_no_root : InterceptingMachine::drive_type(d);
    }

    // True when a path on the drive, or its free space, was asked for.
    bool touched(char letter) const {
        for (const auto& p : paths) {
            if (p.size() >= 2 && p[1] == ':' && (p[0] == letter || p[0] == letter + 32)) return true;
        }
        for (int d : measured) {
            if (d == letter - 'A') return true;
        }
        return false;
    }

    bool no_drives = false;
    std::vector<std::string> paths, made, removed, deleted;
    std::vector<int> measured;

private:
    void note(const std::string& p) { paths.push_back(p); }
};

struct Choice {
    Status status = Status::failed;
    std::string directory = "unset";
    std::string root = "unset";
    bool pre_existing = false;
};

// The choice holds the chosen directory's lock until the run lets it go;
// unless asked to keep it, that happens here, within the test's tree.
Choice choose(std::uint32_t needed = requirement, bool keep_lock = false) {
    Choice c;
    c.pre_existing = true;
    c.status = select_staging_directory(needed, c.directory, c.root, c.pre_existing);
    if (!keep_lock) staged_files().clear();
    return c;
}

struct CandidateCase {
    const char* name;
    std::optional<std::string> tmp;
    std::optional<std::string> temp;
    const char* directory;
    const char* root;
    bool pre_existing;
};

class Candidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(Candidates, ChooseTheConfiguredDirectoryOrWalk) {
    const CandidateCase& c = GetParam();
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C').drive('D');
    if (c.tmp) tree.env("TMP", *c.tmp);
    if (c.temp) tree.env("TEMP", *c.temp);
    tree.mkdir("C:\\TEMP");
    tree.mkdir("D:\\TMP");
    tree.write_file("C:\\AFILE", "x");
    test::RecordedSession session;
    tree.build();

    const Choice got = choose();
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, c.directory);
    EXPECT_EQ(got.root, c.root);
    EXPECT_EQ(got.pre_existing, c.pre_existing);
    EXPECT_TRUE(tree.exists(c.directory));
    EXPECT_FALSE(tree.exists("C:\\TEMP\\T_E_M_P"));
    EXPECT_FALSE(tree.exists("D:\\TMP\\T_E_M_P"));
    EXPECT_TRUE(session.ui.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Environment, Candidates,
    ::testing::Values(
        CandidateCase{"tmp_trailing_backslash", "C:\\TEMP\\", std::nullopt, "C:\\TEMP", "C:\\",
                      true},
        CandidateCase{"tmp_bare_drive", "C:", std::nullopt, "C:\\", "C:\\", true},
        CandidateCase{"tmp_lower_case", "c:\\temp", std::nullopt, "c:\\temp", "C:\\", true},
        CandidateCase{"temp_when_tmp_unset", std::nullopt, "D:\\TMP", "D:\\TMP", "D:\\", true},
        CandidateCase{"temp_when_tmp_empty", "", "D:\\TMP", "D:\\TMP", "D:\\", true},
        CandidateCase{"temp_when_tmp_missing", "C:\\NOPE", "D:\\TMP", "D:\\TMP", "D:\\", true},
        CandidateCase{"temp_when_tmp_is_a_file", "C:\\AFILE", "D:\\TMP", "D:\\TMP", "D:\\", true},
        CandidateCase{"temp_when_tmp_on_no_drive", "Q:\\TEMP", "D:\\TMP", "D:\\TMP", "D:\\",
                      true},
        CandidateCase{"walk_when_both_missing", "C:\\NOPE", "D:\\NOPE", "C:\\T_E_M_P", "C:\\",
                      false},
        CandidateCase{"walk_when_none_set", std::nullopt, std::nullopt, "C:\\T_E_M_P", "C:\\",
                      false},
        CandidateCase{"walk_for_a_relative_tmp", "TEMP", std::nullopt, "C:\\T_E_M_P", "C:\\",
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StagingVolume, WriteProbeIsMadeAndRemovedInTheCandidate) {
    test::DriveTree tree;
    tree.drive('C').env("TMP", "C:\\TEMP\\");
    tree.mkdir("C:\\TEMP");
    tree.build();
    RecordingMachine recording(tree.machine());
    platform::ScopedMachine scoped(recording);

    const Choice got = choose();
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(recording.made, std::vector<std::string>{"C:\\TEMP\\T_E_M_P"});
    EXPECT_EQ(recording.removed, std::vector<std::string>{"C:\\TEMP\\T_E_M_P"});
    EXPECT_FALSE(tree.exists("C:\\TEMP\\T_E_M_P"));
}

TEST(StagingVolume, EmptyProbeDirectoryAlreadyThereIsRemovedToo) {
    test::DriveTree tree;
    tree.drive('C').env("TMP", "C:\\TEMP");
    tree.mkdir("C:\\TEMP\\T_E_M_P");
    tree.build();
    EXPECT_EQ(choose().directory, "C:\\TEMP");
    EXPECT_FALSE(tree.exists("C:\\TEMP\\T_E_M_P"));
}

TEST(StagingVolume, FileNamedLikeTheProbeIsNeverDeleted) {
    test::DriveTree tree;
    tree.drive('C').env("TMP", "C:\\TEMP");
    tree.write_file("C:\\TEMP\\T_E_M_P", "the user's");
    tree.build();
    RecordingMachine recording(tree.machine());
    platform::ScopedMachine scoped(recording);
    EXPECT_EQ(choose().directory, "C:\\TEMP");
    // Only the lock file went, when the choice let the directory go.
    EXPECT_EQ(recording.deleted, std::vector<std::string>{"C:\\TEMP\\ZRKBOOT.LCK"});
    EXPECT_EQ(tree.read_file("C:\\TEMP\\T_E_M_P"), "the user's");
}

TEST(StagingVolume, TmpOneByteShortSendsTheWalkPastItsDrive) {
    test::DriveTree tree;
    tree.drive('C').drive('D').env("TMP", "C:\\TEMP");
    tree.cluster('C', 512).free_space('C', requirement - 1);
    tree.cluster('D', 512).free_space('D', requirement);
    tree.mkdir("C:\\TEMP");
    tree.build();
    RecordingMachine recording(tree.machine());
    platform::ScopedMachine scoped(recording);

    const Choice got = choose();
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, "D:\\T_E_M_P");
    EXPECT_EQ(got.root, "D:\\");
    EXPECT_FALSE(got.pre_existing);
    // C was measured (for TMP and in the walk) but nothing was made on its root.
    EXPECT_EQ(recording.measured, (std::vector<int>{2, 2, 3}));
    EXPECT_FALSE(tree.exists("C:\\T_E_M_P"));
    EXPECT_TRUE(tree.exists("D:\\T_E_M_P"));
}

TEST(StagingVolume, FreeSpaceExactlyTheRequirementQualifies) {
    test::DriveTree tree;
    tree.drive('C').env("TMP", "C:\\TEMP");
    tree.cluster('C', 512).free_space('C', requirement);
    tree.mkdir("C:\\TEMP");
    tree.build();
    const Choice got = choose();
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, "C:\\TEMP");
    EXPECT_TRUE(got.pre_existing);
}

TEST(StagingVolume, WalkSkipsAFullDriveAndNeverTouchesAMissingOne) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('C').drive('E');
    tree.cluster('C', 512).free_space('C', 0);
    tree.cluster('E', 512).free_space('E', 10 * requirement);
    tree.build();
    RecordingMachine recording(tree.machine());
    platform::ScopedMachine scoped(recording);

    const Choice got = choose();
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, "E:\\T_E_M_P");
    EXPECT_EQ(got.root, "E:\\");
    EXPECT_FALSE(got.pre_existing);
    EXPECT_TRUE(tree.exists("E:\\T_E_M_P"));
    EXPECT_FALSE(tree.exists("C:\\T_E_M_P"));
    EXPECT_FALSE(recording.touched('A'));
    EXPECT_FALSE(recording.touched('B'));
    EXPECT_FALSE(recording.touched('D'));
    EXPECT_EQ(recording.made, std::vector<std::string>{"E:\\T_E_M_P"});
}

TEST(StagingVolume, ExistingStagingDirectoryIsTakenAsPreExisting) {
    test::DriveTree tree;
    tree.drive('C').drive('E');
    tree.cluster('C', 512).free_space('C', 0);
    tree.mkdir("E:\\T_E_M_P");
    tree.build();
    const Choice got = choose();
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, "E:\\T_E_M_P");
    EXPECT_TRUE(got.pre_existing);
}

TEST(StagingVolume, FileNamedLikeTheStagingDirectorySkipsTheDrive) {
    test::DriveTree tree;
    tree.drive('C').drive('E');
    tree.write_file("C:\\T_E_M_P", "not a directory");
    tree.build();
    const Choice got = choose();
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, "E:\\T_E_M_P");
    EXPECT_EQ(tree.read_file("C:\\T_E_M_P"), "not a directory");
}

struct NoVolumeCase {
    std::uint32_t requirement;
    const char* shown;
};

class NoVolume : public ::testing::TestWithParam<NoVolumeCase> {};

TEST_P(NoVolume, ShowsTheMessageWithTheRequirementInFull) {
    test::DriveTree tree;
    tree.drive('A', "removable").drive('B', "removable");
    tree.mkdir("A:\\TEMP");
    test::RecordedSession session;
    tree.build();
    RecordingMachine recording(tree.machine());
    platform::ScopedMachine scoped(recording);

    const Choice got = choose(GetParam().requirement);
    EXPECT_EQ(got.status, Status::access_denied);
    EXPECT_EQ(got.directory, "unset");
    ASSERT_EQ(session.ui.boxes.size(), 1u);
    EXPECT_EQ(session.ui.boxes[0].text,
              std::string("There are no volumes available for the bootstrap sequence.\n"
                          "Please make sure you have a volume with ") +
                  GetParam().shown +
                  " bytes free\nand with write permission and try again.");
    EXPECT_EQ(session.ui.boxes[0].title, "Zarnok Installer");
    EXPECT_EQ(session.ui.boxes[0].style, platform::MB_ICONEXCLAMATION);
    EXPECT_FALSE(recording.touched('A'));
    EXPECT_FALSE(recording.touched('B'));
}

INSTANTIATE_TEST_SUITE_P(Requirements, NoVolume,
                         ::testing::Values(NoVolumeCase{40000, "40000"},
                                           NoVolumeCase{4000000000u, "4000000000"},
                                           NoVolumeCase{0, "0"}),
                         [](const auto& info) { return std::string("bytes_") + info.param.shown; });

TEST(StagingVolume, NoDriveAtAllEndsWithoutMessage) {
    test::DriveTree tree;
    tree.drive('C');
    test::RecordedSession session;
    tree.build();
    RecordingMachine recording(tree.machine());
    recording.no_drives = true;
    platform::ScopedMachine scoped(recording);
    EXPECT_EQ(choose().status, Status::failed);
    EXPECT_TRUE(session.ui.boxes.empty());
}

// --- a candidate that holds the media's own files ---

struct SourceDirectoryCase {
    const char* name;
    const char* program;   // where the bootstrap was started from
    std::optional<std::string> tmp;
    bool drive_a_is_c_temp;  // drive A's root is C:\TEMP on the host, under another name
    bool changer;            // drive A is a changer
    const char* directory;   // what must be chosen
    const char* refused_probe;  // the write probe the refused candidate would have made
};

class SourceDirectories : public ::testing::TestWithParam<SourceDirectoryCase> {};

// Staging into the directory the sources are read from would copy each file
// over itself and let the cleanup delete the media's files: such a
// candidate is passed over, and the choice goes on to the next one.
TEST_P(SourceDirectories, AreNeverChosen) {
    const SourceDirectoryCase& c = GetParam();
    test::DriveTree tree;
    if (c.changer)
        tree.changer('A', 2);
    else
        tree.drive('A', "cdrom");
    tree.drive('C').drive('D').program(c.program).env("TEMP", "D:\\TMP");
    if (c.tmp) tree.env("TMP", *c.tmp);
    tree.mkdir("C:\\TEMP");
    tree.mkdir("C:\\MEDIA");
    tree.mkdir("C:\\T_E_M_P");
    tree.mkdir("D:\\TMP");
    if (c.changer) tree.mkdir("A:\\TEMP");
    if (c.drive_a_is_c_temp) {
        const std::string a = tree.medium('A');
        tree.remove(a);
        std::filesystem::create_directory_symlink(tree.host("C:\\TEMP"), a);
    }
    tree.build();
    const std::string saved_root = media_root();
    media_root()[0] = c.program[0];
    RecordingMachine recording(tree.machine());
    platform::ScopedMachine scoped(recording);

    const Choice got = choose();
    media_root() = saved_root;
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, c.directory);
    // Not even the write probe went into a directory of the sources.
    for (const std::string& made : recording.made) {
        EXPECT_FALSE(same_text_nocase(made, c.refused_probe)) << made;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Media, SourceDirectories,
    ::testing::Values(
        SourceDirectoryCase{"tmp_is_the_program_directory", "C:\\MEDIA\\BOOT.EXE", "C:\\MEDIA",
                            false, false, "D:\\TMP", "C:\\MEDIA\\T_E_M_P"},
        SourceDirectoryCase{"tmp_in_another_case", "C:\\MEDIA\\BOOT.EXE", "c:\\media\\", false,
                            false, "D:\\TMP", "c:\\media\\T_E_M_P"},
        SourceDirectoryCase{"media_drive_is_tmp_under_another_name", "A:\\BOOT.EXE", "C:\\TEMP",
                            true, false, "D:\\TMP", "C:\\TEMP\\T_E_M_P"},
        SourceDirectoryCase{"tmp_on_the_changer_drive", "A:\\BOOT.EXE", "A:\\TEMP", false, true,
                            "D:\\TMP", "A:\\TEMP\\T_E_M_P"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another bootstrap staging into TMP holds the lock of its lock file: this
// one goes on to the next candidate and leaves the other's directory alone.
TEST(StagingVolume, DirectoryLockedByAnotherBootstrapIsPassedOver) {
    test::DriveTree tree;
    tree.drive('C').drive('D').env("TMP", "C:\\TEMP").env("TEMP", "D:\\TMP");
    tree.mkdir("C:\\TEMP");
    tree.mkdir("D:\\TMP");
    tree.build();
    std::unique_ptr<platform::File> other;
    ASSERT_EQ(tree.machine().open_file("C:\\TEMP\\ZRKBOOT.LCK", platform::OpenMode::append_update,
                                       false, other),
              0);
    ASSERT_EQ(other->try_lock(), 0);

    Choice got = choose(requirement, true);
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, "D:\\TMP");
    EXPECT_TRUE(tree.exists("C:\\TEMP\\ZRKBOOT.LCK"));
    EXPECT_TRUE(tree.exists("D:\\TMP\\ZRKBOOT.LCK"));

    // Once the other one is done, TMP is free again; the lock file goes
    // when this run lets its directory go.
    (void)other->close();
    other.reset();
    got = choose(requirement, true);
    EXPECT_EQ(got.directory, "C:\\TEMP");
    EXPECT_FALSE(tree.exists("D:\\TMP\\ZRKBOOT.LCK"));
    staged_files().clear();
    EXPECT_FALSE(tree.exists("C:\\TEMP\\ZRKBOOT.LCK"));
}

// The walk's own T_E_M_P, locked by another bootstrap, is not taken either.
TEST(StagingVolume, WalkPassesOverALockedStagingDirectory) {
    test::DriveTree tree;
    tree.drive('C').drive('D');
    tree.mkdir("C:\\T_E_M_P");
    tree.build();
    std::unique_ptr<platform::File> other;
    ASSERT_EQ(tree.machine().open_file("C:\\T_E_M_P\\ZRKBOOT.LCK", platform::OpenMode::append_update,
                                       false, other),
              0);
    ASSERT_EQ(other->try_lock(), 0);
    const Choice got = choose(requirement, true);
    EXPECT_EQ(got.directory, "D:\\T_E_M_P");
    EXPECT_FALSE(got.pre_existing);
    staged_files().clear();
    EXPECT_TRUE(tree.exists("C:\\T_E_M_P\\ZRKBOOT.LCK"));
}

TEST(StagingVolume, WalkSkipsADriveWhoseStagingDirectoryHoldsTheMedia) {
    test::DriveTree tree;
    tree.drive('C').drive('D').program("C:\\T_E_M_P\\BOOT.EXE");
    tree.write_file("C:\\T_E_M_P\\WINDOWS.PRD", "media");
    tree.build();
    const std::string saved_root = media_root();
    media_root()[0] = 'C';
    const Choice got = choose();
    media_root() = saved_root;
    EXPECT_EQ(got.status, Status::ok);
    EXPECT_EQ(got.directory, "D:\\T_E_M_P");
    EXPECT_FALSE(got.pre_existing);
    EXPECT_EQ(tree.read_file("C:\\T_E_M_P\\WINDOWS.PRD"), "media");
}

}  // namespace
}  // namespace zrk::boot
