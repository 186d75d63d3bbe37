// Fuzzes the FAT reader: the input is a floppy image. Opening, the label,
// the free space, a walk over every directory and a read of every file must
// end (EIO for damage) without a crash, a hang or more bytes than exist.
// Seeds: small images made by mformat, mcopy, mmd and mlabel (see corpus/).
#include <cstdint>
#include <memory>
#include <string>

#include "image/fat_volume.hpp"
#include "image_walk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zrk;
    std::shared_ptr<image::FatVolume> volume;
    std::string why;
    if (image::FatVolume::open(std::make_shared<image::MemorySource>(data, size), volume, why) != 0)
        return 0;
    fuzz::read_everything(*volume, size);
    return 0;
}
