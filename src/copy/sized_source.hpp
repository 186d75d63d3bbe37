// A copy source that knows its size from the moment it was opened. A source
// that ends before that size, or goes on past it, changed while it was
// copied: the read that finds out reports a read error (EIO), so the copy
// ends with 20 instead of staging a short file or a mixture as a success.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform.hpp"
#include "system/status.hpp"

namespace zrk {

// The largest file the media's formats describe (32-bit sizes and counts).
constexpr std::uint64_t largest_copy_source = 0xFFFFFFFFu;

// Checks the just opened source and puts the size watch around it. `size`
// becomes its size; `known` tells whether the file could say (files that
// cannot keep their old behaviour). 22 for a device, pipe or socket, which no
// copy reads; 20 for a source past the 32-bit range, refused before a byte
// is copied.
Status watch_source_size(std::unique_ptr<platform::File>& file, std::uint64_t& size, bool& known);

// The target, before its last bytes are flushed, holds exactly `expected`
// bytes (those still buffered count): 21 when it holds any other number.
Status check_target_size(platform::File& target, std::uint64_t expected);

}  // namespace zrk
