// File times between Windows' count and the seam's.
#include "platform/win32/file_times.hpp"

namespace zrk::platform::win32 {

namespace {

// Seconds between 1601-01-01 (FILETIME) and 1970-01-01 (FileTimes).
constexpr std::int64_t epoch_difference_seconds = 11644473600LL;
constexpr std::int64_t ticks_per_second = 10000000LL;  // FILETIME counts 100 ns

// Before 1970 the seconds round down, so that the nanoseconds stay positive.
void from_ticks(std::int64_t ticks, std::int64_t& seconds, std::int64_t& nanoseconds) {
    const std::int64_t since_1970 = ticks - epoch_difference_seconds * ticks_per_second;
    seconds = since_1970 / ticks_per_second;
    std::int64_t rest = since_1970 % ticks_per_second;
    if (rest < 0) {
        rest += ticks_per_second;
        --seconds;
    }
    nanoseconds = rest * 100;
}

}  // namespace

FILETIME to_filetime(std::int64_t seconds, std::int64_t nanoseconds) {
    const std::uint64_t ticks = static_cast<std::uint64_t>(
        (seconds + epoch_difference_seconds) * ticks_per_second + nanoseconds / 100);
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(ticks);
    t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return t;
}

void from_filetime(const FILETIME& t, std::int64_t& seconds, std::int64_t& nanoseconds) {
    from_ticks(static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                         t.dwLowDateTime),
               seconds, nanoseconds);
}

void from_filetime(const LARGE_INTEGER& t, std::int64_t& seconds, std::int64_t& nanoseconds) {
    from_ticks(t.QuadPart, seconds, nanoseconds);
}

}  // namespace zrk::platform::win32
