// The space reserve of copy targets.
#include "copy/space_reserve.hpp"

#include <algorithm>
#include <cerrno>

namespace zrk {

namespace {

// A letter before a colon gives 0 for A to 25 for Z in either case, and any other character there
// gives -1, which drive_free_bytes reports as unknown. A path without a colon belongs to whichever
// drive is current at the time of the call.
int drive_of(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') {
        const char c = path[0];
        if (c >= 'a' && c <= 'z') return c - 'a';
        if (c >= 'A' && c <= 'Z') return c - 'A';
        return -1;
    }
    return platform::machine().current_drive();
}

class ReservedTarget final : public platform::File {
public:
    ReservedTarget(std::unique_ptr<platform::File> inner, std::string path, std::uint64_t reserve)
        : inner_(std::move(inner)), path_(std::move(path)), reserve_(reserve) {
        // The parameter was moved from in the initialiser list, so the member is read here. If
        // this first query fails, known_ stays false and later writes go through unchecked.
        std::uint64_t total = 0;
        known_ = drive_free_bytes(path_, free_at_start_, total);
    }

    platform::Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        return inner_->read(buffer, n, got);
    }
    platform::Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        put = 0;
        // A write that does not fit is refused whole: nothing reaches the inner file and put stays
        // 0.
        if (!fits(n)) return ENOSPC;
        const platform::Errno e = inner_->write(buffer, n, put);
        // Bytes that got through before an error count too, since they take up space.
        written_ += put;
        return e;
    }
    platform::Errno read_line(char* buffer, std::size_t size, bool& got) override {
        return inner_->read_line(buffer, size, got);
    }
    platform::Errno close() override { return inner_->close(); }
    platform::Errno facts(platform::OpenFileFacts& out) override { return inner_->facts(out); }

private:
    bool fits(std::uint64_t n) {
        if (!known_) return true;
        std::uint64_t now = 0, total = 0;
        // The lower of two figures decides: the free space at the start less the bytes written
        // here, held at 0 so it cannot wrap, and what the drive reports now. With 1000 free at the
        // start, 300 written, a drive still reporting 1000 and a reserve of 500, free is 700, so
        // 200 more bytes fit and 201 do not.
        std::uint64_t free = free_at_start_ > written_ ? free_at_start_ - written_ : 0;
        if (drive_free_bytes(path_, now, total)) free = std::min(free, now);
        return free >= reserve_ && free - reserve_ >= n;
    }

    std::unique_ptr<platform::File> inner_;
    std::string path_;
    std::uint64_t reserve_;
    std::uint64_t free_at_start_ = 0;
    std::uint64_t written_ = 0;
    bool known_ = false;
};

}  // namespace

bool drive_free_bytes(const std::string& path, std::uint64_t& free_bytes,
                      std::uint64_t& total_bytes) {
    const int drive = drive_of(path);
    platform::DiskGeometry g;
    if (drive < 0 || platform::machine().disk_free(drive, g) != 0) return false;
    // The first factor is widened so that the products are formed in 64 bits.
    const std::uint64_t cluster = std::uint64_t{g.sectors_per_cluster} * g.bytes_per_sector;
    free_bytes = cluster * g.available_clusters;
    total_bytes = cluster * g.total_clusters;
    return true;
}

bool room_for(const std::string& path, std::uint64_t bytes, std::uint64_t reserve) {
    std::uint64_t free = 0, total = 0;
    if (!drive_free_bytes(path, free, total)) return true;
    // Comparing before subtracting keeps the unsigned difference from wrapping, and adding bytes
    // to reserve could overflow.
    return free >= reserve && free - reserve >= bytes;
}

void keep_reserve(std::unique_ptr<platform::File>& target, const std::string& path,
                  std::uint64_t reserve) {
    // The wrapper takes over the open file and counts written bytes from zero, against the free
    // space measured at this moment.
    target = std::make_unique<ReservedTarget>(std::move(target), path, reserve);
}

}  // namespace zrk
