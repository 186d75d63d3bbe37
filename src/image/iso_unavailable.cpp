// ISO 9660 contents where the build has no libarchive.
#include <cerrno>

#include "image/iso_volume.hpp"

namespace zrk::image {

Errno open_iso_volume(std::shared_ptr<ByteSource>, std::shared_ptr<Volume>&, std::string& why) {
    why = "an ISO 9660 image, which this build does not read (it has no libarchive)";
    return ENOTSUP;
}

}  // namespace zrk::image
