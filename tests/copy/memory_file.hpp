// Files in memory for the copy engine's tests, and what a copy reports
// through its callbacks: small enough to show where a copy's steps fall,
// its kernel transfers counted, its target's room and errors chosen.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "copy/copy_internals.hpp"
#include "platform/machine.hpp"

namespace zrk::copytest {

// The chunk of the copy loop: its buffer at the largest.
constexpr std::uint32_t chunk = copy_buffer_largest;

// A file in memory. Its kernel transfer moves up to `budget` bytes in all
// and then answers `answer` (in the same call as its last bytes when
// `answer_with_bytes`); as a target it takes `room` bytes, then ENOSPC. It
// counts its kernel steps and can take bytes back.
class MemoryFile : public platform::File {
public:
    using Errno = platform::Errno;

    explicit MemoryFile(std::string data = {}) : bytes(std::move(data)) {}

    Errno read(void* buffer, std::size_t n, std::size_t& got) override {
        got = 0;
        if (read_error != 0) return read_error;
        got = std::min(n, bytes.size() - position);
        bytes.copy(static_cast<char*>(buffer), got, position);
        position += got;
        return 0;
    }
    Errno write(const void* buffer, std::size_t n, std::size_t& put) override {
        put = std::min(n, free_room());
        bytes.append(static_cast<const char*>(buffer), put);
        return put < n ? ENOSPC : 0;
    }
    Errno read_line(char*, std::size_t, bool& got) override {
        got = false;
        return ENOSYS;
    }
    Errno close() override { return 0; }
    Errno transfer_to(File& target, std::size_t n, std::size_t& moved) override {
        auto& to = dynamic_cast<MemoryFile&>(target);
        ++steps;
        largest_step = std::max(largest_step, n);
        const std::size_t fits = to.free_room();
        const std::size_t could = std::min({n, budget, bytes.size() - position});
        moved = std::min(could, fits);
        to.bytes.append(bytes, position, moved);
        position += moved;
        budget -= moved;
        if (fits < could) return ENOSPC;  // after the bytes that fitted
        if (moved > 0 && (budget > 0 || !answer_with_bytes)) return 0;
        return answer;
    }
    Errno take_back(std::size_t n) override {
        if (!can_take_back) return ENOSYS;
        bytes.resize(bytes.size() - n);
        taken_back += n;
        return 0;
    }

    std::string bytes;
    std::size_t position = 0;
    std::size_t budget = ~std::size_t{0};
    std::size_t room = ~std::size_t{0};
    Errno answer = ENOSYS;
    bool answer_with_bytes = false;
    Errno read_error = 0;
    bool can_take_back = true;
    int steps = 0;
    std::size_t largest_step = 0;
    std::size_t taken_back = 0;

private:
    std::size_t free_room() const { return room - std::min(room, bytes.size()); }
};

// The progress reports and polls of a copy; the poll numbered `stop_at`
// stops it (0: none does).
struct Progress {
    std::vector<std::uint32_t> reports;
    int polls = 0;
    int stop_at = 0;
    static void progress(void* c, std::uint32_t n) { static_cast<Progress*>(c)->reports.push_back(n); }
    static Status poll(void* c) {
        auto* self = static_cast<Progress*>(c);
        return ++self->polls == self->stop_at ? Status::stopped : Status::ok;
    }
};

// The steps a plain copy of `size` bytes reports: whole chunks, then the
// short (perhaps empty) one that finds the end.
inline std::vector<std::uint32_t> chunk_steps(std::size_t size) {
    std::vector<std::uint32_t> steps;
    for (;;) {
        const auto step = static_cast<std::uint32_t>(std::min<std::size_t>(size, chunk));
        steps.push_back(step);
        size -= step;
        if (step < chunk) return steps;
    }
}

}  // namespace zrk::copytest
