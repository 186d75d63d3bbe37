// Disk checks against a changer of labelled disks: label comparison, the
// prompt loop and its retry flags, label writing, allocated sizes.
#include <gtest/gtest.h>

#include "copy/disk.hpp"
#include "copy_world.hpp"
#include "support/intercepting_machine.hpp"
#include "system/text.hpp"

namespace zrk {
namespace {

using copytest::CopyWorld;
using copytest::PromptLog;
using copytest::read_host;
using copytest::WorldOptions;

// Sizes are rounded up to whole units, so 2049 bytes take two units of 2048 and give 4096, while
// an exact 2048 stays as it is and 0 takes no unit at all.
TEST(AllocatedSize, RoundsToAllocationUnits) {
    CopyWorld world;  // drive C has 2048-byte units
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {1, 2048}, {2048, 2048}, {2049, 4096}, {0, 0}, {4095, 4096}};
    for (auto [n, expected] : cases) EXPECT_EQ(allocated_size("C:\\X.DAT", n), expected) << n;
    // A drive that cannot be queried leaves the count as it is.
    EXPECT_EQ(allocated_size("Q:\\X.DAT", 1), 1u);
    // With C's unit size this count would become 4096, so the unchanged 2049 shows that no unit
    // from another drive is borrowed.
    EXPECT_EQ(allocated_size("Q:\\X.DAT", 2049), 2049u);
}

// Counts label reads and can answer a chosen drive type.
class WatchingMachine : public test::InterceptingMachine {
public:
    using InterceptingMachine::InterceptingMachine;
    // Counted before the call is passed on, so reads that fail count too.
    int label_reads = 0;
    // Any value from 0 up is answered for every drive, whichever number is asked about; -1 passes
    // the question to the wrapped machine.
    int type_override = -1;
    // While this is nonzero, label creation returns it and the wrapped machine is never reached,
    // so nothing is written.
    platform::Errno create_error = 0;
    platform::Errno read_volume_label(int d, std::string& o) override {
        ++label_reads;
        return InterceptingMachine::read_volume_label(d, o);
    }
    unsigned drive_type(int d) override {
        return type_override >= 0 ? static_cast<unsigned>(type_override)
                                  : InterceptingMachine::drive_type(d);
    }
    platform::Errno create_volume_label(const std::string& l) override {
        if (create_error != 0) return create_error;
        return InterceptingMachine::create_volume_label(l);
    }
};

TEST(CheckDiskLabel, ComparesWithoutCaseAfterUndoingTheFileNameForm) {
    struct Case {
        const char* label;  // on the disk in the drive
        const char* text;
        std::uint32_t disk;
        Status expected;
    };
    // The number is compared whole: "ZRKINST 12" must not pass as disk 1 just because it begins
    // like "ZRKINST 1". A wrong label gives not_found and an absent one gives failed, a difference
    // the prompt loop's retry flag depends on.
    const Case cases[] = {
        {"ZRKINST 1", "ZRKINST", 1, Status::ok},
        {"zrkinst 2", "ZRKINST", 2, Status::ok},
        {"ZRKINST 2", "ZRKINST", 1, Status::not_found},
        {"ZRKINST 12", "ZRKINST", 1, Status::not_found},
        {"ZRKINST 12", "ZRKINST", 12, Status::ok},
        {"ABCDEFGH 3", "ABCDEFGH", 3, Status::ok},  // delivered as ABCDEFGH. 3
        {"AB CD 4", "AB CD", 4, Status::ok},         // spaces inside are kept
        {"", "ZRKINST", 1, Status::failed},          // no label at all
    };
    for (const Case& c : cases) {
        WorldOptions options;
        options.disks = 1;
        options.labels = {c.label};
        CopyWorld world(options);
        EXPECT_EQ(check_disk_label(c.text, c.disk), c.expected) << c.label;
        // The check leaves the media root alone, also when it fails.
        EXPECT_EQ(media_root(), "A:\\");
    }
}

TEST(CheckDiskLabel, DriveTypes) {
    CopyWorld world;
    WatchingMachine watch(world.machine());
    platform::ScopedMachine scope(watch);

    // A fixed drive is taken as it is: no label read.
    media_root() = "C:\\";
    // Disk 7 is not in the changer, yet a fixed drive passes with whatever number is asked for.
    EXPECT_EQ(check_disk_label("ZRKINST", 7), Status::ok);
    EXPECT_EQ(watch.label_reads, 0);
    // A drive that does not exist.
    media_root() = "Q:\\";
    EXPECT_EQ(check_disk_label("ZRKINST", 1), Status::not_found);
    // A type that cannot be determined.
    media_root() = "A:\\";
    // The override makes the existing drive A answer as unknown. That gives failed rather than the
    // not_found of a missing drive, and the count below shows that neither case got as far as
    // reading a label.
    watch.type_override = platform::drive_unknown;
    EXPECT_EQ(check_disk_label("ZRKINST", 1), Status::failed);
    EXPECT_EQ(watch.label_reads, 0);
    watch.type_override = -1;
    EXPECT_EQ(check_disk_label("ZRKINST", 1), Status::ok);
    EXPECT_EQ(watch.label_reads, 1);
}

TEST(VerifySourceDisk, RightDiskOrFixedDriveNeverPrompts) {
    CopyWorld world;
    WatchingMachine watch(world.machine());
    platform::ScopedMachine scope(watch);
    PromptLog log;
    EXPECT_EQ(verify_source_disk("X", "ZRKINST", "P", 1, 0, PromptLog::callback, &log, 0),
              Status::ok);
    media_root() = "C:\\";
    // The check on drive A has already read a label, so the count is compared with this value and
    // not with zero.
    const int reads = watch.label_reads;
    EXPECT_EQ(verify_source_disk("X", "ZRKINST", "P", 5, 0, PromptLog::callback, &log, 0),
              Status::ok);
    EXPECT_EQ(watch.label_reads, reads);
    EXPECT_TRUE(log.calls.empty());
}

// Disk 1 is in the drive and 3 is wanted. The first prompt (retry 0) brings disk 2, which is wrong
// again, so the second prompt carries retry 1 and brings disk 3. Media are numbered from 0, hence
// the final medium 2.
TEST(VerifySourceDisk, WrongDiskPromptsWithRetryOneFromTheSecondPrompt) {
    CopyWorld world;  // disk 1 is in; the changer holds 1, 2, 3
    PromptLog log;
    EXPECT_EQ(verify_source_disk("X", "ZRKINST", "Zarnok Installer", 3, 0, PromptLog::callback,
                                 &log, 0),
              Status::ok);
    EXPECT_EQ(log.disks(), (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(log.retries(), (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(log.calls[0].platform, "Windows");
    EXPECT_EQ(log.calls[0].product, "Zarnok Installer");
    EXPECT_EQ(log.calls[0].root, "A:\\");
    EXPECT_EQ(world.machine().current_medium(0), 2u);
}

// The changer moves as in the test above, but the second prompt follows a disk with no label
// instead of a wrong one. Its flag is therefore 0: retry tells of a wrong disk, not of the number
// of prompts made.
TEST(VerifySourceDisk, UnlabelledDisksPromptWithRetryZero) {
    WorldOptions options;
    options.labels = {"", "", "ZRKINST 3"};
    CopyWorld world(options);
    PromptLog log;
    EXPECT_EQ(verify_source_disk("X", "ZRKINST", "P", 3, 0, PromptLog::callback, &log, 0),
              Status::ok);
    EXPECT_EQ(log.retries(), (std::vector<std::uint16_t>{0, 0}));
}

// The last argument seeds the flag for the first prompt only. Disk 2 is next in the changer, so
// one prompt is enough to see it.
TEST(VerifySourceDisk, FirstRetryFlagIsPassedToTheFirstPrompt) {
    CopyWorld world;
    PromptLog log;
    EXPECT_EQ(verify_source_disk("X", "ZRKINST", "P", 2, 0, PromptLog::callback, &log, 1),
              Status::ok);
    EXPECT_EQ(log.retries(), (std::vector<std::uint16_t>{1}));
}

TEST(VerifySourceDisk, StopFlagEndsWithEight) {
    CopyWorld world;
    PromptLog log;
    // No disk is labelled OTHER, so the loop can end only through the stop flag, which the log
    // raises at its second call.
    log.stop_after = 2;
    EXPECT_EQ(verify_source_disk("X", "OTHER", "P", 1, 0, PromptLog::callback, &log, 0),
              Status::stopped);
    EXPECT_EQ(log.calls.size(), 2u);
    // No prompt at all: nobody can change the disk.
    EXPECT_EQ(verify_source_disk("X", "OTHER", "P", 1, 0, nullptr, nullptr, 0), Status::stopped);
}

TEST(VerifySourceDisk, PromptMayMoveTheMediaDriveAndItIsTidied) {
    CopyWorld world;
    auto move_to_c = [](void*, std::string& root, const char*, std::uint32_t, const char*,
                        std::uint16_t& stop, std::uint16_t) {
        // The root is passed by reference, so the callback can redirect the search. Lower case,
        // the forward slash and the trailing blanks must all be put right to give "C:\".
        root = "c:/  ";
        stop = 0;
    };
    // No disk 9 exists. The loop ends because the new root is a fixed drive, which passes without
    // a label.
    EXPECT_EQ(verify_source_disk("X", "ZRKINST", "P", 9, 0, move_to_c, nullptr, 0), Status::ok);
    EXPECT_EQ(media_root(), "C:\\");
}

TEST(VerifySourceDisk, WritingLabelsTheDiskInTheDrive) {
    WorldOptions options;
    options.labels = {"", "", ""};
    CopyWorld world(options);
    PromptLog log;
    // The unlabelled disk stays in the drive through the prompt, so success can come only from
    // writing the label, which the fifth argument 1 asks for.
    log.change_disk = false;
    EXPECT_EQ(verify_source_disk("X", "ZRKINST", "P", 4, 1, PromptLog::callback, &log, 0),
              Status::ok);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(read_host(world.disk(1) / ".windows-label"), "ZRKINST 4\n");
}

TEST(WriteDiskLabel, RenamesOrCreatesAndKeepsTheCurrentDrive) {
    WorldOptions options;
    options.labels = {"OLD 7", ""};
    CopyWorld world(options);
    // Drives count from 0 for A, so 2 is C. Creating a label takes no drive number and acts on the
    // current drive, so A has to be selected for the write and C put back afterwards. Starting on
    // C makes a forgotten restore visible.
    ASSERT_EQ(world.machine().current_drive(), 2);

    EXPECT_EQ(write_disk_label("ZRKINST", 2), Status::ok);  // renames OLD 7
    EXPECT_EQ(check_disk_label("ZRKINST", 2), Status::ok);
    EXPECT_EQ(world.machine().current_drive(), 2);

    ASSERT_TRUE(world.machine().insert_next_medium(0));  // the unlabelled disk
    // Confirms that the second disk really has no label, so the write below takes the creating
    // path and not the renaming one.
    EXPECT_EQ(check_disk_label("ZRKINST", 3), Status::failed);
    EXPECT_EQ(write_disk_label("ZRKINST", 3), Status::ok);  // creates one
    EXPECT_EQ(check_disk_label("ZRKINST", 3), Status::ok);
    EXPECT_EQ(world.machine().current_drive(), 2);
    // A label written without selecting A first would have landed here.
    EXPECT_FALSE(copytest::fs::exists(world.c() / ".windows-label"));
}

TEST(SetVolumeLabel, FailuresGiveTwentySixAndRestoreTheCurrentDrive) {
    WorldOptions options;
    // The disk must be unlabelled: an existing label would be renamed, and the creation error set
    // below would not come into play.
    options.labels = {""};
    CopyWorld world(options);
    WatchingMachine watch(world.machine());
    platform::ScopedMachine scope(watch);

    watch.create_error = EIO;
    EXPECT_EQ(set_volume_label(0, "ZRKINST 1"), Status::invalid_drive);
    // The drive had been switched to A before creation failed, so the restore must happen on the
    // error path too.
    EXPECT_EQ(watch.current_drive(), 2);
    // A drive that cannot be selected gets no label, and none lands elsewhere.
    watch.create_error = 0;
    // Drive 10 is K, which this world does not have. The creation error is cleared first, so only
    // the failed selection can give this status.
    EXPECT_EQ(set_volume_label(10, "ZRKINST 1"), Status::invalid_drive);
    EXPECT_EQ(watch.current_drive(), 2);
    EXPECT_FALSE(copytest::fs::exists(world.c() / ".windows-label"));
}

}  // namespace
}  // namespace zrk
