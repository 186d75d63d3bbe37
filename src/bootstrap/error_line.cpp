// One line on standard error.
#include "bootstrap/error_line.hpp"

#include <cstdio>

#include "platform/printable.hpp"

namespace zrk::boot {

void write_error_line(const std::string& what) {
    std::fprintf(stderr, "zarnok-boot: %s\n", platform::printable(what).c_str());
    std::fflush(stderr);
}

}  // namespace zrk::boot
