// Window-less timers on a clock, kept as Windows keeps SetTimer's: each
// falls due when its interval has passed, the earliest first, and starts
// again from the moment it is taken. The message queue (QueueUi) keeps its
// timers here, and the Win32 backend those of a manual clock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace zrk::platform {

class TimerTable {
public:
    // Sets or resets the timer `id` to fall due `interval_ms` after `now_ms`.
    void set(unsigned id, unsigned interval_ms, std::uint64_t now_ms);
    void kill(unsigned id);
    bool empty() const { return timers_.empty(); }
    // The timer due at `now_ms` whose time came first (the lowest id of
    // those due at once), started again from `now_ms`; none when none is due.
    std::optional<unsigned> take_due(std::uint64_t now_ms);
    // When the next timer falls due; none without timers.
    std::optional<std::uint64_t> next_deadline() const;

private:
    struct Timer {
        unsigned interval = 0;
        std::uint64_t due = 0;
    };
    std::map<unsigned, Timer> timers_;
};

}  // namespace zrk::platform
