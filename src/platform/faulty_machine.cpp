// The fault seam: counts every call per operation and fails the chosen ones.
#include "platform/faulty_machine.hpp"

namespace zrk::platform {

// Rules and counters indexed by the value of FaultOp. The machine and its wrapped files hold this
// through a shared_ptr, so a rule set after a file was opened still reaches that file, and the
// state lives until the last holder is gone.
struct FaultyMachine::State {
    struct Rule {
        bool armed = false;
        bool from_then_on = false;
        // Compared with a count that starts at 1, so 0 never matches a single fault, while with
        // from_then_on it fails every call.
        std::size_t nth = 0;
        Errno error = 0;
    };
    std::array<Rule, fault_op_count> rules{};
    std::array<std::size_t, fault_op_count> calls{};
    std::array<std::size_t, fault_op_count> failures{};

    // Counts the call; the errno to fail it with, or 0 to pass it on.
    Errno hit(FaultOp op) {
        auto i = static_cast<std::size_t>(op);
        // Counted before the rule is looked at, so calls without a rule and calls that fail count
        // too. With fail_once(write, ENOSPC, 3), calls 1 and 2 pass, 3 fails and 4 passes again;
        // with fail_from, 4 fails as well.
        std::size_t n = ++calls[i];
        const Rule& r = rules[i];
        if (!r.armed) return 0;
        if (n == r.nth || (r.from_then_on && n > r.nth)) {
            ++failures[i];
            return r.error;
        }
        return 0;
    }
};

namespace {

class FaultyFile final : public File {
public:
    FaultyFile(std::unique_ptr<File> inner, std::shared_ptr<FaultyMachine::State> state)
        : inner_(std::move(inner)), state_(std::move(state)) {}

    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        // Cleared before the fault is decided, so an injected failure reports no bytes and leaves
        // no stale count with the caller.
        got = 0;
        if (Errno e = state_->hit(FaultOp::read)) return e;
        return inner_->read(buffer, n, got);
    }
    Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        put = 0;
        if (Errno e = state_->hit(FaultOp::write)) return e;
        return inner_->write(buffer, n, put);
    }
    Errno read_line(char* buffer, std::size_t size, bool& got) override {
        got = false;
        // Shares the count of read(): after two reads, a read_line is the third call of
        // FaultOp::read.
        if (Errno e = state_->hit(FaultOp::read)) return e;
        return inner_->read_line(buffer, size, got);
    }
    Errno close() override {
        // The fault is decided first but returned last, and it hides an error of the inner close.
        Errno fault = state_->hit(FaultOp::close);
        Errno e = inner_->close();  // closed in any case: nothing leaks
        return fault ? fault : e;
    }
    // These two have no FaultOp, so they are passed on uncounted.
    Errno facts(OpenFileFacts& out) override { return inner_->facts(out); }
    Errno try_lock() override { return inner_->try_lock(); }

private:
    std::unique_ptr<File> inner_;
    std::shared_ptr<FaultyMachine::State> state_;
};

}  // namespace

const char* fault_op_name(FaultOp op) {
    // In the order of FaultOp, which indexes it; a new operation needs its name at the same place.
    static const char* const names[fault_op_count] = {
        "open",   "read",      "write",           "close",        "rename",
        "make_directory",      "remove_directory", "delete_file", "attributes",
        "label",  "times",     "disk_free",       "change_directory", "select_drive",
        "current_directory",   "host_path"};
    auto i = static_cast<std::size_t>(op);
    return i < fault_op_count ? names[i] : "?";
}

FaultyMachine::FaultyMachine(Machine& inner)
    : ForwardingMachine(inner), state_(std::make_shared<State>()) {}

void FaultyMachine::fail_once(FaultOp op, Errno error, std::size_t nth) {
    // Replaces any earlier rule for op but keeps the count. After five calls, nth = 1 has already
    // gone by and fails nothing until reset_counts().
    state_->rules[static_cast<std::size_t>(op)] = {true, false, nth, error};
}

void FaultyMachine::fail_from(FaultOp op, Errno error, std::size_t nth) {
    state_->rules[static_cast<std::size_t>(op)] = {true, true, nth, error};
}

void FaultyMachine::clear(FaultOp op) { state_->rules[static_cast<std::size_t>(op)] = {}; }

void FaultyMachine::clear_all() { state_->rules = {}; }

std::size_t FaultyMachine::calls(FaultOp op) const { return state_->calls[static_cast<std::size_t>(op)]; }

std::size_t FaultyMachine::failures(FaultOp op) const {
    return state_->failures[static_cast<std::size_t>(op)];
}

void FaultyMachine::reset_counts() {
    // The rules stay armed, so a fail_once that has already struck strikes again at its nth call
    // after the reset.
    state_->calls = {};
    state_->failures = {};
}

Errno FaultyMachine::open_file(const std::string& p, OpenMode m, bool t, std::unique_ptr<File>& o) {
    // An injected failure returns before the inner machine is asked, so nothing is opened or
    // created and `o` keeps its value.
    if (Errno e = state_->hit(FaultOp::open)) return e;
    std::unique_ptr<File> inner;
    if (Errno e = ForwardingMachine::open_file(p, m, t, inner)) return e;
    o = std::make_unique<FaultyFile>(std::move(inner), state_);
    return 0;
}

// The qualified call goes straight to the base class; an unqualified one would enter the same
// override again and count without end. On a fault the inner machine is not called, so the
// operation has no effect there.
#define ZRK_FAULT(op, call)                            \
    do {                                               \
        if (Errno e_ = state_->hit(FaultOp::op)) return e_; \
        return ForwardingMachine::call;                \
    } while (0)

Errno FaultyMachine::get_attributes(const std::string& p, FileAttributes& o) {
    ZRK_FAULT(attributes, get_attributes(p, o));
}
// Shares one count with get_attributes and check_access, so nth counts the three together.
Errno FaultyMachine::set_read_only(const std::string& p, bool r) { ZRK_FAULT(attributes, set_read_only(p, r)); }
Errno FaultyMachine::check_access(const std::string& p, bool w) { ZRK_FAULT(attributes, check_access(p, w)); }
Errno FaultyMachine::delete_file(const std::string& p) { ZRK_FAULT(delete_file, delete_file(p)); }
Errno FaultyMachine::rename_file(const std::string& f, const std::string& t) { ZRK_FAULT(rename, rename_file(f, t)); }
Errno FaultyMachine::make_directory(const std::string& p) { ZRK_FAULT(make_directory, make_directory(p)); }
Errno FaultyMachine::remove_directory(const std::string& p) { ZRK_FAULT(remove_directory, remove_directory(p)); }
Errno FaultyMachine::get_file_times(const std::string& p, FileTimes& o) { ZRK_FAULT(times, get_file_times(p, o)); }
Errno FaultyMachine::set_file_times(const std::string& p, const FileTimes& t) {
    ZRK_FAULT(times, set_file_times(p, t));
}
Errno FaultyMachine::select_drive(int d) { ZRK_FAULT(select_drive, select_drive(d)); }
Errno FaultyMachine::get_current_directory(int d, std::string& o) {
    ZRK_FAULT(current_directory, get_current_directory(d, o));
}
Errno FaultyMachine::change_directory(const std::string& p) { ZRK_FAULT(change_directory, change_directory(p)); }
Errno FaultyMachine::disk_free(int d, DiskGeometry& o) { ZRK_FAULT(disk_free, disk_free(d, o)); }
// The four label operations likewise share one count.
Errno FaultyMachine::read_volume_label(int d, std::string& o) { ZRK_FAULT(label, read_volume_label(d, o)); }
Errno FaultyMachine::find_volume_label(int d, std::string& o) { ZRK_FAULT(label, find_volume_label(d, o)); }
Errno FaultyMachine::rename_volume_label(int d, const std::string& l) {
    ZRK_FAULT(label, rename_volume_label(d, l));
}
Errno FaultyMachine::create_volume_label(const std::string& l) { ZRK_FAULT(label, create_volume_label(l)); }
Errno FaultyMachine::host_path(const std::string& p, std::string& o) { ZRK_FAULT(host_path, host_path(p, o)); }

#undef ZRK_FAULT

}  // namespace zrk::platform
