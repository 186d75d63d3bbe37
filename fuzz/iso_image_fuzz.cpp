// Fuzzes the CD image path: the input is an ISO 9660 image read through
// libarchive and our volume descriptor parser. Opening, a walk over every
// directory and a read of every file must end without a crash or a hang.
// Seeds: small images made by genisoimage (with and without Joliet).
#include <cstdint>
#include <memory>
#include <string>

#include "image/iso_volume.hpp"
#include "image_walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zrk;
    std::shared_ptr<image::Volume> volume;
    std::string why;
    if (image::open_iso_volume(std::make_shared<image::MemorySource>(data, size), volume, why) != 0)
        return 0;
    fuzz::read_everything(*volume, size);
    return 0;
}
