// The fault seam: a machine that passes everything to another one but fails a
// chosen operation with a chosen errno, at its Nth call only or from the Nth
// call on. It counts the calls of every operation so a test can fail each N in turn.
//
//     FaultyMachine faulty(tree.machine());
//     ScopedMachine use(faulty);
//     faulty.fail_once(FaultOp::write, ENOSPC, 3);   // the third write fails
//     ... run the code ...
//     EXPECT_EQ(faulty.calls(FaultOp::write), 3u);
//
// Files opened through it are wrapped, so their read/read_line, write and close
// count and fail too (a failed close still closes the inner file). The wrapped
// files share the counters with the machine and may outlive it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "platform/platform.hpp"

namespace zrk::platform {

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
};
constexpr std::size_t fault_op_count = static_cast<std::size_t>(FaultOp::host_path) + 1;

// "open", "read", ... for test names and messages.
const char* fault_op_name(FaultOp op);

class FaultyMachine : public ForwardingMachine {
public:
    explicit FaultyMachine(Machine& inner);

    // The nth call (counted from 1 since the last reset) of `op` fails with `error`.
    void fail_once(FaultOp op, Errno error, std::size_t nth = 1);
    // Every call of `op` from the nth on fails with `error`.
    void fail_from(FaultOp op, Errno error, std::size_t nth = 1);
    void clear(FaultOp op);  // no more faults for op
    void clear_all();

    std::size_t calls(FaultOp op) const;     // calls since the last reset_counts
    std::size_t failures(FaultOp op) const;  // faults injected since then
    void reset_counts();

    Errno open_file(const std::string& p, OpenMode m, bool t, std::unique_ptr<File>& o) override;
    Errno get_attributes(const std::string& p, FileAttributes& o) override;
    Errno set_read_only(const std::string& p, bool r) override;
    Errno check_access(const std::string& p, bool w) override;
    Errno delete_file(const std::string& p) override;
    Errno rename_file(const std::string& f, const std::string& t) override;
    Errno make_directory(const std::string& p) override;
    Errno remove_directory(const std::string& p) override;
    Errno get_file_times(const std::string& p, FileTimes& o) override;
    Errno set_file_times(const std::string& p, const FileTimes& t) override;
    Errno select_drive(int d) override;
    Errno get_current_directory(int d, std::string& o) override;
    Errno change_directory(const std::string& p) override;
    Errno disk_free(int d, DiskGeometry& o) override;
    Errno read_volume_label(int d, std::string& o) override;
    Errno find_volume_label(int d, std::string& o) override;
    Errno rename_volume_label(int d, const std::string& l) override;
    Errno create_volume_label(const std::string& l) override;
    Errno host_path(const std::string& p, std::string& o) override;

    struct State;  // shared with the wrapped files

private:
    std::shared_ptr<State> state_;
};

}  // namespace zrk::platform
