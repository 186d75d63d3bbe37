// Choosing the staging directory on real drive trees: TMP and TEMP, the write
// probe, the free-space check, the walk over drives C to Z, the pre-existing
// flag, and the message when no volume qualifies.
#include "bootstrap/staging_volume.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bootstrap/staging_recording_ui.hpp"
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

Choice choose(std::uint32_t needed = requirement) {
    Choice c;
    c.pre_existing = true;
    c.status = select_staging_directory(needed, c.directory, c.root, c.pre_existing);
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
    EXPECT_TRUE(recording.deleted.empty());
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

}  // namespace
}  // namespace zrk::boot
