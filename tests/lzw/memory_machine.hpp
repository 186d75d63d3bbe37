// An in-memory DOS machine for the decompression tests: files are byte
// vectors by path, with faults on demand (a disk that fills up, a read error,
// a close that fails). Everything but files answers ENOSYS.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace zrk::test {

using Bytes = std::vector<std::uint8_t>;

// Keeps files in a map from path to shared byte vector and hands out file objects that read from
// or append to those vectors. A test fills the map with put, sets the faults, runs its code
// against the machine and then looks at the map or the list of opened paths. Open files refer to
// the machine's own fault record, so a fault switched on midway acts from the next call, and the
// machine must outlive the files it opened.
struct MemoryFaults {
    // One budget for all files of the machine, lowered by each write. The default, the largest
    // size_t, amounts to no limit.
    std::size_t write_room = static_cast<std::size_t>(-1);  // bytes the disk still takes
    bool read_error = false;   // every read fails with EIO
    bool close_error = false;  // close of a written file fails with EIO
};

class MemoryFile final : public platform::File {
public:
    MemoryFile(std::shared_ptr<Bytes> data, MemoryFaults& faults, bool writing)
        : data_(std::move(data)), faults_(faults), writing_(writing) {}

    platform::Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        if (faults_.read_error) return EIO;
        // A read that fails is not counted, while one that finds the end of the data is.
        ++reads;
        const std::size_t left = data_->size() - position_;
        // Reading past the end is a short read, not an error: with 10 bytes, position 8 and n 4,
        // got is 2, and the next call gives 0 bytes, still with result 0.
        got = n < left ? n : left;
        if (got > 0) std::memcpy(buffer, data_->data() + position_, got);
        position_ += got;
        return 0;
    }
    platform::Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        // A full disk takes what fits: with room for 5, a write of 8 stores 5 bytes, leaves room 0
        // and gives ENOSPC. A write of 0 bytes still succeeds then.
        put = n < faults_.write_room ? n : faults_.write_room;
        faults_.write_room -= put;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        data_->insert(data_->end(), bytes, bytes + put);
        return put == n ? 0 : ENOSPC;
    }
    platform::Errno read_line(char*, std::size_t, bool& got) override {
        got = false;
        return ENOSYS;
    }
    // A failing close undoes nothing: the bytes written stay in the map.
    platform::Errno close() override { return writing_ && faults_.close_error ? EIO : 0; }

    int reads = 0;

private:
    // Shared with the map, so written bytes show up there at once, and a reader keeps its old
    // bytes when the path is put or created anew.
    std::shared_ptr<Bytes> data_;
    MemoryFaults& faults_;
    bool writing_;
    std::size_t position_ = 0;
};

class MemoryMachine final : public platform::Machine {
public:
    std::map<std::string, std::shared_ptr<Bytes>> files;
    MemoryFaults faults;
    std::vector<std::string> opened;  // every path asked for, in order

    void put(const std::string& path, Bytes bytes) {
        files[path] = std::make_shared<Bytes>(std::move(bytes));
    }
    // Throws std::out_of_range for a path not in the map; has can tell beforehand.
    const Bytes& get(const std::string& path) { return *files.at(path); }
    bool has(const std::string& path) const { return files.count(path) != 0; }

    platform::Errno open_file(const std::string& path, platform::OpenMode mode, bool,
                              std::unique_ptr<platform::File>& out) override {
        // Noted before the lookup, so failed opens are listed too.
        opened.push_back(path);
        if (mode == platform::OpenMode::read) {
            auto it = files.find(path);
            if (it == files.end()) return ENOENT;
            out = std::make_unique<MemoryFile>(it->second, faults, false);
            return 0;
        }
        if (path.empty()) return ENOENT;
        auto data = std::make_shared<Bytes>();
        // Replaces the entry at open, so the old content is gone from the map even if nothing is
        // written afterwards.
        files[path] = data;
        out = std::make_unique<MemoryFile>(data, faults, true);
        return 0;
    }

    platform::Errno get_attributes(const std::string&, platform::FileAttributes&) override { return ENOSYS; }
    platform::Errno set_read_only(const std::string&, bool) override { return ENOSYS; }
    platform::Errno check_access(const std::string&, bool) override { return ENOSYS; }
    platform::Errno delete_file(const std::string&) override { return ENOSYS; }
    platform::Errno rename_file(const std::string&, const std::string&) override { return ENOSYS; }
    platform::Errno make_directory(const std::string&) override { return ENOSYS; }
    platform::Errno remove_directory(const std::string&) override { return ENOSYS; }
    platform::Errno get_file_times(const std::string&, platform::FileTimes&) override { return ENOSYS; }
    platform::Errno set_file_times(const std::string&, const platform::FileTimes&) override { return ENOSYS; }
    // Has no Errno to refuse with; since select_drive changes nothing, the answer stays the same
    // for the whole test.
    int current_drive() override { return 2; }
    platform::Errno select_drive(int) override { return ENOSYS; }
    platform::Errno get_current_directory(int, std::string&) override { return ENOSYS; }
    platform::Errno change_directory(const std::string&) override { return ENOSYS; }
    platform::Errno disk_free(int, platform::DiskGeometry&) override { return ENOSYS; }
    unsigned drive_type(int) override { return platform::drive_unknown; }
    platform::Errno read_volume_label(int, std::string&) override { return ENOSYS; }
    platform::Errno find_volume_label(int, std::string&) override { return ENOSYS; }
    platform::Errno rename_volume_label(int, const std::string&) override { return ENOSYS; }
    platform::Errno create_volume_label(const std::string&) override { return ENOSYS; }
    std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
    std::string module_file_name() override { return "A:\\BOOT.EXE"; }
    bool windows_directory(std::string&) override { return false; }
    bool system_directory(std::string&) override { return false; }
    // Looks nothing up: the third argument comes back unchanged, here and in
    // private_profile_string.
    std::string profile_string(const std::string&, const std::string&, const std::string& f,
                               std::size_t) override {
        return f;
    }
    std::string private_profile_string(const std::string&, const std::string&, const std::string& f,
                                       std::size_t, const std::string&) override {
        return f;
    }
    std::uint32_t free_memory() override { return 0; }
    platform::Errno host_path(const std::string&, std::string&) override { return ENOSYS; }
};

}  // namespace zrk::test
