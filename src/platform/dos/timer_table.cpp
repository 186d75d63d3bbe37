// Window-less timers on a clock (timer_table.hpp).
#include "platform/dos/timer_table.hpp"

namespace zrk::platform {

// Setting an id that already exists overwrites both fields, so a timer reset before it fires loses
// the time it had run.
void TimerTable::set(unsigned id, unsigned interval_ms, std::uint64_t now_ms) {
    timers_[id] = Timer{interval_ms, now_ms + interval_ms};
}

void TimerTable::kill(unsigned id) { timers_.erase(id); }

std::optional<unsigned> TimerTable::take_due(std::uint64_t now_ms) {
    auto first = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // The map runs in ascending ids, and the strict comparison keeps the first of equal times.
        if (it->second.due <= now_ms && (first == timers_.end() || it->second.due < first->second.due))
            first = it;
    }
    if (first == timers_.end()) return std::nullopt;
    // Counting from now_ms drops missed intervals: interval 50, due 1050, taken at 1180 gives
    // 1230.
    first->second.due = now_ms + first->second.interval;
    return first->first;
}

std::optional<std::uint64_t> TimerTable::next_deadline() const {
    std::optional<std::uint64_t> deadline;
    for (const auto& [id, timer] : timers_) {
        if (!deadline || timer.due < *deadline) deadline = timer.due;
    }
    return deadline;
}

}  // namespace zrk::platform
