// A FAT12 image built in memory and written at once. The boot sector carries
// the parameter block of the format; FAT entry 0 the media byte; the root
// directory the label, then the files in name order, each with its
// modification time in DOS form.
#include "author/fat12_image.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace zrk::media::author {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t sector_bytes = 512;
constexpr std::uint32_t entry_bytes = 32;
constexpr std::uint8_t attribute_archive = 0x20;
constexpr std::uint8_t attribute_label = 0x08;
// Ends a file's chain, and also fills FAT entry 1, which belongs to no cluster.
constexpr std::uint16_t end_of_chain = 0xFFF;
// Left out of the image's files: the label is written as a directory entry and into the boot
// sector instead.
constexpr const char* label_file = ".windows-label";

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first whatever the host's own order is. Bits above the 16th are dropped, and
// put32 relies on that for its lower half.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// FAT12 packs two entries into three bytes.
void set_fat_entry(Bytes& image, std::size_t fat, std::uint32_t cluster, std::uint16_t value) {
    // Cluster 4 starts at byte 6 and takes it whole plus the low half of byte 7; cluster 5 starts
    // at byte 7 and takes its high half plus all of byte 8. The masks keep the neighbour's half of
    // the shared byte, so entries can be set in any order.
    const std::size_t at = fat + cluster * 3 / 2;
    if (cluster % 2 == 0) {
        image[at] = static_cast<std::uint8_t>(value);
        image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
        image[at] = static_cast<std::uint8_t>((image[at] & 0x0F) | ((value << 4) & 0xF0));
        image[at + 1] = static_cast<std::uint8_t>(value >> 4);
    }
}

// The 11 characters of a directory entry's name: NAME.EXT as "NAME    EXT".
bool short_name(const std::string& name, char out[11]) {
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    // Lower case is refused and not converted, so the name on the image is exactly the name in the
    // directory.
    for (char c : name) {
        if (c >= 'a' && c <= 'z') return false;
    }
    // Filling with spaces first pads both parts: "A.TXT" becomes "A", seven spaces and "TXT".
    std::memset(out, ' ', 11);
    std::memcpy(out, base.data(), base.size());
    std::memcpy(out + 8, extension.data(), extension.size());
    return true;
}

// DOS date and time of a host time, in local time as DOS keeps it.
void dos_time(std::time_t when, std::uint16_t& date, std::uint16_t& time) {
    std::tm t{};
#ifdef _WIN32
    localtime_s(&t, &when);
#else
    localtime_r(&when, &t);
#endif
    // The date has seven bits for the years since 1980, so 2107 is the last it can hold. Times
    // outside the range get the nearest year.
    const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
    date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    // Seconds are kept in steps of two: 13:45:31 is stored as 13, 45 and 15, and reads back as
    // 13:45:30.
    time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// A time that cannot be read does not fail the image; the entry then gets the present time.
std::time_t modified(const fs::path& path) {
    std::error_code ec;
    const auto when = fs::last_write_time(path, ec);
    if (ec) return std::time(nullptr);
    return std::chrono::system_clock::to_time_t(
        std::chrono::file_clock::to_sys(when));
}

// One time serves as created, accessed and modified. The bytes of the entry not set here stay 0
// from the image's first fill.
void put_entry(Bytes& image, std::size_t at, const char name[11], std::uint8_t attributes,
               std::time_t when, std::uint32_t cluster, std::uint32_t size) {
    std::memcpy(&image[at], name, 11);
    image[at + 11] = attributes;
    std::uint16_t date = 0, time = 0;
    dos_time(when, date, time);
    put16(image, at + 14, time);  // created
    put16(image, at + 16, date);
    put16(image, at + 18, date);  // last access
    put16(image, at + 22, time);  // modified
    put16(image, at + 24, date);
    put16(image, at + 26, cluster);
    put32(image, at + 28, size);
}

// Subdirectories and symbolic links are refused. The limit is checked before memory is taken, and
// the count at the end catches a file that became shorter meanwhile.
bool read_file(const fs::path& path, std::uint64_t limit, Bytes& out) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec || size > limit) return false;
    std::ifstream in(path, std::ios::binary);
    out.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<std::uint64_t>(in.gcount()) == size;
}

}  // namespace

bool write_fat12_image(const DiskFormat& format, const std::string& directory,
                       const std::string& label, const std::string& image_path, std::string& error) {
    const DiskFormat::Layout& l = format.layout;
    if (!format.floppy()) {
        error = "no floppy layout for " + format.name;
        return false;
    }
    // The areas follow one another: boot sector, two FATs, root directory, data. For 1.44M the
    // FATs start at 512, the root directory at 512 + 2 * 9 * 512 = 9728 and the data at 9728 + 14
    // * 512 = 16896, in an image of 1474560 bytes.
    const std::uint32_t root_sectors = format.root_entries * entry_bytes / sector_bytes;
    const std::size_t fat_at = sector_bytes;
    const std::size_t root_at = fat_at + 2 * std::size_t{l.fat_sectors} * sector_bytes;
    const std::size_t data_at = root_at + std::size_t{root_sectors} * sector_bytes;
    const std::size_t cluster_bytes = std::size_t{l.sectors_per_cluster} * sector_bytes;
    Bytes image(std::size_t{l.sectors} * sector_bytes, 0);

    char label_name[11];
    std::memset(label_name, ' ', 11);
    // Padded with spaces or cut to 11 characters. The boot sector and the root directory both use
    // this copy, so they always agree.
    std::memcpy(label_name, label.data(), std::min<std::size_t>(label.size(), 11));

    // The boot sector and its parameter block.
    const std::uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(&image[0], jump, sizeof jump);
    std::memcpy(&image[3], "ZARNOK  ", 8);
    put16(image, 11, sector_bytes);
    image[13] = static_cast<std::uint8_t>(l.sectors_per_cluster);
    // One reserved sector, the boot sector itself, and then two FATs. These must match fat_at and
    // the loops that write both copies.
    put16(image, 14, 1);
    image[16] = 2;
    put16(image, 17, format.root_entries);
    put16(image, 19, l.sectors);
    image[21] = l.media;
    put16(image, 22, l.fat_sectors);
    put16(image, 24, l.sectors_per_track);
    put16(image, 26, 2);
    // Marks the serial number, label and file system type that follow as present.
    image[38] = 0x29;
    std::uint32_t serial = 0x5A524B00;  // the same label gives the same serial
    for (char c : label) serial = serial * 31 + static_cast<unsigned char>(c);
    put32(image, 39, serial);
    std::memcpy(&image[43], label_name, 11);
    std::memcpy(&image[54], "FAT12   ", 8);
    const std::uint8_t halt[] = {0xF4, 0xEB, 0xFD};  // not a system disk: hlt, loop
    std::memcpy(&image[62], halt, sizeof halt);
    image[510] = 0x55;
    image[511] = 0xAA;

    // Both copies have to stay identical. Entries 0 and 1 stand for no data, which is why files
    // start at cluster 2. With media byte 0xF0, entry 0 becomes 0xFF0.
    for (std::size_t fat = 0; fat < 2; ++fat) {
        const std::size_t at = fat_at + fat * l.fat_sectors * sector_bytes;
        set_fat_entry(image, at, 0, static_cast<std::uint16_t>(0xF00 | l.media));
        set_fat_entry(image, at, 1, end_of_chain);
    }
    // The label takes the first root entry and owns no cluster, so file i goes into entry i + 1.
    put_entry(image, root_at, label_name, attribute_label, std::time(nullptr), 0, 0);

    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(directory, ec)) {
        if (e.path().filename() != label_file) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    // The extra one is the label's entry: a 1.44M disk with 224 entries takes 223 files.
    if (files.size() + 1 > format.root_entries) {
        error = directory + " holds more files than the root directory of a " + format.name +
                " disk takes";
        return false;
    }

    std::uint32_t next_cluster = 2;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& path = files[i];
        char name[11];
        if (!short_name(path.filename().string(), name)) {
            error = "cannot put " + path.filename().string() + " on a FAT disk: not an upper-case 8.3 name";
            return false;
        }
        Bytes data;
        // Whole clusters still free, counted from cluster 2. As a file larger than this is
        // refused, next_cluster never passes clusters + 2 and the subtraction cannot wrap. On a
        // full disk the room is 0 and only empty files still go in.
        const std::uint64_t room = std::uint64_t{format.clusters + 2 - next_cluster} * cluster_bytes;
        if (!read_file(path, room, data)) {
            error = "cannot put " + path.string() + " onto a " + format.name + " disk image";
            return false;
        }
        const std::uint32_t clusters = static_cast<std::uint32_t>((data.size() + cluster_bytes - 1) / cluster_bytes);
        // An empty file has no chain, and its entry names cluster 0.
        const std::uint32_t first = clusters == 0 ? 0 : next_cluster;
        for (std::uint32_t c = 0; c < clusters; ++c) {
            const std::uint32_t cluster = next_cluster + c;
            // Files lie in one unbroken run: three clusters from 2 on are chained as 3, 4 and the
            // end mark.
            const std::uint16_t value = c + 1 == clusters ? end_of_chain : static_cast<std::uint16_t>(cluster + 1);
            for (std::size_t fat = 0; fat < 2; ++fat)
                set_fat_entry(image, fat_at + fat * l.fat_sectors * sector_bytes, cluster, value);
        }
        // An empty file on a full disk would give a position just past the image's end, so the
        // copy is skipped.
        if (!data.empty())
            std::memcpy(&image[data_at + (next_cluster - 2) * cluster_bytes], data.data(), data.size());
        put_entry(image, root_at + (i + 1) * entry_bytes, name, attribute_archive, modified(path), first,
                  static_cast<std::uint32_t>(data.size()));
        next_cluster += clusters;
    }

    // Reached only when every file has found its place; an earlier failure leaves image_path
    // untouched.
    std::ofstream out(image_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) {
        error = "cannot write the image " + image_path;
        return false;
    }
    return true;
}

}  // namespace zrk::media::author
