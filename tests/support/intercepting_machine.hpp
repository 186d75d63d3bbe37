// The one machine of the tests that stands between the system and the real
// DOS machine: every operation of the machine and of the files it opened
// passes through a before/after pair, then on to the machine below. The
// fault seam, the trace of the fault matrix and the doubles of single
// services are small sets of hooks over it, so the operation list is written
// here once.
//
//     struct CountOpens : test::Interception {
//         int opens = 0;
//         Errno before(const test::MachineCall& call) override {
//             if (call.op == test::MachineOp::open_file) ++opens;
//             return 0;  // an errno here fails the call instead
//         }
//     };
//     auto hooks = std::make_shared<CountOpens>();
//     test::InterceptingMachine seam(tree.machine(), hooks);
//
// Files opened through it are wrapped: their reads, writes, closes, kernel
// transfers and take-backs pass the same hooks. The hooks are shared with the files, which
// may outlive the machine.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/machine.hpp"

namespace zrk::test {

using platform::Errno;

enum class MachineOp {
    // the machine's own operations, in the order of machine.hpp
    open_file,
    get_attributes,
    set_read_only,
    check_access,
    delete_file,
    rename_file,
    make_directory,
    remove_directory,
    get_file_times,
    set_file_times,
    current_drive,
    select_drive,
    get_current_directory,
    change_directory,
    disk_free,
    drive_type,
    read_volume_label,
    find_volume_label,
    rename_volume_label,
    create_volume_label,
    environment,
    module_file_name,
    windows_directory,
    system_directory,
    profile_string,
    private_profile_string,
    free_memory,
    host_path,
    // the calls of a file opened through the machine
    read,
    read_line,
    write,
    close,
    transfer,   // File::transfer_to, counted on the source
    take_back,  // File::take_back
};
constexpr std::size_t machine_op_count = static_cast<std::size_t>(MachineOp::take_back) + 1;

// "open_file", "read_line", "transfer", ...: the name of the call.
const char* machine_op_name(MachineOp op);

// One call as the hooks see it.
struct MachineCall {
    MachineOp op;
    // The DOS path: of the call, of rename's source, of the file a file call
    // belongs to; the name of an environment variable; the file of a private
    // profile; empty for drive calls.
    std::string path;
    // rename's target; the label of rename_volume_label and create_volume_label.
    std::string target;
    int drive = -1;  // the drive of a drive or label call
    platform::OpenMode mode = platform::OpenMode::read;  // open_file
};

// What happens around every call; the defaults pass it on untouched.
class Interception {
public:
    virtual ~Interception() = default;
    // Before the call: an errno fails it without passing it on (out-values
    // stay as they were; a file's byte counts become 0). A close is passed on
    // all the same, so nothing stays open, and answers the errno. Calls that
    // report no errno (current_drive, drive_type, environment, free_memory ...)
    // cannot be failed: for them the answer is not looked at.
    virtual Errno before(const MachineCall& call) {
        (void)call;
        return 0;
    }
    // After the call, with what it gave: the errno of the machine below, or
    // the one `before` failed it with (0 for calls that report none).
    virtual void after(const MachineCall& call, Errno result) {
        (void)call;
        (void)result;
    }
};

class InterceptingMachine : public platform::ForwardingMachine {
public:
    // Without hooks every call passes on untouched: the base of doubles that
    // override single operations (free memory, the drive types, ...).
    explicit InterceptingMachine(platform::Machine& inner,
                                 std::shared_ptr<Interception> hooks = nullptr);

    Errno open_file(const std::string& path, platform::OpenMode mode, bool text,
                    std::unique_ptr<platform::File>& out) override;
    Errno get_attributes(const std::string& path, platform::FileAttributes& out) override;
    Errno set_read_only(const std::string& path, bool read_only) override;
    Errno check_access(const std::string& path, bool write) override;
    Errno delete_file(const std::string& path) override;
    Errno rename_file(const std::string& from, const std::string& to) override;
    Errno make_directory(const std::string& path) override;
    Errno remove_directory(const std::string& path) override;
    Errno get_file_times(const std::string& path, platform::FileTimes& out) override;
    Errno set_file_times(const std::string& path, const platform::FileTimes& times) override;
    int current_drive() override;
    Errno select_drive(int drive) override;
    Errno get_current_directory(int drive, std::string& out) override;
    Errno change_directory(const std::string& path) override;
    Errno disk_free(int drive, platform::DiskGeometry& out) override;
    unsigned drive_type(int drive) override;
    Errno read_volume_label(int drive, std::string& out) override;
    Errno find_volume_label(int drive, std::string& out) override;
    Errno rename_volume_label(int drive, const std::string& label) override;
    Errno create_volume_label(const std::string& label) override;
    std::optional<std::string> environment(const std::string& name) override;
    std::string module_file_name() override;
    bool windows_directory(std::string& out) override;
    bool system_directory(std::string& out) override;
    std::string profile_string(const std::string& section, const std::string& key,
                               const std::string& fallback, std::size_t size) override;
    std::string private_profile_string(const std::string& section, const std::string& key,
                                       const std::string& fallback, std::size_t size,
                                       const std::string& file) override;
    std::uint32_t free_memory() override;
    Errno host_path(const std::string& path, std::string& out) override;

private:
    template <class Forward>
    Errno pass(const MachineCall& call, Forward&& forward);
    template <class Forward>
    auto answer(const MachineCall& call, Forward&& forward);

    std::shared_ptr<Interception> hooks_;
};

}  // namespace zrk::test
