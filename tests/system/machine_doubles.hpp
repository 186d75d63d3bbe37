// Test doubles for the system services: a machine that forwards to the real
// one but fails chosen operations with a chosen errno, counts calls, and can
// report a chosen disk geometry or break a file's reads part way. It is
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

class FaultMachine : public platform::ForwardingMachine {
public:
    explicit FaultMachine(platform::Machine& inner) : ForwardingMachine(inner), scope_(*this) {}

    std::map<std::string, Errno> fail;    // operation name -> errno to answer
    std::map<std::string, int> calls;     // operation name -> calls seen
    std::map<int, platform::DiskGeometry> geometry;  // drive -> geometry to report
    std::optional<unsigned> every_drive_type;
    std::size_t break_reads_after = static_cast<std::size_t>(-1);
    int file_reads = 0;

    Errno open_file(const std::string& p, platform::OpenMode m, bool t,
                    std::unique_ptr<platform::File>& o) override {
        if (auto e = hit("open_file")) return *e;
        const Errno e = ForwardingMachine::open_file(p, m, t, o);
        if (e == 0) o = std::make_unique<BreakingFile>(std::move(o), break_reads_after, file_reads);
        return e;
    }
    Errno get_attributes(const std::string& p, platform::FileAttributes& o) override {
        if (auto e = hit("get_attributes")) return *e;
        return ForwardingMachine::get_attributes(p, o);
    }
    Errno set_read_only(const std::string& p, bool r) override {
        if (auto e = hit("set_read_only")) return *e;
        return ForwardingMachine::set_read_only(p, r);
    }
    Errno check_access(const std::string& p, bool w) override {
        if (auto e = hit("check_access")) return *e;
        return ForwardingMachine::check_access(p, w);
    }
    Errno delete_file(const std::string& p) override {
        if (auto e = hit("delete_file")) return *e;
        return ForwardingMachine::delete_file(p);
    }
    Errno make_directory(const std::string& p) override {
        if (auto e = hit("make_directory")) return *e;
        return ForwardingMachine::make_directory(p);
    }
    Errno remove_directory(const std::string& p) override {
        if (auto e = hit("remove_directory")) return *e;
        return ForwardingMachine::remove_directory(p);
    }
    Errno select_drive(int d) override {
        if (auto e = hit("select_drive")) return *e;
        return ForwardingMachine::select_drive(d);
    }
    Errno get_current_directory(int d, std::string& o) override {
        if (auto e = hit("get_current_directory")) return *e;
        return ForwardingMachine::get_current_directory(d, o);
    }
    Errno change_directory(const std::string& p) override {
        if (auto e = hit("change_directory")) return *e;
        return ForwardingMachine::change_directory(p);
    }
    Errno disk_free(int d, platform::DiskGeometry& o) override {
        if (auto e = hit("disk_free")) return *e;
        if (auto it = geometry.find(d); it != geometry.end()) {
            o = it->second;
            return 0;
        }
        return ForwardingMachine::disk_free(d, o);
    }
    unsigned drive_type(int d) override {
        ++calls["drive_type"];
        return every_drive_type ? *every_drive_type : ForwardingMachine::drive_type(d);
    }

    std::string profile_string(const std::string& s, const std::string& k, const std::string& f,
                               std::size_t n) override {
        ++calls["profile_string"];
        return ForwardingMachine::profile_string(s, k, f, n);
    }
    std::string private_profile_string(const std::string& s, const std::string& k,
                                       const std::string& f, std::size_t n,
                                       const std::string& file) override {
        ++calls["private_profile_string"];
        return ForwardingMachine::private_profile_string(s, k, f, n, file);
    }

private:
    std::optional<Errno> hit(const char* operation) {
        ++calls[operation];
        if (auto it = fail.find(operation); it != fail.end()) return it->second;
        return std::nullopt;
    }
    platform::ScopedMachine scope_;
};

}  // namespace zrk::test
