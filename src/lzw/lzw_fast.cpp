// The decoder's fast path. For a code whose string fits before the output
// limit and the end of the target's buffer, it copies the string from where
// it was last written, when that is still in the buffer, or else writes it
// backwards by following the links once, without changing them. Codes come
// from a 64-bit bit reservoir filled eight bytes at a time; on the way out
// the source stream gets back exactly the bytes, bits and count that the
// careful reader would have left, so either path can go on from the other.
#include <cstring>

#include "lzw/lzw_run.hpp"

namespace zrk::lzw_detail {

namespace {

// Slack after a string that block copies may write over (later bytes
// overwrite it, and it never leaves the buffer).
constexpr std::uint32_t copy_slack = 16;
// Past this target count positions could wrap; the careful path takes over.
constexpr std::uint32_t highest_fast_count = 0xF0000000u;

inline std::uint64_t load_be64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The bit reservoir: `bits` holds `held` undelivered bits at its top.
struct Bits {
    const std::uint8_t* in;
    const std::uint8_t* end;
    std::uint64_t bits;
    unsigned held;
};

inline Bits take_bits(const buffered_file& source) {
    const unsigned held = static_cast<unsigned>(31 - source.low);
    const std::uint32_t top = held == 0 ? 0 : source.accumulator & ~(0xFFFFFFFFu >> held);
    return Bits{source.buffer + source.index, source.buffer + source.last + 1,
                static_cast<std::uint64_t>(top) << 32, held};
}

// Whole bytes beyond the seven or fewer bits the careful reader would hold
// go back to the buffer.
inline void give_back_bits(buffered_file& source, const Bits& b) {
    const unsigned held = b.held & 7u;
    const auto index = static_cast<std::uint32_t>(b.in - source.buffer) - (b.held >> 3);
    source.count += index - source.index;
    source.index = static_cast<std::uint16_t>(index);
    const std::uint32_t top = static_cast<std::uint32_t>(b.bits >> 32);
    source.accumulator = held == 0 ? 0 : top & ~(0xFFFFFFFFu >> held);
    source.low = static_cast<std::int16_t>(31 - held);
    source.high = 31;
}

// Copies a string from an earlier place in the same buffer, `distance`
// bytes back; reads only bytes already written.
inline void copy_back(std::uint8_t* out, std::uint32_t distance, std::uint32_t length) {
    const std::uint8_t* from = out - distance;
    if (distance >= 16) {
        std::uint8_t* const end = out + length;
        do {
            std::memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < end);
    } else if (distance >= 8) {
        std::uint8_t* const end = out + length;
        do {
            std::memcpy(out, from, 8);
            out += 8;
            from += 8;
        } while (out < end);
    } else {
        for (std::uint32_t i = 0; i < length; ++i) out[i] = from[i];
    }
}

// Writes the string of `code`, last written at the count `at` before the
// target's buffer: out of the window when it is whole there, or else
// backwards from its last byte, following the links.
__attribute__((noinline)) void write_from_afar(std::uint8_t* out, const lzw_table& table,
                                               std::uint32_t code, std::uint32_t at,
                                               std::uint32_t length) {
    const std::uint32_t in_window = at - table.window_from;
    const std::uint32_t place = at % lzw_window_bytes;
    if (table.window != nullptr && in_window < table.window_end - table.window_from &&
        length <= table.window_end - at && place + length <= lzw_window_bytes) {
        const std::uint8_t* from = table.window + place;
        std::uint8_t* const end = out + length;
        do {
            std::memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < end);
        return;
    }
    std::uint8_t* p = out + length;
    do {
        const std::uint32_t entry = table.entries[code];
        *--p = lzw_byte(entry);
        code = lzw_link(entry);
    } while (p != out);
}

// The target's buffer as the fast path sees it: the next byte, the end of
// the room for whole strings, and where bytes of this run's history begin.
struct Target {
    std::uint8_t* buffer;
    std::uint8_t* out;
    std::uint8_t* stop;
    std::uint32_t base;         // the count at buffer[0]
    std::uint32_t first_known;  // the count of the first byte to copy from
    const std::uint8_t* known;  // and its place
};

inline Target take_target(const Run& run) {
    const buffered_file& target = run.target;
    std::uint8_t* const out = target.buffer + target.index;
    const std::uint32_t base = target.count - target.index;
    // Bytes written before the history began are not ours to copy.
    const std::uint32_t first_known = run.table->history_start > base ? run.table->history_start : base;
    const std::uint32_t limit = run.out.limit();
    const std::uint32_t to_limit = limit > target.count ? limit - target.count : 0;
    const std::uint32_t in_buffer = target.size - target.index;
    const std::uint32_t to_end = in_buffer > copy_slack ? in_buffer - copy_slack : 0;
    return Target{target.buffer, out, out + (to_limit < to_end ? to_limit : to_end), base,
                  first_known, target.buffer + (first_known - base)};
}

inline void give_back_target(buffered_file& target, const Target& t) {
    const auto index = static_cast<std::uint32_t>(t.out - t.buffer);
    target.count += index - target.index;
    target.index = static_cast<std::uint16_t>(index);
}

// Writes the `length` bytes of the string of `code`, last written whole at
// the count `at`.
inline void write_string(const Target& t, const lzw_table& table, std::uint32_t code,
                         std::uint32_t at, std::uint32_t length) {
    const std::uint32_t offset = at - t.first_known;
    const auto written = static_cast<std::uint32_t>(t.out - t.known);
    if (offset < written) {
        copy_back(t.out, written - offset, length);
    } else {
        write_from_afar(t.out, table, code, at, length);
    }
}

inline std::uint32_t widening_code(std::uint32_t width) {
    return width < 16 ? (1u << width) - 1 : 0x10000u;  // 0x10000: never
}

}  // namespace

bool lzw_fast_ready(const Run& run) {
    if (run.table == nullptr || run.table->strings == nullptr) return false;
    const buffered_file& source = run.source;
    // The careful reader refills a stream that has taken nothing yet, and
    // holds whole bytes only when a part ended inside a code.
    if (source.count == 0 || 31 - source.low >= 8) return false;
    if (source.index + 8u > source.last + 1u) return false;
    return run.target.count < highest_fast_count;
}

bool lzw_fast_codes(Run& run) {
    const lzw_table& table = *run.table;
    std::uint32_t* const entries = run.entries;
    lzw_string* const strings = table.strings;
    Bits in = take_bits(run.source);
    Target t = take_target(run);
    std::uint32_t last = run.last;
    std::uint32_t width = run.width;
    std::uint32_t widen_at = widening_code(width);
    const std::uint32_t highest = run.highest;
    // The string just written, which the next entry extends.
    std::uint32_t previous = run.previous;
    std::uint32_t previous_length = strings[previous].length;
    std::uint8_t previous_first = strings[previous].first;
    std::uint32_t previous_at = run.target.count - previous_length;
    std::uint32_t code = 0;
    bool have = false;

    while (in.end - in.in >= 8) {
        in.bits |= load_be64(in.in) >> in.held;
        in.in += (63 - in.held) >> 3;
        in.held |= 56;
        code = static_cast<std::uint32_t>(in.bits >> (64 - width));
        in.bits <<= width;
        in.held -= width;
        // The next code's record is a cache miss at 16 bits: ask for it now.
        __builtin_prefetch(&strings[static_cast<std::uint32_t>(in.bits >> (64 - width))]);

        const std::uint32_t at = t.base + static_cast<std::uint32_t>(t.out - t.buffer);
        const auto room = static_cast<std::uint32_t>(t.stop - t.out);
        std::uint32_t length;
        std::uint8_t first;
        if (code - 2 < last - 1) {  // an entry: 2 <= code <= last
            const lzw_string string = strings[code];
            length = string.length;
            first = string.first;
            if (length > room) { have = true; break; }
            write_string(t, table, code, string.at, length);
            strings[code].at = at;
        } else if (code == last + 1 && code < highest) {  // the pending code
            length = previous_length + 1;
            first = previous_first;
            if (length > room) { have = true; break; }
            write_string(t, table, previous, previous_at, previous_length);
            t.out[previous_length] = previous_first;
        } else {
            have = true;  // a clear code or a corrupt one
            break;
        }

        if (last + 1 < highest) {
            last += 1;
            entries[last] = lzw_entry(static_cast<std::uint16_t>(previous), first);
            strings[last] = lzw_string{previous_at, static_cast<std::uint16_t>(previous_length + 1),
                                       previous_first, 0};
            if (last == widen_at) widen_at = widening_code(++width);
        }
        previous = code;
        previous_length = length;
        previous_first = first;
        previous_at = at;
        t.out += length;
    }

    give_back_bits(run.source, in);
    give_back_target(run.target, t);
    run.last = static_cast<std::uint16_t>(last);
    run.width = static_cast<std::uint16_t>(width);
    run.previous = static_cast<std::uint16_t>(previous);
    if (have) run.code = static_cast<std::uint16_t>(code);
    return have;
}

}  // namespace zrk::lzw_detail
