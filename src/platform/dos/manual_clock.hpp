// A clock that only moves when told to, for tests: the message queue jumps it
// to the next timer's deadline, so a five-second pause passes at once. Actions
// scheduled at a time run when the clock passes that time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/ui.hpp"

namespace zrk::platform {

class ManualClock : public Clock {
public:
    explicit ManualClock(std::uint64_t start_ms = 1000) : now_(start_ms) {}

    std::uint64_t now_ms() override { return now_; }
    bool is_manual() override { return true; }

    // Jumps to the deadline, but stops at the first scheduled action on the
    // way and runs it, so that the queue sees what the action did (a posted
    // message, a window to repaint) before the time moves on.
    void advance_to(std::uint64_t deadline_ms) override {
        auto first = actions_.begin();
        if (first != actions_.end() && first->first <= deadline_ms) {
            if (first->first > now_) now_ = first->first;
            auto action = std::move(first->second);
            actions_.erase(first);
            ++advances_;
            action();
            return;
        }
        if (deadline_ms > now_) now_ = deadline_ms;
        ++advances_;
    }

    void set(std::uint64_t ms) { now_ = ms; }
    void advance_by(std::uint64_t ms) { now_ += ms; }

    // Runs `action` once the clock reaches `at_ms` (through advance_to).
    void at(std::uint64_t at_ms, std::function<void()> action) {
        actions_.emplace(at_ms, std::move(action));
    }

    // How often the queue moved the clock: a test can tell a wait from none.
    unsigned advances() const { return advances_; }

private:
    std::uint64_t now_;
    std::multimap<std::uint64_t, std::function<void()>> actions_;
    unsigned advances_ = 0;
};

}  // namespace zrk::platform
