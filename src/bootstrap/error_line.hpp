// The bootstrap's own lines on standard error, beside its boxes: what a user
// of the tools needs to know about a run that stopped or went on in another
// way. Names in them come from outside (the media, the map, the machine
// file), so their control characters are escaped.
#pragma once

#include <string>

namespace zrk::boot {

// "zarnok-boot: <what>" and a line feed on standard error, at once.
void write_error_line(const std::string& what);

}  // namespace zrk::boot
