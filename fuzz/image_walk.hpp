// What the image fuzz targets do with a volume: walk it all and read every
// file to its end, checking that nothing returns more than the image holds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "image/volume.hpp"
#include "image/walk.hpp"

namespace zrk::fuzz {

inline void read_everything(image::Volume& volume, std::uint64_t image_size) {
    (void)volume.label();
    (void)volume.space();
    std::string problem;
    (void)image::check_image(volume, problem);
    (void)image::walk_volume(
        volume,
        [&](const std::string& path, const image::Entry& entry) -> image::Errno {
            // The path reaches the first entry of that name (a damaged
            // directory may hold two); that one's size bounds the read.
            image::Entry again;
            if (volume.stat(path, again) != 0 || again.name != entry.name) std::abort();
            if (again.directory()) return 0;
            std::unique_ptr<image::ImageReader> reader;
            if (volume.open(path, reader) != 0) return 0;
            char buffer[4096];
            std::uint64_t total = 0;
            for (;;) {
                std::size_t got = 0;
                const image::Errno e = reader->read(buffer, sizeof buffer, got);
                if (got > sizeof buffer) std::abort();
                total += got;
                // A file never yields more than its size, nor more than the image.
                if (total > again.size || total > image_size) std::abort();
                if (e != 0 || got < sizeof buffer) break;
            }
            return 0;
        },
        problem);
}

}  // namespace zrk::fuzz
