// A sign of life while one large file is copied: a thin bar under the status
// line, whose lit segment moves on as the bytes go, so the status line keeps
// its text ("Copy TAVIK.EXE") and the user still sees that work goes on.
// The copy engine does not know how long an expanded file will be, so the
// bar shows movement, not a fraction.
#pragma once

#include <cstdint>

#include "platform/ui.hpp"

namespace zrk::boot {

// Bytes before the bar first shows: small files pass without one.
constexpr std::uint32_t progress_bar_threshold = 256 * 1024;
// Bytes for each step of the lit segment.
constexpr std::uint32_t progress_bar_step_bytes = 64 * 1024;
constexpr int progress_bar_height = 2;
constexpr int progress_bar_segment = 40;
constexpr int progress_bar_step_pixels = 4;

struct CopyProgress {
    std::uint64_t bytes = 0;
    std::uint64_t steps_drawn = 0;
};

// The rectangle of the bar: the bottom rows of the status rectangle.
platform::Rect progress_bar_area();

// A ProgressCallback (copy/copy_file.hpp); the context is a CopyProgress.
void copy_progress_callback(void* context, std::uint32_t bytes);

}  // namespace zrk::boot
