// The fault seam: configured errnos come out of the chosen operation, once or
// from the Nth call on, also from files it opened; everything else passes.
#include "support/faulty_machine.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/drive_tree.hpp"

namespace zrk::test {
namespace {

using platform::DiskGeometry;
using platform::File;
using platform::FileAttributes;
using platform::FileTimes;
using platform::Machine;
using platform::OpenMode;

// Gives each test a fresh tree with a removable A: and a fixed C: holding IN.TXT. The tests wrap
// tree.machine() themselves, so they can look at the tree directly, past the faults.
class Faults : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('A', "removable").drive('C', "fixed");
        tree.write_file("C:\\IN.TXT", "hello");
        tree.build();
    }
    DriveTree tree;
};

TEST_F(Faults, OnceFailsOnlyTheNthCall) {
    FaultyMachine faulty(tree.machine());
    // The last argument is a call number counted from 1: with 2, D1 passes, D2 gets EACCES, and D3
    // passes because the fault is used up.
    faulty.fail_once(FaultOp::make_directory, EACCES, 2);
    EXPECT_EQ(faulty.make_directory("C:\\D1"), 0);
    EXPECT_EQ(faulty.make_directory("C:\\D2"), EACCES);
    EXPECT_EQ(faulty.make_directory("C:\\D3"), 0);
    EXPECT_FALSE(tree.exists("C:\\D2"));  // the failed call never reached the machine
    EXPECT_TRUE(tree.exists("C:\\D3"));
    // A failed call is counted as a call too, hence three calls and one failure.
    EXPECT_EQ(faulty.calls(FaultOp::make_directory), 3u);
    EXPECT_EQ(faulty.failures(FaultOp::make_directory), 1u);
}

TEST_F(Faults, FromNthOnFailsEveryLaterCall) {
    FaultyMachine faulty(tree.machine());
    faulty.fail_from(FaultOp::rename, EXDEV, 2);
    EXPECT_EQ(faulty.rename_file("C:\\IN.TXT", "C:\\A.TXT"), 0);
    // The failed renames leave A.TXT in place, so the same call can be repeated, and it succeeds
    // once the fault is cleared.
    EXPECT_EQ(faulty.rename_file("C:\\A.TXT", "C:\\B.TXT"), EXDEV);
    EXPECT_EQ(faulty.rename_file("C:\\A.TXT", "C:\\B.TXT"), EXDEV);
    faulty.clear(FaultOp::rename);
    EXPECT_EQ(faulty.rename_file("C:\\A.TXT", "C:\\B.TXT"), 0);
    // clear() drops the fault but keeps the counts: calls 2 and 3 failed, so this is still 2 after
    // the fourth call passed.
    EXPECT_EQ(faulty.failures(FaultOp::rename), 2u);
    faulty.reset_counts();
    EXPECT_EQ(faulty.calls(FaultOp::rename), 0u);
}

TEST_F(Faults, EachOperationFailsWithItsErrno) {
    // Several methods can share one FaultOp: attributes stands for get_attributes, set_read_only
    // and check_access, label for reading and creating a label. Each of them has its own row.
    struct Case {
        FaultOp op;
        Errno error;
        std::function<Errno(Machine&)> call;
    } cases[] = {
        {FaultOp::open, EACCES, [](Machine& m) { std::unique_ptr<File> f; return m.open_file("C:\\IN.TXT", OpenMode::read, false, f); }},
        {FaultOp::delete_file, EROFS, [](Machine& m) { return m.delete_file("C:\\IN.TXT"); }},
        {FaultOp::remove_directory, EIO, [](Machine& m) { return m.remove_directory("C:\\X"); }},
        {FaultOp::attributes, EACCES, [](Machine& m) { FileAttributes a; return m.get_attributes("C:\\IN.TXT", a); }},
        {FaultOp::attributes, EROFS, [](Machine& m) { return m.set_read_only("C:\\IN.TXT", true); }},
        {FaultOp::attributes, EACCES, [](Machine& m) { return m.check_access("C:\\IN.TXT", true); }},
        {FaultOp::label, EIO, [](Machine& m) { std::string l; return m.read_volume_label(0, l); }},
        {FaultOp::label, EROFS, [](Machine& m) { return m.create_volume_label("X"); }},
        {FaultOp::times, EPERM, [](Machine& m) { FileTimes t; return m.get_file_times("C:\\IN.TXT", t); }},
        {FaultOp::disk_free, EIO, [](Machine& m) { DiskGeometry g; return m.disk_free(2, g); }},
        {FaultOp::change_directory, EACCES, [](Machine& m) { return m.change_directory("C:\\"); }},
        {FaultOp::select_drive, EIO, [](Machine& m) { return m.select_drive(2); }},
        {FaultOp::current_directory, ERANGE, [](Machine& m) { std::string s; return m.get_current_directory(2, s); }},
    };
    for (auto& k : cases) {
        // A new wrapper per row keeps faults and counts from carrying over; the tree below is
        // shared by all rows.
        FaultyMachine faulty(tree.machine());
        // With no call number given, the fault hits the first call.
        faulty.fail_once(k.op, k.error);
        EXPECT_EQ(k.call(faulty), k.error) << fault_op_name(k.op);
        EXPECT_TRUE(tree.exists("C:\\IN.TXT")) << fault_op_name(k.op);
    }
}

TEST_F(Faults, FilesItOpenedFailTheirReadsWritesAndClose) {
    // Held by pointer so that it can be destroyed below while the file it opened is still in use.
    auto faulty = std::make_unique<FaultyMachine>(tree.machine());
    faulty->fail_once(FaultOp::write, ENOSPC, 2);
    faulty->fail_once(FaultOp::close, EIO, 1);
    std::unique_ptr<File> out;
    ASSERT_EQ(faulty->open_file("C:\\OUT.BIN", OpenMode::write, false, out), 0);
    // 99 is a value no write here gives, so the checks show that `put` is set both ways: 2 on
    // success, 0 on failure.
    std::size_t put = 99;
    EXPECT_EQ(out->write("ab", 2, put), 0);
    EXPECT_EQ(put, 2u);
    EXPECT_EQ(out->write("cd", 2, put), ENOSPC);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(out->write("ef", 2, put), 0);
    faulty.reset();  // the file outlives its machine
    // The close fault was set on the destroyed machine and still fires, so an open file must share
    // ownership of the fault state, not point into the machine.
    EXPECT_EQ(out->close(), EIO);
    EXPECT_EQ(tree.read_file("C:\\OUT.BIN"), "abef");  // really closed and flushed

    FaultyMachine reads(tree.machine());
    // read and read_line draw on one count: the read is call 1 and passes, the read_line is call 2
    // and fails, the next read is call 3 and fails.
    reads.fail_from(FaultOp::read, EIO, 2);
    std::unique_ptr<File> in;
    ASSERT_EQ(reads.open_file("C:\\IN.TXT", OpenMode::read, false, in), 0);
    char buf[8];
    std::size_t got = 0;
    EXPECT_EQ(in->read(buf, 2, got), 0);
    EXPECT_EQ(got, 2u);
    // Starts as true so that the false afterwards proves the failing call wrote it.
    bool line = true;
    EXPECT_EQ(in->read_line(buf, sizeof buf, line), EIO);
    EXPECT_FALSE(line);
    EXPECT_EQ(in->read(buf, 2, got), EIO);
    EXPECT_EQ(reads.calls(FaultOp::read), 3u);
    // Faults are kept per operation: the lasting read fault leaves close alone.
    EXPECT_EQ(in->close(), 0);
}

}  // namespace
}  // namespace zrk::test
