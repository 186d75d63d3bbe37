// The encoder's inner loop (see lzw_encoder_loops.hpp). It is made once for
// every table size, so that the layout's numbers are constants, and keeps
// its state in locals, so that it can stay in registers: stores through the
// table and the output could otherwise touch anything.
#include "lzw/lzw_encoder_loops.hpp"

#include <algorithm>
#include <cstring>

namespace zrk::lzw_loops {

namespace {

// `yes` when x equals y, else `no`, with a conditional move: the loop that
// does not branch on a lookup's outcome must not get a branch from the
// compiler either.
inline std::uint32_t pick_if_equal(std::uint32_t x, std::uint32_t y, std::uint32_t yes, std::uint32_t no) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm("cmp %[x], %[y]\n\tcmove %[a], %[b]" : [b] "+r"(no) : [x] "r"(x), [y] "r"(y), [a] "rm"(yes) : "cc");
    return no;
#else
    return x == y ? yes : no;
#endif
}

// Codes on their way out, most significant bit first.
struct BitSink {
    std::uint64_t bits;
    unsigned held;
    std::uint8_t* out;

    // Puts `width` bits (9 to 16) of `value` and stores every whole byte.
    // It always stores eight bytes at `out`: the bytes past the whole ones
    // are written again by the next call.
    void put(std::uint32_t value, unsigned width) {
        bits = (bits << width) | value;
        held += width;  // 9 to 7 + 16
        const std::uint64_t in_order = __builtin_bswap64(bits << (64 - held));
        std::memcpy(out, &in_order, 8);
        out += held >> 3;
        held &= 7;
    }
};

// The decoder's numbering.
struct Numbering {
    LzwEncoderTable& table;
    std::uint32_t highest;
    std::uint32_t last;
    std::uint32_t next_event;
    unsigned width;

    // After `last` has reached the next event: the width grows, or the
    // dictionary is full, the clear code goes out and the table starts
    // afresh, as the decoder will on reading it (true).
    bool on_event(BitSink& sink) {
        if (last + 1 != highest) {
            width += 1;
            next_event = event_for(width, highest);
            return false;
        }
        sink.put(lzw_clear_code, width);
        table.start_generation();
        last = last_before_first_code;
        width = lzw_start_width;
        next_event = event_for(width, highest);
        return true;
    }
};

// Moves `at` to the slot of `key` (true) or to the free slot where it would
// go. A key mostly sits at its home, which is tried first.
template <unsigned slot_bits>
bool find(const std::uint32_t* keys, std::uint32_t key, std::uint32_t& at) {
    constexpr LzwSlotLayout layout{slot_bits};
    std::uint32_t held = keys[at];
    if (held == key) return true;
    while (layout.holds_other(held, key)) {
        at = (at + 1) & layout.mask();
        held = keys[at];
        if (held == key) return true;
    }
    return false;
}

template <unsigned slot_bits>
void encode(Cursor& cursor, const std::uint8_t* p, const std::uint8_t* const stop, LzwEncoderTable& table,
            std::uint32_t highest) {
    constexpr LzwSlotLayout layout{slot_bits};
    std::uint32_t* const keys = table.keys();
    std::uint16_t* const codes = table.codes();
    const LzwEncoderTable::ByteEntry* const bytes = table.bytes();
    Numbering n{table, highest, cursor.last, cursor.next_event, cursor.width};
    BitSink sink{cursor.bits, cursor.held, cursor.out};
    std::uint32_t string = cursor.string;
    std::uint32_t code = cursor.code;
    for (; p != stop; ++p) {
        const std::uint8_t byte = *p;
        const std::uint32_t key = bytes[byte].key | string;
        std::uint32_t at = layout.home(string, bytes[byte].scatter);
        if (find<slot_bits>(keys, key, at)) {
            string = at;
            code = codes[at];
            continue;
        }
        sink.put(code, n.width);
        n.last += 1;
        if (n.last != n.next_event || !n.on_event(sink)) {
            keys[at] = key;
            codes[at] = static_cast<std::uint16_t>(n.last + 1);
        }
        string = layout.single(byte);
        code = byte + lzw_first_byte_code;
    }
    cursor = {string, code, n.last, n.next_event, n.width, sink.bits, sink.held, sink.out, cursor.guessing};
}

// Where a run of the loop that does not branch ends.
struct RunEnd {
    std::uint32_t string;
    std::uint32_t code;
    std::uint32_t last;
};

// A run in which the numbering's next event cannot come before the last
// byte, without a branch on the lookups' outcomes: every byte takes a hit's
// steps and a miss's, and the outcome picks between them. Only a probe past
// the home slot branches, and it is rare. The codes sent are noted at their
// numbers, to be put after the run. A hit stores its slot's key and code
// back unchanged, so that the stores' addresses are known early.
template <unsigned slot_bits>
RunEnd note_run(const std::uint8_t* p, const std::uint8_t* const stop, RunEnd r, LzwEncoderTable& table) {
    constexpr LzwSlotLayout layout{slot_bits};
    std::uint32_t* const keys = table.keys();
    std::uint16_t* const codes = table.codes();
    std::uint16_t* const notes = table.notes();
    const LzwEncoderTable::ByteEntry* const bytes = table.bytes();
    std::uint32_t string = r.string;
    std::uint32_t code = r.code;
    std::uint32_t last = r.last;
    for (; p != stop; ++p) {
        const std::uint8_t byte = *p;
        const std::uint32_t key = bytes[byte].key | string;
        std::uint32_t at = layout.home(string, bytes[byte].scatter);
        std::uint32_t held = keys[at];
        while (layout.holds_other(held, key)) [[unlikely]] {
            at = (at + 1) & layout.mask();
            held = keys[at];
        }
        const std::uint32_t found = codes[at];
        notes[last] = static_cast<std::uint16_t>(code);
        last += held != key;
        keys[at] = key;
        codes[at] = static_cast<std::uint16_t>(pick_if_equal(held, key, found, last + 1));
        string = pick_if_equal(held, key, at, layout.single(byte));
        code = pick_if_equal(held, key, found, byte + lzw_first_byte_code);
    }
    return {string, code, last};
}

// Runs up to each event, their codes put at one width after them, then the
// event. A clear leaves the pair noted at the event in the old generation,
// where it counts as free.
template <unsigned slot_bits>
void encode_noted(Cursor& cursor, const std::uint8_t* p, const std::uint8_t* const stop, LzwEncoderTable& table,
                  std::uint32_t highest) {
    const std::uint16_t* const notes = table.notes();
    Numbering n{table, highest, cursor.last, cursor.next_event, cursor.width};
    BitSink sink{cursor.bits, cursor.held, cursor.out};
    RunEnd r{cursor.string, cursor.code, cursor.last};
    while (p != stop) {
        const std::uint32_t first = n.last;
        const std::uint8_t* const run_end = p + std::min<std::size_t>(stop - p, n.next_event - n.last);
        r = note_run<slot_bits>(p, run_end, {r.string, r.code, n.last}, table);
        p = run_end;
        n.last = r.last;
        for (std::uint32_t i = first; i != n.last; ++i) sink.put(notes[i], n.width);
        if (n.last == n.next_event) n.on_event(sink);
    }
    cursor = {r.string, r.code, n.last, n.next_event, n.width, sink.bits, sink.held, sink.out, cursor.guessing};
}

// How many bytes the small widths take with one loop before they look at
// how well a guess would have done.
constexpr std::size_t guess_window = 1024;

// The small widths: where most lookups miss (random bytes) or most hit
// (long repeats), the loop that branches guesses right and wins; in between
// (text, code) its guesses cost more than the loop that does not branch.
template <unsigned slot_bits>
void encode_small(Cursor& cursor, const std::uint8_t* p, const std::uint8_t* const stop, LzwEncoderTable& table,
                  std::uint32_t highest) {
    // Each code sent counts one up, and each clear takes the count back
    // from highest - 1 to where a generation starts.
    const std::uint32_t per_generation = highest - 1 - last_before_first_code;
    while (p != stop) {
        const std::size_t length = std::min<std::size_t>(stop - p, guess_window);
        const std::uint32_t last_before = cursor.last;
        const std::uint32_t generation_before = table.generation();
        if (cursor.guessing) {
            encode<slot_bits>(cursor, p, p + length, table, highest);
        } else {
            encode_noted<slot_bits>(cursor, p, p + length, table, highest);
        }
        const std::size_t sent = cursor.last - last_before + (table.generation() - generation_before) * per_generation;
        // Guesses go well when more than seven bytes in eight end a code,
        // or fewer than one in eight.
        cursor.guessing = sent * 8 > length * 7 || sent * 8 < length;
        p += length;
    }
}

}  // namespace

void encode_block(Cursor& cursor, const std::uint8_t* p, const std::uint8_t* stop, LzwEncoderTable& table,
                  std::uint32_t highest) {
    switch (table.code_bits()) {
        case 9: return encode_small<lzw_slot_bits_for(9)>(cursor, p, stop, table, highest);
        case 10: return encode_small<lzw_slot_bits_for(10)>(cursor, p, stop, table, highest);
        case 11: return encode_small<lzw_slot_bits_for(11)>(cursor, p, stop, table, highest);
        case 12: return encode<lzw_slot_bits_for(12)>(cursor, p, stop, table, highest);
        case 13: return encode<lzw_slot_bits_for(13)>(cursor, p, stop, table, highest);
        case 14: return encode<lzw_slot_bits_for(14)>(cursor, p, stop, table, highest);
        case 15: return encode<lzw_slot_bits_for(15)>(cursor, p, stop, table, highest);
        default: return encode<lzw_slot_bits_for(16)>(cursor, p, stop, table, highest);
    }
}

}  // namespace zrk::lzw_loops
