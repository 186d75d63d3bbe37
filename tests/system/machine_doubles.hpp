// Test doubles for the system services: a machine that passes calls to the
// real one but fails chosen operations with a chosen errno, counts calls, and
// can report a chosen disk geometry or break a file's reads part way. It is
// installed as the machine for its lifetime.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "support/drive_tree.hpp"
#include "support/intercepting_machine.hpp"
#include "system/status.hpp"

namespace zrk {
// Failure messages name the status instead of dumping its bytes.
inline void PrintTo(Status s, std::ostream* os) { *os << status_name(s) << " (" << status_number(s) << ")"; }
}  // namespace zrk

namespace zrk::test {

// Drives A (removable), C and D (fixed), Windows in C:\WINDOWS, current C:\ .
inline platform::Machine& build_three_drives(DriveTree& tree) {
    tree.drive('A', "removable").drive('C', "fixed").drive('D', "fixed").windows("C:\\WINDOWS");
    platform::Machine& m = tree.build();
    EXPECT_EQ(m.select_drive(2), 0);
    EXPECT_EQ(m.change_directory("C:\\"), 0);
    return m;
}


using platform::Errno;

// A file whose reads fail with EIO once `good_bytes` bytes have been delivered;
// counts its read calls.
class BreakingFile : public platform::File {
public:
    BreakingFile(std::unique_ptr<platform::File> inner, std::size_t good_bytes, int& reads)
        : inner_(std::move(inner)), left_(good_bytes), reads_(reads) {}
    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        ++reads_;
        got = 0;
        if (left_ == 0) return EIO;
        const Errno e = inner_->read(buffer, n < left_ ? n : left_, got);
        left_ -= got;
        return e;
    }
    Errno write(const void* b, std::size_t n, std::size_t& put) override {
        return inner_->write(b, n, put);
    }
    Errno read_line(char* b, std::size_t size, bool& got) override {
        return inner_->read_line(b, size, got);
    }
    Errno close() override { return inner_->close(); }

private:
    std::unique_ptr<platform::File> inner_;
    std::size_t left_;
    int& reads_;
};

// Counts every call by its name (machine_op_name) and fails the ones `fail`
// names; can report a chosen geometry or drive type and break file reads.
class FaultMachine : public InterceptingMachine {
    struct Hooks : Interception {
        std::map<std::string, Errno> fail;
        std::map<std::string, int> calls;
        Errno before(const MachineCall& call) override {
            const char* name = machine_op_name(call.op);
            ++calls[name];
            if (auto it = fail.find(name); it != fail.end()) return it->second;
            return 0;
        }
    };

public:
    explicit FaultMachine(platform::Machine& inner) : FaultMachine(inner, std::make_shared<Hooks>()) {}

    std::map<std::string, Errno>& fail;   // operation name -> errno to answer
    std::map<std::string, int>& calls;    // operation name -> calls seen
    std::map<int, platform::DiskGeometry> geometry;  // drive -> geometry to report
    std::optional<unsigned> every_drive_type;
    std::size_t break_reads_after = static_cast<std::size_t>(-1);
    int file_reads = 0;

    Errno open_file(const std::string& p, platform::OpenMode m, bool t,
                    std::unique_ptr<platform::File>& o) override {
        const Errno e = InterceptingMachine::open_file(p, m, t, o);
        if (e == 0) o = std::make_unique<BreakingFile>(std::move(o), break_reads_after, file_reads);
        return e;
    }
    Errno disk_free(int d, platform::DiskGeometry& o) override {
        const Errno e = InterceptingMachine::disk_free(d, o);
        if (auto it = geometry.find(d); e == 0 && it != geometry.end()) o = it->second;
        return e;
    }
    unsigned drive_type(int d) override {
        const unsigned type = InterceptingMachine::drive_type(d);
        return every_drive_type ? *every_drive_type : type;
    }

private:
    FaultMachine(platform::Machine& inner, std::shared_ptr<Hooks> hooks)
        : InterceptingMachine(inner, hooks), fail(hooks->fail), calls(hooks->calls), scope_(*this) {}
    platform::ScopedMachine scope_;
};

}  // namespace zrk::test
