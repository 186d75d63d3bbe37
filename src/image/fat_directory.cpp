// Directory entry parsing.
#include "image/fat_directory.hpp"

#include <ctime>

#include "image/names.hpp"

namespace zrk::image {
namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::uint8_t end_marker = 0x00;
constexpr std::uint8_t deleted_marker = 0xE5;
constexpr std::uint8_t kanji_e5 = 0x05;  // a name really starting with 0xE5
constexpr std::uint8_t long_name_attributes = 0x0F;

// NAME.EXT from the two space-padded fields.
std::string dos_name(const std::uint8_t* e) {
    char base[8];
    for (int i = 0; i < 8; ++i) base[i] = static_cast<char>(e[i]);
    if (e[0] == kanji_e5) base[0] = static_cast<char>(deleted_marker);
    std::string name = trim_field(base, 8);
    const std::string extension = trim_field(reinterpret_cast<const char*>(e + 8), 3);
    if (!extension.empty()) name += "." + extension;
    return name;
}

}  // namespace

void parse_directory_block(const std::uint8_t* bytes, std::size_t size, DirectoryBlock& block) {
    for (std::size_t at = 0; at + directory_entry_size <= size; at += directory_entry_size) {
        const std::uint8_t* e = bytes + at;
        if (e[0] == end_marker) {
            block.ended = true;
            return;
        }
        const std::uint8_t attributes = e[11];
        if ((attributes & 0x3F) == long_name_attributes) continue;
        if (e[0] == deleted_marker) {
            if ((attributes & attribute_volume_label) != 0) block.deleted_label = true;
            continue;
        }
        if ((attributes & attribute_volume_label) != 0) {
            block.labels.push_back(trim_field(reinterpret_cast<const char*>(e), 11));
            continue;
        }
        if (e[0] == '.') continue;  // "." and ".." of a subdirectory
        FatEntry f;
        f.entry.name = dos_name(e);
        if (!usable_name(f.entry.name)) continue;
        f.entry.attributes = attributes;
        f.entry.dos_time = u16(e + 22);
        f.entry.dos_date = u16(e + 24);
        f.entry.modify_seconds = dos_time_to_seconds(f.entry.dos_date, f.entry.dos_time);
        f.first_cluster = u16(e + 26);
        f.entry.location = f.first_cluster;
        if (!f.entry.directory())
            f.entry.size = u16(e + 28) | (static_cast<std::uint32_t>(u16(e + 30)) << 16);
        block.entries.push_back(std::move(f));
    }
}

std::int64_t dos_time_to_seconds(std::uint16_t date, std::uint16_t time) {
    std::tm t{};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 0x0F) - 1;  // an unset month or day is taken as
    t.tm_mday = date & 0x1F;              // the first, as mktime carries over
    if (t.tm_mon < 0) t.tm_mon = 0;
    if (t.tm_mday == 0) t.tm_mday = 1;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_sec = (time & 0x1F) * 2;
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    return seconds == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace zrk::image
