// The intercepting machine under every double of the tests: each operation of
// the machine and of its files passes its hooks once, with what it was
// called on, and reaches the machine below unchanged unless `before` fails it.
#include "support/intercepting_machine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/drive_tree.hpp"

namespace zrk::test {
namespace {

using platform::File;
using platform::Machine;
using platform::OpenMode;

// Hooks that log what passes and can fail one chosen operation. `fail` stays in force, for the
// machine and its files alike, until a test changes or resets it.
struct Recorder : Interception {
    std::vector<MachineCall> before_calls;
    std::vector<std::pair<MachineOp, Errno>> after_calls;
    std::optional<MachineOp> fail;  // fails this operation with EIO
    Errno before(const MachineCall& call) override {
        before_calls.push_back(call);
        // An empty `fail` equals no operation, so by default this returns 0 and the call goes on;
        // a nonzero result stops it and becomes the caller's errno.
        return fail == call.op ? EIO : 0;
    }
    void after(const MachineCall& call, Errno result) override { after_calls.emplace_back(call.op, result); }
};

class Intercepting : public ::testing::Test {
protected:
    void SetUp() override {
        tree.drive('A', "removable").drive('C', "fixed").windows("C:\\WINDOWS");
        tree.write_file("C:\\IN.TXT", "hello\nworld\n");
        tree.mkdir("C:\\D");
        tree.build();
        // Drives are numbered from 0 for A:, so 2 is C:. The current_drive row of the table
        // expects this selection. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_EQ(tree.machine().select_drive(2), 0);
    }
    DriveTree tree;
    // Shared with the machines under test, so a test can still read the logs and set `fail` after
    // the wrapper has been built.
    std::shared_ptr<Recorder> hooks = std::make_shared<Recorder>();
};

// One call of every operation, and what the hooks must see of it; each gives
// the same answer twice (below the seam, then through it).
struct OpCase {
    MachineOp op;
    std::string path;
    // The second name of a call, such as the destination of a rename or the new text of a label;
    // empty when there is none.
    std::string target;
    // The drive number the hooks must see, or -1 when the call is given none.
    int drive;
    std::function<Errno(Machine&)> call;  // its errno, or 0 for calls that report none
};

// Rows run in order on one tree, and each runs twice, so they avoid changes that would alter the
// second answer: the deletes and renames of files name missing ones, and make_directory names the
// C:\D that SetUp already made. Calls that return a value are turned into 0 for the expected
// answer and -1 for another, so that they fit the same comparison.
std::vector<OpCase> every_machine_operation() {
    using M = MachineOp;
    return {
        {M::open_file, "C:\\IN.TXT", "", -1,
         [](Machine& m) { std::unique_ptr<File> f; return m.open_file("C:\\IN.TXT", OpenMode::read, false, f); }},
        {M::get_attributes, "C:\\IN.TXT", "", -1,
         [](Machine& m) { platform::FileAttributes a; return m.get_attributes("C:\\IN.TXT", a); }},
        {M::set_read_only, "C:\\IN.TXT", "", -1, [](Machine& m) { return m.set_read_only("C:\\IN.TXT", false); }},
        {M::check_access, "C:\\IN.TXT", "", -1, [](Machine& m) { return m.check_access("C:\\IN.TXT", false); }},
        {M::delete_file, "C:\\NONE.TXT", "", -1, [](Machine& m) { return m.delete_file("C:\\NONE.TXT"); }},
        {M::rename_file, "C:\\NONE.TXT", "C:\\X.TXT", -1,
         [](Machine& m) { return m.rename_file("C:\\NONE.TXT", "C:\\X.TXT"); }},
        {M::make_directory, "C:\\D", "", -1, [](Machine& m) { return m.make_directory("C:\\D"); }},
        {M::remove_directory, "C:\\NONE", "", -1, [](Machine& m) { return m.remove_directory("C:\\NONE"); }},
        {M::get_file_times, "C:\\IN.TXT", "", -1,
         [](Machine& m) { platform::FileTimes t; return m.get_file_times("C:\\IN.TXT", t); }},
        {M::set_file_times, "C:\\NONE.TXT", "", -1,
         [](Machine& m) { return m.set_file_times("C:\\NONE.TXT", {}); }},
        {M::current_drive, "", "", -1, [](Machine& m) { return m.current_drive() == 2 ? 0 : -1; }},
        {M::select_drive, "", "", 2, [](Machine& m) { return m.select_drive(2); }},
        {M::get_current_directory, "", "", 2,
         [](Machine& m) { std::string d; return m.get_current_directory(2, d); }},
        {M::change_directory, "C:\\D", "", -1, [](Machine& m) { return m.change_directory("C:\\D"); }},
        {M::disk_free, "", "", 2, [](Machine& m) { platform::DiskGeometry g; return m.disk_free(2, g); }},
        {M::drive_type, "", "", 2, [](Machine& m) { return m.drive_type(2) == platform::drive_fixed ? 0 : -1; }},
        {M::read_volume_label, "", "", 0, [](Machine& m) { std::string l; return m.read_volume_label(0, l); }},
        {M::find_volume_label, "", "", 0, [](Machine& m) { std::string l; return m.find_volume_label(0, l); }},
        {M::rename_volume_label, "", "NEW", 0, [](Machine& m) { return m.rename_volume_label(0, "NEW"); }},
        {M::create_volume_label, "", "FIRST", -1, [](Machine& m) { return m.create_volume_label("FIRST"); }},
        {M::environment, "TMP", "", -1, [](Machine& m) { return m.environment("TMP") ? -1 : 0; }},
        {M::module_file_name, "", "", -1, [](Machine& m) { return m.module_file_name().empty() ? -1 : 0; }},
        {M::windows_directory, "", "", -1, [](Machine& m) { std::string d; return m.windows_directory(d) ? 0 : -1; }},
        {M::system_directory, "", "", -1, [](Machine& m) { std::string d; return m.system_directory(d) ? 0 : -1; }},
        {M::profile_string, "", "", -1,
         [](Machine& m) { return m.profile_string("windows", "x", "fb", 10) == "fb" ? 0 : -1; }},
        {M::private_profile_string, "C:\\NONE.INI", "", -1,
         [](Machine& m) { return m.private_profile_string("s", "k", "fb", 10, "C:\\NONE.INI") == "fb" ? 0 : -1; }},
        {M::free_memory, "", "", -1, [](Machine& m) { return m.free_memory() > 0 ? 0 : -1; }},
        {M::host_path, "C:\\IN.TXT", "", -1, [](Machine& m) { std::string h; return m.host_path("C:\\IN.TXT", h); }},
    };
}

TEST_F(Intercepting, EveryOperationPassesItsHooksOnceAndAnswersAsTheMachineBelow) {
    const std::vector<OpCase> cases = every_machine_operation();
    // Every machine operation is in the table: the file calls follow open_file's list.
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(MachineOp::read));
    for (const OpCase& c : cases) {
        SCOPED_TRACE(machine_op_name(c.op));
        // The recorder outlives each row's wrapper, so without clearing, the size checks of 1
        // would fail from the second row on.
        hooks->before_calls.clear();
        hooks->after_calls.clear();
        // Goes straight to the machine below, past the hooks, so the logs are still empty when the
        // wrapped call starts.
        const Errno below = c.call(tree.machine());
        InterceptingMachine seam(tree.machine(), hooks);
        EXPECT_EQ(c.call(seam), below);
        // An ASSERT, because the next line indexes the vector and must not run on an empty one.
        ASSERT_EQ(hooks->before_calls.size(), 1u);
        const MachineCall& seen = hooks->before_calls[0];
        EXPECT_EQ(seen.op, c.op);
        EXPECT_EQ(seen.path, c.path);
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.drive, c.drive);
        ASSERT_EQ(hooks->after_calls.size(), 1u);
        EXPECT_EQ(hooks->after_calls[0].first, c.op);
        // Calls that report no errno come to `after` with 0.
        const bool answers_only = c.op == MachineOp::current_drive || c.op == MachineOp::drive_type ||
                                  (c.op >= MachineOp::environment && c.op <= MachineOp::free_memory);
        // For the calls that report no errno, `below` may be a -1 made by the row's own lambda,
        // which the hooks can't know. The range test relies on the enum's order: an operation
        // placed between environment and free_memory is taken to report none.
        EXPECT_EQ(hooks->after_calls[0].second, answers_only ? 0 : below);
    }
}

TEST_F(Intercepting, BeforeFailsACallWithoutPassingItOn) {
    InterceptingMachine seam(tree.machine(), hooks);
    hooks->fail = MachineOp::make_directory;
    EXPECT_EQ(seam.make_directory("C:\\NEW"), EIO);
    EXPECT_FALSE(tree.exists("C:\\NEW"));
    // `after` runs even for a call that `before` stopped, and gets the errno the caller sees, so
    // the two hooks stay paired.
    ASSERT_EQ(hooks->after_calls.size(), 1u);
    EXPECT_EQ(hooks->after_calls[0].second, EIO);
    hooks->fail = MachineOp::open_file;
    std::unique_ptr<File> file;
    // Opening for write would create OUT.TXT, so its absence afterwards proves that the open never
    // reached the tree.
    EXPECT_EQ(seam.open_file("C:\\OUT.TXT", OpenMode::write, false, file), EIO);
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(tree.exists("C:\\OUT.TXT"));
}

TEST_F(Intercepting, FilesPassTheHooksWithThePathTheyWereOpenedAt) {
    InterceptingMachine seam(tree.machine(), hooks);
    std::unique_ptr<File> in, out;
    ASSERT_EQ(seam.open_file("C:\\IN.TXT", OpenMode::read, true, in), 0);
    // Spelled in lower case on purpose: the hooks must later see the path exactly as the caller
    // gave it, while the tree finds the same file under "C:\out.txt".
    ASSERT_EQ(seam.open_file("c:\\out.txt", OpenMode::write, false, out), 0);
    // Entry 1 is the second open. The log is then cleared so that only calls on the files remain
    // for the comparison at the end.
    EXPECT_EQ(hooks->before_calls[1].mode, OpenMode::write);
    hooks->before_calls.clear();
    char line[16];
    bool got = false;
    ASSERT_EQ(in->read_line(line, sizeof line, got), 0);
    std::size_t n = 0;
    ASSERT_EQ(in->read(line, 3, n), 0);
    ASSERT_EQ(out->write("abc", 3, n), 0);
    // Close differs from the other operations: the hook's errno is reported, but the file below is
    // closed anyway, so its handle isn't left open and "abc" can be read back.
    hooks->fail = MachineOp::close;
    EXPECT_EQ(out->close(), EIO);  // and closed all the same
    // `fail` matches the operation and not the file, so left set it would fail the close of `in`
    // as well.
    hooks->fail.reset();
    EXPECT_EQ(in->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\out.txt"), "abc");
    const std::vector<std::pair<MachineOp, std::string>> want = {
        {MachineOp::read_line, "C:\\IN.TXT"}, {MachineOp::read, "C:\\IN.TXT"},
        {MachineOp::write, "c:\\out.txt"},    {MachineOp::close, "c:\\out.txt"},
        {MachineOp::close, "C:\\IN.TXT"}};
    // Both files write to one log in call order, so comparing the whole list checks the order as
    // well as the operation and path of each call.
    std::vector<std::pair<MachineOp, std::string>> seen;
    for (const MachineCall& c : hooks->before_calls) seen.emplace_back(c.op, c.path);
    EXPECT_EQ(seen, want);
}

// The kernel transfer goes on between the host files below both wrappers,
// so the host still does it; failed, it moves nothing.
TEST_F(Intercepting, TransferBetweenWrappedFilesReachesTheHostFiles) {
    const std::string data(300000, 'k');
    tree.write_file("C:\\BIG.BIN", data);
    InterceptingMachine seam(tree.machine(), hooks);
    std::unique_ptr<File> in, out;
    ASSERT_EQ(seam.open_file("C:\\BIG.BIN", OpenMode::read, false, in), 0);
    ASSERT_EQ(seam.open_file("C:\\COPY.BIN", OpenMode::write, false, out), 0);
    std::size_t moved = 99;
    // The failed transfer must not advance either file. Had it moved its 1000 bytes, the loop
    // below would start at offset 1000 and end with a total of 299000 instead of 300000.
    hooks->fail = MachineOp::transfer;
    EXPECT_EQ(in->transfer_to(*out, 1000, moved), EIO);
    EXPECT_EQ(moved, 0u);
    hooks->fail.reset();
    // One transfer may move fewer bytes than asked, so the loop keeps asking for the rest. Once
    // total reaches 300000 it asks for 0 bytes, and a `moved` of 0 ends it; an error ends it too,
    // and the total then falls short.
    std::size_t total = 0;
    while (in->transfer_to(*out, data.size() - total, moved) == 0 && moved > 0) total += moved;
    EXPECT_EQ(total, data.size());
    // Closed before the contents are compared, so that nothing written is still pending.
    EXPECT_EQ(out->close(), 0);
    EXPECT_EQ(in->close(), 0);
    EXPECT_EQ(tree.read_file("C:\\COPY.BIN"), data);
    // Entries 0 and 1 are the two opens, so 2 is the transfer that was failed. It is logged once,
    // under the path of the source file and not of the destination.
    EXPECT_EQ(hooks->before_calls[2].op, MachineOp::transfer);
    EXPECT_EQ(hooks->before_calls[2].path, "C:\\BIG.BIN");
}

}  // namespace
}  // namespace zrk::test
