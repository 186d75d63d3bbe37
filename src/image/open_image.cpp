// Telling an ISO 9660 image from a FAT one.
#include <cerrno>

#include "image/fat_volume.hpp"
#include "image/iso_descriptor.hpp"
#include "image/iso_volume.hpp"

namespace zrk::image {

// Tests for the ISO 9660 signature first and returns that reader's result on a match; other bytes
// are tried as FAT, whose reason for refusing ends up in `why` and whose error is returned.
Errno open_image(std::shared_ptr<ByteSource> source, std::shared_ptr<Volume>& out,
                 std::string& why) {
    if (has_iso_signature(*source)) return open_iso_volume(std::move(source), out, why);
    std::shared_ptr<FatVolume> fat;
    std::string fat_why;
    const Errno e = FatVolume::open(std::move(source), fat, fat_why);
    if (e != 0) {
        why = "not a FAT12/FAT16 or ISO 9660 image: " + fat_why;
        return e;
    }
    out = std::move(fat);
    return 0;
}

}  // namespace zrk::image
