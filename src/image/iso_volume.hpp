// A read-only ISO 9660 volume: directories and files through libarchive (its
// Joliet names when the image has them, else the primary names), the label
// from the primary volume descriptor. Where the build has no libarchive (the
// Windows build, which mounts CD images itself), opening one gives ENOTSUP.
// libarchive walks the whole image at open, so an image cut short or damaged
// anywhere fails there with EIO and libarchive's words for it. Names come out
// in UTF-8 whatever the program's locale; one that no path can reach is in no
// listing and named by left_out(). Opening a file costs its own bytes (read
// from its directory record's extent), not another pass over the image.
// A file with several names (records sharing one extent, as tools write hard
// links) reads its bytes under each name; a name whose record cannot be
// followed is damage (EIO from check_file and open), never an empty file.
#pragma once

#include <memory>
#include <string>

#include "image/volume.hpp"

namespace zrk::image {

Errno open_iso_volume(std::shared_ptr<ByteSource> source, std::shared_ptr<Volume>& out,
                      std::string& why);

}  // namespace zrk::image
