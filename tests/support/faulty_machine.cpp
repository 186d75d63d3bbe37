// The fault seam: counts every call per operation and fails the chosen ones.
#include "support/faulty_machine.hpp"

#include <array>

namespace zrk::test {

// Each intercepted call reaches before(), which turns its MachineOp into a FaultOp slot, advances
// that slot's counter and checks the count against the slot's single rule. FaultyMachine's setters
// and getters work on the same Rules object that the base class and the opened files hold, so a
// rule armed after a file was opened still applies to it. Counting runs whether or not a rule is
// armed, so nth is measured from the last reset_counts, not from the moment of arming.
class FaultyMachine::Rules : public Interception {
public:
    struct Rule {
        bool armed = false;
        bool from_then_on = false;
        // Compared with a count that is already incremented, so 1 is the first call. A 0 never
        // matches under fail_once and matches every call under fail_from.
        std::size_t nth = 0;
        Errno error = 0;
    };
    std::array<Rule, fault_op_count> rules{};
    std::array<std::size_t, fault_op_count> calls{};
    std::array<std::size_t, fault_op_count> failures{};

    // Counts the call; the errno to fail it with, or 0 to pass it on.
    Errno before(const MachineCall& call) override {
        const std::optional<FaultOp> op = fault_op_of(call.op);
        // Unmapped operations leave before any counter moves, so they never shift the nth of
        // another operation.
        if (!op) return 0;
        const auto i = static_cast<std::size_t>(*op);
        // Counted before the rule is looked at, so failed calls count too. With nth = 3, calls 1
        // and 2 pass and 3 fails; call 4 passes after fail_once but fails after fail_from.
        const std::size_t n = ++calls[i];
        const Rule& r = rules[i];
        if (!r.armed) return 0;
        if (n == r.nth || (r.from_then_on && n > r.nth)) {
            ++failures[i];
            return r.error;
        }
        return 0;
    }
};

const char* fault_op_name(FaultOp op) {
    // Indexed by the enum value, so the order must follow FaultOp exactly.
    static const char* const names[fault_op_count] = {
        "open",   "read",      "write",           "close",        "rename",
        "make_directory",      "remove_directory", "delete_file", "attributes",
        "label",  "times",     "disk_free",       "change_directory", "select_drive",
        "current_directory",   "host_path",       "transfer"};
    auto i = static_cast<std::size_t>(op);
    return i < fault_op_count ? names[i] : "?";
}

std::optional<FaultOp> fault_op_of(MachineOp op) {
    // Without a default case, compiler switch warnings can point out a MachineOp that has no
    // mapping yet.
    switch (op) {
        case MachineOp::open_file: return FaultOp::open;
        case MachineOp::read:
        // Shares one counter with read: after two reads, a read_line is call 3.
        case MachineOp::read_line: return FaultOp::read;
        case MachineOp::write: return FaultOp::write;
        case MachineOp::close: return FaultOp::close;
        case MachineOp::transfer: return FaultOp::transfer;
        case MachineOp::take_back: return std::nullopt;  // only after a stopping poll
        case MachineOp::rename_file: return FaultOp::rename;
        case MachineOp::make_directory: return FaultOp::make_directory;
        case MachineOp::remove_directory: return FaultOp::remove_directory;
        case MachineOp::delete_file: return FaultOp::delete_file;
        case MachineOp::get_attributes:
        case MachineOp::set_read_only:
        case MachineOp::check_access: return FaultOp::attributes;
        case MachineOp::read_volume_label:
        case MachineOp::find_volume_label:
        case MachineOp::rename_volume_label:
        case MachineOp::create_volume_label: return FaultOp::label;
        case MachineOp::get_file_times:
        case MachineOp::set_file_times: return FaultOp::times;
        case MachineOp::disk_free: return FaultOp::disk_free;
        case MachineOp::change_directory: return FaultOp::change_directory;
        case MachineOp::select_drive: return FaultOp::select_drive;
        case MachineOp::get_current_directory: return FaultOp::current_directory;
        case MachineOp::host_path: return FaultOp::host_path;
        case MachineOp::current_drive:
        case MachineOp::drive_type:
        case MachineOp::environment:
        case MachineOp::module_file_name:
        case MachineOp::windows_directory:
        case MachineOp::system_directory:
        case MachineOp::profile_string:
        case MachineOp::private_profile_string:
        case MachineOp::free_memory: return std::nullopt;
    }
    return std::nullopt;
}

FaultyMachine::FaultyMachine(platform::Machine& inner)
    : FaultyMachine(inner, std::make_shared<Rules>()) {}

// The base is initialised first and takes a copy of the pointer; only then is it moved into
// rules_, so both hold the same object.
FaultyMachine::FaultyMachine(platform::Machine& inner, std::shared_ptr<Rules> rules)
    : InterceptingMachine(inner, rules), rules_(std::move(rules)) {}

void FaultyMachine::fail_once(FaultOp op, Errno error, std::size_t nth) {
    // Replaces any earlier rule for op and leaves its count alone: after five writes, nth = 1
    // cannot match until reset_counts.
    rules_->rules[static_cast<std::size_t>(op)] = {true, false, nth, error};
}

void FaultyMachine::fail_from(FaultOp op, Errno error, std::size_t nth) {
    rules_->rules[static_cast<std::size_t>(op)] = {true, true, nth, error};
}

void FaultyMachine::clear(FaultOp op) { rules_->rules[static_cast<std::size_t>(op)] = {}; }

void FaultyMachine::clear_all() { rules_->rules = {}; }

std::size_t FaultyMachine::calls(FaultOp op) const { return rules_->calls[static_cast<std::size_t>(op)]; }

std::size_t FaultyMachine::failures(FaultOp op) const {
    return rules_->failures[static_cast<std::size_t>(op)];
}

void FaultyMachine::reset_counts() {
    // Rules stay armed, so a fail_once that has already fired can fire again once the count
    // restarts.
    rules_->calls = {};
    rules_->failures = {};
}

}  // namespace zrk::test
