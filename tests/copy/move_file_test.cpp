// move_file on a drive tree: by rename, onto an existing target, across two
// drives on different host file systems, and its errno table when the target
// cannot be cleared out of the way.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "copy/copy_file.hpp"
#include "copy_world.hpp"
#include "support/faulty_machine.hpp"

namespace zrk {
namespace {

using copytest::CopyWorld;
using copytest::read_host;
using copytest::write_host;
using copytest::WorldOptions;
using test::FaultOp;
namespace fs = copytest::fs;

// The callback finds its object through the context pointer, so a test passing Reports::progress
// must also pass the address of a Reports as the last argument.
struct Reports {
    std::vector<std::uint32_t> values;
    static void progress(void* c, std::uint32_t n) { static_cast<Reports*>(c)->values.push_back(n); }
};

TEST(MoveFile, MissingSourceIsTwentyTwo) {
    CopyWorld world;
    EXPECT_EQ(move_file("C:\\NONE.DAT", "C:\\T.DAT", 0, 0, nullptr, nullptr, nullptr),
              Status::not_found);
    // A failed move must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(world.c() / "T.DAT"));
}

TEST(MoveFile, RenameReportsTheAllocatedSize) {
    CopyWorld world;  // 2048-byte units on C
    write_host(world.c() / "CTL3DV2.DLL", "library");
    Reports reports;
    EXPECT_EQ(move_file("C:\\CTL3DV2.DLL", "C:\\CTL3DV2.OLD", 0, 7, Reports::progress, nullptr,
                        &reports),
              Status::ok);
    EXPECT_FALSE(fs::exists(world.c() / "CTL3DV2.DLL"));
    EXPECT_EQ(read_host(world.c() / "CTL3DV2.OLD"), "library");
    // The 7 bytes of "library" occupy one 2048-byte unit, and that allocated size comes as a
    // single report although no data was copied.
    EXPECT_EQ(reports.values, (std::vector<std::uint32_t>{2048}));
}

TEST(MoveFile, ReplacesAnExistingTarget) {
    CopyWorld world;
    write_host(world.c() / "NEW.DLL", "new");
    write_host(world.c() / "OLD.DLL", "old");
    // The old target is also read-only, so the move has to get past the attribute as well as the
    // existing name before its second rename can succeed.
    ASSERT_EQ(world.machine().set_read_only("C:\\OLD.DLL", true), 0);
    Reports reports;
    EXPECT_EQ(move_file("C:\\NEW.DLL", "C:\\OLD.DLL", 0, 3, Reports::progress, nullptr, &reports),
              Status::ok);
    EXPECT_FALSE(fs::exists(world.c() / "NEW.DLL"));
    EXPECT_EQ(read_host(world.c() / "OLD.DLL"), "new");
    EXPECT_TRUE(reports.values.empty());  // the second rename reports nothing
}

// A drive D on /dev/shm (tmpfs) beside C on the temporary directory's file system.
class TwoFileSystems : public ::testing::Test {
protected:
    // A skip here still runs TearDown, with no world made and the path empty; the test body does
    // not run.
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it must be a writable buffer, and the
        // path is taken from it only after the call succeeds.
        char pattern[] = "/dev/shm/zrk-move-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm";
        shm_ = pattern;
        WorldOptions options;
        options.extra = "[drive D]\ntype = fixed\npath = " + shm_.string() + "\n";
        world_ = std::make_unique<CopyWorld>(options);
    }
    void TearDown() override {
        // The world goes first because its drive D lives in the directory removed below.
        world_.reset();
        std::error_code ignored;
        // The path is empty when SetUp skipped, and then there is nothing to remove. The error
        // code overload keeps a failed removal from throwing out of TearDown.
        if (!shm_.empty()) fs::remove_all(shm_, ignored);
    }
    fs::path shm_;
    std::unique_ptr<CopyWorld> world_;
};

TEST_F(TwoFileSystems, MoveAcrossDrivesCopiesAndDeletesTheSource) {
    const std::string data = copytest::pattern_bytes(120000);
    write_host(world_->c() / "BIG.DAT", data);
    // The stale target must be cleared away first, and its five bytes must not survive in the
    // result.
    write_host(shm_ / "BIG.DAT", "stale");
    Reports reports;
    EXPECT_EQ(move_file("C:\\BIG.DAT", "D:\\BIG.DAT", 0, 0, Reports::progress, nullptr, &reports),
              Status::ok);
    EXPECT_FALSE(fs::exists(world_->c() / "BIG.DAT"));
    EXPECT_EQ(read_host(shm_ / "BIG.DAT"), data);
    // The copy's own reports: the chunks, then D's allocation rounding.
    std::uint64_t total = 0;
    for (auto v : reports.values) total += v;
    // 120000 bytes are two chunks of 49152 and a rest of 21696. Rounding can only add to that sum,
    // so the test asks for at least the data size and does not depend on D's unit size.
    EXPECT_GE(total, data.size());
}

TEST_F(TwoFileSystems, FailedCopyKeepsTheSource) {
    write_host(world_->c() / "BIG.DAT", "keep me");
    test::FaultyMachine faulty(world_->machine());
    platform::ScopedMachine use(faulty);
    // Every write fails, so the copy cannot complete. The source may be deleted only after a
    // complete copy; otherwise a full target drive would lose the file.
    faulty.fail_from(FaultOp::write, ENOSPC);
    EXPECT_EQ(move_file("C:\\BIG.DAT", "D:\\BIG.DAT", 0, 0, nullptr, nullptr, nullptr),
              Status::cannot_write);
    EXPECT_EQ(read_host(world_->c() / "BIG.DAT"), "keep me");
}

TEST(MoveFile, CrossDeviceRenameFallsBackToCopyAndDelete) {
    CopyWorld world;
    write_host(world.c() / "A.DAT", "contents");
    test::FaultyMachine faulty(world.machine());
    platform::ScopedMachine use(faulty);
    faulty.fail_from(FaultOp::rename, EXDEV);
    EXPECT_EQ(move_file("C:\\A.DAT", "C:\\B.DAT", 0, 0, nullptr, nullptr, nullptr), Status::ok);
    // Two renames are tried, one directly and one after the target has been cleared. Only when
    // both fail does the copy begin.
    EXPECT_EQ(faulty.calls(FaultOp::rename), 2u);
    EXPECT_FALSE(fs::exists(world.c() / "A.DAT"));
    EXPECT_EQ(read_host(world.c() / "B.DAT"), "contents");
}

// The copy is whole, so the move is done; the source that could not be
// deleted stays where it was.
TEST(MoveFile, SourceThatCannotBeDeletedAfterTheCopyStaysBehind) {
    CopyWorld world;
    write_host(world.c() / "A.DAT", "contents");
    test::FaultyMachine faulty(world.machine());
    platform::ScopedMachine use(faulty);
    faulty.fail_from(FaultOp::rename, EXDEV);
    // B.DAT does not exist, but clearing it still counts as the first delete call, so the second
    // is the one for the source. If move_file changes its order of deletes, this number must
    // change with it.
    faulty.fail_once(FaultOp::delete_file, EBUSY, 2);  // the first clears the target
    EXPECT_EQ(move_file("C:\\A.DAT", "C:\\B.DAT", 0, 0, nullptr, nullptr, nullptr), Status::ok);
    EXPECT_EQ(read_host(world.c() / "B.DAT"), "contents");
    EXPECT_TRUE(fs::exists(world.c() / "A.DAT"));
}

TEST(MoveFile, TargetThatCannotBeDeletedMapsItsErrno) {
    // Only EACCES is reported as access_denied; the closely related EPERM falls to the general
    // failed, together with errors outside the table such as ENOSPC.
    const std::pair<platform::Errno, Status> cases[] = {
        {EIO, Status::cannot_write},   {EBUSY, Status::cannot_write},
        {EINVAL, Status::cannot_write}, {EROFS, Status::cannot_write},
        {EACCES, Status::access_denied}, {EPERM, Status::failed},
        {ENOSPC, Status::failed}};
    for (auto [error, status] : cases) {
        CopyWorld world;
        write_host(world.c() / "A.DAT", "a");
        // The existing target is what makes the plain rename fail and leads to the delete whose
        // errno is mapped.
        write_host(world.c() / "B.DAT", "b");
        test::FaultyMachine faulty(world.machine());
        platform::ScopedMachine use(faulty);
        faulty.fail_from(FaultOp::delete_file, error);
        EXPECT_EQ(move_file("C:\\A.DAT", "C:\\B.DAT", 0, 0, nullptr, nullptr, nullptr), status)
            << error;
        // Both files keep their contents: when the target cannot be cleared, the move gives up
        // without starting a copy over it.
        EXPECT_EQ(read_host(world.c() / "A.DAT"), "a");
        EXPECT_EQ(read_host(world.c() / "B.DAT"), "b");
    }
}

}  // namespace
}  // namespace zrk
