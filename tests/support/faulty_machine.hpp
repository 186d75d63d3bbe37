// The fault seam: a machine that passes everything on but fails a chosen
// operation with a chosen errno, at its Nth call only or from the Nth call
// on. It counts the calls of every operation so a test can fail each N in turn.
//
//     FaultyMachine faulty(tree.machine());
//     ScopedMachine use(faulty);
//     faulty.fail_once(FaultOp::write, ENOSPC, 3);   // the third write fails
//     ... run the code ...
//     EXPECT_EQ(faulty.calls(FaultOp::write), 3u);
//
// Files opened through it count and fail too: read/read_line, write, close (a
// failed close still closes the file below) and the kernel transfer, which
// the plain copy takes where the host can. A test of the read and write path
// of a plain copy refuses the transfer as a host that cannot do it would:
// fail_from(FaultOp::transfer, ENOSYS). The files share the counters with the
// machine and may outlive it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "support/intercepting_machine.hpp"

namespace zrk::test {

enum class FaultOp {
    open,              // open_file (open and create)
    read,              // File::read and File::read_line
    write,             // File::write
    close,             // File::close
    rename,            // rename_file
    make_directory,
    remove_directory,
    delete_file,
    attributes,        // get_attributes, set_read_only, check_access
    label,             // read_volume_label, find/rename/create_volume_label
    times,             // get_file_times, set_file_times
    disk_free,
    change_directory,
    select_drive,
    current_directory, // get_current_directory
    host_path,
    transfer,          // File::transfer_to
};
constexpr std::size_t fault_op_count = static_cast<std::size_t>(FaultOp::transfer) + 1;

// "open", "read", ... for test names and messages.
const char* fault_op_name(FaultOp op);

// The operation a machine call is counted and failed under; none for the
// calls that report no errno (current_drive, drive_type, the environment,
// the profiles, free memory ...) and for a file's take_back.
std::optional<FaultOp> fault_op_of(MachineOp op);

class FaultyMachine : public InterceptingMachine {
public:
    explicit FaultyMachine(platform::Machine& inner);

    // The nth call (counted from 1 since the last reset) of `op` fails with `error`.
    void fail_once(FaultOp op, Errno error, std::size_t nth = 1);
    // Every call of `op` from the nth on fails with `error`.
    void fail_from(FaultOp op, Errno error, std::size_t nth = 1);
    void clear(FaultOp op);  // no more faults for op
    void clear_all();

    std::size_t calls(FaultOp op) const;     // calls since the last reset_counts
    std::size_t failures(FaultOp op) const;  // faults injected since then
    void reset_counts();

private:
    class Rules;  // the hooks, shared with the wrapped files
    FaultyMachine(platform::Machine& inner, std::shared_ptr<Rules> rules);
    std::shared_ptr<Rules> rules_;
};

}  // namespace zrk::test
