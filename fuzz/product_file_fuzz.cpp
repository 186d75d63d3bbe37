// Fuzzes the product file: the input is windows.prd beside the program, read
// for its space requirement. The file is there, so the status is 0 whatever
// it holds; the requirement is either left as it was or set, and set to the
// same value whatever it was before.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bootstrap/staging.hpp"
#include "fuzz_world.hpp"

namespace {

zrk::fuzz::World& world() {
    static zrk::fuzz::World w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    zrk::fuzz::World& w = world();
    w.write("A/WINDOWS.PRD", std::string(reinterpret_cast<const char*>(data), size));

    std::uint32_t low = 0, high = 0xFFFFFFFFu;
    if (zrk::boot::read_product_size("A:\\", "", low) != zrk::Status::ok) std::abort();
    if (zrk::boot::read_product_size("A:\\", "", high) != zrk::Status::ok) std::abort();
    const bool low_set = low != 0, high_set = high != 0xFFFFFFFFu;
    // Set in one run and not in the other only when the value equals the mark.
    if (low_set && high_set && low != high) std::abort();
    if (low_set && !high_set && low != 0xFFFFFFFFu) std::abort();
    if (high_set && !low_set && high != 0) std::abort();
    // A third mark: the value, if any, is the one both runs agree on.
    std::uint32_t again = 7;
    if (zrk::boot::read_product_size("A:\\", "", again) != zrk::Status::ok) std::abort();
    if (again != 7 && again != (low_set ? low : high)) std::abort();
    return 0;
}
