// The status line's progress bar.
#include "bootstrap/copy_progress.hpp"

#include "bootstrap/shell.hpp"

namespace zrk::boot {

using platform::ui;

// Turns a running byte count into a small segment moving along the bottom rows of the status
// rectangle. The callback adds each report to the caller's CopyProgress and paints only when the
// count enters a new step, so frequent small reports cost little.
platform::Rect progress_bar_area() {
    const platform::Rect& status = process_values().status_rectangle;
    return {status.left, status.bottom - progress_bar_height, status.right, status.bottom};
}

void copy_progress_callback(void* context, std::uint32_t bytes) {
    auto& progress = *static_cast<CopyProgress*>(context);
    progress.bytes += bytes;
    if (progress.bytes < progress_bar_threshold) return;
    const std::uint64_t steps = progress.bytes / progress_bar_step_bytes;
    if (steps == progress.steps_drawn) return;  // draw only when the segment moves
    progress.steps_drawn = steps;

    const platform::Rect area = progress_bar_area();
    const int width = area.right - area.left;
    // Also keeps travel above zero, which the modulo below divides by.
    if (width <= progress_bar_segment) return;
    const int travel = width - progress_bar_segment;
    // Back and forth along the bar, as a marquee does, from its left end.
    const std::uint64_t moved = steps - progress_bar_threshold / progress_bar_step_bytes;
    // One cycle is there and back. With travel 200 and moved 60, position is 240 of 400, past the
    // right end, so offset becomes 400 - 240 = 160.
    const auto position = static_cast<int>((moved * progress_bar_step_pixels) % (2 * travel));
    const int offset = position <= travel ? position : 2 * travel - position;

    ui().redraw_window(process_values().main_window, area);
    platform::Image segment;
    segment.width = progress_bar_segment;
    segment.height = progress_bar_height;
    segment.pixels.assign(static_cast<std::size_t>(segment.width) * segment.height, 0x000080u);
    ui().draw_image(process_values().main_window, segment, area.left + offset, area.top);
}

}  // namespace zrk::boot
