// A small DOS machine for the copy engine's tests: drive A is a changer of
// labelled disks in a temporary directory, drive C a fixed disk beside it
// with a chosen allocation unit. Installed as the machine for the test's scope.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "copy/disk.hpp"
#include "platform/platform.hpp"
#include "support/drive_tree.hpp"

namespace zrk::copytest {

namespace fs = std::filesystem;

inline std::string bytes_of(const std::vector<unsigned char>& v) {
    return std::string(v.begin(), v.end());
}

// Deterministic bytes that do not compress to nothing.
inline std::string pattern_bytes(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // Mostly a small alphabet, so that strings repeat and codes grow.
        s[i] = static_cast<char>((x >> 16) % 7 == 0 ? (x >> 8) & 0xFF : 'a' + (x >> 20) % 4);
    }
    return s;
}

inline void write_host(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_host(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct WorldOptions {
    int disks = 3;              // media in the changer of drive A
    std::string a_type = "removable";
    unsigned c_cluster = 2048;  // allocation unit of drive C
    std::vector<std::string> labels;  // per disk; default "ZRKINST n"
    std::optional<std::uint64_t> a_free;  // free bytes of drive A (512-byte units), when given
    std::string extra;          // more machine text
};

class CopyWorld {
public:
    explicit CopyWorld(const WorldOptions& options = {}) {
        tree_.changer('A', options.disks, options.a_type);
        if (options.a_free) tree_.free_space('A', *options.a_free).cluster('A', 512);
        tree_.drive('C', "fixed").cluster('C', options.c_cluster);
        if (!options.extra.empty()) tree_.extra(options.extra);
        for (int i = 1; i <= options.disks; ++i) {
            const std::string label = static_cast<std::size_t>(i) <= options.labels.size()
                                          ? options.labels[i - 1]
                                          : "ZRKINST " + std::to_string(i);
            if (!label.empty()) tree_.set_label('A', label, i);
        }
        tree_.build();
        (void)tree_.machine().select_drive(2);
        media_root() = "A:\\";
    }

    test::DriveTree& tree() { return tree_; }
    fs::path root() const { return tree_.root(); }
    fs::path disk(int n) const { return tree_.medium('A', n); }
    fs::path c() const { return tree_.medium('C'); }
    platform::dos::DosMachine& machine() { return tree_.machine(); }

private:
    test::DriveTree tree_;
};

// A prompt that records what it was asked and puts the changer's next disk in.
struct PromptLog {
    struct Call {
        std::uint32_t disk;
        std::uint16_t retry;
        std::string root;
        std::string platform;
        std::string product;
    };
    std::vector<Call> calls;
    std::size_t stop_after = 1000;  // stop on this many-th call
    bool change_disk = true;

    static void callback(void* context, std::string& drive_root, const char* product,
                         std::uint32_t disk_number, const char* platform_name,
                         std::uint16_t& stop, std::uint16_t retry) {
        auto* self = static_cast<PromptLog*>(context);
        self->calls.push_back({disk_number, retry, drive_root, platform_name, product});
        stop = self->calls.size() >= self->stop_after ? 1 : 0;
        if (self->change_disk) (void)platform::dos::media_changer(platform::machine())->insert_next_medium(0);
    }
    std::vector<std::uint32_t> disks() const {
        std::vector<std::uint32_t> v;
        for (const auto& c : calls) v.push_back(c.disk);
        return v;
    }
    std::vector<std::uint16_t> retries() const {
        std::vector<std::uint16_t> v;
        for (const auto& c : calls) v.push_back(c.retry);
        return v;
    }
};

}  // namespace zrk::copytest
