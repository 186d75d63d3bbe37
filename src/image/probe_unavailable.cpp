// The probe where the build has no libblkid.
#include "image/probe.hpp"

namespace zrk::image {

bool probe_image(const std::string&, ProbeAnswer&) { return false; }

}  // namespace zrk::image
