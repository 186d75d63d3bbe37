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

// Copies a string last written at the count `at`, before the target's
// buffer, out of the window, when it is whole there.
inline bool copy_from_window(std::uint8_t* out, const lzw_table& table, std::uint32_t at,
                             std::uint32_t length) {
    const std::uint32_t place = at % lzw_window_bytes;
    if (table.window == nullptr || at - table.window_from >= table.window_end - table.window_from ||
        length > table.window_end - at || place + length > lzw_window_bytes) {
        return false;
    }
    const std::uint8_t* from = table.window + place;
    std::uint8_t* const end = out + length;
    do {
        std::memcpy(out, from, 16);
        out += 16;
        from += 16;
    } while (out < end);
    return true;
}

// Writes the string of `code` backwards from its last byte, following the links.
__attribute__((noinline)) void write_backwards(std::uint8_t* out, const std::uint32_t* entries,
                                               std::uint32_t code, std::uint32_t length) {
    std::uint8_t* p = out + length;
    do {
        const std::uint32_t entry = entries[code];
        *--p = lzw_byte(entry);
        code = lzw_link(entry);
    } while (p != out);
}

// A string record in one register: where it was last written in bits 0 to
// 31, its length in bits 32 to 47, its first byte in bits 48 to 55.
using Packed = std::uint64_t;
constexpr Packed one_longer = Packed{1} << 32;

inline Packed load_string(const lzw_string* strings, std::uint32_t code) {
    static_assert(sizeof(lzw_string) == sizeof(Packed));
    Packed p;
    std::memcpy(&p, strings + code, sizeof p);
    return p;
}
inline void store_string(lzw_string* strings, std::uint32_t code, Packed p) {
    std::memcpy(strings + code, &p, sizeof p);
}
inline std::uint32_t at_of(Packed p) { return static_cast<std::uint32_t>(p); }
inline std::uint32_t length_of(Packed p) { return static_cast<std::uint32_t>(p >> 32) & 0xFFFFu; }
inline std::uint8_t first_of(Packed p) { return static_cast<std::uint8_t>(p >> 48); }
inline Packed placed(Packed p, std::uint32_t at) { return (p & ~Packed{0xFFFFFFFFu}) | at; }

// The target's buffer as the fast path sees it: the next byte and its
// count, the end of the room for whole strings, and the count of the first
// byte that may be copied from (earlier ones left the buffer, or came
// before this run's history).
struct Target {
    std::uint8_t* out;
    std::uint8_t* stop;
    std::uint32_t now;
    std::uint32_t first_known;
};

inline Target take_target(const Run& run) {
    const buffered_file& target = run.target;
    std::uint8_t* const out = target.buffer + target.index;
    const std::uint32_t base = target.count - target.index;
    const std::uint32_t first_known = run.table->history_start > base ? run.table->history_start : base;
    const std::uint32_t limit = run.out.limit();
    const std::uint32_t to_limit = limit > target.count ? limit - target.count : 0;
    const std::uint32_t in_buffer = target.size - target.index;
    const std::uint32_t to_end = in_buffer > copy_slack ? in_buffer - copy_slack : 0;
    return Target{out, out + (to_limit < to_end ? to_limit : to_end), target.count, first_known};
}

inline void give_back_target(buffered_file& target, const Target& t) {
    target.index = static_cast<std::uint16_t>(target.index + (t.now - target.count));
    target.count = t.now;
}

// Writes the `length` bytes of the string of `code`, last written whole at
// the count `at`.
inline void write_string(const Target& t, const lzw_table& table, std::uint32_t code,
                         std::uint32_t at, std::uint32_t length) {
    if (at - t.first_known < t.now - t.first_known) {
        copy_back(t.out, t.now - at, length);
    } else if (!copy_from_window(t.out, table, at, length)) {
        write_backwards(t.out, table.entries, code, length);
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
    Packed written = load_string(strings, previous);
    written = placed(written, t.now - length_of(written));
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

        const auto room = static_cast<std::uint32_t>(t.stop - t.out);
        Packed string;
        if (code - 2 < last - 1) {  // an entry: 2 <= code <= last
            string = load_string(strings, code);
            if (length_of(string) > room) { have = true; break; }
            write_string(t, table, code, at_of(string), length_of(string));
            strings[code].at = t.now;
        } else if (code == last + 1 && code < highest) {  // the pending code
            string = written + one_longer;
            if (length_of(string) > room) { have = true; break; }
            const std::uint32_t prefix = length_of(written);
            write_string(t, table, previous, at_of(written), prefix);
            t.out[prefix] = first_of(written);
        } else {
            have = true;  // a clear code or a corrupt one
            break;
        }

        if (last + 1 < highest) {
            last += 1;
            entries[last] = lzw_entry(static_cast<std::uint16_t>(previous), first_of(string));
            store_string(strings, last, written + one_longer);
            if (last == widen_at) widen_at = widening_code(++width);
        }
        previous = code;
        written = placed(string, t.now);
        t.out += length_of(string);
        t.now += length_of(string);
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
