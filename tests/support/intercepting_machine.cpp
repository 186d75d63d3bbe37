// The intercepting machine: each operation written once, as before, the
// machine below, after.
#include "support/intercepting_machine.hpp"

#include <utility>

namespace zrk::test {

using platform::File;
using platform::Machine;

namespace {

// Wraps machine operations so that hooks run before and after the forwarded call. Operations that
// return an errno go through pass, where the hook may stop them; those that return a plain value
// go through answer, which always forwards. A successful open_file hands out an InterceptedFile
// holding the same hooks, and that file runs its own calls through them in the same way.
// Forwarding names ForwardingMachine explicitly, because an unqualified call would re-enter the
// override and recurse.
MachineCall on_path(MachineOp op, const std::string& path) {
    // Target, drive and mode get neutral values here; callers that have a real one set it on the
    // returned call before using it.
    MachineCall call{op, path, {}, -1, platform::OpenMode::read};
    return call;
}

MachineCall on_drive(MachineOp op, int drive) {
    MachineCall call{op, {}, {}, drive, platform::OpenMode::read};
    return call;
}

// A file opened through the machine. A kernel transfer to another wrapped
// file goes on between the files below both, so that the host can still do it.
class InterceptedFile final : public File {
public:
    InterceptedFile(std::unique_ptr<File> inner, std::string path,
                    std::shared_ptr<Interception> hooks)
        : inner_(std::move(inner)), path_(std::move(path)), hooks_(std::move(hooks)) {}

    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        // On an injected fault the file below is not touched, so got is zeroed here; otherwise the
        // caller could take a stale count for bytes read.
        return pass(MachineOp::read, [&] { return inner_->read(buffer, n, got); }, [&] { got = 0; });
    }
    Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        return pass(MachineOp::write, [&] { return inner_->write(buffer, n, put); }, [&] { put = 0; });
    }
    Errno read_line(char* buffer, std::size_t size, bool& got) override {
        // A refused read_line reports no line, and the buffer keeps whatever it held before.
        return pass(MachineOp::read_line, [&] { return inner_->read_line(buffer, size, got); },
                    [&] { got = false; });
    }
    Errno close() override {
        // Does not use pass, because pass skips the forwarded call when the hook reports a fault,
        // and a close must still reach the file below.
        const MachineCall call = on_path(MachineOp::close, path_);
        const Errno fault = hooks_->before(call);
        const Errno closed = inner_->close();  // closed in any case: nothing leaks
        // The injected errno wins over the real one: if the hook gives ENOSPC and the file below
        // gives EIO, the caller and after() both see ENOSPC.
        const Errno result = fault != 0 ? fault : closed;
        hooks_->after(call, result);
        return result;
    }
    Errno transfer_to(File& target, std::size_t n, std::size_t& moved) override {
        // Takes one wrapper off the target for each one passed on the source side, so stacked
        // intercepting machines unwrap both files in step. The hooks see the transfer once per
        // layer, under the source's path; the target's own hooks are not called. A target that is
        // not wrapped is used as it is.
        auto* wrapped = dynamic_cast<InterceptedFile*>(&target);
        File& to = wrapped != nullptr ? *wrapped->inner_ : target;
        return pass(MachineOp::transfer, [&] { return inner_->transfer_to(to, n, moved); },
                    [&] { moved = 0; });
    }
    Errno take_back(std::size_t n) override {
        // There is no out-value to reset, so the second action is empty.
        return pass(MachineOp::take_back, [&] { return inner_->take_back(n); }, [] {});
    }
    // What the file is, and its lock: asked of the file below, not counted.
    Errno facts(platform::OpenFileFacts& out) override { return inner_->facts(out); }
    Errno try_lock() override { return inner_->try_lock(); }

private:
    // Runs exactly one of the two actions: forward when the hook returns 0, nothing_done when it
    // returns an errno. A real failure of the file below does not run nothing_done, so its
    // out-values stay as that file left them.
    template <class Forward, class Nothing>
    Errno pass(MachineOp op, Forward&& forward, Nothing&& nothing_done) {
        const MachineCall call = on_path(op, path_);
        Errno result = hooks_->before(call);
        if (result != 0) {
            nothing_done();
        } else {
            result = forward();
        }
        // Reached on both branches, so each before() is paired with one after() even when the call
        // was refused.
        hooks_->after(call, result);
        return result;
    }

    std::unique_ptr<File> inner_;
    // The path as given to open_file, kept only to describe calls to the hooks. Renaming the file
    // while it is open does not update it.
    std::string path_;
    std::shared_ptr<Interception> hooks_;
};

}  // namespace

const char* machine_op_name(MachineOp op) {
    // Indexed by the enum value: the machine operations come first and the file calls last, in the
    // order of MachineOp. An entry out of place would mislabel calls without any error.
    static const char* const names[machine_op_count] = {
        "open_file",         "get_attributes",      "set_read_only",       "check_access",
        "delete_file",       "rename_file",         "make_directory",      "remove_directory",
        "get_file_times",    "set_file_times",      "current_drive",       "select_drive",
        "get_current_directory", "change_directory", "disk_free",          "drive_type",
        "read_volume_label", "find_volume_label",   "rename_volume_label", "create_volume_label",
        "environment",       "module_file_name",    "windows_directory",   "system_directory",
        "profile_string",    "private_profile_string", "free_memory",      "host_path",
        "read",              "read_line",           "write",               "close",
        "transfer",          "take_back",
    };
    const auto i = static_cast<std::size_t>(op);
    // A value cast from outside the enum gives "?" instead of reading past the table.
    return i < machine_op_count ? names[i] : "?";
}

// A null pointer is replaced by a plain Interception, whose defaults do nothing, so hooks_ is
// never null and no call site has to check it.
InterceptingMachine::InterceptingMachine(Machine& inner, std::shared_ptr<Interception> hooks)
    : ForwardingMachine(inner), hooks_(hooks != nullptr ? std::move(hooks) : std::make_shared<Interception>()) {}

// Unlike the file version, this one has no action for a refused call: the out-parameters simply
// keep what the caller put in them.
template <class Forward>
Errno InterceptingMachine::pass(const MachineCall& call, Forward&& forward) {
    Errno result = hooks_->before(call);
    if (result == 0) result = forward();
    hooks_->after(call, result);
    return result;
}

// The return type is deduced from the body, so this definition has to stay above the first method
// that uses it.
template <class Forward>
auto InterceptingMachine::answer(const MachineCall& call, Forward&& forward) {
    (void)hooks_->before(call);
    auto value = forward();
    // Always reports 0, since there is no errno to pass on; the value itself is not shown to the
    // hooks.
    hooks_->after(call, 0);
    return value;
}

Errno InterceptingMachine::open_file(const std::string& path, platform::OpenMode mode, bool text,
                                     std::unique_ptr<File>& out) {
    MachineCall call = on_path(MachineOp::open_file, path);
    call.mode = mode;
    // Opened into a local first, so out changes only once there is a file to wrap; after a failed
    // open the caller's pointer is still the old one.
    std::unique_ptr<File> file;
    const Errno e = pass(call, [&] { return ForwardingMachine::open_file(path, mode, text, file); });
    // The wrapper takes ownership of the real file and a share of the hooks, which keeps the hooks
    // alive even if this machine is destroyed first.
    if (e == 0 && file != nullptr) out = std::make_unique<InterceptedFile>(std::move(file), path, hooks_);
    return e;
}

Errno InterceptingMachine::get_attributes(const std::string& path, platform::FileAttributes& out) {
    return pass(on_path(MachineOp::get_attributes, path), [&] { return ForwardingMachine::get_attributes(path, out); });
}

Errno InterceptingMachine::set_read_only(const std::string& path, bool read_only) {
    // The flag is not part of MachineCall, so hooks cannot tell setting read-only from clearing
    // it.
    return pass(on_path(MachineOp::set_read_only, path),
                [&] { return ForwardingMachine::set_read_only(path, read_only); });
}

Errno InterceptingMachine::check_access(const std::string& path, bool write) {
    // Hooks see the path but not whether write access was asked for.
    return pass(on_path(MachineOp::check_access, path), [&] { return ForwardingMachine::check_access(path, write); });
}

Errno InterceptingMachine::delete_file(const std::string& path) {
    return pass(on_path(MachineOp::delete_file, path), [&] { return ForwardingMachine::delete_file(path); });
}

Errno InterceptingMachine::rename_file(const std::string& from, const std::string& to) {
    MachineCall call = on_path(MachineOp::rename_file, from);
    // Both names travel in one call, so a hook can match on either the source or the target.
    call.target = to;
    return pass(call, [&] { return ForwardingMachine::rename_file(from, to); });
}

Errno InterceptingMachine::make_directory(const std::string& path) {
    return pass(on_path(MachineOp::make_directory, path), [&] { return ForwardingMachine::make_directory(path); });
}

Errno InterceptingMachine::remove_directory(const std::string& path) {
    return pass(on_path(MachineOp::remove_directory, path), [&] { return ForwardingMachine::remove_directory(path); });
}

Errno InterceptingMachine::get_file_times(const std::string& path, platform::FileTimes& out) {
    return pass(on_path(MachineOp::get_file_times, path), [&] { return ForwardingMachine::get_file_times(path, out); });
}

Errno InterceptingMachine::set_file_times(const std::string& path, const platform::FileTimes& times) {
    // Only the path is reported; the times being set are not visible to the hooks.
    return pass(on_path(MachineOp::set_file_times, path),
                [&] { return ForwardingMachine::set_file_times(path, times); });
}

int InterceptingMachine::current_drive() {
    return answer(on_path(MachineOp::current_drive, {}), [&] { return ForwardingMachine::current_drive(); });
}

Errno InterceptingMachine::select_drive(int drive) {
    // A refused call never reaches the machine below, so its current drive stays as it was.
    return pass(on_drive(MachineOp::select_drive, drive), [&] { return ForwardingMachine::select_drive(drive); });
}

Errno InterceptingMachine::get_current_directory(int drive, std::string& out) {
    return pass(on_drive(MachineOp::get_current_directory, drive),
                [&] { return ForwardingMachine::get_current_directory(drive, out); });
}

Errno InterceptingMachine::change_directory(const std::string& path) {
    // Reported by path alone: drive stays -1 even when the path names a drive letter.
    return pass(on_path(MachineOp::change_directory, path), [&] { return ForwardingMachine::change_directory(path); });
}

Errno InterceptingMachine::disk_free(int drive, platform::DiskGeometry& out) {
    return pass(on_drive(MachineOp::disk_free, drive), [&] { return ForwardingMachine::disk_free(drive, out); });
}

unsigned InterceptingMachine::drive_type(int drive) {
    // The hook sees which drive was asked about but cannot change the answer; a double that needs
    // another type overrides this method.
    return answer(on_drive(MachineOp::drive_type, drive), [&] { return ForwardingMachine::drive_type(drive); });
}

Errno InterceptingMachine::read_volume_label(int drive, std::string& out) {
    return pass(on_drive(MachineOp::read_volume_label, drive),
                [&] { return ForwardingMachine::read_volume_label(drive, out); });
}

Errno InterceptingMachine::find_volume_label(int drive, std::string& out) {
    return pass(on_drive(MachineOp::find_volume_label, drive),
                [&] { return ForwardingMachine::find_volume_label(drive, out); });
}

Errno InterceptingMachine::rename_volume_label(int drive, const std::string& label) {
    MachineCall call = on_drive(MachineOp::rename_volume_label, drive);
    // The new label goes in target, since path stays empty for calls made by drive number.
    call.target = label;
    return pass(call, [&] { return ForwardingMachine::rename_volume_label(drive, label); });
}

Errno InterceptingMachine::create_volume_label(const std::string& label) {
    // This operation takes no drive, so the hooks see drive -1 here, unlike the other three label
    // calls.
    MachineCall call = on_path(MachineOp::create_volume_label, {});
    call.target = label;
    return pass(call, [&] { return ForwardingMachine::create_volume_label(label); });
}

std::optional<std::string> InterceptingMachine::environment(const std::string& name) {
    // An unset variable comes back as nullopt and is still reported to after() as 0.
    return answer(on_path(MachineOp::environment, name), [&] { return ForwardingMachine::environment(name); });
}

std::string InterceptingMachine::module_file_name() {
    return answer(on_path(MachineOp::module_file_name, {}), [&] { return ForwardingMachine::module_file_name(); });
}

bool InterceptingMachine::windows_directory(std::string& out) {
    // A false result is not turned into an errno: after() gets 0 whether or not a directory was
    // found.
    return answer(on_path(MachineOp::windows_directory, {}), [&] { return ForwardingMachine::windows_directory(out); });
}

bool InterceptingMachine::system_directory(std::string& out) {
    return answer(on_path(MachineOp::system_directory, {}), [&] { return ForwardingMachine::system_directory(out); });
}

std::string InterceptingMachine::profile_string(const std::string& section, const std::string& key,
                                                const std::string& fallback, std::size_t size) {
    // Section and key are left out of the call, so hooks can count these lookups but not tell them
    // apart.
    return answer(on_path(MachineOp::profile_string, {}),
                  [&] { return ForwardingMachine::profile_string(section, key, fallback, size); });
}

std::string InterceptingMachine::private_profile_string(const std::string& section,
                                                        const std::string& key,
                                                        const std::string& fallback,
                                                        std::size_t size, const std::string& file) {
    // Only the file name is reported, so lookups of different keys in one file look the same to
    // the hooks.
    return answer(on_path(MachineOp::private_profile_string, file),
                  [&] { return ForwardingMachine::private_profile_string(section, key, fallback, size, file); });
}

std::uint32_t InterceptingMachine::free_memory() {
    return answer(on_path(MachineOp::free_memory, {}), [&] { return ForwardingMachine::free_memory(); });
}

Errno InterceptingMachine::host_path(const std::string& path, std::string& out) {
    // Returns an errno, so unlike the lookups above it can be refused; out then keeps its earlier
    // value.
    return pass(on_path(MachineOp::host_path, path), [&] { return ForwardingMachine::host_path(path, out); });
}

}  // namespace zrk::test
