// The size field of the product file (windows.prd): the disk space a product
// needs, read the one way by the staging and by the media tool's check.
#pragma once

#include <cstdint>

#include "platform/machine.hpp"

namespace zrk {

// Reads an open product file's third line (a shorter file's last line
// instead) and the size field in it: after three words, the eighth field
// between double quotes starts with it. An unreadable file, a missing field
// or an invalid one leaves `requirement` as it was.
void read_size_field(platform::File& file, std::uint32_t& requirement);

}  // namespace zrk
