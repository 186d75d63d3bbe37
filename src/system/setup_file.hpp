// Reads one value from a setup file (the system's own key, separator and
// value lines), from a private initialization file, or from WIN.INI.
#pragma once

#include <cstdint>

#include "system/status.hpp"

namespace zrk {

// file absent or empty: WIN.INI; extension INI: a private profile; anything
// else: a setup file. `third` is the section (profiles, default "Zarnok") or
// the separator pattern (setup files, default "="). What `buffer`
// holds after each status is part of the contract:
//   0   the value;
//   6   setup file: the key field of the last line examined (empty when the
//       file ended at the start of a line); profiles: the empty text;
//   7   a field too long: its first buffer_size - 1 characters; a refused
//       separator pattern: untouched;
//   20, 23: untouched;
//   29  empty after an error inside a field, else the key field of the line
//       being skipped.
// An absent or empty key (also one that is empty once its blanks are
// dropped) gives 6 with the buffer untouched; a buffer_size of 0 writes
// nothing (7 for a setup file, 6 for a profile).
Status read_setup_value(const char* key, const char* file, const char* third, char* buffer,
                        std::uint16_t buffer_size);

}  // namespace zrk
