// Volume descriptor parsing.
#include "image/iso_descriptor.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "image/names.hpp"

namespace zrk::image {
namespace {

constexpr char standard_identifier[] = "CD001";
constexpr std::uint8_t primary_type = 1;
constexpr std::uint8_t supplementary_type = 2;
constexpr std::uint8_t terminator_type = 255;
// A set is a handful of descriptors; a damaged image must not walk the disk.
constexpr int max_descriptors = 64;

std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}

// A directory record's extent: its block at 2 and its length at 10.
IsoRoot root_of_record(const std::uint8_t* record) { return {u32(record + 2), u32(record + 10)}; }

// A volume descriptor holds its root directory's record at 156.
IsoRoot root_of(const std::uint8_t* descriptor) { return root_of_record(descriptor + 156); }

}  // namespace

bool has_iso_signature(ByteSource& source) {
    char id[5];
    return source.read_at(iso_first_descriptor + 1, id, sizeof id) == 0 &&
           std::memcmp(id, standard_identifier, sizeof id) == 0;
}

Errno read_iso_descriptor(ByteSource& source, IsoDescriptor& out, std::string& why) {
    std::array<std::uint8_t, iso_sector_size> d{};
    bool primary = false;
    IsoDescriptor found;
    for (int i = 0; i < max_descriptors; ++i) {
        if (source.read_at(iso_first_descriptor + i * iso_sector_size, d.data(), d.size()) != 0 ||
            std::memcmp(&d[1], standard_identifier, 5) != 0)
            break;
        if (d[0] == terminator_type) break;
        if (d[0] == primary_type && !primary) {
            primary = true;
            found.volume_identifier = trim_field(reinterpret_cast<const char*>(&d[40]), 32);
            found.volume_blocks = u32(&d[80]);
            found.block_size = static_cast<std::uint32_t>(d[128] | (d[129] << 8));
            found.root = root_of(d.data());
        }
        // Joliet: escape sequence %/@, %/C or %/E (UCS-2 levels 1 to 3).
        if (d[0] == supplementary_type && d[88] == '%' && d[89] == '/' &&
            (d[90] == '@' || d[90] == 'C' || d[90] == 'E') && !found.joliet) {
            found.joliet = true;
            found.joliet_root = root_of(d.data());
        }
    }
    if (!primary) {
        why = "an ISO 9660 image without a primary volume descriptor";
        return EIO;
    }
    if (found.block_size != 512 && found.block_size != 1024 && found.block_size != 2048) {
        why = "an ISO 9660 image with blocks of " + std::to_string(found.block_size) + " bytes";
        return EIO;
    }
    out = found;
    return 0;
}

namespace {

// One directory tree, each directory read once, all of them together no
// larger than the image.
class TreeCheck {
public:
    TreeCheck(ByteSource& source, std::uint32_t block_size, std::string& why)
        : source_(source), block_size_(block_size), why_(why) {}

    Errno check(const IsoRoot& root) {
        std::vector<std::pair<IsoRoot, int>> pending{{root, 0}};
        while (!pending.empty()) {
            const IsoRoot directory = pending.back().first;
            const int depth = pending.back().second;
            pending.pop_back();
            // ISO 9660 directories form a tree: one reached twice is a loop.
            if (!seen_.insert(directory.block).second)
                return fail("the directory at block " + std::to_string(directory.block) +
                            " is reached twice");
            const std::uint64_t start = std::uint64_t{directory.block} * block_size_;
            total_ += directory.bytes;
            if (start > source_.size() || directory.bytes > source_.size() - start)
                return fail("a directory at block " + std::to_string(directory.block) + " of " +
                            std::to_string(directory.bytes) + " bytes runs past the image's end");
            if (total_ > source_.size()) return fail("its directories add up to more than the image");
            if (depth > max_depth) return fail("directories nested deeper than " +
                                               std::to_string(max_depth));
            std::vector<std::uint8_t> bytes(directory.bytes);
            if (source_.read_at(start, bytes.data(), bytes.size()) != 0)
                return fail("a directory cannot be read");
            for_each_subdirectory(bytes, [&](const IsoRoot& child) {
                pending.push_back({child, depth + 1});
            });
        }
        return 0;
    }

private:
    static constexpr int max_depth = 64;

    template <class Visit>
    void for_each_subdirectory(const std::vector<std::uint8_t>& bytes, Visit visit) const {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t length = bytes[at];
            if (length == 0) {  // the rest of this block is padding
                at = (at / block_size_ + 1) * block_size_;
                continue;
            }
            if (length < 34 || at + length > bytes.size()) return;
            const std::uint8_t* record = &bytes[at];
            const bool directory = (record[25] & 0x02) != 0;
            const bool self_or_parent = record[32] == 1 && (record[33] == 0 || record[33] == 1);
            if (directory && !self_or_parent) visit(root_of_record(record));
            at += length;
        }
    }

    Errno fail(const std::string& what) {
        why_ = "a damaged ISO 9660 image: " + what;
        return EIO;
    }

    ByteSource& source_;
    std::uint32_t block_size_;
    std::string& why_;
    std::set<std::uint32_t> seen_;
    std::uint64_t total_ = 0;
};

}  // namespace

Errno check_iso_directories(ByteSource& source, const IsoDescriptor& descriptor, std::string& why) {
    if (const Errno e = TreeCheck(source, descriptor.block_size, why).check(descriptor.root); e != 0)
        return e;
    if (!descriptor.joliet) return 0;
    return TreeCheck(source, descriptor.block_size, why).check(descriptor.joliet_root);
}

}  // namespace zrk::image
