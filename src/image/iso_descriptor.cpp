// Volume descriptor parsing.
#include "image/iso_descriptor.hpp"

#include <array>
#include <cerrno>
#include <cstring>

#include "image/names.hpp"

namespace zrk::image {
namespace {

constexpr char standard_identifier[] = "CD001";
constexpr std::uint8_t primary_type = 1;
constexpr std::uint8_t supplementary_type = 2;
constexpr std::uint8_t terminator_type = 255;
// A set is a handful of descriptors; a damaged image must not walk the disk.
constexpr int max_descriptors = 64;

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
            found.volume_blocks = static_cast<std::uint32_t>(d[80] | (d[81] << 8) | (d[82] << 16)) |
                                  (static_cast<std::uint32_t>(d[83]) << 24);
            found.block_size = static_cast<std::uint32_t>(d[128] | (d[129] << 8));
        }
        // Joliet: escape sequence %/@, %/C or %/E (UCS-2 levels 1 to 3).
        if (d[0] == supplementary_type && d[88] == '%' && d[89] == '/' &&
            (d[90] == '@' || d[90] == 'C' || d[90] == 'E'))
            found.joliet = true;
    }
    if (!primary) {
        why = "an ISO 9660 image without a primary volume descriptor";
        return EIO;
    }
    out = found;
    return 0;
}

}  // namespace zrk::image
