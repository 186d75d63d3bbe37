// Volume descriptor parsing.
#include "image/iso_descriptor.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "image/iso_names.hpp"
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

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// A record's seven-byte recording time: years since 1900, month, day, hour,
// minute, second, and the offset from UTC in quarter hours. Fields out of
// range are taken as their nearest sound value.
std::int64_t recording_seconds(const std::uint8_t* t) {
    const unsigned month = std::clamp<unsigned>(t[1], 1, 12);
    const unsigned day = std::clamp<unsigned>(t[2], 1, 31);
    const auto offset = static_cast<std::int8_t>(t[6]);
    return days_from_civil(1900 + t[0], month, day) * 86400 + std::min<unsigned>(t[3], 23) * 3600 +
           std::min<unsigned>(t[4], 59) * 60 + std::min<unsigned>(t[5], 59) -
           std::int64_t{offset} * 15 * 60;
}

// One directory tree, each directory read once, all of them together no
// larger than the image; the file records of the tree libarchive reads are
// kept by path.
class TreeCheck {
public:
    TreeCheck(ByteSource& source, std::uint32_t block_size, IsoFiles* files, bool joliet,
              std::string& why)
        : source_(source), block_size_(block_size), files_(files), joliet_(joliet), why_(why) {}

    Errno check(const IsoRoot& root) {
        std::vector<Pending> pending{{root, 0, ""}};
        while (!pending.empty()) {
            const Pending directory = std::move(pending.back());
            pending.pop_back();
            const IsoRoot& extent = directory.extent;
            // ISO 9660 directories form a tree: one reached twice is a loop.
            if (!seen_.insert(extent.block).second)
                return fail("the directory at block " + std::to_string(extent.block) +
                            " is reached twice");
            const std::uint64_t start = std::uint64_t{extent.block} * block_size_;
            total_ += extent.bytes;
            if (start > source_.size() || extent.bytes > source_.size() - start)
                return fail("a directory at block " + std::to_string(extent.block) + " of " +
                            std::to_string(extent.bytes) + " bytes runs past the image's end");
            if (total_ > source_.size()) return fail("its directories add up to more than the image");
            if (directory.depth > max_depth) return fail("directories nested deeper than " +
                                                         std::to_string(max_depth));
            std::vector<std::uint8_t> bytes(extent.bytes);
            if (source_.read_at(start, bytes.data(), bytes.size()) != 0)
                return fail("a directory cannot be read");
            for_each_record(bytes, [&](const std::uint8_t* record, std::size_t length) {
                const bool is_directory = (record[25] & 0x02) != 0;
                const bool associated = (record[25] & 0x04) != 0;
                if (is_directory)
                    pending.push_back({root_of_record(record), directory.depth + 1,
                                       path_of(directory.path, record, length)});
                if (files_ != nullptr && (is_directory || !associated))
                    files_->emplace(path_of(directory.path, record, length), file_record(record));
            });
        }
        return 0;
    }

private:
    static constexpr int max_depth = 64;

    struct Pending {
        IsoRoot extent;
        int depth;
        std::string path;  // names joined by '/'; only kept where files are
    };

    // Each record but "." and ".." (identifiers 0 and 1 of length one).
    template <class Visit>
    void for_each_record(const std::vector<std::uint8_t>& bytes, Visit visit) const {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t length = bytes[at];
            if (length == 0) {  // the rest of this block is padding
                at = (at / block_size_ + 1) * block_size_;
                continue;
            }
            if (length < 34 || at + length > bytes.size()) return;
            const std::uint8_t* record = &bytes[at];
            const bool self_or_parent = record[32] == 1 && (record[33] == 0 || record[33] == 1);
            if (!self_or_parent) visit(record, length);
            at += length;
        }
    }

    // A name running past its record is cut at the record's end.
    std::string path_of(const std::string& parent, const std::uint8_t* record,
                        std::size_t length) const {
        if (files_ == nullptr) return {};
        const std::size_t name_length = std::min<std::size_t>(record[32], length - 33);
        const std::string name = iso_file_name(record + 33, name_length, joliet_);
        return parent.empty() ? name : parent + "/" + name;
    }

    // The data follows the extended attribute record (record[1] blocks);
    // bit 7 of the flags continues the file in the next record, a file unit
    // size or gap interleaves it with other data.
    IsoFileRecord file_record(const std::uint8_t* record) const {
        IsoFileRecord file;
        file.directory = (record[25] & 0x02) != 0;
        file.modify_seconds = recording_seconds(record + 18);
        if (file.directory) return file;
        file.offset = (std::uint64_t{u32(record + 2)} + record[1]) * block_size_;
        file.bytes = u32(record + 10);
        if ((record[25] & 0x80) != 0)
            file.unusual = "it is recorded in several extents";
        else if (record[26] != 0 || record[27] != 0)
            file.unusual = "it is recorded interleaved";
        return file;
    }

    Errno fail(const std::string& what) {
        why_ = "a damaged ISO 9660 image: " + what;
        return EIO;
    }

    ByteSource& source_;
    std::uint32_t block_size_;
    IsoFiles* files_;
    bool joliet_;
    std::string& why_;
    std::set<std::uint32_t> seen_;
    std::uint64_t total_ = 0;
};

}  // namespace

Errno check_iso_directories(ByteSource& source, const IsoDescriptor& descriptor, IsoFiles& files,
                            std::string& why) {
    files.clear();
    const std::uint32_t block = descriptor.block_size;
    IsoFiles* primary_files = descriptor.joliet ? nullptr : &files;
    if (const Errno e = TreeCheck(source, block, primary_files, false, why).check(descriptor.root);
        e != 0)
        return e;
    if (!descriptor.joliet) return 0;
    return TreeCheck(source, block, &files, true, why).check(descriptor.joliet_root);
}

}  // namespace zrk::image
