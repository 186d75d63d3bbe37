// Directory entry parsing.
#include "image/fat_directory.hpp"

#include <algorithm>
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

void parse_directory_block(const std::uint8_t* bytes, std::size_t size, LocalTimes& times,
                           DirectoryBlock& block) {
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
        if (!usable_name(f.entry.name)) {
            block.unusable_names.push_back(f.entry.name);
            continue;
        }
        f.entry.attributes = attributes;
        f.entry.dos_time = u16(e + 22);
        f.entry.dos_date = u16(e + 24);
        f.entry.modify_seconds = times.seconds(f.entry.dos_date, f.entry.dos_time);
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

namespace {

#if !defined(_WIN32)
// Days from 1970-01-01 to the first of a month (proleptic Gregorian), months
// past December carried into the next year as mktime carries them.
std::int64_t days_to_month(std::int64_t year, std::int64_t month0) {
    year += month0 / 12;
    month0 %= 12;
    const std::int64_t y = month0 < 2 ? year - 1 : year;
    const std::int64_t era = y / 400;
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * ((month0 + 10) % 12) + 2) / 5;  // from March
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// Local time's offset from UTC at `t`. localtime_r reads the zone once,
// where mktime looks it up again on every call.
bool offset_at(std::time_t t, std::int64_t& offset) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    offset = local.tm_gmtoff;
    return true;
}

// The date and time as mktime takes them, where the zone's offset is the same
// for two hours around it; false near a change of offset (summer time),
// which mktime decides.
bool convert_by_offset(std::uint16_t date, std::uint16_t time, std::int64_t& out) {
    const std::int64_t month0 = std::max(((date >> 5) & 0x0F) - 1, 0);
    const std::int64_t day = std::max(date & 0x1F, 1);
    const std::int64_t wall = (days_to_month(1980 + (date >> 9), month0) + day - 1) * 86400 +
                              (time >> 11) * 3600 + ((time >> 5) & 0x3F) * 60 + (time & 0x1F) * 2;
    std::int64_t offset = 0, before = 0, after = 0;
    if (!offset_at(static_cast<std::time_t>(wall), offset)) return false;
    const std::int64_t t = wall - offset;
    if (!offset_at(static_cast<std::time_t>(t - 7200), before) ||
        !offset_at(static_cast<std::time_t>(t + 7200), after) || before != offset || after != offset)
        return false;
    out = t;
    return true;
}
#endif

}  // namespace

std::int64_t LocalTimes::seconds(std::uint16_t date, std::uint16_t time) {
    const std::uint32_t key = (std::uint32_t{date} << 16) | time;
    const auto found = known_.find(key);
    if (found != known_.end()) return found->second;
    std::int64_t converted = 0;
#if defined(_WIN32)
    converted = dos_time_to_seconds(date, time);
#else
    if (!convert_by_offset(date, time, converted)) converted = dos_time_to_seconds(date, time);
#endif
    known_.emplace(key, converted);
    return converted;
}

}  // namespace zrk::image
