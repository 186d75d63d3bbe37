// Reads one value from a setup file (the system's own key, separator and
// value lines), from a private initialization file, or from WIN.INI.
#pragma once

#include <cstdint>

#include "system/status.hpp"

namespace zrk {

// file absent or empty: WIN.INI; extension INI: a private profile; anything
// else: a setup file. `third` is the section (profiles, default "Zarnok") or
// the separator specification (setup files, default "="). What `buffer`
// holds after each status is part of the contract.
Status read_setup_value(const char* key, const char* file, const char* third, char* buffer,
                        std::uint16_t buffer_size);

}  // namespace zrk
